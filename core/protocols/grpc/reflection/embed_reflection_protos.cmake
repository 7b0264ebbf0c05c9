# Writes the two reflection .proto texts (V1 and V1ALPHA, paths to the files) to OUTPUT
# as C++ byte arrays, so that no character of them needs escaping.
function(embed_bytes path out_bytes out_count)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR count "${hex_length} / 2")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_count} ${count} PARENT_SCOPE)
endfunction()
embed_bytes(${V1} v1_bytes v1_count)
embed_bytes(${V1ALPHA} v1alpha_bytes v1alpha_count)
file(WRITE ${OUTPUT}.tmp
  "// Generated from grpc-proto's reflection definitions by embed_reflection_protos.cmake.\n"
  "#include \"core/protocols/grpc/reflection/reflection_protos.h\"\n"
  "namespace corvanite {\n"
  "namespace {\n"
  "const unsigned char kV1[] = {${v1_bytes}0x00};\n"
  "const unsigned char kV1alpha[] = {${v1alpha_bytes}0x00};\n"
  "}  // namespace\n"
  "const std::string_view kReflectionV1ProtoText{reinterpret_cast<const char*>(kV1), ${v1_count}};\n"
  "const std::string_view kReflectionV1alphaProtoText{reinterpret_cast<const char*>(kV1alpha), ${v1alpha_count}};\n"
  "}  // namespace corvanite\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
