#pragma once
// The parts a stored URL masked, carried over to another URL: after a redirect the server's
// URL is stored in its own words, but a query pair or a path segment of it that is one of
// the send's own that the stored form of the send's URL masked (a template's secret, the
// auth step's parameter, a script's secret) is stored as it is there. Pairs are the texts
// between "&"s of the query (after the first "?", up to the "#"); segments the texts
// between "/"s of the path (after the host, up to the query or the "#"). A masked secret
// that held an "&" or a "/" makes one stored piece of several.

#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

//! A run of pieces of a URL as it went out (one pair or segment, or several with their
//! separators), and its stored form.
struct MaskedRun {
  std::string sent;
  std::string stored;
};

//! The runs of query pairs and of path segments one stored URL masked.
struct MaskedUrlParts {
  std::vector<MaskedRun> pairs;
  std::vector<MaskedRun> segments;

  bool empty() const { return pairs.empty() && segments.empty(); }
};

//! The pairs and segments of `sent` (a URL as it went out) that `stored` (its stored form,
//! where each `mask` stands for the text it hides) changed, each run with its stored form.
//! The pieces both keep at either end of the query (of the path) are left out; between
//! them each stored piece is matched to the sent pieces it stands for, in order, or, when
//! they do not match up (or are too many to match), the whole run to the stored one.
MaskedUrlParts masked_url_parts(std::string_view sent, std::string_view stored, std::string_view mask);

//! `url` with each run of its query pairs and of its path segments that is one of
//! `masked` (as written, or the same once percent-decoded) in its stored form; every other
//! byte of it as it was.
std::string with_url_parts_masked(std::string_view url, const MaskedUrlParts& masked);

}  // namespace corvanite
