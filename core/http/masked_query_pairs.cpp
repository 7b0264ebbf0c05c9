#include "core/http/masked_query_pairs.h"

#include <algorithm>
#include <optional>

#include "core/url/host.h"

namespace corvanite {

namespace {

//! The query of a URL text: after its first "?", up to its "#" (empty without one).
std::string_view query_of(std::string_view url) {
  const std::string_view before_hash = url.substr(0, url.find('#'));
  const auto mark = before_hash.find('?');
  return mark == std::string_view::npos ? std::string_view() : before_hash.substr(mark + 1);
}

//! The pairs of a query, split at "&" (none in an empty query).
std::vector<std::string_view> query_pairs(std::string_view query) {
  std::vector<std::string_view> pairs;
  if (query.empty()) return pairs;
  for (std::size_t start = 0;;) {
    const auto end = query.find('&', start);
    pairs.push_back(query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pairs;
}

//! The text from the first of `pairs` to the end of the last of them, with the "&"s between.
std::string_view pairs_text(const std::vector<std::string_view>& pairs, std::size_t first, std::size_t count) {
  if (count == 0) return {};
  const std::string_view last = pairs[first + count - 1];
  return {pairs[first].data(), static_cast<std::size_t>(last.data() + last.size() - pairs[first].data())};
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

//! Runs of the sent pairs [`first`, `first` + `count`) in `sent`, matched to the stored
//! pairs [`own_first`, `own_first` + `own_count`) of `own`, one stored pair to one or more
//! sent pairs (a masked secret that held an "&" spans several), in order: the number of
//! sent pairs each stored pair stands for, or nothing when they do not match up.
std::optional<std::vector<std::size_t>> pair_runs(const std::vector<std::string_view>& sent, std::size_t first,
                                                   std::size_t count, const std::vector<std::string_view>& own,
                                                   std::size_t own_first, std::size_t own_count,
                                                   std::string_view mask) {
  // failed[i * (own_count + 1) + j]: sent pairs from i on cannot be matched to stored ones from j on.
  std::vector<bool> failed((count + 1) * (own_count + 1), false);
  std::vector<std::size_t> taken;
  const auto match = [&](const auto& self, std::size_t i, std::size_t j) -> bool {
    if (i == count || j == own_count) return i == count && j == own_count;
    if (failed[i * (own_count + 1) + j] || count - i < own_count - j) return false;
    // Each stored pair stands for one sent pair at least; the last one for all that are left.
    const std::size_t most = count - i - (own_count - j - 1);
    for (std::size_t k = j + 1 == own_count ? most : 1; k <= most; ++k) {
      if (!stored_form_of(own[own_first + j], pairs_text(sent, first + i, k), mask)) continue;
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

//! Largest number of sent pairs times stored pairs that are matched up one by one; a
//! larger changed run is taken as one.
constexpr std::size_t kMostPairsMatched = 1024;

//! Whether two query texts are the same pairs: as written, or once percent-decoded.
bool same_pairs(std::string_view a, std::string_view b) {
  return a == b || url::percent_decode(a) == url::percent_decode(b);
}

//! How many pairs a run of them holds.
std::size_t pair_count(std::string_view run) {
  return static_cast<std::size_t>(std::count(run.begin(), run.end(), '&')) + 1;
}

}  // namespace

std::vector<MaskedQueryPairs> masked_query_pairs(std::string_view sent, std::string_view stored, std::string_view mask) {
  const std::vector<std::string_view> sent_pairs = query_pairs(query_of(sent));
  const std::vector<std::string_view> stored_pairs = query_pairs(query_of(stored));
  std::vector<MaskedQueryPairs> masked;
  const std::size_t shorter = std::min(sent_pairs.size(), stored_pairs.size());
  std::size_t front = 0;
  while (front < shorter && sent_pairs[front] == stored_pairs[front]) ++front;
  std::size_t back = 0;
  while (back < shorter - front &&
         sent_pairs[sent_pairs.size() - 1 - back] == stored_pairs[stored_pairs.size() - 1 - back]) {
    ++back;
  }
  const std::size_t count = sent_pairs.size() - front - back;
  const std::size_t stored_count = stored_pairs.size() - front - back;
  if (count == 0) return masked;
  std::optional<std::vector<std::size_t>> runs;
  if (stored_count > 0 && count * stored_count <= kMostPairsMatched) {
    runs = pair_runs(sent_pairs, front, count, stored_pairs, front, stored_count, mask);
  }
  if (!runs) {
    masked.push_back({std::string(pairs_text(sent_pairs, front, count)),
                      std::string(pairs_text(stored_pairs, front, stored_count))});
    return masked;
  }
  std::size_t at = front;
  for (std::size_t j = 0; j < runs->size(); ++j) {
    const std::string_view text = pairs_text(sent_pairs, at, (*runs)[j]);
    const std::string_view stored_pair = stored_pairs[front + j];
    if (text != stored_pair) masked.push_back({std::string(text), std::string(stored_pair)});
    at += (*runs)[j];
  }
  return masked;
}

std::string with_query_pairs_masked(std::string_view url, const std::vector<MaskedQueryPairs>& masked) {
  const std::string_view query = query_of(url);
  if (masked.empty() || query.empty()) return std::string(url);
  const std::vector<std::string_view> pairs = query_pairs(query);
  const std::size_t query_at = static_cast<std::size_t>(query.data() - url.data());
  std::string out(url.substr(0, query_at));
  out.reserve(url.size());
  for (std::size_t i = 0; i < pairs.size();) {
    if (i > 0) out += '&';
    const auto found = std::find_if(masked.begin(), masked.end(), [&](const MaskedQueryPairs& run) {
      const std::size_t count = pair_count(run.sent);
      return i + count <= pairs.size() && same_pairs(pairs_text(pairs, i, count), run.sent);
    });
    if (found == masked.end()) {
      out += pairs[i];
      ++i;
      continue;
    }
    out += found->stored;
    i += pair_count(found->sent);
  }
  out.append(url.substr(query_at + query.size()));
  return out;
}

}  // namespace corvanite
