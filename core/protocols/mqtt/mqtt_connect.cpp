/*
 * Turns a request tab into an open MQTT session. `mqtt_connect_core` rejects a blank URL, has
 * `prepare_mqtt_connect` build the connect parameters on the blocking pool, starts the demo broker
 * when the URL points at it, then gives `live_connect` the handshake to run and the session to
 * start after it. Preparation has a fixed order: auth first, then the request's own variables,
 * then the MQTT fields, and last the secrets of the network settings. The tab is moved along these
 * steps, so whatever a later step needs is copied out beforehand.
 */
#include "core/protocols/mqtt/mqtt_connect.h"

#include <algorithm>

#include <fmt/core.h>

#include "core/protocols/protocol_context.h"
#include "core/models/exec_scope.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/mqtt/broker_url.h"
#include "core/protocols/mqtt/mqtt_handshake.h"
#include "core/protocols/mqtt/mqtt_session.h"
#include "core/runtime/blocking.h"
#include "core/storage/proxy_password.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

// A URL with this prefix is no broker address yet: it goes through `expand_debug_url_alias` before
// it is parsed.
constexpr std::string_view kDebugAliasPrefix = "corvanite://debug";

// What the blocking job hands back to the coroutine: `params` goes on to the handshake, while the
// other fields steer the connect around it.
struct PreparedMqttConnect {
  MqttConnectParams params;
  std::vector<std::string> warnings;
  std::uint32_t timeout_ms = 0;
  bool demo_broker = false;
};

// Gives an 18-character id, the 10 of the prefix and 8 hex digits. It differs from one connect to
// the next, which matters because a broker drops a client when another arrives with the same id.
std::string generated_client_id() {
  return "corvanite-" + uuid_v4_hex().substr(0, 8);
}

// Takes the token out of the first enabled Authorization row, matching the name trimmed and
// without regard to case. The scheme is cut at the first space: "Bearer abc" gives "abc", and a
// value without a space is returned whole. None when there is no such row.
std::optional<std::string> authorization_credential(const std::vector<KeyValueRow>& headers) {
  for (const auto& row : headers) {
    if (!row.enabled || ascii_lower(trim_unicode_whitespace(row.key)) != "authorization") continue;
    const std::size_t space = row.value.find(' ');
    return space == std::string::npos ? row.value : row.value.substr(space + 1);
  }
  return std::nullopt;
}

//! The synchronous part, run on the blocking pool (it reads the database and the keychain).
Result<PreparedMqttConnect> prepare_mqtt_connect(const ProtocolContext& engine, RequestTabState tab) {
  pipeline::EffectiveAuth effective = CORV_TRY(pipeline::resolve_effective_auth(engine, std::move(tab)));
  // Read while `effective.tab` is still whole, since `finalize_request` takes it over below.
  ChainValues chain_values = pipeline::resolve_stored_chain_values(engine.storage, engine.collections.get(), effective.tab);
  pipeline::FinalizeOptions options;
  options.keychain_values = std::move(effective.keychain_values);
  pipeline::PreparedRequest prepared =
      CORV_TRY(pipeline::finalize_request(engine, default_exec_scope(), std::move(effective.tab), chain_values,
                                          std::move(effective.source), std::move(options)));
  // The MQTT fields are resolved against a scope built from the prepared tab. `chain_values` can
  // be moved only here, after `finalize_request` has used it.
  const VariableScope scope = CORV_TRY(pipeline::build_variable_scope(engine, default_exec_scope(), prepared.tab, {}));
  TemplateContext context = build_template_context(scope, std::move(chain_values));
  // Starts from the names `finalize_request` left unresolved, and `resolve` passes this same list
  // on, so one clean-up at the end covers both.
  std::vector<std::string> unresolved = prepared.unresolved_variables;
  auto resolve = [&](std::string_view text) { return resolve_template(context, text, unresolved); };
  const MqttSettings& mqtt = prepared.tab.mqtt;

  const std::string username = resolve(trim_unicode_whitespace(mqtt.username));
  // Has to follow `finalize_request`: the token schemes read their password from the prepared
  // tab's headers.
  MqttCredentials credentials = mqtt_credentials(prepared.tab.auth, prepared.tab.headers, username);

  std::string url = std::string(trim_unicode_whitespace(prepared.tab.url));
  if (url.starts_with(kDebugAliasPrefix)) url = pipeline::expand_debug_url_alias(url, test_server_port(engine));
  const MqttBrokerAddress broker = CORV_TRY(parse_mqtt_broker_url(url));

  PreparedMqttConnect out;
  // Only these two spellings of the host count, and the port has to match as well. Any other
  // broker on this machine is connected to without starting anything.
  out.demo_broker = (broker.host == "localhost" || broker.host == "127.0.0.1") &&
                    broker.port == demo_broker_port(engine);
  MqttConnectParams& params = out.params;
  params.client_id = resolve(trim_unicode_whitespace(mqtt.client_id));
  // Tested after resolving, so an id whose variables come out empty is replaced too. MQTT 3.1.1
  // does not accept an empty id without a clean session.
  if (params.client_id.empty()) params.client_id = generated_client_id();
  // A blank topic means no Last Will, whatever its payload says. Blankness is tested before
  // resolving, so a topic made only of variables still creates a will and is judged by the
  // handshake's checks.
  if (const std::string_view will_topic = trim_unicode_whitespace(mqtt.will_topic); !will_topic.empty()) {
    params.will = MqttWill{resolve(will_topic), resolve(mqtt.will_payload), mqtt.will_qos, mqtt.will_retain};
  }
  for (const auto& row : mqtt.subscriptions) {
    const std::string_view topic = trim_unicode_whitespace(row.topic);
    if (!row.enabled || topic.empty()) continue;
    params.subscriptions.emplace_back(resolve(topic), row.qos);
  }
  params.url = mqtt_broker_display_url(broker);
  params.network = prepared.tab.network;
  const SecretVault network_vault = collection_vault(engine.storage.vault, prepared.network_collection_id);
  params.client_cert_passphrase =
      CORV_TRY(pipeline::resolve_client_cert_passphrase(network_vault, params.network.client_cert_passphrase));
  // Only the copy in `params` receives the resolved proxy URL; `prepared.tab` keeps the text it
  // had.
  if (params.network.proxy_mode != ProxyMode::None && !params.network.proxy_url.empty()) {
    params.network.proxy_url = CORV_TRY(resolve_proxy_password(network_vault, params.network.proxy_url));
  }
  params.username = std::move(credentials.username);
  params.password = std::move(credentials.password);
  params.keep_alive_secs = mqtt.keep_alive_secs;
  // Without a live registry the default of `kMqttConnackWait` stays.
  if (engine.live) params.connack_wait = engine.live->mqtt_connack_wait;
  params.clean_session = mqtt.clean_session;

  // `std::unique` removes only neighbours, hence the sort: {b, a, b} becomes {a, b, b}, then {a,
  // b}.
  std::sort(unresolved.begin(), unresolved.end());
  unresolved.erase(std::unique(unresolved.begin(), unresolved.end()), unresolved.end());
  out.warnings = unresolved_variable_warnings(unresolved);
  if (credentials.warning) out.warnings.push_back(std::move(*credentials.warning));
  out.timeout_ms = prepared.tab.network.timeout_ms;
  return out;
}

}  // namespace

// An absent username is not the same as an empty one: `mqtt_connect_packet` sends a login as soon
// as either field is set. `named_username` therefore stays unset for an empty MQTT username, and
// such a tab connects without a login.
MqttCredentials mqtt_credentials(const AuthConfig& auth, const std::vector<KeyValueRow>& headers,
                                 const std::string& mqtt_username) {
  MqttCredentials out;
  std::optional<std::string> named_username;
  if (!mqtt_username.empty()) named_username = mqtt_username;
  switch (auth.type) {
    case AuthType::Basic:
      out.username = auth.basic.username;
      // An empty password is left out rather than sent as an empty string. The username comes from
      // the auth settings here; the tab's MQTT username is not used.
      if (!auth.basic.password.empty()) out.password = auth.basic.password;
      break;
    case AuthType::Bearer:
    case AuthType::Jwt:
    case AuthType::OAuth2:
      // Set even when empty, because the token travels as the password and MQTT 3.1.1 allows no
      // password without a username field.
      out.username = mqtt_username;
      out.password = authorization_credential(headers);
      break;
    case AuthType::Inherit:
    case AuthType::None:
      out.username = std::move(named_username);
      break;
    case AuthType::ApiKey:
    case AuthType::Digest:
    case AuthType::AwsSigV4: {
      // An auth type MQTT cannot carry does not fail the connect: the MQTT username still goes
      // out, and the warning tells the user that the auth was left out.
      out.username = std::move(named_username);
      const std::string_view scheme = auth.type == AuthType::ApiKey   ? "API Key"
                                      : auth.type == AuthType::Digest ? "Digest Auth"
                                                                      : "AWS Signature";
      out.warning = fmt::format(
          "{} is not used by MQTT; use Basic Auth (username / password) or a Bearer token (sent as the password).",
          scheme);
      break;
    }
  }
  return out;
}

// Needs `engine.live` to be set; `mqtt_connect_core` tests it before calling this.
const LiveSessionRegistry& mqtt_session_registry(const ProtocolContext& engine) { return engine.live->mqtt; }

boost::asio::awaitable<Result<LiveConnectInfo>> mqtt_connect_core(ProtocolContext engine, RequestTabState tab,
                                                                  LiveEventSink sink) {
  if (trim_unicode_whitespace(tab.url).empty()) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("Enter a broker URL, e.g. mqtt://{}:1883 or mqtt://localhost:45127 (built-in "
                                     "demo broker)",
                                     kPublicTestBroker));
  }
  if (!engine.live) co_return make_error(CoreErrorKind::Internal, "The engine has no live-session registry");
  // Copied now because the preparation job moves `tab` away; `tab` must not be read after that.
  std::string session_id = tab.id;
  auto prepare_job = [&engine, &tab]() { return prepare_mqtt_connect(engine, std::move(tab)); };
  auto prepared_found = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(prepare_job));
  PreparedMqttConnect prepared = CORV_TRY_CO(std::move(prepared_found));
  // The broker has to be up before the handshake opens its connection, so this is awaited, and a
  // failed start ends the connect.
  if (prepared.demo_broker) {
    auto start_job = [&engine]() { return start_demo_broker_on_first_use(engine); };
    auto started = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(start_job));
    CORV_TRY_CO(std::move(started));
  }

  // A copy, because the call below moves `prepared.params` in one argument and uses the URL in
  // another, and C++ does not fix the order in which arguments are evaluated.
  const std::string url = prepared.params.url;
  // Captures nothing, so the session holds no reference into this coroutine, which ends when the
  // connect is answered.
  auto run_session = [](MqttSessionStart start, LiveReceiver<MqttCommand> commands) {
    return mqtt_session(std::move(start), std::move(commands));
  };
  auto connected = co_await live_connect<MqttSessionStart, MqttCommand>(
      *engine.runtime, mqtt_session_registry(engine), session_id, url, prepared.timeout_ms,
      mqtt_handshake(engine.runtime, std::move(prepared.params), std::move(sink)), run_session);
  LiveConnectInfo info = CORV_TRY_CO(std::move(connected));
  // Puts the warnings of the preparation ahead of those the connection raised.
  std::vector<std::string> warnings = std::move(prepared.warnings);
  for (auto& warning : info.warnings) warnings.push_back(std::move(warning));
  info.warnings = std::move(warnings);
  co_return info;
}

}  // namespace corvanite
