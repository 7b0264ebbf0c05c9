#pragma once
// The query pairs a stored URL masked, carried over to another URL: after a redirect the
// server's URL is stored in its own words, but a pair of it that is one of the send's own
// pairs that the stored form of the send's URL masked (a template's secret, the auth
// step's parameter) is stored as it is there. Pairs are the texts between "&"s of the
// query (after the first "?", up to the "#"); a masked secret that held an "&" makes one
// stored pair of several.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

//! A run of query pairs of a URL as it went out (one pair, or several joined by "&"), and
//! its stored form.
struct MaskedQueryPairs {
  std::string sent;
  std::string stored;
};

//! The pairs of `sent` (a URL as it went out) that `stored` (its stored form, where each
//! `mask` stands for the text it hides) changed, each with its stored form. The pairs both
//! keep at either end are left out; between them each stored pair is matched to the sent
//! pairs it stands for, in order, or, when they do not match up (or are too many to
//! match), the whole run to the stored one.
std::vector<MaskedQueryPairs> masked_query_pairs(std::string_view sent, std::string_view stored, std::string_view mask);

//! `url` with each run of its query pairs that is one of `masked` (as written, or the same
//! once percent-decoded) in its stored form; every other byte of it as it was.
std::string with_query_pairs_masked(std::string_view url, const std::vector<MaskedQueryPairs>& masked);

}  // namespace corvanite
