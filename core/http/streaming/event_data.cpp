/*
 * Turns raw stream bytes into what an event can show: text cut at a size limit, a JSON verdict, a
 * binary verdict and a hex preview. The functions keep no state between calls, so each verdict
 * rests on the one buffer passed in.
 */
#include "core/http/streaming/event_data.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::size_t kBinaryProbeBytes = 4096;
constexpr std::size_t kHexPreviewBytes = 64;

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

CappedData cap_event_data(std::string_view bytes) {
  if (bytes.size() <= kEventDataCap) return {utf8_lossy(bytes), false};
  // The cut moves back off continuation bytes: to the nearest of the three bytes before
  // it that starts a character, else four bytes further back and again from there.
  std::size_t cut = kEventDataCap;
  // The index is in range because the input is longer than the cap here. With a three-byte
  // character at 16382 to 16384, the byte at the cut is a continuation byte, the second step back
  // finds the lead byte, and the cut becomes 16382.
  while (cut > 0 && is_continuation(static_cast<unsigned char>(bytes[cut]))) {
    std::size_t found = cut;
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
      if (!is_continuation(static_cast<unsigned char>(bytes[cut - back]))) {
        found = cut - back;
        break;
      }
    }
    if (found != cut) {
      cut = found;
      break;
    }
    cut = cut >= 4 ? cut - 4 : 0;
  }
  return {utf8_lossy(bytes.substr(0, cut)), true};
}

bool data_is_json(std::string_view data, bool truncated) {
  if (truncated) return false;
  const auto first = std::find_if_not(data.begin(), data.end(), is_json_space);
  // A look at the first character rules out scalars such as 42 without a parse; accept then
  // reports malformed JSON as false instead of throwing.
  if (first == data.end() || (*first != '{' && *first != '[')) return false;
  return nlohmann::json::accept(data);
}

bool chunk_is_binary(std::string_view bytes) {
  const std::string_view probe = bytes.substr(0, std::min(bytes.size(), kBinaryProbeBytes));
  // NUL is valid UTF-8, so the validity test below would let it pass.
  if (probe.find('\0') != std::string_view::npos) return true;
  return !is_valid_utf8(probe, /*allow_cut_tail=*/true);
}

std::string chunk_hex_preview(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t n = std::min(bytes.size(), kHexPreviewBytes);
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
  }
  return out;
}

}  // namespace corvanite
