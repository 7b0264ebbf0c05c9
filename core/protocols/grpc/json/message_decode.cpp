#include "core/protocols/grpc/json/message_decode.h"

#include <climits>
#include <memory>

#include <fmt/core.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>

#include "core/reader/pretty_json_writer.h"

namespace corvanite {

namespace pb = google::protobuf;

namespace {
// The prefix of the type URLs through which the library's JSON writer resolves types.
constexpr std::string_view kTypeUrlPrefix = "type.googleapis.com";
}  // namespace

GrpcMessageDecoder::GrpcMessageDecoder(const pb::Descriptor& type)
    : type_(type),
      factory_(std::make_unique<pb::DynamicMessageFactory>(type.file()->pool())),
      prototype_(factory_->GetPrototype(&type)),
      resolver_(pb::util::NewTypeResolverForDescriptorPool(std::string(kTypeUrlPrefix), type.file()->pool())),
      type_url_(std::string(kTypeUrlPrefix) + "/" + type.full_name()) {}

GrpcMessageDecoder::~GrpcMessageDecoder() = default;

std::expected<std::string, std::string> GrpcMessageDecoder::decode(std::string_view bytes) const {
  std::unique_ptr<pb::Message> message(prototype_->New());
  // Partial: a proto2 message that lacks a required field is still shown.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX) ||
      !message->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return std::unexpected(fmt::format("Could not decode the message as {}: the bytes are not a valid {} message",
                                       type_.full_name(), type_.full_name()));
  }
  pb::util::JsonPrintOptions options;
  options.always_print_primitive_fields = true;
  options.add_whitespace = false;
  std::string compact;
  // What MessageToJsonString does, with the resolver kept: the parsed message written
  // again, then converted.
  const auto status =
      pb::util::BinaryToJsonString(resolver_.get(), type_url_, message->SerializeAsString(), &compact, options);
  if (!status.ok()) {
    return std::unexpected(fmt::format("Could not convert the message to JSON: {}", std::string(status.message())));
  }
  // The library's compact text (no white space outside strings) laid out token by token.
  reader::PrettyJsonWriter writer(compact.size() + compact.size() / 4 + 16);
  writer.compact_value(compact);
  return writer.take();
}

std::expected<std::string, std::string> decode_grpc_message_json(const pb::Descriptor& type, std::string_view bytes) {
  return GrpcMessageDecoder(type).decode(bytes);
}

}  // namespace corvanite
