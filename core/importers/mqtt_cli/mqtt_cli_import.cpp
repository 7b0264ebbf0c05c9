#include "core/importers/mqtt_cli/mqtt_cli_import.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/import_blocks.h"
#include "core/url/host.h"
#include "core/url/url.h"
#include "core/util/utf8.h"

namespace corvanite::importers {

namespace {

constexpr std::array<CliOptionSpec, 58> kMosquittoOptions{{
    {"host", 'h', true},
    {"port", 'p', true},
    {"topic", 't', true},
    {"message", 'm', true},
    {"file", 'f', true},
    {"qos", 'q', true},
    {"id", 'i', true},
    {"id-prefix", 'I', true},
    {"keepalive", 'k', true},
    {"username", 'u', true},
    {"pw", 'P', true},
    {"url", 'L', true},
    {"protocol-version", 'V', true},
    {"will-topic", 0, true},
    {"will-payload", 0, true},
    {"will-qos", 0, true},
    {"cafile", 0, true},
    {"capath", 0, true},
    {"cert", 0, true},
    {"key", 0, true},
    {"tls-version", 0, true},
    {"tls-alpn", 0, true},
    {"tls-use-os-certs", 0, false},
    {"proxy", 0, true},
    {"repeat", 0, true},
    {"repeat-delay", 0, true},
    {"count", 'C', true},
    {"timeout", 'W', true},
    {"filter-out", 'T', true},
    {"unsubscribe", 'U', true},
    {"format", 'F', true},
    {"bind-address", 'A', true},
    {"max-inflight", 'M', true},
    {"session-expiry-interval", 'x', true},
    {"psk", 0, true},
    {"psk-identity", 0, true},
    {"ciphers", 0, true},
    {"keyform", 0, true},
    {"unix", 0, true},
    {"random-filter", 0, true},
    {"will-retain", 0, false},
    {"insecure", 0, false},
    {"retain", 'r', false},
    {"disable-clean-session", 'c', false},
    {"debug", 'd', false},
    {"stdin-line", 'l', false},
    {"null-message", 'n', false},
    {"stdin-file", 's', false},
    {"verbose", 'v', false},
    {"retained-only", 'R', false},
    {"no-newline", 'N', false},
    {"exit-after-sub", 'E', false},
    {"srv", 'S', false},
    {"pretty", 0, false},
    {"quiet", 0, false},
    {"nodelay", 0, false},
    {"remove-retained", 0, false},
    {"help", 0, false},
}};

//! The words without MQTT 5 properties: "-D"/"--property" with its command, identifier
//! and value (and the value's name for user-property).
std::vector<std::string> without_properties(std::span<const std::string> words, bool& removed) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < words.size();) {
    if (words[i] != "-D" && words[i] != "--property") {
      kept.push_back(words[i++]);
      continue;
    }
    removed = true;
    const bool user_property = i + 2 < words.size() && words[i + 2] == "user-property";
    i += user_property ? 5 : 4;
  }
  return kept;
}

std::string decode_url_part(std::string_view text) { return utf8_lossy(url::percent_decode(text)); }

//! What the options say about the broker and the session, before the request is made.
struct MosquittoState {
  std::string host = "localhost";
  std::optional<std::uint16_t> port;
  bool tls = false;
  bool network_set = false;
  std::vector<std::string> topics;
  std::vector<std::string> unknown;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> message;
  std::uint8_t qos = 0;
};

Result<void> apply_broker_url(MosquittoState& state, const std::string& value) {
  auto parsed = url::parse_url(value);
  if (!parsed) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid broker URL {}: {}", value, parsed.error()));
  }
  const std::string& scheme = parsed->scheme;
  state.tls = scheme == "mqtts" || scheme == "ssl" || scheme == "tls";
  if (parsed->host) {
    std::string_view host = *parsed->host;
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    state.host = std::string(host);
  }
  if (parsed->port) state.port = *parsed->port;
  if (!parsed->username.empty()) state.username = decode_url_part(parsed->username);
  if (!parsed->password.empty()) state.password = decode_url_part(parsed->password);
  const std::string pathname = parsed->pathname();
  std::string_view path = pathname;
  while (path.starts_with('/')) path.remove_prefix(1);
  if (!path.empty()) state.topics.push_back(decode_url_part(path));
  return {};
}

}  // namespace

std::span<const CliOptionSpec> mosquitto_option_table() { return kMosquittoOptions; }

std::uint8_t parse_qos_argument(std::string_view text, WarningList& warnings) {
  const auto qos = parse_unsigned_decimal(text, 255);
  if (qos && *qos <= 2) return static_cast<std::uint8_t>(*qos);
  push_warning(warnings, fmt::format("QoS {} is not 0, 1 or 2; QoS 0 is used.", text));
  return 0;
}

Result<RequestTabState> parse_mosquitto_command(std::vector<std::string> words, bool subscribe,
                                                WarningList& warnings) {
  bool removed = false;
  const std::vector<std::string> kept =
      without_properties(words.empty() ? std::span<const std::string>() : std::span(words).subspan(1), removed);
  if (removed) {
    push_warning(warnings, std::string_view("MQTT 5 properties (-D) were not imported; Corvanite speaks MQTT 3.1.1."));
  }
  RequestTabState request = new_request_tab(new_import_id("tab"), "Imported Request");
  request.protocol = RequestProtocol::Mqtt;
  request.network_inherit = true;
  MqttSettings& mqtt = request.mqtt;
  NetworkSettings& network = request.network;
  MosquittoState state;

  for (auto& arg : read_cli_options(kept, kMosquittoOptions)) {
    if (auto* positional = std::get_if<CliPositional>(&arg)) {
      state.unknown.push_back(std::move(positional->word));
      continue;
    }
    if (auto* other = std::get_if<CliUnknown>(&arg)) {
      state.unknown.push_back(std::move(other->text));
      continue;
    }
    auto& option = std::get<CliOption>(arg);
    const std::string_view name = option.name;
    if (name == "psk" || name == "psk-identity" || name == "unix" || name == "srv") {
      push_warning(warnings, fmt::format("--{} is not supported and was not imported.", name));
      continue;
    }
    if (name == "capath" || name == "tls-version" || name == "tls-use-os-certs") {
      state.tls = true;
      continue;
    }
    if (name == "null-message") {
      state.message = "";
    } else if (name == "stdin-line" || name == "stdin-file") {
      push_warning(warnings, std::string_view("The message is read from stdin and was not imported."));
    } else if (name == "retain") {
      mqtt.publish_retain = true;
    } else if (name == "disable-clean-session") {
      mqtt.clean_session = false;
    } else if (name == "will-retain") {
      mqtt.will_retain = true;
    } else if (name == "insecure") {
      network.allow_insecure_tls = true;
      state.network_set = true;
    }
    if (!option.value) continue;
    std::string& value = *option.value;
    if (name == "host") {
      state.host = std::move(value);
    } else if (name == "port") {
      if (auto port = parse_unsigned_decimal(value, 0xFFFF)) {
        state.port = static_cast<std::uint16_t>(*port);
      } else {
        push_warning(warnings, fmt::format("Port {} is not a number and was ignored.", value));
      }
    } else if (name == "url") {
      CORV_TRY(apply_broker_url(state, value));
    } else if (name == "topic") {
      state.topics.push_back(std::move(value));
    } else if (name == "message") {
      state.message = std::move(value);
    } else if (name == "file") {
      push_warning(warnings, fmt::format("The message is read from the file {} and was not imported.", value));
    } else if (name == "qos") {
      state.qos = parse_qos_argument(value, warnings);
    } else if (name == "id") {
      mqtt.client_id = std::move(value);
    } else if (name == "keepalive") {
      if (auto secs = parse_unsigned_decimal(value, 0xFFFF)) {
        mqtt.keep_alive_secs = static_cast<std::uint16_t>(*secs);
      } else {
        push_warning(warnings, fmt::format("Keep alive {} is not a number and was ignored.", value));
      }
    } else if (name == "username") {
      state.username = std::move(value);
    } else if (name == "pw") {
      state.password = std::move(value);
    } else if (name == "will-topic") {
      mqtt.will_topic = std::move(value);
    } else if (name == "will-payload") {
      mqtt.will_payload = std::move(value);
    } else if (name == "will-qos") {
      mqtt.will_qos = parse_qos_argument(value, warnings);
    } else if (name == "cafile") {
      network.ca_bundle_path = std::move(value);
      state.tls = state.network_set = true;
    } else if (name == "cert") {
      network.client_cert_path = std::move(value);
      state.tls = state.network_set = true;
    } else if (name == "key") {
      network.client_key_path = std::move(value);
      state.network_set = true;
    } else if (name == "proxy") {
      if (!apply_proxy_argument(network, value)) {
        push_warning(warnings, fmt::format("The proxy {} is not supported (SOCKS5 only).", value));
      }
      state.network_set = true;
    } else if (name == "protocol-version") {
      if (value.find('5') != std::string::npos) {
        push_warning(warnings,
                     std::string_view("MQTT 5 is not supported yet; the request connects with MQTT 3.1.1."));
      }
    }
  }

  const std::uint16_t port = state.port.value_or(state.tls ? 8883 : 1883);
  const bool secure = state.tls || port == 8883;
  const std::string host = state.host.find(':') != std::string::npos ? "[" + state.host + "]" : state.host;
  request.url = fmt::format("{}://{}:{}", secure ? "mqtts" : "mqtt", host, port);
  if (state.username || state.password) {
    request.auth.type = AuthType::Basic;
    request.auth.basic.username = state.username.value_or("");
    request.auth.basic.password = state.password.value_or("");
  }
  request.network_inherit = !state.network_set;
  if (subscribe) {
    if (state.topics.empty()) {
      push_warning(warnings,
                   std::string_view("mosquitto_sub has no -t topic; add a subscription in the Subscriptions tab."));
    }
    for (const auto& topic : state.topics) {
      mqtt.subscriptions.push_back(MqttSubscription{new_import_id("sub"), topic, state.qos, true});
      if (mqtt.publish_topic.empty() && topic.find_first_of("+#") == std::string::npos) mqtt.publish_topic = topic;
    }
    request.name = fmt::format("Subscribe {}", state.topics.empty() ? host : state.topics.front());
  } else {
    const std::string topic = state.topics.empty() ? std::string() : state.topics.front();
    if (topic.empty()) {
      push_warning(warnings, std::string_view("mosquitto_pub has no -t topic; enter it in the Publish tab."));
    } else if (state.topics.size() > 1) {
      push_warning(warnings, std::string_view("Only the first -t topic was imported."));
    }
    mqtt.publish_topic = topic;
    mqtt.publish_qos = state.qos;
    mqtt.publish_payload = state.message.value_or("");
    mqtt.publish_format = !mqtt.publish_payload.empty() && guess_raw_language("", mqtt.publish_payload) == RawBodyLanguage::Json
                              ? WsPayloadFormat::Json
                              : WsPayloadFormat::Text;
    request.name = fmt::format("Publish {}", topic.empty() ? host : topic);
  }
  if (!state.unknown.empty()) {
    push_warning(warnings, fmt::format("Unknown arguments were ignored: {}.", fmt::join(state.unknown, ", ")));
  }
  return request;
}

}  // namespace corvanite::importers
