#pragma once
// The messages of the gRPC Server Reflection protocol (the same layout in v1 and v1alpha),
// encoded and decoded by hand in the protobuf wire format: the client and the demo server
// share this one codec.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

//! The two published versions, in the order a client tries them.
struct ReflectionVersion {
  std::string_view name;         //!< "v1" / "v1alpha"
  std::string_view method_path;  //!< "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo"
  std::string_view prefix;       //!< the service's path prefix, ending in "/"
};
inline constexpr ReflectionVersion kReflectionV1{"v1", "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo",
                                                 "/grpc.reflection.v1.ServerReflection/"};
inline constexpr ReflectionVersion kReflectionV1alpha{
    "v1alpha", "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo",
    "/grpc.reflection.v1alpha.ServerReflection/"};

//! The member of `message_request` that is set (none: the request carries only `host`).
enum class ReflectionRequestKind : std::uint8_t {
  None,
  FileByFilename,             //!< field 3
  FileContainingSymbol,       //!< field 4
  FileContainingExtension,    //!< field 5, an ExtensionRequest
  AllExtensionNumbersOfType,  //!< field 6
  ListServices,               //!< field 7
};

struct ReflectionRequest {
  std::string host;
  ReflectionRequestKind kind = ReflectionRequestKind::None;
  //! The text of the member that is set; for an extension request its `containing_type`.
  std::string name;
  std::int32_t extension_number = 0;  //!< extension requests only
};

//! The member of `message_response` that is set.
enum class ReflectionAnswerKind : std::uint8_t {
  None,
  FileDescriptors,   //!< field 4
  ExtensionNumbers,  //!< field 5
  ListServices,      //!< field 6
  Error,             //!< field 7
};

struct ReflectionResponse {
  std::string valid_host;
  std::optional<ReflectionRequest> original_request;
  ReflectionAnswerKind kind = ReflectionAnswerKind::None;
  std::vector<std::string> file_descriptors;  //!< encoded FileDescriptorProto records
  std::string base_type_name;
  std::vector<std::int32_t> extension_numbers;
  std::vector<std::string> services;  //!< ServiceResponse names, in order
  std::int32_t error_code = 0;
  std::string error_message;
};

//! `host` first (left out when empty), then the member that is set; an empty text member
//! is still written (key and zero length).
std::string encode_reflection_request(const ReflectionRequest& request);
std::string encode_reflection_response(const ReflectionResponse& response);

//! The decoded message, or the decoder's text for bytes that are no such message.
std::expected<ReflectionRequest, std::string> decode_reflection_request(std::string_view bytes);
std::expected<ReflectionResponse, std::string> decode_reflection_response(std::string_view bytes);

}  // namespace corvanite
