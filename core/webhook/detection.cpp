#include "core/webhook/detection.h"

#include <nlohmann/json.hpp>

#include "core/processing/large_body/json_check.h"
#include "core/processing/large_body/json_walk.h"
#include "core/util/json_depth.h"
#include "core/util/unicode_whitespace.h"
#include "core/util/utf8.h"
#include "core/capture/clip_text.h"
#include "core/capture/query_rows.h"

namespace corvanite {

namespace {

bool header_name_is(std::string_view name, std::string_view wanted) {
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

const KeyValueRow* first_header_row(std::span<const KeyValueRow> headers, std::string_view lower_name) {
  for (const auto& row : headers) {
    if (header_name_is(row.key, lower_name)) return &row;
  }
  return nullptr;
}

std::size_t skip_json_blanks(std::string_view t, std::size_t i) {
  while (i < t.size() && is_json_whitespace(t[i])) ++i;
  return i;
}

//! The text of a JSON string token (valid JSON, checked before): its bytes between the
//! quotes when it has no escape, else as the JSON reader decodes it.
std::optional<std::string> json_string_token_text(std::string_view token) {
  if (token.size() < 2 || token.front() != '"') return std::nullopt;
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  // A string token nests nothing.
  auto parsed = parse_json_bounded<nlohmann::json>(token, /*max_nesting=*/0);
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return parsed->get<std::string>();
}

//! The event object's members that detection reads: `action` and the event fields, each
//! the span of its value (a repeated member: its last value).
struct EventMembers {
  std::optional<JsonSpan> action;
  std::array<std::optional<JsonSpan>, kEventFields.size()> fields;
};

//! The members of the object at `start` (valid JSON), walked at its top level only.
EventMembers event_members(std::string_view t, std::size_t start) {
  EventMembers members;
  std::size_t i = skip_json_blanks(t, start + 1);
  while (i < t.size() && t[i] == '"') {
    const auto key_end = skip_json_value(t, i);
    if (!key_end) break;
    const std::optional<std::string> key = json_string_token_text(t.substr(i, *key_end - i));
    i = skip_json_blanks(t, *key_end);
    if (i >= t.size() || t[i] != ':') break;
    i = skip_json_blanks(t, i + 1);
    const auto value_end = skip_json_value(t, i);
    if (!value_end) break;
    const JsonSpan value{i, *value_end};
    if (key) {
      if (*key == "action") members.action = value;
      for (std::size_t f = 0; f < kEventFields.size(); ++f) {
        if (*key == kEventFields[f]) members.fields[f] = value;
      }
    }
    i = skip_json_blanks(t, *value_end);
    if (i < t.size() && t[i] == ',') i = skip_json_blanks(t, i + 1);
  }
  return members;
}

//! The members of the body's event object: the top-level object, or the first element
//! of a top-level array when that is an object. None for anything else.
std::optional<EventMembers> event_object(std::string_view body, WebhookBodyKind kind) {
  if (kind != WebhookBodyKind::Json || body.size() > kEventBodyMaxBytes) return std::nullopt;
  if (check_json_text(body).has_value()) return std::nullopt;
  std::size_t i = skip_json_blanks(body, 0);
  if (i < body.size() && body[i] == '[') i = skip_json_blanks(body, i + 1);
  else if (i >= body.size() || body[i] != '{') return std::nullopt;
  if (i >= body.size() || body[i] != '{') return std::nullopt;
  return event_members(body, i);
}

//! A member value that is a JSON string, as text.
std::optional<std::string> string_member(std::string_view body, const std::optional<JsonSpan>& span) {
  if (!span || body[span->start] != '"') return std::nullopt;
  return json_string_token_text(body.substr(span->start, span->end - span->start));
}

std::optional<std::string> event_from_form(std::string_view body) {
  const std::vector<KeyValueRow> rows = query_to_key_value_rows(utf8_lossy(body));
  for (const std::string_view field : kEventFields) {
    for (const auto& row : rows) {
      if (row.key != field) continue;
      if (auto event = clip_text(row.value, kEventMaxChars)) return event;
      break;  // later rows of the same key are not looked at
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> detect_event(std::span<const KeyValueRow> headers, std::string_view body,
                                        WebhookBodyKind kind) {
  for (const std::string_view name : kEventHeaders) {
    const KeyValueRow* row = first_header_row(headers, name);
    if (row == nullptr) continue;
    std::string candidate = row->value;
    if (name == "x-github-event") {
      if (auto object = event_object(body, kind)) {
        if (auto action = string_member(body, object->action); action && !action->empty()) {
          candidate += ".";
          candidate += *action;
        }
      }
    }
    return clip_text(candidate, kEventMaxChars);
  }
  if (auto object = event_object(body, kind)) {
    for (std::size_t f = 0; f < kEventFields.size(); ++f) {
      if (auto value = string_member(body, object->fields[f])) {
        if (auto event = clip_text(*value, kEventMaxChars)) return event;
      }
    }
    return std::nullopt;
  }
  if (kind == WebhookBodyKind::Form && body.size() <= kEventBodyMaxBytes) return event_from_form(body);
  return std::nullopt;
}

std::optional<std::string> detect_source(std::span<const KeyValueRow> headers) {
  for (const auto& [header, sender] : kSenderHeaders) {
    if (first_header_row(headers, header) != nullptr) return std::string(sender);
  }
  const KeyValueRow* agent = first_header_row(headers, "user-agent");
  if (agent == nullptr) return std::nullopt;
  // The first non-empty piece between white space.
  const std::string_view value = agent->value;
  std::size_t from = 0;
  while (from <= value.size()) {
    const WhitespaceSpan blank = find_unicode_whitespace(value, from);
    const std::size_t end = blank.offset == std::string_view::npos ? value.size() : blank.offset;
    if (end > from) {
      const std::string_view piece = value.substr(from, end - from);
      if (piece.starts_with("Mozilla/")) return std::string("Browser");
      return clip_text(piece, kSourceMaxChars);
    }
    if (blank.offset == std::string_view::npos) break;
    from = blank.offset + blank.length;
  }
  return std::nullopt;
}

}  // namespace corvanite
