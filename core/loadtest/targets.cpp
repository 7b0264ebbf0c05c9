#include "core/loadtest/targets.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/runner/run_context.h"
#include "core/http/body/request_body.h"
#include "core/http/dns.h"
#include "core/http/request_head.h"
#include "core/pipeline/stored_copy.h"
#include "core/http/tls/tls_config.h"
#include "core/loadtest/client/load_connect.h"
#include "core/loadtest/stats.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/graphql/request/prepare_graphql_request.h"
#include "core/runner/data_driven/run_order.h"
#include "core/runtime/blocking.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/url/url.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! Each text once, in the order in which it first arose.
class LoadWarnings {
 public:
  void add(std::string text) {
    if (std::find(list_.begin(), list_.end(), text) == list_.end()) list_.push_back(std::move(text));
  }
  std::vector<std::string> take() { return std::move(list_); }

 private:
  std::vector<std::string> list_;
};

struct LoadTabs {
  std::vector<RequestTabState> tabs;
  std::string label;
};

Result<LoadTabs> collect_load_tabs(const RunContext& engine, const LoadTarget& target) {
  LoadTabs out;
  if (const auto* request = std::get_if<LoadRequestTarget>(&target)) {
    out.tabs.push_back(request->tab);
    out.label = fmt::format("{} {}", kHttpMethodNames[static_cast<std::size_t>(request->tab.method)],
                            trim_unicode_whitespace(request->tab.url));
    return out;
  }
  const auto& collection_target = std::get<LoadCollectionTarget>(target);
  std::vector<CollectionSummary> collections;
  if (engine.collections) collections = clone_collection_list(*engine.collections);
  const auto collection = std::find_if(collections.begin(), collections.end(), [&](const CollectionSummary& c) {
    return c.id == collection_target.collection_id;
  });
  if (collection == collections.end()) return make_error(CoreErrorKind::NotFound, "The collection no longer exists.");
  const std::vector<SavedRequestItem> selected =
      collect_run_requests(collection->requests, collection_target.folder_path, collection_target.request_ids);
  if (selected.empty()) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "There are no HTTP requests to load test here. Pick a collection or folder with requests.");
  }
  for (const auto& saved : selected) out.tabs.push_back(saved_request_to_tab(saved));
  if (collection_target.folder_path && !collection_target.folder_path->empty()) {
    out.label = fmt::format("{} / {} ({} requests)", collection->name, *collection_target.folder_path, selected.size());
  } else {
    out.label = fmt::format("{} ({} requests)", collection->name, selected.size());
  }
  return out;
}

//! "Websocket", "Grpc", …: the protocol's name with its first letter in upper case.
std::string load_protocol_name(RequestProtocol protocol) {
  std::string name(kRequestProtocolNames[static_cast<std::size_t>(protocol)]);
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

//! A byte below 32 other than tab, or 127.
bool load_header_value_is_bad(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](unsigned char c) { return (c < 32 && c != '\t') || c == 127; });
}

Result<std::vector<std::pair<std::string, std::string>>> load_header_pairs(const std::vector<KeyValueRow>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : rows) {
    if (!row.enabled || is_blank_text(row.key)) continue;
    const std::string_view name = trim_unicode_whitespace(row.key);
    if (!is_valid_header_name(name)) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid header name '{}'", row.key));
    }
    const std::string_view value = trim_unicode_whitespace(row.value);
    if (load_header_value_is_bad(value)) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Header '{}' has an invalid value", row.key));
    }
    out.emplace_back(std::string(name), std::string(value));
  }
  return out;
}

//! The URL to send, "http://" put in front of one without a scheme, checked as a load
//! test needs it: http or https, with a host.
Result<url::Url> parse_load_url(std::string_view written) {
  const std::string trimmed(trim_unicode_whitespace(written));
  if (trimmed.empty()) return make_error(CoreErrorKind::InvalidConfig, "The request URL is empty.");
  const std::string full = trimmed.find("://") == std::string::npos ? "http://" + trimmed : trimmed;
  auto parsed = url::parse_url(full);
  if (!parsed) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid URL '{}': {}", trimmed, parsed.error()));
  }
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Load tests send HTTP requests; '{}://' URLs are not supported.", parsed->scheme));
  }
  if (!parsed->host || parsed->host->empty()) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("URL '{}' has no host", trimmed));
  }
  return std::move(*parsed);
}

//! A text of any bytes in the endpoint key: its length, ":" and the text, so that no
//! text can pass for two (a path may hold "|").
void append_key_text(std::string& key, std::string_view text) { key += fmt::format("{}:{}", text.size(), text); }

std::vector<std::string> load_alpn_protocols(HttpVersionPref version) {
  switch (version) {
    case HttpVersionPref::Http1: return {"http/1.1"};
    case HttpVersionPref::Http2: return {"h2"};
    case HttpVersionPref::Auto: break;
  }
  return {"h2", "http/1.1"};
}

//! A prepared request with what its endpoint is made from.
struct LoadPreparedItem {
  PreparedLoadRequest request;
  url::Url url;
};

//! Steps 3.1 to 3.13 for one tab.
asio::awaitable<Result<LoadPreparedItem>> prepare_load_item(const RunContext& engine, const ExecScope& scope,
                                                            RequestTabState tab, LoadWarnings& warnings) {
  const std::string name = is_blank_text(tab.name) ? std::string(trim_unicode_whitespace(tab.url)) : tab.name;
  if (tab.protocol == RequestProtocol::Graphql) {
    tab = CORV_TRY_CO(prepare_graphql_request(std::move(tab)));
  } else if (tab.protocol != RequestProtocol::Http) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("Load tests send HTTP requests; '{}' is a {} request.", name,
                                     load_protocol_name(tab.protocol)));
  }
  if (!is_blank_text(tab.pre_request_script) || !is_blank_text(tab.test_script)) {
    warnings.add("Pre-request and test scripts are not run during load tests; a request succeeds when its status is "
                 "accepted.");
  }

  auto prepare_job = [&engine, &scope, tab = std::move(tab)]() mutable {
    return pipeline::prepare_request(engine, std::move(tab), scope);
  };
  auto prepared_result = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(prepare_job));
  if (!prepared_result) co_return std::unexpected(std::move(prepared_result).error());
  pipeline::PreparedRequest prepared = std::move(*prepared_result);
  const RequestTabState& effective = prepared.tab;
  if (prepared.auth_warning) warnings.add(fmt::format("{}: {}", name, *prepared.auth_warning));
  for (const auto& variable : prepared.unresolved_variables) {
    warnings.add("{{" + variable + "}} has no value; it is sent as literal text.");
  }
  // What the templates said, a secret variable sent empty among them, as a send says it.
  for (const auto& warning : prepared.template_warnings) warnings.add(warning);

  // The built-in test server: the alias always addresses it (started first, so that its
  // port is known), and so does a URL naming its port on this machine.
  std::string url_text(trim_unicode_whitespace(effective.url));
  auto start_test_server = [&engine]() -> Result<std::uint16_t> { return start_test_server_on_first_use(engine); };
  if (pipeline::is_debug_url_alias(url_text)) {
    auto port = co_await spawn_blocking(blocking_pool(*engine.runtime), start_test_server);
    if (!port) co_return std::unexpected(std::move(port).error());
    url_text = pipeline::expand_debug_url_alias(url_text, *port);
  } else if (pipeline::is_test_server_url(url_text, test_server_port(engine), pipeline::TestServerPaths::Any)) {
    auto port = co_await spawn_blocking(blocking_pool(*engine.runtime), start_test_server);
    if (!port) co_return std::unexpected(std::move(port).error());
  }

  if (effective.auth.type == AuthType::Digest || effective.auth.type == AuthType::AwsSigV4) {
    warnings.add(fmt::format("{}: {} auth is not applied by load tests (it needs a per-request exchange / signature).",
                             name, effective.auth.type == AuthType::Digest ? "Digest Auth" : "AWS Signature"));
  }
  if (effective.network.proxy_mode != ProxyMode::None) {
    warnings.add("Proxy settings are not used by load tests; requests go straight to the server.");
  }
  if (effective.body_mode == BodyMode::FormData) {
    warnings.add(fmt::format("{}: the multipart body is built once and reused for every request.", name));
  }

  url::Url url = CORV_TRY_CO(parse_load_url(url_text));
  LoadPreparedItem item{{}, std::move(url)};
  PreparedLoadRequest& out = item.request;
  out.name = name;
  out.method = std::string(kHttpMethodNames[static_cast<std::size_t>(effective.method)]);
  out.url = item.url.href();
  // What reports keep of the request (its URL, a sample of its answers) is masked by
  // the request's storage mask, as the history copy of a send is.
  auto mask = std::make_shared<const StorageMask>(pipeline::storage_mask_of(prepared));
  out.display_url = mask->request_url(out.url, prepared.tab.url);
  out.mask = std::move(mask);
  out.headers = CORV_TRY_CO(load_header_pairs(effective.headers));

  auto body = co_await build_request_body(*engine.runtime, effective);
  if (!body) co_return std::unexpected(std::move(body).error());
  out.content_type = std::move(body->content_type);
  out.body = std::move(body->bytes);

  auto passphrase_job = [vault = collection_vault(engine.storage.vault, prepared.network_collection_id),
                         field = effective.network.client_cert_passphrase]() {
    return pipeline::resolve_client_cert_passphrase(vault, field);
  };
  auto passphrase = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(passphrase_job));
  if (!passphrase) co_return std::unexpected(std::move(passphrase).error());
  out.client_cert_passphrase = std::move(*passphrase);
  out.network = std::move(prepared.tab.network);
  co_return item;
}

//! One connection to the endpoint within the probe's limit, closed at once: none when the
//! limit passed first, else whether TLS settled on "h2", or the connect's failure. (The
//! operations are named before the co_await: g++ 12 may destroy a temporary inside a
//! co_await expression twice.)
asio::awaitable<std::optional<std::expected<bool, LoadClientFailure>>> probe_load_endpoint(
    LoadEndpoint& endpoint, std::chrono::milliseconds probe_limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer limit(co_await asio::this_coro::executor, probe_limit);
  auto connect = load_client_connect(endpoint, new_load_stats_shard(0), probe_limit);
  auto limit_passed = limit.async_wait(asio::as_tuple(asio::use_awaitable));
  auto probe = co_await (std::move(connect) || std::move(limit_passed));
  if (probe.index() == 1) co_return std::nullopt;
  LoadStreamResult& stream = std::get<0>(probe);
  if (!stream) co_return std::unexpected(std::move(stream).error());
  const bool h2 = stream->negotiated_h2();
  stream->close();
  co_return h2;
}

//! Steps 4.3 to 4.8: a new endpoint, resolved, with its TLS configuration, probed.
asio::awaitable<Result<std::unique_ptr<LoadEndpoint>>> open_load_endpoint(const RunContext& engine,
                                                                          const LoadPreparedItem& item,
                                                                          std::string key, std::uint32_t max_vus,
                                                                          std::chrono::milliseconds probe_limit) {
  const NetworkSettings& network = item.request.network;
  auto endpoint = std::make_unique<LoadEndpoint>();
  endpoint->key = std::move(key);
  const std::string written_host = item.url.host.value_or("");
  std::string_view host = written_host;
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  endpoint->host = std::string(host);
  endpoint->port = item.url.port_or_default().value_or(80);
  const bool https = item.url.scheme == "https";

  std::vector<HopDnsOverride> overrides;
  for (const auto& rule : network.resolve_overrides) overrides.push_back({rule.host, rule.port, rule.ip, rule.enabled});
  auto resolved = co_await resolve_target_host(*engine.runtime, endpoint->host, endpoint->port, std::move(overrides),
                                               network.dns_servers);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());
  if (resolved->addresses.empty()) {
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("'{}' did not resolve to any address", endpoint->host));
  }
  for (const auto& address : resolved->addresses) endpoint->addresses.emplace_back(address, endpoint->port);

  if (https) {
    TlsClientOptions options;
    options.ca_bundle_path = network.ca_bundle_path;
    options.client_cert_path = network.client_cert_path;
    options.client_key_path = network.client_key_path;
    options.client_cert_passphrase = item.request.client_cert_passphrase;
    options.alpn_protocols = load_alpn_protocols(network.http_version);
    options.allow_insecure_tls = network.allow_insecure_tls;
    auto tls_job = [options = std::move(options)]() { return build_tls_client_config(options); };
    auto setup = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(tls_job));
    if (!setup) co_return std::unexpected(std::move(setup).error());
    TlsServerName server_name = CORV_TRY_CO(tls_server_name(endpoint->host));
    endpoint->tls = LoadEndpointTls{std::move(*setup), std::move(server_name)};
  } else {
    endpoint->http2 = network.http_version == HttpVersionPref::Http2;
  }

  // The probe, on a strand of its own (its connect, handshake and limit then take turns):
  // it counts nowhere and is closed as soon as it answered.
  auto probing = asio::co_spawn(asio::make_strand(co_await asio::this_coro::executor), probe_load_endpoint(*endpoint, probe_limit),
                                asio::use_awaitable);
  auto probe = co_await std::move(probing);
  if (!probe || (!*probe && probe->error().kind == load_error_kind::kConnectTimeout)) {
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("Connecting to {}:{} timed out after {} s", endpoint->host, endpoint->port,
                                     std::chrono::duration_cast<std::chrono::seconds>(probe_limit).count()));
  }
  if (!*probe) {
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("Could not connect to {}:{} ({}). Is the server running?", endpoint->host,
                                     endpoint->port, probe->error().message));
  }
  if (https) endpoint->http2 = **probe;

  if (endpoint->http2) {
    for (std::size_t i = 0; i < load_http2_slot_count(max_vus); ++i) {
      endpoint->http2_pool.push_back(std::make_unique<LoadHttp2Slot>());
    }
  }
  co_return endpoint;
}

}  // namespace

std::string load_endpoint_key(const url::Url& url, std::uint16_t port, const NetworkSettings& network) {
  std::string key = fmt::format("{}://{}:{}|{}|", url.scheme, url.host.value_or(""), port, network.allow_insecure_tls);
  append_key_text(key, network.ca_bundle_path);
  key += '|';
  append_key_text(key, network.client_cert_path);
  key += '|';
  append_key_text(key, network.client_key_path);
  key += fmt::format("|{}|", kHttpVersionPrefNames[static_cast<std::size_t>(network.http_version)]);
  for (const auto& rule : network.resolve_overrides) {
    if (!rule.enabled) continue;
    append_key_text(key, rule.host);
    key += fmt::format(",{},", rule.port);
    append_key_text(key, rule.ip);
    key += ';';
  }
  key += '|';
  for (const auto& server : network.dns_servers) {
    append_key_text(key, server);
    key += ';';
  }
  return key;
}

std::size_t load_http2_slot_count(std::uint32_t max_vus) {
  const std::size_t users = max_vus;
  return std::max<std::size_t>(1, (users + kLoadVusPerHttp2Slot - 1) / kLoadVusPerHttp2Slot);
}

asio::awaitable<Result<LoadTargets>> prepare_load_targets(RunContext engine, LoadTestConfig config, LoadPlan plan,
                                                         std::chrono::milliseconds probe_limit) {
  LoadTargets out;
  // 1. The request tabs and the label.
  LoadTabs tabs = CORV_TRY_CO(collect_load_tabs(engine, config.target));
  out.target_label = std::move(tabs.label);

  // 2. The chosen environment must still exist.
  if (config.environment_id) {
    auto list_job = [&engine]() { return list_environments(engine.storage); };
    auto environments = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(list_job));
    if (!environments) co_return std::unexpected(std::move(environments).error());
    const bool known = std::any_of(environments->begin(), environments->end(),
                                   [&](const EnvironmentDetail& e) { return e.id == *config.environment_id; });
    if (!known) co_return make_error(CoreErrorKind::NotFound, "The selected environment no longer exists.");
  }

  // 3. Every request prepared, in order.
  ExecScope scope;
  scope.environment_id = config.environment_id;
  LoadWarnings warnings;
  std::vector<LoadPreparedItem> items;
  items.reserve(tabs.tabs.size());
  for (auto& tab : tabs.tabs) {
    auto item = co_await prepare_load_item(engine, scope, std::move(tab), warnings);
    if (!item) co_return std::unexpected(std::move(item).error());
    items.push_back(std::move(*item));
  }

  // 4. Endpoints shared by key, each resolved and probed once; then the templates.
  const std::uint32_t max_vus = plan_max_vus(plan);
  std::unordered_map<std::string, std::size_t> endpoint_of;
  for (auto& item : items) {
    const std::uint16_t port = item.url.port_or_default().value_or(80);
    std::string key = load_endpoint_key(item.url, port, item.request.network);
    std::size_t index = 0;
    if (auto known = endpoint_of.find(key); known != endpoint_of.end()) {
      index = known->second;
    } else {
      auto endpoint = co_await open_load_endpoint(engine, item, key, max_vus, probe_limit);
      if (!endpoint) co_return std::unexpected(std::move(endpoint).error());
      index = out.endpoints.size();
      endpoint_of.emplace(std::move(key), index);
      out.endpoints.push_back(std::move(*endpoint));
    }
    auto request = build_load_request(std::move(item.request), index, out.endpoints[index]->port);
    if (!request) co_return make_error(CoreErrorKind::InvalidConfig, std::move(request).error());
    out.requests.push_back(std::move(*request));
  }
  out.warnings = warnings.take();
  co_return out;
}

}  // namespace corvanite
