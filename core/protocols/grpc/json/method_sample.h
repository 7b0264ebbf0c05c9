#pragma once
// The method a gRPC tab names, found in its loaded descriptors, and a sample request for
// its input type: every field present with a plausible value.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/protocols/grpc/descriptors.h"
#include "core/reader/value.h"

namespace google::protobuf {
class Descriptor;
class FieldDescriptor;
class MethodDescriptor;
}  // namespace google::protobuf

namespace corvanite {

//! The method of the service's full name (trimmed, leading dots ignored) and the method's
//! exact name (trimmed). InvalidConfig "Pick a service and a method first." when either is
//! blank; NotFound naming the known services (reflection services left out) or the
//! service's methods otherwise.
Result<const google::protobuf::MethodDescriptor*> find_grpc_method(const GrpcDescriptorSet& descriptors,
                                                                   std::string_view service, std::string_view method);

//! Messages deeper than this sample as empty objects.
inline constexpr int kMaxSampleDepth = 5;

//! The sample of a message type at nesting `depth` (0 for the request). `visited` holds the
//! full names of the messages being sampled on the way down; a message met again samples as
//! an empty object. `visited` is left as it was found.
reader::Value sample_message_json(const google::protobuf::Descriptor& type, int depth,
                                  std::vector<std::string>& visited);

//! The sample of one field's kind (not of its repetition).
reader::Value sample_field_value(const google::protobuf::FieldDescriptor& field, int depth,
                                 std::vector<std::string>& visited);

//! The sample written with two spaces per level, one member or element per line, and
//! `0.0` for a whole double; "{}" when it cannot be written.
std::string write_sample_json(const reader::Value& sample);

}  // namespace corvanite
