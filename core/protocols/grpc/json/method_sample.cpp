/*
 * Resolves a typed service and method name to a descriptor, and builds a JSON request template for
 * a message type. sample_message_json and sample_field_value call each other: the first walks a
 * message's fields in number order and settles oneofs, maps and repetition, the second picks a
 * value by field type and goes back to the first for nested messages. They share `visited`, the
 * names of the messages on the current path, which together with the depth limit ends recursion.
 * write_sample_json turns the finished value into indented text.
 */
#include "core/protocols/grpc/json/method_sample.h"

#include <algorithm>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <nlohmann/json.hpp>

#include "core/reader/json_parser.h"
#include "core/reader/pretty_json_writer.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace pb = google::protobuf;
using reader::Value;

namespace {

std::string now_rfc3339_z() {
  std::string text = rfc3339_utc_seconds(unix_seconds_now()).value_or("1970-01-01T00:00:00+00:00");
  // Six characters are the length of the numeric offset: the fallback 1970-01-01T00:00:00+00:00
  // becomes 1970-01-01T00:00:00Z.
  if (text.ends_with("+00:00")) text.replace(text.size() - 6, 6, "Z");
  return text;
}

//! The fixed sample of a well-known type, or nothing for any other type.
std::optional<Value> well_known_sample(const pb::Descriptor& type) {
  const std::string& name = type.full_name();
  if (!name.starts_with("google.protobuf.")) return std::nullopt;
  // 16 is the length of the prefix just matched, so google.protobuf.Duration leaves Duration.
  const std::string_view short_name = std::string_view(name).substr(16);
  if (short_name == "Any") {
    Value any = Value::object();
    any.members.push_back({"@type", Value::of_string("type.googleapis.com/google.protobuf.Empty")});
    return any;
  }
  if (short_name == "Value") return Value::null();
  if (short_name == "Empty" || short_name == "Struct") return Value::object();
  if (short_name == "ListValue") return Value::array();
  if (short_name == "Duration") return Value::of_string("1s");
  if (short_name == "Timestamp") return Value::of_string(now_rfc3339_z());
  if (short_name == "FieldMask" || short_name == "StringValue" || short_name == "BytesValue") {
    return Value::of_string("");
  }
  if (short_name == "BoolValue") return Value::of_bool(false);
  if (short_name == "Int32Value" || short_name == "UInt32Value") return Value::of_uint(0);
  // Protobuf JSON writes 64-bit integers as strings, since a double cannot hold them all exactly;
  // the 32-bit wrappers above stay numbers.
  if (short_name == "Int64Value" || short_name == "UInt64Value") return Value::of_string("0");
  if (short_name == "FloatValue" || short_name == "DoubleValue") return Value::of_float(0.0);
  return std::nullopt;
}

std::vector<const pb::FieldDescriptor*> fields_by_number(const pb::Descriptor& type) {
  std::vector<const pb::FieldDescriptor*> fields;
  for (int i = 0; i < type.field_count(); ++i) fields.push_back(type.field(i));
  // Descriptors list fields in declaration order. Field numbers are unique within a message, so an
  // unstable sort still gives one fixed order.
  std::sort(fields.begin(), fields.end(), [](const auto* a, const auto* b) { return a->number() < b->number(); });
  return fields;
}

}  // namespace

Result<const pb::MethodDescriptor*> find_grpc_method(const GrpcDescriptorSet& descriptors, std::string_view service,
                                                     std::string_view method) {
  service = trim_unicode_whitespace(service);
  while (service.starts_with('.')) service.remove_prefix(1);
  method = trim_unicode_whitespace(method);
  if (service.empty() || method.empty()) {
    return make_error(CoreErrorKind::InvalidConfig, "Pick a service and a method first.");
  }
  const pb::ServiceDescriptor* found = descriptors.pool->FindServiceByName(std::string(service));
  if (found == nullptr) {
    // The services in the order of the set's files.
    std::vector<std::string> known;
    for (const pb::FileDescriptor* file : descriptors.files) {
      for (int i = 0; i < file->service_count(); ++i) {
        const std::string& name = file->service(i)->full_name();
        if (!name.starts_with("grpc.reflection.")) known.push_back(name);
      }
    }
    return make_error(CoreErrorKind::NotFound,
                      fmt::format("Service '{}' is not in the loaded descriptors (known: {}). Reload the services.",
                                  service, known.empty() ? std::string("none") : fmt::to_string(fmt::join(known, ", "))));
  }
  // Names passed over during the search are kept for the error text below.
  std::vector<std::string> methods;
  for (int i = 0; i < found->method_count(); ++i) {
    if (found->method(i)->name() == method) return found->method(i);
    methods.push_back(found->method(i)->name());
  }
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Method '{}' is not in service '{}' (it has: {})", method, service, fmt::join(methods, ", ")));
}

Value sample_message_json(const pb::Descriptor& type, int depth, std::vector<std::string>& visited) {
  if (auto fixed = well_known_sample(type)) return std::move(*fixed);
  // Well-known types are handled first, so a Timestamp at depth 6 still gets its string while an
  // ordinary message there becomes an empty object. Depth 5 is still filled in.
  if (depth > kMaxSampleDepth) return Value::object();
  // Only messages on the current path count: a Node with a `child` field of type Node samples as
  // {"child": {}}, while two sibling fields of one type are both filled in.
  if (std::find(visited.begin(), visited.end(), type.full_name()) != visited.end()) return Value::object();
  visited.push_back(type.full_name());
  Value sample = Value::object();
  std::vector<const pb::OneofDescriptor*> oneofs_taken;
  for (const pb::FieldDescriptor* field : fields_by_number(type)) {
    // real_containing_oneof is null for the synthetic oneof behind a proto3 `optional`, so those
    // fields are all kept. Of a real oneof only the lowest-numbered field is written, because
    // protobuf JSON refuses two members of the same oneof.
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      if (std::find(oneofs_taken.begin(), oneofs_taken.end(), oneof) != oneofs_taken.end()) continue;
      oneofs_taken.push_back(oneof);
    }
    Value value;
    // Maps are tested first because a map field also counts as repeated, yet its JSON form is an
    // object and not an array.
    if (field->is_map()) {
      const pb::FieldDescriptor& key = *field->message_type()->map_key();
      // JSON keys are strings whatever the map's key type, so the key is text that parses as that
      // type: map<int32, bool> gives {"0": false}.
      const std::string key_text = key.type() == pb::FieldDescriptor::TYPE_BOOL     ? "true"
                                   : key.type() == pb::FieldDescriptor::TYPE_STRING ? "key"
                                                                                    : "0";
      value = Value::object();
      value.members.push_back({key_text, sample_field_value(*field->message_type()->map_value(), depth + 1, visited)});
    } else if (field->is_repeated()) {
      value = Value::array();
      value.items.push_back(sample_field_value(*field, depth + 1, visited));
    } else {
      value = sample_field_value(*field, depth + 1, visited);
    }
    sample.members.push_back({field->json_name(), std::move(value)});
  }
  // The early returns above come before the push, so this pop removes exactly the name this call
  // added.
  visited.pop_back();
  return sample;
}

Value sample_field_value(const pb::FieldDescriptor& field, int depth, std::vector<std::string>& visited) {
  using F = pb::FieldDescriptor;
  switch (field.type()) {
    case F::TYPE_DOUBLE:
    case F::TYPE_FLOAT: return Value::of_float(0.0);
    case F::TYPE_INT32:
    case F::TYPE_UINT32:
    case F::TYPE_SINT32:
    case F::TYPE_FIXED32:
    case F::TYPE_SFIXED32: return Value::of_uint(0);
    case F::TYPE_INT64:
    case F::TYPE_UINT64:
    case F::TYPE_SINT64:
    case F::TYPE_FIXED64:
    case F::TYPE_SFIXED64: return Value::of_string("0");
    case F::TYPE_BOOL: return Value::of_bool(false);
    case F::TYPE_STRING: return Value::of_string(field.name());
    case F::TYPE_BYTES: return Value::of_string("");
    case F::TYPE_MESSAGE:
    case F::TYPE_GROUP: return sample_message_json(*field.message_type(), depth, visited);
    case F::TYPE_ENUM: {
      const pb::EnumDescriptor& type = *field.enum_type();
      std::vector<const pb::EnumValueDescriptor*> values;
      for (int i = 0; i < type.value_count(); ++i) values.push_back(type.value(i));
      // The lowest number other than zero wins: values numbered 0, 2, 1 give the name of 1, and a
      // negative number would come before it. The stable sort keeps aliases of one number in
      // declaration order. An enum with nothing but zero falls through to its first zero name.
      std::stable_sort(values.begin(), values.end(), [](const auto* a, const auto* b) { return a->number() < b->number(); });
      for (const auto* value : values) {
        if (value->number() != 0) return Value::of_string(value->name());
      }
      return Value::of_string(values.empty() ? std::string() : values.front()->name());
    }
  }
  return Value::null();
}

std::string write_sample_json(const Value& sample) {
  // dump throws when a string is not valid UTF-8; the catch turns that into an empty object.
  try {
    const std::string compact = reader::value_to_json(sample).dump();
    reader::PrettyJsonWriter writer(compact.size() * 2 + 16);
    writer.compact_value(compact);
    return writer.take();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

}  // namespace corvanite
