#pragma once
// A gRPC request message typed as JSON: checked against its message type, every problem
// placed in the text for the editor to underline, and encoded to protobuf bytes when it
// fits. The protobuf library's own JSON reader has the last word on what the checks let
// through.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocols/grpc/json/message_checks.h"
#include "core/reader/record_reader.h"

namespace google::protobuf {
class Descriptor;
}  // namespace google::protobuf

namespace corvanite {

//! One problem in a JSON request message. `line` and `column` (1-based, the column in
//! UTF-16 code units) and `from` / `to` (UTF-16 offsets) are absent together when the place
//! was not found.
struct GrpcFieldIssue {
  std::string path;
  std::string message;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<std::uint32_t> from;
  std::optional<std::uint32_t> to;
  bool operator==(const GrpcFieldIssue&) const = default;
};

//! Result of checking a message.
struct GrpcValidation {
  bool valid = true;
  std::string message_type;
  std::vector<GrpcFieldIssue> issues;
  std::vector<std::string> unresolved_variables;
};

CORV_DECLARE_RECORD(GrpcFieldIssue);
CORV_DECLARE_RECORD(GrpcValidation);

//! The deepest nesting of arrays and objects a request text may have.
inline constexpr std::size_t kMaxMessageNesting = 127;

//! The problems of `text` as a message of `type`: none for a blank text; one "Not valid
//! JSON: …" issue when the text does not parse; else the checks' issues (at most 50);
//! else, when the library's reader refuses the text, its one issue at `$`.
std::vector<GrpcFieldIssue> check_json_message(const google::protobuf::Descriptor& type, std::string_view text);

//! The message's protobuf bytes (none for a blank text), or the issues of
//! check_json_message. Never both.
std::expected<std::string, std::vector<GrpcFieldIssue>> json_to_protobuf(const google::protobuf::Descriptor& type,
                                                                          std::string_view text);

//! "The request message does not match {type_name}:" and one "• {path}: {message}" line
//! per issue, with " (line L, column C)" when it was placed.
std::string format_message_issues(std::string_view type_name, const std::vector<GrpcFieldIssue>& issues);

//! The text before the first " at line ", or the whole text.
std::string_view strip_position_suffix(std::string_view text);

//! The byte offset of a 1-based line and byte column (0 counts as 1, capped at the line's
//! end, moved back to the start of a UTF-8 character); none for line 0 or a line past the
//! end.
std::optional<std::size_t> position_to_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t column);

struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteSpan&) const = default;
};

//! The span of the JSON value at `cursor` (after white space), leaving `cursor` after it;
//! none when only white space is left or a string is not closed. An unclosed array or
//! object runs to the end of the text.
std::optional<ByteSpan> skip_json_value(std::string_view text, std::size_t& cursor);

//! The place in a parsed text of the value the path names, or of its last key (quotes
//! included) when `at_key`. A key written twice is found at its later occurrence.
std::optional<ByteSpan> locate_issue_span(std::string_view text, const std::vector<IssuePathSegment>& segments,
                                          bool at_key);

//! "$", then ".key" for keys of ASCII letters, digits and `_`, `["other key"]` as a JSON
//! string, `[i]` for positions.
std::string issue_path_text(const std::vector<IssuePathSegment>& segments);

}  // namespace corvanite
