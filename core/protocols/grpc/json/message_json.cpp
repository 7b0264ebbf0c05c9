#include "core/protocols/grpc/json/message_json.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <fmt/core.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>

#include "core/processing/diff/compact_json.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_table.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace pb = google::protobuf;
using reader::Presence;

const reader::RecordSpec<GrpcFieldIssue>& describe_record(reader::tag<GrpcFieldIssue>) {
  using G = GrpcFieldIssue;
  static constexpr std::array kFields{
      CORV_FIELD(G, path, Presence::Defaulted, "JSON path, e.g. `$.items[0].quantity` (`$` = the whole message)."),
      CORV_FIELD(G, message),
      CORV_FIELD(G, line, Presence::Defaulted,
                 "1-based line / column (UTF-16 units) of the offending key or value, when found."),
      CORV_FIELD(G, column),
      CORV_FIELD(G, from, Presence::Defaulted, "UTF-16 offsets in the text, for underlining it in the editor."),
      CORV_FIELD(G, to),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GrpcFieldIssue", kFields, "One problem in a JSON request message."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcFieldIssue)

const reader::RecordSpec<GrpcValidation>& describe_record(reader::tag<GrpcValidation>) {
  using G = GrpcValidation;
  static constexpr std::array kFields{
      CORV_FIELD(G, valid),
      CORV_FIELD(G, message_type, Presence::Defaulted,
                 "Full name of the message type the JSON was checked against."),
      CORV_FIELD(G, issues),
      CORV_FIELD(G, unresolved_variables, Presence::Defaulted,
                 "`{{variables}}` with no value (left as literal text)."),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GrpcValidation", kFields, "Result of checking a message."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcValidation)

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view text, std::size_t& cursor) {
  while (cursor < text.size() && is_json_space(text[cursor])) ++cursor;
}

struct TextPosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

//! The position of a "… at line L column C" text; line 0 when it has none.
TextPosition position_suffix(std::string_view text) {
  const auto at = text.find(" at line ");
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + 9);
  TextPosition p;
  auto [after_line, line_ec] = std::from_chars(rest.data(), rest.data() + rest.size(), p.line);
  if (line_ec != std::errc{}) return {};
  rest = rest.substr(static_cast<std::size_t>(after_line - rest.data()));
  if (!rest.starts_with(" column ")) return {p.line, 0};
  rest.remove_prefix(8);
  std::from_chars(rest.data(), rest.data() + rest.size(), p.column);
  return p;
}

//! An issue at `$` placed at a reader's position (line and byte column).
GrpcFieldIssue issue_at_position(std::string_view text, std::string message, TextPosition p) {
  GrpcFieldIssue issue;
  issue.path = "$";
  issue.message = std::move(message);
  if (p.line == 0) return issue;
  issue.line = p.line;
  issue.column = p.column;
  if (auto offset = position_to_byte_offset(text, p.line, p.column)) {
    issue.from = count_utf16_units(text.substr(0, *offset));
    issue.to = *issue.from + 1;
  }
  return issue;
}

GrpcFieldIssue not_json_issue(std::string_view text, std::string_view reader_text) {
  return issue_at_position(text, fmt::format("Not valid JSON: {}", strip_position_suffix(reader_text)),
                           position_suffix(reader_text));
}

std::expected<reader::Value, GrpcFieldIssue> parse_request_text(std::string_view text) {
  auto value = reader::parse_json_value(text, reader::RepeatedKeys::Merge, kMaxMessageNesting);
  if (!value) return std::unexpected(not_json_issue(text, value.error().message));
  return std::move(*value);
}

GrpcFieldIssue place_issue(std::string_view text, PendingFieldIssue pending) {
  GrpcFieldIssue issue;
  issue.path = issue_path_text(pending.segments);
  issue.message = std::move(pending.message);
  const auto span = locate_issue_span(text, pending.segments, pending.at_key);
  if (!span) return issue;
  const std::string_view before = text.substr(0, span->begin);
  const auto line_feeds = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  issue.line = 1 + line_feeds;
  issue.column = 1 + count_utf16_units(before.substr(line_start));
  issue.from = count_utf16_units(before);
  issue.to = *issue.from + count_utf16_units(text.substr(span->begin, span->end - span->begin));
  return issue;
}

//! The checks, then the library's reader; the message is encoded when `encode` is set
//! and nothing was found.
std::expected<std::string, std::vector<GrpcFieldIssue>> check_and_encode(const pb::Descriptor& type,
                                                                         std::string_view text, bool encode) {
  if (trim_unicode_whitespace(text).empty()) return std::string();
  auto value = parse_request_text(text);
  if (!value) return std::unexpected(std::vector<GrpcFieldIssue>{std::move(value).error()});
  std::vector<PendingFieldIssue> pending = check_message_value(type, *value);
  if (!pending.empty()) {
    std::vector<GrpcFieldIssue> issues;
    issues.reserve(pending.size());
    for (auto& one : pending) issues.push_back(place_issue(text, std::move(one)));
    return std::unexpected(std::move(issues));
  }
  // The tree is no longer needed while the library reads the text again.
  value->items.clear();
  value->members.clear();

  pb::DynamicMessageFactory factory(type.file()->pool());
  std::unique_ptr<pb::Message> message(factory.GetPrototype(&type)->New());
  pb::util::JsonParseOptions options;
  options.ignore_unknown_fields = false;
  const auto status = pb::util::JsonStringToMessage(pb::StringPiece(text.data(), text.size()), message.get(), options);
  if (!status.ok()) {
    const std::string reader_text(status.message());
    return std::unexpected(std::vector<GrpcFieldIssue>{
        issue_at_position(text, std::string(strip_position_suffix(reader_text)), position_suffix(reader_text))});
  }
  std::string bytes;
  if (encode) message->SerializePartialToString(&bytes);
  return bytes;
}

bool is_plain_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

//! The end of the string literal that opens at `begin`, just past its closing quote.
std::optional<std::size_t> string_end(std::string_view text, std::size_t begin) {
  for (std::size_t i = begin + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::nullopt;
}

//! A key's text with its escapes decoded.
std::optional<std::string> decoded_key(std::string_view literal) {
  if (literal.find('\\') == std::string_view::npos) return std::string(literal.substr(1, literal.size() - 2));
  auto value = reader::parse_json_value(literal);
  if (!value || !value->is_string()) return std::nullopt;
  return std::move(value->text);
}

struct MemberSpans {
  ByteSpan key;
  ByteSpan value;
};

//! In the object whose value starts at `cursor`, the spans of the last member named `key`.
std::optional<MemberSpans> find_member(std::string_view text, std::size_t cursor, std::string_view key) {
  skip_space(text, cursor);
  if (cursor >= text.size() || text[cursor] != '{') return std::nullopt;
  ++cursor;
  std::optional<MemberSpans> found;
  while (true) {
    skip_space(text, cursor);
    if (cursor >= text.size()) return std::nullopt;
    if (text[cursor] == '}') return found;
    if (text[cursor] != '"') return std::nullopt;
    const std::size_t key_begin = cursor;
    const auto key_end = string_end(text, key_begin);
    if (!key_end) return std::nullopt;
    const auto name = decoded_key(text.substr(key_begin, *key_end - key_begin));
    cursor = *key_end;
    skip_space(text, cursor);
    if (cursor >= text.size() || text[cursor] != ':') return std::nullopt;
    ++cursor;
    const auto value = skip_json_value(text, cursor);
    if (!value) return std::nullopt;
    if (name && *name == key) found = MemberSpans{{key_begin, *key_end}, *value};
    skip_space(text, cursor);
    if (cursor < text.size() && text[cursor] == ',') ++cursor;
  }
}

//! In the array whose value starts at `cursor`, the span of element `index`.
std::optional<ByteSpan> find_element(std::string_view text, std::size_t cursor, std::uint64_t index) {
  skip_space(text, cursor);
  if (cursor >= text.size() || text[cursor] != '[') return std::nullopt;
  ++cursor;
  for (std::uint64_t i = 0;; ++i) {
    skip_space(text, cursor);
    if (cursor >= text.size() || text[cursor] == ']') return std::nullopt;
    const auto element = skip_json_value(text, cursor);
    if (!element) return std::nullopt;
    if (i == index) return element;
    skip_space(text, cursor);
    if (cursor < text.size() && text[cursor] == ',') ++cursor;
  }
}

}  // namespace

std::vector<GrpcFieldIssue> check_json_message(const pb::Descriptor& type, std::string_view text) {
  auto checked = check_and_encode(type, text, false);
  if (checked) return {};
  return std::move(checked).error();
}

std::expected<std::string, std::vector<GrpcFieldIssue>> json_to_protobuf(const pb::Descriptor& type,
                                                                          std::string_view text) {
  return check_and_encode(type, text, true);
}

std::string format_message_issues(std::string_view type_name, const std::vector<GrpcFieldIssue>& issues) {
  std::string out = fmt::format("The request message does not match {}:\n", type_name);
  for (std::size_t i = 0; i < issues.size(); ++i) {
    const GrpcFieldIssue& issue = issues[i];
    if (i > 0) out += '\n';
    out += fmt::format("• {}: {}", issue.path, issue.message);
    if (issue.line && issue.column) out += fmt::format(" (line {}, column {})", *issue.line, *issue.column);
  }
  return out;
}

std::string_view strip_position_suffix(std::string_view text) {
  const auto at = text.find(" at line ");
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::optional<std::size_t> position_to_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t column) {
  if (line == 0) return std::nullopt;
  std::size_t line_start = 0;
  for (std::uint32_t l = 1; l < line; ++l) {
    const auto feed = text.find('\n', line_start);
    if (feed == std::string_view::npos) return std::nullopt;
    line_start = feed + 1;
  }
  const auto feed = text.find('\n', line_start);
  const std::size_t line_end = feed == std::string_view::npos ? text.size() : feed;
  const std::size_t step = column == 0 ? 0 : column - 1;
  std::size_t offset = std::min(line_start + step, line_end);
  while (offset > line_start && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    --offset;
  }
  return offset;
}

std::optional<ByteSpan> skip_json_value(std::string_view text, std::size_t& cursor) {
  skip_space(text, cursor);
  if (cursor >= text.size()) return std::nullopt;
  const std::size_t begin = cursor;
  const char first = text[cursor];
  if (first == '"') {
    const auto end = string_end(text, begin);
    if (!end) return std::nullopt;
    cursor = *end;
  } else if (first == '[' || first == '{') {
    std::size_t depth = 0;
    while (cursor < text.size()) {
      const char c = text[cursor];
      if (c == '"') {
        const auto end = string_end(text, cursor);
        cursor = end ? *end : text.size();
        continue;
      }
      ++cursor;
      if (c == '[' || c == '{') {
        ++depth;
      } else if ((c == ']' || c == '}') && --depth == 0) {
        break;
      }
    }
  } else {
    while (cursor < text.size() && !is_json_space(text[cursor]) && text[cursor] != ',' && text[cursor] != ']' &&
           text[cursor] != '}') {
      ++cursor;
    }
  }
  return ByteSpan{begin, cursor};
}

std::optional<ByteSpan> locate_issue_span(std::string_view text, const std::vector<IssuePathSegment>& segments,
                                          bool at_key) {
  std::size_t cursor = 0;
  std::optional<ByteSpan> value = skip_json_value(text, cursor);
  if (!value) return std::nullopt;
  std::optional<ByteSpan> key;
  for (const auto& segment : segments) {
    if (const auto* index = std::get_if<std::uint64_t>(&segment)) {
      value = find_element(text, value->begin, *index);
      key.reset();
    } else {
      auto member = find_member(text, value->begin, std::get<std::string>(segment));
      if (!member) return std::nullopt;
      value = member->value;
      key = member->key;
    }
    if (!value) return std::nullopt;
  }
  if (at_key && key && !segments.empty() && std::holds_alternative<std::string>(segments.back())) return key;
  return value;
}

std::string issue_path_text(const std::vector<IssuePathSegment>& segments) {
  std::string out = "$";
  for (const auto& segment : segments) {
    if (const auto* index = std::get_if<std::uint64_t>(&segment)) {
      out += fmt::format("[{}]", *index);
    } else if (const auto& key = std::get<std::string>(segment); is_plain_key(key)) {
      out += '.';
      out += key;
    } else {
      out += '[';
      append_json_string(out, key);
      out += ']';
    }
  }
  return out;
}

}  // namespace corvanite
