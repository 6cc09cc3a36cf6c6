# Writes a C++ source that registers the bytes of INPUT in the resource table.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0x00")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"util/ResourceTable.h\"

namespace {
const unsigned char k${IDENT}[] = {
${bytes}
};
const wendra::ResourceTable::Registration kRegister${IDENT}{\"${RES_TYPE}\", \"${RES_NAME}\", k${IDENT}, ${size}};
}  // namespace
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
