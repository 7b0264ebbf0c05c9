#pragma once
// A browser's network log (HAR) read as one collection: the API calls of the session in
// entry order, page assets (images, scripts, styles, fonts, media) counted and left out,
// one folder per host when the log talks to more than one. Browser session secrets stay
// out of the collection's files: Cookie headers are dropped (one warning counts them) and
// a lone Bearer or Basic Authorization header becomes the request's authentication.

#include <string>
#include <string_view>
#include <vector>

#include "core/models/rows.h"
#include "core/reader/value.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The log's collection, named "<fallback name> (HAR)", with the warnings. Never fails:
//! what cannot be used is skipped.
ParsedImport import_har(const reader::Value& document, std::string_view fallback_name);

//! The path of a URL: from the first "/" after the scheme's "://" up to "?" or "#"; "/"
//! when there is none.
std::string url_path(std::string_view url);

//! The header rows of one request's `headers` list: pseudo-headers (":authority") and
//! Host, Connection, Content-Length and Accept-Encoding left out, names kept as written.
std::vector<KeyValueRow> har_header_rows(const reader::Value& headers);

}  // namespace corvanite::transfer
