/*
 * Maps a request's path to an endpoint, turns its query parameters into bounded numbers, and
 * builds the answer or passes those numbers on to the code that does. Streams receive the
 * coroutine's executor and the shared task group, huge-json goes to the blocking pool behind a
 * one-token gate, and WebSocket endpoints end in debug_ws_upgrade. Neither debug_server_router nor
 * debug_server_answer_at_once calls refuse_foreign_request, so that check has to come before
 * either of them. Both reach fast-ok through the same helper, and GraphQL over POST and GET meets
 * in execute_graphql_payload. Views of the target and headers point into the request, which must
 * outlive their use.
 */
#include "core/demo_servers/test_server/router.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <fmt/format.h>

#include "core/models/local_servers.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/blocking.h"
#include "core/demo_servers/graphql/demo_graphql.h"
#include "core/demo_servers/test_server/query.h"
#include "core/demo_servers/test_server/streams.h"
#include "core/demo_servers/test_server/websocket.h"
#include "core/reader/json_parser.h"
#include "core/util/json_depth.h"
#include "core/util/json_text.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
using std::chrono::milliseconds;

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMiB = 1048576;
constexpr std::string_view kFastOkBody = R"({"ok":true})";
constexpr std::string_view kGraphqlContentType = "application/graphql-response+json; charset=utf-8";

// Expects the host with its port already cut off. The IPv6 address matches only in brackets, which
// is how split_authority returns it.
bool is_loopback_name(std::string_view host) {
  return boost::beast::iequals(host, "127.0.0.1") || boost::beast::iequals(host, "localhost") || host == "[::1]";
}

// "host[:port]" of an authority, as written; the port is empty when none is written.
std::pair<std::string_view, std::string_view> split_authority(std::string_view authority) {
  // Stays npos unless a port separator is found. In "[::1]:8080" the bracket closes at 4 and the
  // colon right after it, at 5, splits off "8080". A bare "[::1]" has no such colon and is
  // returned whole, so the colons inside the address are never taken for a separator.
  std::size_t colon = std::string_view::npos;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':') colon = close + 1;
  } else {
    colon = authority.rfind(':');
  }
  if (colon == std::string_view::npos) return {authority, {}};
  return {authority.substr(0, colon), authority.substr(colon + 1)};
}

//! The first of each header that tells where a request comes from, found in one pass
//! over the head.
struct RequestProvenance {
  // These views point into the request's own header storage and are valid only as long as the
  // request is unchanged.
  std::optional<std::string_view> fetch_site;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> host;
};

RequestProvenance request_provenance(const DebugRequest& request) {
  RequestProvenance found;
  // Later duplicates of a header are ignored, because each member is written only while it is
  // still empty.
  for (const auto& field : request) {
    const std::string_view value(field.value().data(), field.value().size());
    if (field.name() == http::field::origin) {
      if (!found.origin) found.origin = value;
    } else if (field.name() == http::field::host) {
      if (!found.host) found.host = value;
    } else if (!found.fetch_site && boost::beast::iequals(field.name_string(), "sec-fetch-site")) {
      found.fetch_site = value;
    }
  }
  return found;
}

std::uint64_t saturating_bytes(double value) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also gives
  // 0.
  if (!(value > 0.0)) return 0;
  // The bound is 2^64, the first double that no longer fits. Converting it or anything larger to a
  // 64-bit integer would be undefined behaviour, so such values become the maximum instead.
  return value >= 18446744073709551616.0 ? kU64Max : static_cast<std::uint64_t>(value);
}

DebugResponse endpoint_list_response() { return json_response(http::status::ok, debug_endpoint_list()); }

//! The path of the target without its trailing slashes, for routing.
std::string_view routing_path(std::string_view target) {
  // Without a '?' find gives npos and substr keeps the whole target. "/__debug/sse/?count=3"
  // becomes "/__debug/sse". The result is a view into the target, not a copy.
  std::string_view path = target.substr(0, target.find('?'));
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

//! fast-ok's answer, once its delay has passed. An informational status is no final
//! answer (a client waits on after it for the real one), and 101 means a switch of
//! protocol that only the WebSocket endpoints make: both are refused.
DebugResponse fast_ok(std::string_view target) {
  const auto status = query_u64_clamped(target, "status", 200, 100, 599);
  if (status < 200) {
    return json_response(http::status::bad_request,
                         dump_compact(nlohmann::ordered_json{
                             {"error", fmt::format("status={} is not answered here: a 1xx status is no final "
                                                   "answer, and 101 comes only with a WebSocket upgrade",
                                                   status)}}));
  }
  // The status is between 200 and 599 here. The cast also lets through numbers that have no named
  // constant, such as 299.
  return json_response(static_cast<http::status>(status), std::string(kFastOkBody));
}

// Releases the huge-JSON token however the request ends.
struct GateToken {
  DebugServerContext& context;
  // Taking the message back out of the channel frees its single slot, which lets the next waiting
  // async_send complete. try_receive does not wait, so it can run in a destructor.
  ~GateToken() { context.huge_json_gate.try_receive([](boost::system::error_code) {}); }
};

// The gate works as an asynchronous lock: sending fills the one-slot channel, and a second
// request's send waits, without blocking a thread, until the first request's GateToken empties it.
asio::awaitable<DebugResponse> huge_json(const DebugRequest& request, DebugServerContext& context) {
  const std::uint64_t target = huge_json_target(request.target());
  auto [ec] = co_await context.huge_json_gate.async_send(boost::system::error_code{}, kTuple);
  if (ec) co_return json_response(http::status::internal_server_error, R"({"error":"The test server is stopping"})");
  // Created only after the send has succeeded. Made any earlier, its destructor could take out the
  // token of another request on the error path.
  GateToken token{context};
  // The target size is captured by value, so the work on the pool thread does not touch the
  // request.
  auto generate = [target]() -> Result<std::string> { return generate_huge_json(target); };
  auto document = co_await spawn_blocking(context.blocking, std::move(generate));
  if (!document) {
    co_return json_response(http::status::internal_server_error,
                            dump_compact(nlohmann::ordered_json{{"error", document.error().message}}));
  }
  co_return json_response(http::status::ok, std::move(*document));
}

// Code 5 is used for an unsupported protocol version and code 0 for a transport other than
// websocket.
DebugResponse socketio_refusal(int code) {
  nlohmann::ordered_json doc;
  doc["code"] = code;
  doc["message"] = code == 0 ? "Transport unknown" : "Unsupported protocol version";
  doc["hint"] = "The demo Socket.IO server speaks the WebSocket transport only (EIO=4 or EIO=3, transport=websocket)";
  return json_response(http::status::bad_request, dump_compact(doc));
}

// Answers in order of precedence: an unsupported version gives code 5 whether or not the request
// is an upgrade, a supported version without a WebSocket upgrade gives code 0, and only a
// supported version with both the upgrade header and transport=websocket goes on. EIO=5 is
// therefore refused with 5, and EIO=4&transport=polling with 0.
DebugResponse socketio_checks(const DebugRequest& request) {
  const std::string_view target = request.target();
  std::uint8_t version = 4;
  if (const auto eio = query_param(target, "EIO")) {
    // The range test comes before the narrowing cast, as 259 would otherwise wrap to 3. Without an
    // EIO parameter the version stays 4.
    if (const auto n = parse_whole_u64(*eio); n && *n <= 255) version = static_cast<std::uint8_t>(*n);
  }
  const bool supported = version == 3 || version == 4;
  // query_param gives an optional, and an absent transport compares unequal to "websocket", so it
  // counts as a wrong transport.
  if (is_websocket_upgrade(request) && query_param(target, "transport") == "websocket") {
    if (!supported) return socketio_refusal(5);
    const auto ping = query_u64_clamped(target, "pingInterval", 25000, 50, 300000);
    return debug_ws_upgrade(request, DebugWsSocketIo{version, milliseconds(ping)});
  }
  return socketio_refusal(supported ? 0 : 5);
}

//! An answer of the demo GraphQL API: 200 when the document has `data`, else 400.
DebugResponse graphql_document_response(const nlohmann::ordered_json& document) {
  // Only the presence of the key counts, not its value: {"data":null,"errors":[...]} is still a
  // 200, while a document with just `errors` is a 400.
  const bool has_data = document.is_object() && document.contains("data");
  DebugResponse response = json_response(has_data ? http::status::ok : http::status::bad_request, dump_compact(document));
  // set replaces the content type given by json_response instead of adding a second header.
  response.message.set(http::field::content_type, kGraphqlContentType);
  return response;
}

// A POST takes the whole payload from its body. Every other method is read from the query string,
// and without a `query` parameter it gets a usage text with status 200.
DebugResponse serve_graphql_request(const DebugRequest& request) {
  if (request.method() == http::verb::post) {
    auto payload = reader::parse_json_value(request.body());
    if (!payload) {
      return json_response(http::status::bad_request,
                           graphql_error_response("The body is not JSON: " + payload.error().message));
    }
    return graphql_document_response(execute_graphql_payload(reader::value_to_json(*payload)));
  }
  const std::string_view target = request.target();
  const auto query = query_param(target, "query");
  if (!query) {
    nlohmann::ordered_json help;
    help["server"] = "Corvanite demo GraphQL API";
    help["usage"] =
        R"(POST {"query": "{ country(code: \"NP\") { name capital emoji } }"} here, or open it from a GraphQL request and click Fetch Schema.)";
    help["subscriptions"] =
        "ws://127.0.0.1:45123/__debug/graphql (graphql-transport-ws or graphql-ws): subscription { countdown(from: 5) }";
    return json_response(http::status::ok, dump_compact(help));
  }
  // Rebuilds the object a POST body would hold, so both ways in share one execution path.
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["query"] = *query;
  payload["variables"] = nullptr;
  if (const auto variables = query_param(target, "variables")) {
    // Variables that do not parse as JSON are dropped and stay null; the query still runs.
    if (auto parsed = parse_json_bounded<nlohmann::ordered_json>(*variables)) payload["variables"] = std::move(*parsed);
  }
  const auto operation_name = query_param(target, "operationName");
  // Both branches are wrapped in ordered_json because the conditional operator needs a common
  // type. A null name is not a string, so execute_graphql_payload treats it as absent.
  payload["operationName"] = operation_name ? nlohmann::ordered_json(*operation_name) : nlohmann::ordered_json(nullptr);
  return graphql_document_response(execute_graphql_payload(payload));
}

}  // namespace

// Works in two steps: demo_graphql_execute either prepares something to resolve or fails with an
// error that is itself the response document. Callers therefore get a document in both cases and
// have no separate error path.
nlohmann::ordered_json execute_graphql_payload(const nlohmann::ordered_json& payload) {
  std::string query;
  nlohmann::ordered_json variables = nullptr;
  std::optional<std::string> operation_name;
  if (payload.is_object()) {
    // The type is tested first because get<std::string> throws on any other JSON type. A query of
    // 42 is thus the same as no query.
    if (const auto it = payload.find("query"); it != payload.end() && it->is_string()) query = it->get<std::string>();
    if (const auto it = payload.find("variables"); it != payload.end()) variables = *it;
    if (const auto it = payload.find("operationName"); it != payload.end() && it->is_string())
      operation_name = it->get<std::string>();
  }
  auto prepared = demo_graphql_execute(query, variables, operation_name);
  if (!prepared) return std::move(prepared.error());
  return demo_graphql_resolve(*prepared);
}

// Returns an owned copy, so the result may outlive the target, unlike the view from routing_path.
std::string debug_routing_path(std::string_view target) { return std::string(routing_path(target)); }

bool is_websocket_upgrade(const DebugRequest& request) {
  const auto it = request.find(http::field::upgrade);
  if (it == request.end()) return false;
  const std::string_view value(it->value().data(), it->value().size());
  // Bytes above '~' fail this test whether char is signed or not: as negative values they are
  // below ' ', as positive ones above '~'.
  const bool plain =
      std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
  // The whole value must match, so a list such as "websocket, h2c" does not count as an upgrade.
  return plain && ascii_lower(value) == "websocket";
}

// Runs three tests in order: fetch metadata, Origin, then Host. A header that is absent skips its
// test, and the first failing one decides the answer: 403 for the first two, 421 for Host.
std::optional<DebugResponse> refuse_foreign_request(const DebugRequest& request, std::uint16_t port) {
  const RequestProvenance found = request_provenance(request);
  // Browsers send no Origin on a simple cross-site GET, but they do say where the
  // request comes from in its fetch metadata: another site's page (or another port of
  // this machine, which counts as the same site) never drives the server.
  const std::string_view site = found.fetch_site.value_or(std::string_view{});
  // An absent header was turned into an empty string, which equals neither value. "same-origin"
  // and "none" pass on to the next tests.
  if (boost::beast::iequals(site, "cross-site") || boost::beast::iequals(site, "same-site")) {
    return json_response(http::status::forbidden,
                         dump_compact(nlohmann::ordered_json{
                             {"error", "The built-in test server does not answer requests from other web sites "
                                       "(Sec-Fetch-Site: " + ascii_lower(site) + ")"}}));
  }
  if (found.origin) {
    // Pages on other sites must not drive the server (it builds bodies of hundreds of
    // MiB on request). The app's own pages come from loopback or from its own scheme.
    const std::string_view origin = *found.origin;
    const auto scheme_end = origin.find("://");
    const std::string_view scheme = origin.substr(0, scheme_end);
    bool allowed = false;
    if (scheme_end != std::string_view::npos) {
      if (boost::beast::iequals(scheme, "http") || boost::beast::iequals(scheme, "https")) {
        allowed = is_loopback_name(split_authority(origin.substr(scheme_end + 3)).first);
      } else {
        // The desktop's own pages ("corvanite-app://"); a page opened from a file (or any
        // other local scheme) is any document on the disk, a downloaded one included.
        allowed = boost::beast::iequals(scheme, kAppPageScheme);
      }
    }
    if (!allowed) {
      return json_response(http::status::forbidden,
                           dump_compact(nlohmann::ordered_json{
                               {"error", "The built-in test server does not answer requests from web pages of " +
                                             std::string(origin)}}));
    }
  }
  if (found.host) {
    const auto [host, host_port] = split_authority(*found.host);
    // A 16-bit port has at most five digits, so to_chars cannot run out of room in eight
    // characters.
    std::array<char, 8> port_text{};
    const std::string_view own_port(port_text.data(),
                                    std::to_chars(port_text.data(), port_text.data() + port_text.size(), port).ptr -
                                        port_text.data());
    if ((!boost::beast::iequals(host, "127.0.0.1") && !boost::beast::iequals(host, "localhost")) ||
        host_port != own_port) {
      return json_response(http::status::misdirected_request,
                           dump_compact(nlohmann::ordered_json{
                               {"error", "The built-in test server only answers requests addressed to 127.0.0.1:" +
                                             std::to_string(port) + " or localhost:" + std::to_string(port)}}));
    }
  }
  return std::nullopt;
}

std::string debug_endpoint_list() {
  // ordered_json keeps insertion order, so the list is shown in the order written here. The paths,
  // defaults and limits in these texts are typed by hand and have to follow debug_server_router
  // and the sizing functions below.
  nlohmann::ordered_json endpoints;
  endpoints["/__debug/fast-ok?delay_ms=0&status=200"] = "Tiny JSON answered at once, for load testing";
  endpoints["/__debug/huge-json?size_mb=120"] = "Generated JSON of about size_mb MB (max 250) with a `records` array";
  endpoints["/__debug/huge-json?size_kb=512"] = "Same, sized in KB";
  endpoints["/__debug/sse?interval_ms=500&count=0"] =
      "Server-Sent Events every interval_ms (count=0: until you disconnect)";
  endpoints["/__debug/chunked-ndjson?rate_per_sec=1000&count=0"] = "NDJSON log lines at rate_per_sec (max 20000)";
  endpoints["/__debug/chunked?interval_ms=300&count=20"] = "Chunked text/plain, one chunk every interval_ms";
  endpoints["/__debug/download?size_mb=50&rate_mbps=20"] =
      "Binary download with Content-Length at about rate_mbps MB/s (0: unthrottled)";
  endpoints["ws://127.0.0.1:45123/__debug/ws-echo"] =
      "WebSocket echo. Commands: !close [code] [reason], !drop, !burst N, !ping";
  endpoints["ws://127.0.0.1:45123/__debug/ws-ticker?interval_ms=1000&count=0"] =
      "WebSocket JSON price ticks every interval_ms";
  endpoints["/__debug/graphql"] =
      "Demo GraphQL API (POST / GET, introspection); subscriptions over ws:// (graphql-transport-ws, graphql-ws)";
  endpoints["http://127.0.0.1:45123 (path /socket.io/)"] =
      "Demo Socket.IO server (v3/v4 and v2, WebSocket transport): welcome, echo, chat message, subscribe/unsubscribe "
      "ticks, binary, disconnect-me, no-ack; /forbidden is refused";
  endpoints["mqtt://localhost:45127"] =
      "Demo MQTT broker (QoS 0/1/2, retained, wildcards); corvanite/demo/sensors/# publishes every 2 s";
  nlohmann::ordered_json doc;
  doc["server"] = "Corvanite built-in test server";
  doc["endpoints"] = std::move(endpoints);
  return dump_compact(doc);
}

// A size_kb that parses as a whole number wins over size_mb; otherwise size_mb is tried, and
// failing that the default of 120 MiB holds. size_kb=512 gives 524288 and size_mb=1.5 gives
// 1572864.
std::uint64_t huge_json_target(std::string_view target) {
  std::uint64_t bytes = 125829120;
  const auto size_kb = query_param(target, "size_kb");
  const auto kb = size_kb ? parse_whole_u64(*size_kb) : std::nullopt;
  if (kb) {
    // Dividing the limit first detects an overflow before the multiplication could wrap to a small
    // number. The saturated value is then cut to the upper bound.
    bytes = *kb > kU64Max / 1024 ? kU64Max : *kb * 1024;
  } else if (const auto size_mb = query_param(target, "size_mb")) {
    if (const auto mb = parse_decimal(*size_mb); mb && *mb > 0.0) bytes = saturating_bytes(*mb * kMiB);
  }
  // Keeps the result between 1 KiB and 250 MiB. size_kb=0 ends up as 1024, whereas size_mb=0 never
  // replaced the default.
  return std::clamp<std::uint64_t>(bytes, 1024, 262144000);
}

DownloadSizing download_sizing(std::string_view target) {
  // The defaults are 50 MiB at 20 MiB per second; a parameter that is missing, malformed or out of
  // its domain leaves its default in place.
  DownloadSizing sizing{52428800, 20971520};
  if (const auto text = query_param(target, "size_mb")) {
    if (const auto mb = parse_decimal(*text); mb && std::isfinite(*mb) && *mb > 0.0)
      sizing.size = std::max<std::uint64_t>(1, saturating_bytes(std::min(*mb, 250.0) * kMiB));
  }
  if (const auto text = query_param(target, "rate_mbps")) {
    // Zero is accepted here, unlike for the size, because it means unthrottled.
    if (const auto mbps = parse_decimal(*text); mbps && std::isfinite(*mbps) && *mbps >= 0.0)
      sizing.rate = saturating_bytes(*mbps * kMiB);
  }
  return sizing;
}

std::optional<DebugResponse> debug_server_answer_at_once(const DebugRequest& request) {
  const std::string_view target = request.target();
  // The delay is read with the same default and bounds as in debug_server_router. The two must
  // stay alike, or a delayed request could be answered early.
  if (routing_path(target) != "/__debug/fast-ok" || query_u64_clamped(target, "delay_ms", 0, 0, 60000) != 0) {
    return std::nullopt;
  }
  return fast_ok(target);
}

// The request is held by reference across suspensions, so the caller must keep it alive and
// unchanged until the coroutine ends. Only the path selects an endpoint; the method matters only
// within GraphQL.
asio::awaitable<DebugResponse> debug_server_router(DebugRequest& request, DebugServerContext& context) {
  const std::string_view target = request.target();
  const std::string_view path = routing_path(target);
  const auto ex = co_await asio::this_coro::executor;
  if (path == "/__debug") co_return endpoint_list_response();
  if (path == "/__debug/fast-ok") {
    if (const auto delay = query_u64_clamped(target, "delay_ms", 0, 0, 60000); delay != 0) {
      asio::steady_timer timer(ex, milliseconds(delay));
      // The wait's error code is dropped, so the answer follows however the wait ended.
      co_await timer.async_wait(kTuple);
    }
    co_return fast_ok(target);
  }
  if (path == "/__debug/huge-json") co_return co_await huge_json(request, context);
  if (path == "/__debug/sse") {
    co_return sse_endpoint(*context.tasks, ex, milliseconds(query_u64_clamped(target, "interval_ms", 500, 1, 60000)),
                           query_u64_clamped(target, "count", 0, 0, kU64Max));
  }
  if (path == "/__debug/chunked-ndjson") {
    // The lower bound of 1 matters: ndjson_stream divides by the rate.
    co_return ndjson_endpoint(*context.tasks, ex, query_u64_clamped(target, "rate_per_sec", 1000, 1, 20000),
                              query_u64_clamped(target, "count", 0, 0, kU64Max));
  }
  if (path == "/__debug/chunked") {
    co_return chunked_text_endpoint(*context.tasks, ex, milliseconds(query_u64_clamped(target, "interval_ms", 300, 1, 60000)),
                                    query_u64_clamped(target, "count", 20, 0, kU64Max));
  }
  if (path == "/__debug/download") {
    const DownloadSizing sizing = download_sizing(target);
    co_return download_endpoint(*context.tasks, ex, sizing.size, sizing.rate);
  }
  if (path == "/__debug/ws-echo") co_return debug_ws_upgrade(request, DebugWsEcho{});
  if (path == "/__debug/ws-ticker") {
    co_return debug_ws_upgrade(
        request, DebugWsTicker{query_u64_clamped(target, "count", 0, 0, kU64Max),
                               milliseconds(query_u64_clamped(target, "interval_ms", 1000, 1, 60000))});
  }
  if (path == "/__debug/graphql") {
    // This path serves both plain HTTP and WebSocket, so the upgrade has to be recognised first;
    // the ws-echo and ws-ticker paths pass every request to debug_ws_upgrade.
    if (is_websocket_upgrade(request)) co_return debug_ws_upgrade(request, DebugWsGraphql{});
    co_return serve_graphql_request(request);
  }
  // A client's "/socket.io/" arrives here without its slash, as routing_path has trimmed it.
  if (path == "/socket.io" || path == "/__debug/socket.io") co_return socketio_checks(request);
  co_return json_response(http::status::not_found,
                          dump_compact(nlohmann::ordered_json{
                              {"error", "No debug endpoint at " + std::string(path) + ". See /__debug/ for the list"}}));
}

}  // namespace corvanite
