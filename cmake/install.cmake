# Install rules: the shared library with its SONAME links, the public headers
# under include/vorxNG/, a CMake package (find_package(vorx-ng CONFIG) gives
# the imported target vorx-ng::vorx-ng) and a pkg-config file vorx-ng.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORXNG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorx-ng)
set(VORXNG_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS vorx-ng EXPORT vorx-ng-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/vorxNG/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorxNG)

install(EXPORT vorx-ng-targets
  NAMESPACE vorx-ng::
  FILE vorx-ng-targets.cmake
  DESTINATION ${VORXNG_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorx-ng-config.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/vorx-ng-config.cmake
  INSTALL_DESTINATION ${VORXNG_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/vorx-ng-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/vorx-ng-config.cmake
              ${PROJECT_BINARY_DIR}/cmake/vorx-ng-config-version.cmake
  DESTINATION ${VORXNG_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so the tree stays
# valid under `cmake --install --prefix` and when it is moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "vorx-ng: CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be relative")
endif()
file(RELATIVE_PATH VORXNG_PC_TO_PREFIX /prefix/${VORXNG_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" VORXNG_PC_TO_PREFIX "${VORXNG_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorx-ng.pc.in
  ${PROJECT_BINARY_DIR}/cmake/vorx-ng.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/vorx-ng.pc DESTINATION ${VORXNG_PKGCONFIG_DIR})
