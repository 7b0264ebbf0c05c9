#pragma once
// A host pattern or a host text reduced to a comparable host name.

#include <string>
#include <string_view>

namespace corvanite {

//! Trims white space, lower-cases ASCII letters (no Unicode folding, no IDNA), drops a
//! scheme ("…://"), cuts at the first "/", "?" or "#", takes what stands between "[" and
//! "]" for a bracketed IPv6 address, else drops the port of a text with exactly one ":"
//! (two or more: an IPv6 address, kept whole) and every trailing ".". May be empty.
std::string normalize_host(std::string_view text);

}  // namespace corvanite
