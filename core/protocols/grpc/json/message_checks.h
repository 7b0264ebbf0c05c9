#pragma once
// The checks of a JSON request message against its protobuf message type, by the proto3
// JSON mapping: every problem found, up to 50, each with the path to its place and a plain
// sentence that says what was expected and what was found.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/reader/value.h"

namespace google::protobuf {
class Descriptor;
class FieldDescriptor;
}  // namespace google::protobuf

namespace corvanite {

//! One step of an issue's path: an object member's key as written (escapes decoded), or a
//! 0-based array position.
using IssuePathSegment = std::variant<std::string, std::uint64_t>;

//! An issue as the checks find it, before it is placed in the text.
struct PendingFieldIssue {
  std::vector<IssuePathSegment> segments;
  std::string message;
  bool at_key = false;  //!< the member's key is at fault (unknown field, oneof conflict, map key)
};

//! The most issues one message reports; later problems are dropped.
inline constexpr std::size_t kMaxMessageIssues = 50;

//! Every problem of `value` as a message of `type`, in the order met, at most
//! kMaxMessageIssues. The value is a parsed request text (repeated keys merged).
std::vector<PendingFieldIssue> check_message_value(const google::protobuf::Descriptor& type,
                                                   const reader::Value& value);

//! The value as compact JSON, cut after 40 characters with "…". Writing stops there, so a
//! huge value costs no more than a small one.
std::string json_value_preview(const reader::Value& value);

//! `int32`, `bytes`, "message Item", "enum Status" …
std::string kind_label(const google::protobuf::FieldDescriptor& field);

}  // namespace corvanite
