#pragma once
// One request end to end: the debug alias, the built-in test server, the client
// certificate passphrase, the send through the HTTP engine, then what a successful send
// records (latest response for chaining, history). A failed send records nothing.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/http/execution_result.h"
#include "core/http/telemetry.h"
#include "core/models/request_tab.h"
#include "core/pipeline/prepare.h"
#include "core/models/local_servers.h"
#include "core/storage/history.h"

namespace corvanite {
struct SendContext;
struct Storage;
struct SecretVault;
}  // namespace corvanite

namespace corvanite::pipeline {


inline constexpr std::string_view kDebugAliasPrefix = "corvanite://debug";

//! The URL starts (after trimming, exact case) with "corvanite://debug".
bool is_debug_url_alias(std::string_view url);

//! "corvanite://debug<rest>" (after trimming, exact case) becomes
//! "http://127.0.0.1:<port>/__debug/" + rest without one leading "/"; else unchanged.
//! The port is the test server's, 45123 unless the engine was given another.
std::string expand_debug_url_alias(std::string_view url, std::uint16_t port = kDebugServerPort);

//! Which paths of the test server's port count as the test server: those under
//! "/__debug" (an HTTP send), or any (a live connection: "http://localhost:45123" starts
//! the server for its /socket.io/).
enum class TestServerPaths { UnderDebug, Any };

//! An http or ws URL to localhost or 127.0.0.1 with the test server's port written out
//! and, with `paths` UnderDebug, a path under "/__debug". A URL without "://" is read as
//! http.
bool is_test_server_url(std::string_view url, std::uint16_t port = kDebugServerPort,
                        TestServerPaths paths = TestServerPaths::UnderDebug);

//! A `$keychain:<id>` passphrase read from the keychain; any other text as written.
Result<std::string> resolve_client_cert_passphrase(const SecretVault& vault, const std::string& field);

//! The send of a prepared request and its recording. The send reads the request where it
//! stands and fills in what it resolves just before it goes (the address alias, keychain
//! passwords), so a caller that reads it again afterwards sees the request as it went out.
boost::asio::awaitable<Result<HttpExecutionResult>> execute_prepared_request(SendContext engine, ExecScope scope,
                                                                             std::shared_ptr<PreparedRequest> prepared,
                                                                             EventSink on_event = {},
                                                                             StreamSink on_stream = {});

//! How every sender other than the execute command starts the road: an empty chain, no
//! stream sink, the run's state in a heap block of its own.
boost::asio::awaitable<Result<HttpExecutionResult>> run_request_boxed(SendContext engine, ExecScope scope,
                                                                      RequestTabState tab, EventSink on_event = {});

}  // namespace corvanite::pipeline
