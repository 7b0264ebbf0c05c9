#pragma once
// One send of one request tab from start to end: the URL and protocol checks, the
// scripts, the effective authentication, the chained values (sending upstream requests
// first where their policy asks), the OAuth 2.0 token, then preparation and execution.
// Short timeline lines go to the caller's event sink along the way.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/http/execution_result.h"
#include "core/http/streaming/stream_types.h"
#include "core/http/telemetry.h"
#include "core/models/request_tab.h"
#include "core/models/script_records.h"

namespace corvanite {

struct SendContext;

inline constexpr std::string_view kScriptSkippedRequest =
    "The pre-request script skipped this request (pm.execution.skipRequest()).";

//! The ScriptError text of a failed pre-request script: "Pre-request script failed[ at line
//! N]: <error>", then, when it wrote any, "\nConsole:\n" and its last five console lines as
//! "[level] text" (each cut at its first line break and to 200 characters, "…" when cut).
std::string pre_request_failure_message(const ScriptErrorInfo& error, const std::vector<CollectedConsole>& console);

//! InvalidConfig for a tab that cannot go over HTTP: a blank URL, or a WebSocket, gRPC,
//! MQTT or Socket.IO tab (named with the action that opens it instead).
Status check_sendable_over_http(const RequestTabState& tab);

//! `chain` lists the requests whose runs wait for this one, outermost first (empty for a
//! send a user or runner started). Only the outermost send gets `on_stream`; upstream
//! sends are never streamed. Callers keep the run's state on the heap while awaiting it.
//! With `chain_collection_id` (a script's send), the tab's own `{{$chain(...)}}` values
//! come only from requests of that collection; the others stay unresolved. With
//! `sender_read_secrets` (a script's send too), the secrets the sending script had read:
//! the tab is that script's writing, and its stored copies mask each of them whole.
boost::asio::awaitable<Result<HttpExecutionResult>> run_chained_request(
    SendContext engine, ExecScope scope, RequestTabState tab, std::vector<std::string> chain, EventSink on_event = {},
    StreamSink on_stream = {}, std::optional<std::string> chain_collection_id = std::nullopt,
    std::vector<std::string> sender_read_secrets = {});

}  // namespace corvanite
