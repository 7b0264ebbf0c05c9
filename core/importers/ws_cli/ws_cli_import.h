#pragma once
// Pasted wscat and websocat command lines as new, unsaved WebSocket requests: the target
// URL, handshake headers, subprotocols, credentials, TLS files, proxy, the insecure
// switch, a first message (wscat) or the ping interval (websocat). Both tools can also
// run as servers; those forms are refused with the client form to use instead.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/importers/cli/cli_options.h"
#include "core/importers/paste/pasted_request.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

std::span<const CliOptionSpec> wscat_option_table();
std::span<const CliOptionSpec> websocat_option_table();

//! Starts with "ws://" or "wss://" without regard to ASCII case.
bool is_websocket_url(std::string_view text);

//! Word 0 is the program word. InvalidConfig for --listen and for a command without a URL.
Result<RequestTabState> parse_wscat_command(std::vector<std::string> words, WarningList& warnings);

//! Word 0 is the program word. InvalidConfig for the server forms (-s, ws-l:, ws-listen:)
//! and for a command without a ws:// or wss:// URL.
Result<RequestTabState> parse_websocat_command(std::vector<std::string> words, WarningList& warnings);

//! The URL and its query rows, network inheritance, an Authorization header made
//! authentication, the unknown options named in a warning, and the name from the URL.
//! A user name and password in the URL leave it and become Basic authentication, as the
//! tools send them (percent-decoded), unless `auth_option` (the tool's credentials
//! option, already applied) or an Authorization header takes their place.
void finish_websocket_import(RequestTabState& request, std::string url, std::string_view auth_option,
                             bool network_set, const std::vector<std::string>& unknown_options,
                             WarningList& warnings);

}  // namespace corvanite::importers
