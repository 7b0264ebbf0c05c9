#pragma once
// The test server's router: chooses the endpoint by the request path, reads its query
// parameters, answers small requests itself and hands the rest on. It never fails.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "core/demo_servers/test_server/response.h"
#include "core/demo_servers/test_server/server_context.h"

namespace corvanite {

//! The answer to a request that `refuse_foreign_request` let through: the connection
//! checks every head with it before its body is read, so the router does not again.
boost::asio::awaitable<DebugResponse> debug_server_router(DebugRequest& request, DebugServerContext& context);

//! The answer to a request whose endpoint answers without waiting (fast-ok without a
//! delay), as the router would give it; none for every other request.
std::optional<DebugResponse> debug_server_answer_at_once(const DebugRequest& request);

//! The path of the target without its trailing slashes ("" for "/" and "//").
std::string debug_routing_path(std::string_view target);

//! A refusal for requests that come from another web site (their Origin, or fetch
//! metadata saying cross-site or same-site) or are not addressed to this server (their
//! Host); nothing when the request may go on. Needs only the request's head.
std::optional<DebugResponse> refuse_foreign_request(const DebugRequest& request, std::uint16_t port);

//! True when the first `upgrade` header is plain text equal to "websocket" in any case.
bool is_websocket_upgrade(const DebugRequest& request);

//! The demo GraphQL API's response document for one request given as JSON: `query`,
//! `variables` and `operationName` taken from an object (anything else is an empty query).
nlohmann::ordered_json execute_graphql_payload(const nlohmann::ordered_json& payload);

//! The body of the endpoint list.
std::string debug_endpoint_list();

//! huge-json: the document size in bytes asked for by `size_kb` / `size_mb`.
std::uint64_t huge_json_target(std::string_view target);

struct DownloadSizing {
  std::uint64_t size;  //!< bytes
  std::uint64_t rate;  //!< bytes per second, 0 = unthrottled
  bool operator==(const DownloadSizing&) const = default;
};
DownloadSizing download_sizing(std::string_view target);

}  // namespace corvanite
