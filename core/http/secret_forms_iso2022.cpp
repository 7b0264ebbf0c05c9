#include "core/http/secret_forms_iso2022.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace corvanite {

namespace {

constexpr char kJisEscape = '\x1b';
constexpr std::string_view kJisToAscii = "\x1b(B";

enum JisFormStart : std::uint8_t { kSingleByteStart = 0, kTwoByteStart = 1 };

//! The escape sequence that starts at `at` (ESC, intermediate bytes, a final byte): its
//! length, or 0 when none starts there.
std::size_t jis_escape_length(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != kJisEscape) return 0;
  std::size_t end = at + 1;
  while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
  if (end == at + 1 || end >= text.size() || text[end] < 0x30 || text[end] > 0x7E) return 0;
  return end + 1 - at;
}

//! One escape sequence of a text: where it stands, and whether it chooses a two-byte set.
struct JisEscape {
  std::size_t at = 0;
  std::size_t length = 0;
};

bool chooses_two_bytes(std::string_view text, const JisEscape& escape) { return text[escape.at + 1] == '$'; }

}  // namespace

CharsetBytes iso_2022_jp_bytes(const std::vector<std::string>& written, std::string_view mask) {
  CharsetBytes bytes;
  bytes.shifts_state = true;
  bytes.mask = std::string(mask);
  std::vector<std::uint8_t> kinds;
  for (const std::string& text : written) {
    // A text in ASCII alone is its own bytes: the scan of the text's bytes finds it.
    if (text.find(kJisEscape) == std::string::npos) continue;
    std::string form = text;
    std::uint8_t kind = kSingleByteStart;
    if (const std::size_t lead = jis_escape_length(form, 0); lead != 0) {
      kind = form[1] == '$' ? kTwoByteStart : kSingleByteStart;
      form.erase(0, lead);
    }
    if (form.ends_with(kJisToAscii)) form.resize(form.size() - kJisToAscii.size());
    if (form.empty()) continue;
    bytes.forms.push_back(std::move(form));
    kinds.push_back(kind);
  }
  bytes.scrubber = SecretScrubber(bytes.forms, kinds, 2);
  return bytes;
}

std::optional<std::string> mask_iso_2022_jp(std::string_view text, const CharsetBytes& bytes) {
  struct JisFound {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t kind = kSingleByteStart;
  };
  std::vector<JisFound> found;
  bytes.scrubber.each_longest(text, [&found](std::size_t kind, std::size_t begin, std::size_t end) {
    // Overlapping places are one, in the state of the first.
    while (!found.empty() && found.back().end > begin) {
      if (found.back().begin < begin) {
        begin = found.back().begin;
        kind = found.back().kind;
      }
      found.pop_back();
    }
    found.push_back(JisFound{begin, end, kind});
  });
  if (found.empty()) return std::nullopt;
  std::vector<JisEscape> escapes;
  for (std::size_t at = text.find(kJisEscape); at != std::string_view::npos; at = text.find(kJisEscape, at + 1)) {
    if (const std::size_t length = jis_escape_length(text, at); length != 0) escapes.push_back(JisEscape{at, length});
  }
  // The escape in force at `at`: the last one that ends at or before it; none for the
  // initial state (ASCII). Whether `at` falls inside one. An escape holds no ESC after its
  // first byte, so the escapes are apart and in order: each is found by a binary search.
  const auto in_force = [&escapes](std::size_t at) -> const JisEscape* {
    const auto after = std::upper_bound(
        escapes.begin(), escapes.end(), at,
        [](std::size_t point, const JisEscape& escape) { return point < escape.at + escape.length; });
    return after == escapes.begin() ? nullptr : &*std::prev(after);
  };
  const auto inside_escape = [&escapes](std::size_t at) {
    const auto from = std::lower_bound(escapes.begin(), escapes.end(), at,
                                       [](const JisEscape& escape, std::size_t point) { return escape.at < point; });
    return from != escapes.begin() && at < std::prev(from)->at + std::prev(from)->length;
  };
  const auto is_ascii = [&text](const JisEscape* escape) {
    return escape == nullptr || text.substr(escape->at, escape->length) == kJisToAscii;
  };
  std::string out;
  std::size_t at = 0;
  bool changed = false;
  for (const JisFound& place : found) {
    if (inside_escape(place.begin) || inside_escape(place.end)) continue;
    const JisEscape* before = in_force(place.begin);
    const bool two_byte = before != nullptr && chooses_two_bytes(text, *before);
    if (two_byte != (place.kind == kTwoByteStart)) continue;
    if (two_byte && (place.begin - (before->at + before->length)) % 2 != 0) continue;
    const JisEscape* after = in_force(place.end);
    // An escape straight after another is read as an error: the escape into the secret's
    // state, right before it, goes with the secret, and none is written in front of one
    // that follows it.
    std::size_t begin = place.begin;
    if (before != nullptr && before->at + before->length == begin && before->at >= at) {
      begin = before->at;
      before = in_force(begin);
    }
    out.append(text.substr(at, begin - at));
    if (!is_ascii(before)) out.append(kJisToAscii);
    out.append(bytes.mask);
    const bool escape_follows = jis_escape_length(text, place.end) != 0;
    if (!is_ascii(after) && !escape_follows && place.end < text.size()) {
      out.append(text.substr(after->at, after->length));
    }
    at = place.end;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(at));
  return out;
}

}  // namespace corvanite
