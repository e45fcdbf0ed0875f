# Writes OUT: a C++ unit that defines the text of IN as a NUL-terminated
# character array named SYMBOL in namespace vorxNG::processor, and its length.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.\n#include <cstddef>\n\n#include \"recording/unit_flag.h\"\n\nVORXNG_UNIT_FLAG()\n\nnamespace vorxNG {\nnamespace processor {\nextern const char ${SYMBOL}[];\nextern const size_t ${SYMBOL}Length;\nconst char ${SYMBOL}[] = {\n${bytes}0x00};\nconst size_t ${SYMBOL}Length = ${byteCount};\n}  // namespace processor\n}  // namespace vorxNG\n")
file(RENAME "${OUT}.tmp" "${OUT}")
