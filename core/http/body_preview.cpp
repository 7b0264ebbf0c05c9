#include "core/http/body_preview.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/http/request_head.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! `text` cut to at most `limit` bytes, moved back to a character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool looks_like_json(std::string_view body, std::string_view content_type) {
  if (ascii_lower(content_type).find("json") != std::string::npos) return true;
  for (char c : body) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    return c == '{' || c == '[';
  }
  return false;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

//! Re-indents a valid JSON text character by character (two spaces per depth), without
//! parsing or re-serialising values: numbers keep their written form and escapes inside
//! strings stay as written. Iterative, so nesting depth costs no stack; stops once the
//! output is longer than `limit` (deep nesting grows the indentation quadratically).
std::string reindent_json(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size() + text.size() / 4, limit + 1));
  std::size_t depth = 0;
  auto newline = [&out, limit](std::size_t level) {
    out += '\n';
    out.append(std::min(2 * level, limit + 1), ' ');
  };
  std::size_t i = 0;
  while (i < text.size() && out.size() <= limit) {
    const char c = text[i];
    if (is_json_space(c)) {
      ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t start = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, text.size());
      out.append(text.substr(start, i - start));
      continue;
    }
    if (c == '{' || c == '[') {
      out += c;
      std::size_t next = i + 1;
      while (next < text.size() && is_json_space(text[next])) ++next;
      if (next < text.size() && text[next] == (c == '{' ? '}' : ']')) {
        out += text[next];
        i = next + 1;
      } else {
        newline(++depth);
        i = next;
      }
      continue;
    }
    if (c == '}' || c == ']') {
      depth = depth == 0 ? 0 : depth - 1;
      newline(depth);
      out += c;
    } else if (c == ',') {
      out += ',';
      newline(depth);
    } else if (c == ':') {
      out += ": ";
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace

BodyPreview body_preview_text(std::string_view body, std::string_view content_type) {
  BodyPreview preview;
  if (body.empty()) return preview;
  const std::string_view probe = body.substr(0, kPreviewBinaryProbeBytes);
  if (probe.find('\0') != std::string_view::npos || !is_valid_utf8(probe, body.size() > probe.size())) {
    preview.is_binary = true;
    return preview;
  }
  std::string text;
  // `accept` reads without building a tree and without recursion, so a hostile
  // `[[[[…` body costs neither memory nor stack.
  if (body.size() <= kPreviewJsonMaxBytes && looks_like_json(body, content_type) && nlohmann::json::accept(body.begin(), body.end())) {
    text = reindent_json(body, kPreviewMaxBytes);
    preview.is_json = true;
    preview.truncated = text.size() > kPreviewMaxBytes;
  } else {
    text = utf8_lossy(body.substr(0, kPreviewMaxBytes));
    preview.truncated = body.size() > kPreviewMaxBytes;
  }
  text.resize(cut_at_boundary(text, kPreviewMaxBytes).size());
  preview.text = std::move(text);
  return preview;
}

}  // namespace corvanite
