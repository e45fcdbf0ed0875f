# Writes OUT: the library's copy of the transcendental constant table, from
# ROWS (src/compile/tables/transc_rows.txt: "slot bits kind" lines) and PH
# (src/compile/tables/rempitab_f64.txt: the Payne-Hanek bit list). Lines
# starting with '#' and blank lines are skipped; anything else malformed stops
# the build.
file(STRINGS "${ROWS}" rowLines)
set(rows "")
set(rowCount 0)
foreach(line IN LISTS rowLines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+) ([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]) (lit|int|bits)$")
    message(FATAL_ERROR "${ROWS}: malformed row '${line}'")
  endif()
  string(APPEND rows "    {${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}ull},\n")
  math(EXPR rowCount "${rowCount} + 1")
endforeach()
file(STRINGS "${PH}" phLines)
set(ph "")
set(phCount 0)
set(column 0)
foreach(line IN LISTS phLines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "${PH}: malformed bit pattern '${line}'")
  endif()
  if(column EQUAL 0)
    string(APPEND ph "    0x${line}ull,")
  elseif(column EQUAL 3)
    string(APPEND ph " 0x${line}ull,\n")
  else()
    string(APPEND ph " 0x${line}ull,")
  endif()
  math(EXPR column "(${column} + 1) % 4")
  math(EXPR phCount "${phCount} + 1")
endforeach()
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
