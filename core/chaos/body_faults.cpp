/*
 * Damages a response body by a cut or by overwritten bytes and reports the result as a chaos
 * action. apply_body_fault first rules out answers with no body to damage, then replaces the
 * caller's string with what corrupt_body or truncate_body returns. corrupt_body asks
 * json_structure_offsets where JSON can be broken. No state is kept between calls except in the
 * caller's generator.
 */
#include "core/chaos/body_faults.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/http/body_preview.h"

namespace corvanite {

std::string truncate_body(std::string_view body, ChaosRandom& random) {
  const std::uint64_t length = body.size();
  if (length < 2) return {};
  // Length times percent, not yet divided by 100: 250 bytes at 33 % give 8250, so 82 are kept. A
  // product under 100 would round down to 0, so 1 byte is kept instead.
  const std::uint64_t n = length * random.between(10, 90);
  const std::uint64_t kept = n < 100 ? 1 : std::min(n / 100, length - 1);
  return std::string(body.substr(0, kept));
}

namespace {

bool is_corrupt_leading_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

CorruptedBody corrupt_body(std::string_view body, ChaosRandom& random) {
  if (body.empty()) return {"#", 1};
  CorruptedBody out{std::string(body), 0};
  const auto offsets = json_structure_offsets(body);
  std::size_t first = 0;
  while (first < body.size() && is_corrupt_leading_space(body[first])) ++first;
  // The bound is tested first because a body of white space alone leaves `first` at its end.
  const bool json = first < body.size() && (body[first] == '{' || body[first] == '[') && !offsets.empty();
  if (json) {
    const std::size_t m = offsets.size();
    // 120 structure characters give 2 picks; from 1600 on there are 32.
    const std::size_t picks = m < 50 ? 1 : std::min<std::size_t>(m / 50, 32);
    for (std::size_t i = 0; i < picks; ++i) {
      char& c = out.body[offsets[random.between(0, m - 1)]];
      // Picks may repeat an offset, and a byte already replaced is not counted twice.
      if (c == '#') continue;
      c = '#';
      ++out.count;
    }
    return out;
  }
  const std::size_t length = body.size();
  const std::size_t writes = length < 200 ? 1 : std::min<std::size_t>(length / 200, 64);
  for (std::size_t i = 0; i < writes; ++i) {
    const std::size_t at = random.between(0, length - 1);
    out.body[at] = static_cast<char>(random.between(33, 126));
  }
  out.count = static_cast<std::uint32_t>(writes);
  return out;
}

ChaosAction apply_body_fault(CorruptMode mode, std::string& body, bool head_request, ChaosRandom& random) {
  if (body.empty() || head_request) return ChaosSkippedAction{"corruption", "the response has no body"};
  if (mode == CorruptMode::Corrupt) {
    CorruptedBody damaged = corrupt_body(body, random);
    body = std::move(damaged.body);
    return ChaosCorruptAction{damaged.count};
  }
  // Taken before the body is replaced, since the action records both lengths.
  const std::uint32_t original = saturating_u32(body.size());
  body = truncate_body(body, random);
  return ChaosTruncateAction{original, saturating_u32(body.size())};
}

std::vector<std::size_t> json_structure_offsets(std::string_view body) {
  std::vector<std::size_t> offsets;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // A backslash shields only the next byte: an escaped quotation mark does not end the string,
      // while one after a doubled backslash does.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '{': case '}': case '[': case ']': case ':': case ',': offsets.push_back(i); break;
      default: break;
    }
  }
  return offsets;
}

std::string pretty_json_text(std::string_view text) {
  // The preview's bound is one more than its limit at most; this leaves room for it.
  return reindent_json(text, std::numeric_limits<std::size_t>::max() - 1);
}

}  // namespace corvanite
