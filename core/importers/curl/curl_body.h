#pragma once
// curl's request bodies: the -d family and --json, --data-urlencode, -F multipart fields,
// -T uploads, and -G, which moves the data into the query. Nothing is read from a file
// or standard input: such pieces are left out with a warning.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/importers/curl/curl_options.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! A --data-urlencode piece that curl would read from this file.
struct CurlFileReference {
  std::string file;
};

//! curl's "content", "=content", "name=content", "@file" and "name@file" forms; content
//! percent-encoded except letters, digits and "-._~".
std::variant<std::string, CurlFileReference> curl_urlencode_value(std::string_view text);

//! The --url-query pieces appended to the URL ("+" pieces unchanged).
std::string append_curl_url_queries(std::string_view url, const CurlOptions& options, WarningList& warnings);

//! With --json: Content-Type and Accept "application/json" unless already given.
void add_curl_json_headers(CurlOptions& options);

//! The value of the last Content-Type header.
std::optional<std::string> curl_content_type(const CurlOptions& options);

//! The data pieces joined with "&" (with nothing for --json); file pieces left out.
std::string join_curl_data(const CurlOptions& options, WarningList& warnings);

//! The value part of a -F field: a quoted value, or the text before its ";type=",
//! ";filename=", ";headers=" or ";encoder=" parameters.
std::string read_curl_form_value(std::string_view text);

//! False only for a bare multipart/form-data Content-Type, which the sender replaces with
//! one that names its boundary.
bool keeps_header_with_form_body(const std::pair<std::string, std::string>& header);

//! curl sends data under the form media type when the command names no Content-Type.
//! Where the body did not become url-encoded rows (raw text, JSON, a file, nothing at
//! all), a header pair says so, so that Send sends what curl sends; the raw language stays
//! the editor's guess. Not with -F, -T or -G, which send no data body.
void add_curl_data_content_type(const RequestTabState& request, CurlOptions& options,
                                const std::optional<std::string>& content_type);

//! Fills the body fields (and with -G the URL); the method the body implies.
HttpMethod build_curl_body(RequestTabState& request, CurlOptions& options, std::string& url,
                           const std::optional<std::string>& content_type, WarningList& warnings);

}  // namespace corvanite::importers
