#include "core/http/masked_url_parts.h"

#include <algorithm>
#include <optional>

#include "core/url/host.h"

namespace corvanite {

namespace {

//! Where the query of a URL text is: after its first "?", up to its "#" (empty without one).
std::string_view query_of(std::string_view url) {
  const std::string_view before_hash = url.substr(0, url.find('#'));
  const auto mark = before_hash.find('?');
  return mark == std::string_view::npos ? before_hash.substr(before_hash.size()) : before_hash.substr(mark + 1);
}

//! Where the path of a URL text is: from the first "/" after the scheme's "://" (after
//! the start when it names none) up to its query or "#".
std::string_view path_of(std::string_view url) {
  const std::string_view before = url.substr(0, std::min(url.find('?'), url.find('#')));
  const auto scheme = before.find("://");
  const auto slash = before.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos ? before.substr(before.size()) : before.substr(slash);
}

//! The pieces of a part, split at `separator` (none in an empty part).
std::vector<std::string_view> pieces_of(std::string_view part, char separator) {
  std::vector<std::string_view> pieces;
  if (part.empty()) return pieces;
  for (std::size_t start = 0;;) {
    const auto end = part.find(separator, start);
    pieces.push_back(part.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

//! The text from the first of `pieces` to the end of the last of them, with the separators between.
std::string_view pieces_text(const std::vector<std::string_view>& pieces, std::size_t first, std::size_t count) {
  if (count == 0) return {};
  const std::string_view last = pieces[first + count - 1];
  return {pieces[first].data(), static_cast<std::size_t>(last.data() + last.size() - pieces[first].data())};
}

//! Whether `text` is what `stored` (a stored text, each `mask` in it standing for some
//! text) can be the stored form of: the same text around its masks.
bool stored_form_of(std::string_view stored, std::string_view text, std::string_view mask) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto at = stored.find(mask, start);
    pieces.push_back(stored.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + mask.size();
  }
  if (pieces.size() == 1) return stored == text;
  const std::string_view first = pieces.front();
  const std::string_view last = pieces.back();
  if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last)) return false;
  // Pieces between masks, each at its first place after the one before: for a pattern of
  // masks alone, the first fit is a fit whenever there is one.
  std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const auto at = middle.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + pieces[i].size());
  }
  return true;
}

//! Runs of the sent pieces [`first`, `first` + `count`), matched to the stored pieces
//! [`own_first`, `own_first` + `own_count`) of `own`, one stored piece to one or more sent
//! pieces (a masked secret that held the separator spans several), in order: the number
//! of sent pieces each stored piece stands for, or nothing when they do not match up.
std::optional<std::vector<std::size_t>> piece_runs(const std::vector<std::string_view>& sent, std::size_t first,
                                                    std::size_t count, const std::vector<std::string_view>& own,
                                                    std::size_t own_first, std::size_t own_count,
                                                    std::string_view mask) {
  // failed[i * (own_count + 1) + j]: sent pieces from i on cannot be matched to stored ones from j on.
  std::vector<bool> failed((count + 1) * (own_count + 1), false);
  std::vector<std::size_t> taken;
  const auto match = [&](const auto& self, std::size_t i, std::size_t j) -> bool {
    if (i == count || j == own_count) return i == count && j == own_count;
    if (failed[i * (own_count + 1) + j] || count - i < own_count - j) return false;
    // Each stored piece stands for one sent piece at least; the last one for all that are left.
    const std::size_t most = count - i - (own_count - j - 1);
    for (std::size_t k = j + 1 == own_count ? most : 1; k <= most; ++k) {
      if (!stored_form_of(own[own_first + j], pieces_text(sent, first + i, k), mask)) continue;
      taken.push_back(k);
      if (self(self, i + k, j + 1)) return true;
      taken.pop_back();
    }
    failed[i * (own_count + 1) + j] = true;
    return false;
  };
  if (!match(match, 0, 0)) return std::nullopt;
  return taken;
}

//! Largest number of sent pieces times stored pieces that are matched up one by one; a
//! larger changed run is taken as one.
constexpr std::size_t kMostPiecesMatched = 1024;

//! The runs of pieces of one part (the query, or the path) that `stored` changed.
std::vector<MaskedRun> masked_runs_of(std::string_view sent_part, std::string_view stored_part, char separator,
                                      std::string_view mask) {
  const std::vector<std::string_view> sent = pieces_of(sent_part, separator);
  const std::vector<std::string_view> stored = pieces_of(stored_part, separator);
  std::vector<MaskedRun> masked;
  const std::size_t shorter = std::min(sent.size(), stored.size());
  std::size_t front = 0;
  while (front < shorter && sent[front] == stored[front]) ++front;
  std::size_t back = 0;
  while (back < shorter - front && sent[sent.size() - 1 - back] == stored[stored.size() - 1 - back]) ++back;
  const std::size_t count = sent.size() - front - back;
  const std::size_t stored_count = stored.size() - front - back;
  if (count == 0) return masked;
  std::optional<std::vector<std::size_t>> runs;
  if (stored_count > 0 && count * stored_count <= kMostPiecesMatched) {
    runs = piece_runs(sent, front, count, stored, front, stored_count, mask);
  }
  if (!runs) {
    masked.push_back({std::string(pieces_text(sent, front, count)), std::string(pieces_text(stored, front, stored_count))});
    return masked;
  }
  std::size_t at = front;
  for (std::size_t j = 0; j < runs->size(); ++j) {
    const std::string_view text = pieces_text(sent, at, (*runs)[j]);
    const std::string_view stored_piece = stored[front + j];
    if (text != stored_piece) masked.push_back({std::string(text), std::string(stored_piece)});
    at += (*runs)[j];
  }
  return masked;
}

//! Whether two runs of pieces are the same: as written, or once percent-decoded.
bool same_pieces(std::string_view a, std::string_view b) {
  return a == b || url::percent_decode(a) == url::percent_decode(b);
}

//! `part` (a part of `url`) with each run of its pieces that is one of `masked` in its
//! stored form, appended to `out`.
void append_part_masked(std::string& out, std::string_view part, char separator, const std::vector<MaskedRun>& masked) {
  if (masked.empty()) {
    out.append(part);
    return;
  }
  const std::vector<std::string_view> pieces = pieces_of(part, separator);
  for (std::size_t i = 0; i < pieces.size();) {
    if (i > 0) out += separator;
    const auto found = std::find_if(masked.begin(), masked.end(), [&](const MaskedRun& run) {
      const std::size_t count = static_cast<std::size_t>(std::count(run.sent.begin(), run.sent.end(), separator)) + 1;
      return i + count <= pieces.size() && same_pieces(pieces_text(pieces, i, count), run.sent);
    });
    if (found == masked.end()) {
      out += pieces[i];
      ++i;
      continue;
    }
    out += found->stored;
    i += static_cast<std::size_t>(std::count(found->sent.begin(), found->sent.end(), separator)) + 1;
  }
}

}  // namespace

MaskedUrlParts masked_url_parts(std::string_view sent, std::string_view stored, std::string_view mask) {
  MaskedUrlParts masked;
  masked.pairs = masked_runs_of(query_of(sent), query_of(stored), '&', mask);
  masked.segments = masked_runs_of(path_of(sent), path_of(stored), '/', mask);
  return masked;
}

std::string with_url_parts_masked(std::string_view url, const MaskedUrlParts& masked) {
  if (masked.empty()) return std::string(url);
  const std::string_view path = path_of(url);
  const std::string_view query = query_of(url);
  const auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - url.data()); };
  std::string out;
  out.reserve(url.size());
  out.append(url.substr(0, offset(path)));
  append_part_masked(out, path, '/', masked.segments);
  out.append(url.substr(offset(path) + path.size(), offset(query) - offset(path) - path.size()));
  append_part_masked(out, query, '&', masked.pairs);
  out.append(url.substr(offset(query) + query.size()));
  return out;
}

}  // namespace corvanite
