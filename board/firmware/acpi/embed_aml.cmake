# cmake -DINPUT=dsdt.aml -DOUTPUT=dsdt_aml.cpp -DSYMBOL=kDsdtAml -P embed_aml.cmake
# Turns the compiled AML into a C++ byte array for the board library.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from the board's ASL at build time; do not edit.\n"
"#include <cstddef>\n#include <cstdint>\n\n"
"namespace board::acpi {\n"
"extern const uint8_t ${SYMBOL}[] = {\n    ${bytes}\n};\n"
"extern const size_t ${SYMBOL}Size = ${size};\n"
"}  // namespace board::acpi\n")
