#pragma once
// Where a short secret stands whole in a text a script wrote. A short secret cannot be told
// from the words around it, so it is masked only where it is a whole part of what was
// written: a whole path segment, query value or pair, header value or name, form value or
// key, JSON string, or the whole text; never inside a longer word or number ("mode=darker"
// keeps "dark", "limit=10" keeps "1"). Each finder takes the written forms of the secrets
// (secret_forms.h), so an encoded secret is found as its plain one is.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

//! Spans of a text to be masked, [begin, end) each, in any order, overlaps allowed.
using MaskRuns = std::vector<std::pair<std::size_t, std::size_t>>;

//! Whether `text` (a header's or a form row's name or value), trimmed of blanks, is one of
//! `forms`.
bool is_whole_secret(std::string_view text, const std::vector<std::string>& forms);

//! Adds the places of `url` (a URL text) where one of `forms` is a whole path segment (or
//! a run of them, for a secret that holds "/"), a whole query value, or a whole query pair
//! or name, and whose part of the URL (the segments, the pair) overlaps the bytes
//! [`begin`, `end`): what a script wrote is its change of the URL, and a pair it wrote may
//! end in text the URL held before ("x=" written in front of a kept "dark").
void add_whole_url_places(MaskRuns& runs, std::string_view url, const std::vector<std::string>& forms,
                          std::size_t begin, std::size_t end);

//! Adds the places of `body` where one of `forms` is a whole JSON string (between quotes,
//! also escaped ones of a JSON text inside a string), a whole form value or key (between
//! "=", "&" and the ends), or the whole body, and whose member or pair overlaps the bytes
//! [`begin`, `end`).
void add_whole_body_places(MaskRuns& runs, std::string_view body, const std::vector<std::string>& forms,
                           std::size_t begin, std::size_t end);

}  // namespace corvanite
