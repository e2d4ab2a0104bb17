# Writes OUT, a C++ source defining one byte array per input file.
# Called at build time:  cmake -DOUT=... -DINPUTS="name=path;name=path" -P embed.cmake
set(code "// Generated at build time; do not edit.\n#include <cstddef>\n#include <cstdint>\n\nnamespace embedded {\n")
foreach(pair IN LISTS INPUTS)
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${pair}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  # One spare NUL so text assets can be read as C strings too.
  string(APPEND code "extern const uint8_t ${name}[] = {\n    ${bytes}0x00};\nextern const size_t ${name}_size = ${size};\n")
endforeach()
string(APPEND code "}  // namespace embedded\n")
file(WRITE "${OUT}.tmp" "${code}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
