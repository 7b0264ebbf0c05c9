#pragma once
// A pasted `http`, `https`, `xh` or `xhs` command line as a new, unsaved HTTP request:
// the options read against the tool's table, the method and URL, the request items
// (headers, query parameters, data, raw JSON and file fields), the body in JSON, form or
// multipart mode, authentication and network settings.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/importers/cli/cli_options.h"
#include "core/importers/paste/pasted_request.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! Every option of the tool, in the tool's order (51 entries).
std::span<const CliOptionSpec> httpie_option_table();

//! Word 0 is the program word. None when the URL word does not look like a URL (the paste
//! then gives no result); InvalidConfig "The HTTPie command has no URL." without one.
Result<std::optional<RequestTabState>> parse_httpie_command(std::vector<std::string> words, WarningList& warnings);

}  // namespace corvanite::importers
