/*
 * Decides how a response body is shown, in stages: the leading bytes settle binary or text, a
 * cheap guess and then a full syntax check settle JSON or plain text, and the chosen form is cut
 * to the preview limit. The reindenting step relies on that syntax check, since it lays out tokens
 * without validating them. No state outlives a call.
 */
#include "core/http/body_preview.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/http/request_head.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

// A cheap guess that spares plain text the full syntax check. A bare value such as `42` passes
// through a content type containing "json", not through its first byte.
bool looks_like_json(std::string_view body, std::string_view content_type) {
  if (ascii_lower(content_type).find("json") != std::string::npos) return true;
  for (char c : body) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    return c == '{' || c == '[';
  }
  return false;
}

bool is_preview_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string reindent_json(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size() + text.size() / 4, limit + 1));
  std::size_t depth = 0;
  auto newline = [&out, limit](std::size_t level) {
    out += '\n';
    // Without the cap, one line at depth 5,000,000 would append 10,000,000 blanks before the loop
    // checks the size again.
    out.append(std::min(2 * level, limit + 1), ' ');
  };
  std::size_t i = 0;
  while (i < text.size() && out.size() <= limit) {
    const char c = text[i];
    if (is_preview_space(c)) {
      ++i;
      continue;
    }
    if (c == '"') {
      // An escape is skipped as two bytes, so an escaped quote does not end the string.
      const std::size_t start = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, text.size());
      out.append(text.substr(start, i - start));
      continue;
    }
    if (c == '{' || c == '[') {
      out += c;
      std::size_t next = i + 1;
      while (next < text.size() && is_preview_space(text[next])) ++next;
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
  // Reindented text can overshoot the limit by a whole string or indentation, so the final cut is
  // made here.
  text.resize(utf8_prefix(text, kPreviewMaxBytes).size());
  preview.text = std::move(text);
  return preview;
}

}  // namespace corvanite
