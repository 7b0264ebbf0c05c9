#pragma once
// Pasted mosquitto_pub and mosquitto_sub command lines as new, unsaved MQTT requests: the
// broker as an mqtt:// or mqtts:// URL, the publish topic or the subscriptions, message,
// QoS, retain flag, client id, keep-alive, clean session, Last Will, credentials and TLS
// files. MQTT 5 properties and protocol choices are dropped with a warning: the client
// speaks MQTT 3.1.1.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/importers/cli/cli_options.h"
#include "core/importers/paste/pasted_request.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! Every option of mosquitto_pub and mosquitto_sub, in the tools' order (58 entries).
std::span<const CliOptionSpec> mosquitto_option_table();

//! 0, 1 or 2 (trimmed; an optional "+"); anything else warns and gives 0.
std::uint8_t parse_qos_argument(std::string_view text, WarningList& warnings);

//! Word 0 is the program word; `subscribe` for mosquitto_sub. InvalidConfig
//! "Invalid broker URL {}: {}" for a -L value the URL parser refuses.
Result<RequestTabState> parse_mosquitto_command(std::vector<std::string> words, bool subscribe,
                                                WarningList& warnings);

}  // namespace corvanite::importers
