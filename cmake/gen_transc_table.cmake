# Writes OUT: the library's copy of the transcendental constant table, from
# ROWS (src/compile/tables/transc_rows.txt: "slot bits kind" lines) and PH
# (src/compile/tables/rempitab_f64.txt: the Payne-Hanek bit list).
set(hex16 "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
string(APPEND hex16 "${hex16}")

# The lines of FILE that are neither blank nor comments, in OUT; a line that
# does not match PATTERN stops the build.
function(read_list FILE PATTERN OUT)
  file(STRINGS "${FILE}" lines)
  set(kept "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "${PATTERN}")
      message(FATAL_ERROR "${FILE}: malformed line '${line}'")
    endif()
    list(APPEND kept "${line}")
  endforeach()
  set(${OUT} "${kept}" PARENT_SCOPE)
endfunction()

read_list("${ROWS}" "^[0-9]+ ${hex16} (lit|int|bits)$" rowLines)
set(rows "")
list(LENGTH rowLines rowCount)
foreach(line IN LISTS rowLines)
  string(REGEX REPLACE "^([0-9]+) ([0-9a-f]+) .*$" "    {\\1, 0x\\2ull},\n" row "${line}")
  string(APPEND rows "${row}")
endforeach()

read_list("${PH}" "^${hex16}$" phLines)
set(ph "")
set(column 0)
foreach(line IN LISTS phLines)
  if(column EQUAL 0)
    string(APPEND ph "    0x${line}ull,")
  elseif(column EQUAL 3)
    string(APPEND ph " 0x${line}ull,\n")
  else()
    string(APPEND ph " 0x${line}ull,")
  endif()
  math(EXPR column "(${column} + 1) % 4")
endforeach()
list(LENGTH phLines phCount)
if(NOT phCount EQUAL 3880)
  message(FATAL_ERROR "${PH}: ${phCount} bit patterns, expected 3880")
endif()
file(WRITE "${OUT}.tmp"
"// Generated from ${ROWS} and ${PH}; do not edit.
// Row constants (${rowCount}): first slot and bit pattern; every row holds four copies.
static const RowConst kRowConsts[] = {
${rows}};
// Payne-Hanek rows: slots 1533-5412, four different doubles per row.
static const uint64_t kPayneHanek[3880] = {
${ph}};
")
file(RENAME "${OUT}.tmp" "${OUT}")
