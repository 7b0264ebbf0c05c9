#pragma once
// Protobuf bytes of a known message type shown as JSON: what a call's message records and
// a status's details display.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace google::protobuf {
class Descriptor;
class DynamicMessageFactory;
class Message;
namespace util {
class TypeResolver;
}  // namespace util
}  // namespace google::protobuf

namespace corvanite {

//! The message decoded with `type` and written as proto3 JSON: JSON (lowerCamelCase) field
//! names, enum values by name, 64-bit integers as strings, fields at their default values
//! written too, two spaces of indentation. The numbers are copied as the library writes
//! them, never read back (a 64-bit integer or a double keeps its exact text). Fails with
//! "Could not decode the message as {type}: …" or "Could not convert the message to
//! JSON: …" (an `Any` whose type the pool does not hold, for one).
std::expected<std::string, std::string> decode_grpc_message_json(const google::protobuf::Descriptor& type,
                                                                  std::string_view bytes);

//! decode_grpc_message_json for many messages of one type (a stream's): the message
//! prototype and the type resolver are made once, not for every message.
class GrpcMessageDecoder {
 public:
  explicit GrpcMessageDecoder(const google::protobuf::Descriptor& type);
  ~GrpcMessageDecoder();
  GrpcMessageDecoder(const GrpcMessageDecoder&) = delete;
  GrpcMessageDecoder& operator=(const GrpcMessageDecoder&) = delete;

  std::expected<std::string, std::string> decode(std::string_view bytes) const;

 private:
  const google::protobuf::Descriptor& type_;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
  const google::protobuf::Message* prototype_ = nullptr;
  std::unique_ptr<google::protobuf::util::TypeResolver> resolver_;
  std::string type_url_;
};

}  // namespace corvanite
