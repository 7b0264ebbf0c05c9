#include "core/protocols/grpc/json/message_decode.h"

#include <climits>
#include <memory>

#include <fmt/core.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>

#include "core/reader/pretty_json_writer.h"

namespace corvanite {

namespace pb = google::protobuf;

std::expected<std::string, std::string> decode_grpc_message_json(const pb::Descriptor& type, std::string_view bytes) {
  pb::DynamicMessageFactory factory(type.file()->pool());
  const pb::Message* prototype = factory.GetPrototype(&type);
  std::unique_ptr<pb::Message> message(prototype->New());
  // Partial: a proto2 message that lacks a required field is still shown.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX) ||
      !message->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return std::unexpected(fmt::format("Could not decode the message as {}: the bytes are not a valid {} message",
                                       type.full_name(), type.full_name()));
  }
  pb::util::JsonPrintOptions options;
  options.always_print_primitive_fields = true;
  options.add_whitespace = false;
  std::string compact;
  const auto status = pb::util::MessageToJsonString(*message, &compact, options);
  if (!status.ok()) {
    return std::unexpected(fmt::format("Could not convert the message to JSON: {}", std::string(status.message())));
  }
  // The library's compact text (no white space outside strings) laid out token by token.
  reader::PrettyJsonWriter writer(compact.size() + compact.size() / 4 + 16);
  writer.compact_value(compact);
  return writer.take();
}

}  // namespace corvanite
