#include "core/capture/body_analysis.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "core/http/body_preview.h"
#include "core/processing/large_body/json_check.h"
#include "core/util/utf8.h"
#include "core/capture/hex_dump.h"
#include "core/capture/query_rows.h"

namespace corvanite {

namespace {

//! The body read as UTF-8 and cut to the display limit. Only the first bytes are decoded
//! when the body is longer: a replaced sequence never becomes shorter, so the decoding
//! of the first limit + 4 bytes settles the first limit bytes of the text (a sequence is
//! judged by at most its first four bytes).
std::string display_text_of(std::string_view body, bool& truncated) {
  constexpr std::size_t kDecodedBytes = kDisplayTextMaxBytes + 4;
  std::string text = utf8_lossy(body.substr(0, kDecodedBytes));
  truncated = body.size() > kDecodedBytes || text.size() > kDisplayTextMaxBytes;
  text.resize(utf8_prefix(text, kDisplayTextMaxBytes).size());
  return text;
}

}  // namespace

std::optional<std::uint32_t> json_top_level(std::string_view json_text) {
  std::size_t i = json_text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || (json_text[i] != '{' && json_text[i] != '[')) return std::nullopt;
  std::uint64_t separators = 0;
  bool holds_anything = false;
  std::size_t depth = 0;
  for (; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (c == '"') {
      // Skip the string, escapes included; the text is valid, so the closing quote exists.
      for (++i; i < json_text.size() && json_text[i] != '"'; ++i) {
        if (json_text[i] == '\\') ++i;
      }
      holds_anything = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '{' || c == '[') {
      if (depth == 1) holds_anything = true;
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) break;
    } else if (depth == 1) {
      if (c == ',') ++separators;
      holds_anything = true;
    }
  }
  if (!holds_anything) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(separators + 1, 4'294'967'295u));
}

BodyAnalysis analyse_body_for_display(WebhookBodyKind kind, std::string_view body) {
  BodyAnalysis out;
  if (kind == WebhookBodyKind::Empty) return out;
  if (kind == WebhookBodyKind::Binary) {
    out.body_text = hex_dump(body.substr(0, kHexDumpMaxBytes));
    out.body_text_truncated = body.size() > kHexDumpMaxBytes;
    out.body_is_binary = true;
    return out;
  }
  if (kind == WebhookBodyKind::Json && body.size() <= kPrettyJsonMaxBytes) {
    if (auto fault = check_json_text(body)) {
      out.json_error = fmt::format("Invalid JSON: {} at line {} column {}", fault->message, fault->line, fault->column);
    } else {
      out.body_text = reindent_json(body, kDisplayTextMaxBytes);
      out.body_text_truncated = out.body_text.size() > kDisplayTextMaxBytes;
      out.body_text.resize(utf8_prefix(out.body_text, kDisplayTextMaxBytes).size());
      out.json_top_level = json_top_level(body);
      return out;
    }
  }
  if (kind == WebhookBodyKind::Form) out.form_fields = query_to_key_value_rows(utf8_lossy(body));
  out.body_text = display_text_of(body, out.body_text_truncated);
  return out;
}

}  // namespace corvanite
