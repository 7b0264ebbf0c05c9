# Writes the two reflection .proto texts (V1 and V1ALPHA, paths to the files) to OUTPUT
# as C++ byte arrays, so that no character of them needs escaping.
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/embed_bytes.cmake)
file(READ ${V1} v1_hex HEX)
hex_to_byte_list("${v1_hex}" v1_bytes v1_count)
file(READ ${V1ALPHA} v1alpha_hex HEX)
hex_to_byte_list("${v1alpha_hex}" v1alpha_bytes v1alpha_count)
string(CONCAT text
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
write_generated(${OUTPUT} "${text}")
