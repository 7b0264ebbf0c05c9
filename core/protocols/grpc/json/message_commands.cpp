#include "core/protocols/grpc/json/message_commands.h"

#include <google/protobuf/descriptor.h>

#include "core/protocols/grpc/descriptor_cache.h"
#include "core/protocols/grpc/json/method_sample.h"
#include "core/protocols/live/live_payload.h"
#include "core/util/json_check.h"

namespace corvanite {

namespace pb = google::protobuf;

namespace {

//! The loaded set of the key and the input type of the method in it.
struct PickedMethod {
  std::shared_ptr<const GrpcDescriptorSet> descriptors;  //!< keeps the pool alive
  const pb::Descriptor* input_type = nullptr;
};

Result<PickedMethod> pick_method(const ProtocolContext& engine, std::string_view descriptor_key, std::string_view service,
                                 std::string_view method) {
  auto descriptors = find_cached_descriptors(engine, descriptor_key);
  if (!descriptors) return make_error(CoreErrorKind::NotFound, std::string(kDescriptorsNotLoaded));
  const pb::MethodDescriptor* found = CORV_TRY(find_grpc_method(*descriptors, service, method));
  return PickedMethod{std::move(descriptors), found->input_type()};
}

}  // namespace

Result<std::string> grpc_sample_message(const ProtocolContext& engine, std::string_view descriptor_key,
                                        std::string_view service, std::string_view method) {
  const PickedMethod picked = CORV_TRY(pick_method(engine, descriptor_key, service, method));
  std::vector<std::string> visited;
  return write_sample_json(sample_message_json(*picked.input_type, 0, visited));
}

Result<GrpcValidation> grpc_validate_message(const ProtocolContext& engine, std::string_view descriptor_key,
                                             std::string_view service, std::string_view method,
                                             std::string_view message) {
  const PickedMethod picked = CORV_TRY(pick_method(engine, descriptor_key, service, method));
  GrpcValidation result;
  result.message_type = picked.input_type->full_name();
  const std::string resolved = CORV_TRY(resolve_live_payload(engine, message, result.unresolved_variables));
  if (resolved == message) {
    result.issues = check_json_message(*picked.input_type, message);
  } else if (is_single_json_value(message)) {
    result.issues = check_json_message(*picked.input_type, message);
    if (result.issues.empty()) {
      result.issues = check_json_message(*picked.input_type, resolved);
      for (GrpcFieldIssue& issue : result.issues) issue.line = issue.column = issue.from = issue.to = std::nullopt;
    }
  } else {
    result.issues = check_json_message(*picked.input_type, resolved);
  }
  result.valid = result.issues.empty();
  return result;
}

}  // namespace corvanite
