#include "core/http/streaming/stream_mode.h"
#include "core/http/redirects.h"
#include "core/util/text.h"

#include <algorithm>
#include <array>

namespace corvanite {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::array<std::string_view, 9> kNdjsonTypes{
    "application/jsonl",      "application/ndjson",      "application/x-jsonl",
    "application/x-ndjson",   "application/json-seq",    "application/jsonlines",
    "application/x-jsonlines", "application/stream+json", "application/x-json-stream",
};

}  // namespace

const std::string* find_stream_header(const StreamHeaders& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers) {
    if (name.size() == lower_name.size() && ascii_lower(name) == lower_name) return &value;
  }
  return nullptr;
}

std::optional<std::string> visible_ascii_value(const std::string* value) {
  if (!value) return std::nullopt;
  for (char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return *value;
}

std::string stream_media_type(const StreamHeaders& headers) {
  const auto value = visible_ascii_value(find_stream_header(headers, "content-type"));
  if (!value) return {};
  std::string_view text = *value;
  text = text.substr(0, text.find(';'));
  return ascii_lower(trim_ascii(text));
}

std::optional<std::uint64_t> stream_content_length(const StreamHeaders& headers) {
  const auto value = visible_ascii_value(find_stream_header(headers, "content-length"));
  if (!value) return std::nullopt;
  std::string_view text = trim_ascii(*value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool response_may_stream(const StreamEligibility& facts, const StreamHeaders& headers) {
  if (!facts.has_sink || facts.method == "HEAD") return false;
  if (facts.status == 204 || facts.status == 304) return false;
  if (facts.follow_redirects && is_redirect_status(facts.status) && find_stream_header(headers, "location")) {
    return false;
  }
  if (facts.digest_challenge_pending && facts.status == 401) return false;
  return true;
}

std::optional<StreamMode> detect_stream_mode(const StreamHeaders& headers) {
  const std::string media = stream_media_type(headers);
  if (media == "text/event-stream") return StreamMode::Sse;
  if (std::find(kNdjsonTypes.begin(), kNdjsonTypes.end(), media) != kNdjsonTypes.end()) return StreamMode::Ndjson;
  if (const auto length = stream_content_length(headers)) {
    if (*length < kDownloadStreamThreshold) return std::nullopt;
    return StreamMode::Download;
  }
  const bool textual = media.empty() || media.starts_with("text/") || media.find("json") != std::string::npos ||
                       media.find("xml") != std::string::npos || media.find("javascript") != std::string::npos ||
                       media.find("yaml") != std::string::npos || media == "application/graphql-response" ||
                       media == "application/x-www-form-urlencoded";
  return textual ? StreamMode::Chunked : StreamMode::Download;
}

}  // namespace corvanite
