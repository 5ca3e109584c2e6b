# Writes a C++ source that holds the bytes of INPUT as FUNCTION's answer.
# Run as: cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P embed_text.cmake
# A missing INPUT embeds the empty text.
set(hex "")
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
endif()
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace orven {\n"
  "static const char embedded_bytes[] = { ${bytes} 0 };\n"
  "std::string_view ${FUNCTION}() { return { embedded_bytes, ${byte_count} }; }\n"
  "}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
