#pragma once
// A pasted curl command as a new, unsaved request: the options read, the URL chosen among
// the positional words, the body, method, headers, authentication, proxy credentials and
// DNS overrides settled, and what was left out reported as warnings.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/importers/curl/curl_options.h"
#include "core/importers/paste/pasted_request.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! `read_curl_options`, then `parse_curl_command`. Word 0 is the program word.
Result<RequestTabState> import_curl_command(std::vector<std::string> words, WarningList& warnings);

//! InvalidConfig "The curl command has no URL." when no positional word or --url was given.
Result<RequestTabState> parse_curl_command(CurlOptions options, WarningList& warnings);

}  // namespace corvanite::importers
