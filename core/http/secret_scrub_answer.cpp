/*
 * Masks secrets in an answer whose charset may be unknown. The constructor turns each form into up
 * to three patterns tagged with a kind, so one scrubber pass in `places` reports matches in plain
 * bytes and in both UTF-16 byte orders. `places` then settles how the text is read, drops matches
 * that do not fit that reading, and merges the overlapping rest into runs with a mask each.
 * `masked` chains `places` and `replaced`, which relies on the runs being sorted and disjoint.
 */
#include "core/http/secret_scrub_answer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/http/secret_forms.h"

namespace corvanite {

namespace {

enum AnswerKind : std::uint8_t { kOwnBytes = 0, kUtf16le = 1, kUtf16be = 2, kKinds = 3 };

struct AnswerFound {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint8_t kind = kOwnBytes;
};

//! Whether `at` falls inside a UTF-8 sequence of `text`: a continuation byte whose lead
//! byte, before it, starts a sequence that reaches it.
bool answer_cuts_utf8_character(std::string_view text, std::size_t at) {
  // Both ends of the text are character boundaries; a match may end at `text.size()`, where there
  // is no byte to look at.
  if (at == 0 || at >= text.size()) return false;
  if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return false;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    const auto c = static_cast<unsigned char>(text[at - back]);
    if ((c & 0xC0) == 0x80) continue;
    // The lead byte gives the sequence length, and `at` is inside when that length goes past it.
    // For C3 A9 with `at` = 1, `back` is 1 and the length 2, so it cuts; after an ASCII byte the
    // length 1 does not exceed 1, so a stray continuation byte counts as a boundary.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back;
  }
  return false;
}

//! Whether `text` holds a zero byte outside every place of `found` (sorted by begin).
bool answer_zero_outside(std::string_view text, const std::vector<AnswerFound>& found) {
  std::size_t at = 0;
  const auto zero_in = [&text](std::size_t from, std::size_t to) {
    return to > from && std::memchr(text.data() + from, 0, to - from) != nullptr;
  };
  for (const AnswerFound& place : found) {
    if (place.begin > at && zero_in(at, place.begin)) return true;
    // Sorted places may still nest: after [0, 10), the place [2, 4) must not pull `at` back to 4,
    // or bytes already covered would be searched again.
    at = std::max(at, place.end);
  }
  return zero_in(at, text.size());
}

bool answer_starts_with_utf16_bom(std::string_view text) {
  return text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff");
}

}  // namespace

AnswerReading answer_reading(std::string_view charset) {
  const std::string name = canonical_charset(charset);
  if (name.empty()) return AnswerReading::Undeclared;
  return name.starts_with("UTF-16") ? AnswerReading::Utf16 : AnswerReading::Bytes;
}

AnswerScrubber::AnswerScrubber(const std::vector<std::string>& forms, std::string_view mask) : mask_(mask) {
  std::vector<std::string> patterns;
  std::vector<std::uint8_t> kinds;
  patterns.reserve(forms.size() * 3);
  kinds.reserve(forms.size() * 3);
  for (const std::string& form : forms) {
    if (form.empty()) continue;
    patterns.push_back(form);
    kinds.push_back(kOwnBytes);
    std::vector<std::string> wide = utf16_forms(form);
    for (std::size_t order = 0; order < wide.size(); ++order) {
      patterns.push_back(std::move(wide[order]));
      // The index in `utf16_forms` decides the byte order, little-endian first; the wide masks
      // below are taken in the same order, so the two must stay in step.
      kinds.push_back(order == 0 ? kUtf16le : kUtf16be);
    }
  }
  for (const std::string& pattern : patterns) longest_ = std::max(longest_, pattern.size());
  scrubber_ = SecretScrubber(patterns, kinds, kKinds);
  const std::vector<std::string> wide_mask = utf16_forms(mask);
  if (wide_mask.size() == 2) {
    mask_utf16le_ = wide_mask[0];
    mask_utf16be_ = wide_mask[1];
  }
}

std::vector<MaskedPlace> AnswerScrubber::places(std::string_view text, AnswerReading reading) const {
  std::vector<MaskedPlace> out;
  std::vector<AnswerFound> found;
  bool any_wide = false;
  scrubber_.each_longest(text, [&](std::size_t kind, std::size_t begin, std::size_t end) {
    found.push_back(AnswerFound{begin, end, static_cast<std::uint8_t>(kind)});
    any_wide = any_wide || kind != kOwnBytes;
  });
  if (found.empty()) return out;
  // Matches arrive in order of their end. The zero-byte search, the pairing loop and the merge
  // below all need them by begin, with the longer first on a tie.
  std::sort(found.begin(), found.end(), [](const AnswerFound& a, const AnswerFound& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  bool in_utf16 = false;
  if (any_wide) {
    switch (reading) {
      case AnswerReading::Utf16: in_utf16 = true; break;
      case AnswerReading::Bytes: in_utf16 = false; break;
      case AnswerReading::Undeclared:
        // Zero bytes within the matches prove nothing, since a UTF-16 form brings its own; a zero
        // elsewhere, or a byte order mark, shows that the surrounding text is UTF-16 too.
        in_utf16 = answer_starts_with_utf16_bom(text) || answer_zero_outside(text, found);
        break;
    }
    std::erase_if(found, [&](const AnswerFound& place) {
      if (place.kind == kOwnBytes) return false;
      if (in_utf16) return place.begin % 2 != 0;
      return answer_cuts_utf8_character(text, place.begin) || answer_cuts_utf8_character(text, place.end);
    });
    // Read byte by byte, a UTF-16 text of characters below U+0100 holds its form in both
    // byte orders, one byte apart: the two are one echo, read from its first byte's code
    // units (the one at an even offset) so that the zero byte beside it stays.
    if (!in_utf16) {
      // For the bytes 00 61 00 62 00, the big-endian "ab" is at [0, 4) and the little-endian one
      // at [1, 5). Their offsets differ in parity, so the one at 1 is dropped and the last zero
      // byte stays.
      std::vector<bool> drop(found.size(), false);
      for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].kind == kOwnBytes) continue;
        for (std::size_t j = i + 1; j < found.size() && found[j].begin < found[i].end; ++j) {
          if (found[j].kind == kOwnBytes || found[j].kind == found[i].kind) continue;
          if (found[i].begin % 2 == found[j].begin % 2) continue;
          drop[found[i].begin % 2 != 0 ? i : j] = true;
        }
      }
      // Compacts in place and keeps the order by begin, which the merge below depends on.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < found.size(); ++i) {
        if (!drop[i]) found[kept++] = found[i];
      }
      found.resize(kept);
    }
  }
  // Places that overlap are one, masked in UTF-16 (of the first UTF-16 form's byte order)
  // when the text is read so and one of them is a UTF-16 form.
  std::uint8_t wide_kind = kOwnBytes;
  const auto close = [&](std::size_t begin, std::size_t end) {
    std::string_view mask = mask_;
    if (in_utf16 && wide_kind == kUtf16le) mask = mask_utf16le_;
    if (in_utf16 && wide_kind == kUtf16be) mask = mask_utf16be_;
    out.push_back(MaskedPlace{begin, end, mask});
  };
  std::size_t begin = 0;
  std::size_t end = 0;
  bool open = false;
  for (const AnswerFound& place : found) {
    if (open && place.begin < end) {
      end = std::max(end, place.end);
      if (wide_kind == kOwnBytes) wide_kind = place.kind;
      continue;
    }
    if (open) close(begin, end);
    begin = place.begin;
    end = place.end;
    wide_kind = place.kind;
    open = true;
  }
  if (open) close(begin, end);
  return out;
}

std::string AnswerScrubber::replaced(std::string_view text, const std::vector<MaskedPlace>& places) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const MaskedPlace& place : places) {
    // `place.begin - at` is unsigned, so unordered or overlapping places would wrap it around. For
    // "key=abc;" with the place [4, 7), this appends "key=", then the mask, and the tail ";"
    // follows after the loop.
    out.append(text.substr(at, place.begin - at));
    out.append(place.mask);
    at = place.end;
  }
  out.append(text.substr(at));
  return out;
}

std::optional<std::string> AnswerScrubber::masked(std::string_view text, AnswerReading reading) const {
  if (empty()) return std::nullopt;
  const std::vector<MaskedPlace> found = places(text, reading);
  if (found.empty()) return std::nullopt;
  return replaced(text, found);
}

}  // namespace corvanite
