#pragma once
// The text view of an HTTP/2 request head: the four pseudo-header lines, then one line
// per header row, each ended by a single LF.

#include <string>
#include <vector>

#include "core/http/hop_types.h"
#include "core/url/url.h"

namespace corvanite {

//! host text with ":port" when the URL names a port (brackets kept for IPv6).
std::string h2_authority(const url::Url& url);
//! The URL's path with "?" and its query when it has one; never the fragment.
std::string h2_path(const url::Url& url);

std::string h2_request_head_text(std::string_view method, const url::Url& url, const std::vector<HeaderPair>& rows);

}  // namespace corvanite
