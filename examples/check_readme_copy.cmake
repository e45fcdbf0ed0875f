# Fails unless the C block of README.md between the markers
# <!-- replay_gradient.c:begin --> and <!-- replay_gradient.c:end --> is the
# text of examples/replay_gradient.c.
file(READ ${README} readme)
file(READ ${SOURCE} source)
string(FIND "${readme}" "<!-- replay_gradient.c:begin -->" begin)
string(FIND "${readme}" "<!-- replay_gradient.c:end -->" end)
if(begin LESS 0 OR end LESS begin)
  message(FATAL_ERROR "README.md has no replay_gradient.c markers")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${readme}" ${begin} ${length} block)
string(REGEX REPLACE "^<!-- replay_gradient.c:begin -->\n```c\n" "" block "${block}")
string(REGEX REPLACE "```\n$" "" block "${block}")
if(NOT block STREQUAL source)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/readme_replay_gradient.c "${block}")
  message(FATAL_ERROR "The README's copy of examples/replay_gradient.c differs from the file: "
                      "diff ${SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/readme_replay_gradient.c")
endif()
