#include "core/importers/ws_cli/ws_cli_import.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/util/text.h"

namespace corvanite::importers {

namespace {

constexpr std::array<CliOptionSpec, 22> kWscatOptions{{
    {"connect", 'c', true},    {"listen", 'l', true},  {"header", 'H', true},     {"subprotocol", 's', true},
    {"origin", 'o', true},     {"protocol", 'p', true}, {"execute", 'x', true},   {"wait", 'w', true},
    {"auth", 0, true},         {"ca", 0, true},         {"cert", 0, true},        {"key", 0, true},
    {"passphrase", 0, true},   {"proxy", 0, true},      {"max-redirects", 0, true}, {"no-check", 'n', false},
    {"show-ping-pong", 'P', false}, {"location", 'L', false}, {"slash", 0, false}, {"no-color", 0, false},
    {"help", 'h', false},      {"version", 'V', false},
}};

constexpr std::array<CliOptionSpec, 21> kWebsocatOptions{{
    {"header", 'H', true},        {"protocol", 0, true},       {"origin", 0, true},
    {"basic-auth", 0, true},      {"ping-interval", 0, true},  {"ping-timeout", 0, true},
    {"server-mode", 's', true},   {"buffer-size", 'B', true},  {"max-messages", 0, true},
    {"max-messages-rev", 0, true}, {"insecure", 'k', false},   {"text", 't', false},
    {"binary", 'b', false},       {"no-close", 'n', false},    {"exit-on-eof", 'E', false},
    {"unidirectional", 'u', false}, {"unidirectional-reverse", 'U', false}, {"quiet", 'q', false},
    {"verbose", 'v', false},      {"oneshot", '1', false},     {"jsonrpc", 'j', false},
}};

std::span<const std::string> arguments_of(const std::vector<std::string>& words) {
  return words.empty() ? std::span<const std::string>() : std::span(words).subspan(1);
}

RequestTabState new_websocket_tab() {
  RequestTabState request = new_request_tab(new_import_id("tab"), "Imported Request");
  request.protocol = RequestProtocol::Websocket;
  request.network_inherit = true;
  return request;
}

void add_header_line(RequestTabState& request, std::string_view line) {
  if (auto pair = parse_header_line(line)) request.headers.push_back(new_header_row(pair->first, std::move(pair->second)));
}

void set_basic_auth(RequestTabState& request, std::string_view credentials) {
  auto [user, password] = split_credentials(credentials);
  request.auth.type = AuthType::Basic;
  request.auth.basic.username = std::move(user);
  request.auth.basic.password = std::move(password);
}

}  // namespace

std::span<const CliOptionSpec> wscat_option_table() { return kWscatOptions; }
std::span<const CliOptionSpec> websocat_option_table() { return kWebsocatOptions; }

bool is_websocket_url(std::string_view text) {
  return starts_with_ascii_ci(text, "ws://") || starts_with_ascii_ci(text, "wss://");
}

Result<RequestTabState> parse_wscat_command(std::vector<std::string> words, WarningList& warnings) {
  RequestTabState request = new_websocket_tab();
  std::optional<std::string> url;
  bool network_set = false;
  std::vector<std::string> unknown;
  std::size_t messages = 0;
  for (auto& arg : read_cli_options(arguments_of(words), kWscatOptions)) {
    if (auto* positional = std::get_if<CliPositional>(&arg)) {
      if (!url && is_websocket_url(positional->word)) url = std::move(positional->word);
      continue;
    }
    if (auto* other = std::get_if<CliUnknown>(&arg)) {
      unknown.push_back(std::move(other->text));
      continue;
    }
    auto& option = std::get<CliOption>(arg);
    const std::string_view name = option.name;
    if (name == "listen") {
      return make_error(CoreErrorKind::InvalidConfig,
                        "wscat --listen starts a server; Corvanite connects as a client (use wscat -c <url>).");
    }
    if (name == "passphrase") {
      push_warning(warnings, std::string_view("The key passphrase was not imported: enter it in the Network tab (it is "
                                              "kept in the OS keychain)."));
      continue;
    }
    if (name == "no-check") {
      request.network.allow_insecure_tls = true;
      network_set = true;
      continue;
    }
    if (!option.value) continue;
    std::string& value = *option.value;
    if (name == "connect") {
      url = std::move(value);
    } else if (name == "header") {
      add_header_line(request, value);
    } else if (name == "origin") {
      request.headers.push_back(new_header_row("Origin", std::move(value)));
    } else if (name == "subprotocol") {
      request.websocket.subprotocols.push_back(std::move(value));
    } else if (name == "auth") {
      set_basic_auth(request, value);
    } else if (take_tls_file_option(request.network, {"ca", "cert", "key"}, name, value)) {
      network_set = true;
    } else if (name == "proxy") {
      if (!apply_proxy_argument(request.network, value)) {
        push_warning(warnings, fmt::format("The proxy {} is not supported (HTTP and SOCKS5 only).", value));
      }
      network_set = true;
    } else if (name == "max-redirects") {
      if (auto count = parse_unsigned_decimal(value, 0xFFFFFFFFu)) {
        request.network.max_redirects = static_cast<std::uint32_t>(*count);
        network_set = true;
      }
    } else if (name == "execute") {
      if (++messages > 1) continue;
      if (guess_raw_language("", value) == RawBodyLanguage::Json) {
        request.websocket.draft = pretty_json_or_text(value);
        request.websocket.draft_format = WsPayloadFormat::Json;
      } else {
        request.websocket.draft = std::move(value);
        request.websocket.draft_format = WsPayloadFormat::Text;
      }
    }
  }
  if (messages > 1) {
    push_warning(warnings, fmt::format("{} -x messages were given; the first one is in the composer.", messages));
  }
  if (!url) return make_error(CoreErrorKind::InvalidConfig, "The wscat command has no -c ws://\u2026 URL.");
  finish_websocket_import(request, url_with_default_scheme(*url, "ws"), "--auth", network_set, unknown, warnings);
  return request;
}

Result<RequestTabState> parse_websocat_command(std::vector<std::string> words, WarningList& warnings) {
  RequestTabState request = new_websocket_tab();
  std::optional<std::string> url;
  bool network_set = false;
  std::vector<std::string> unknown;
  for (auto& arg : read_cli_options(arguments_of(words), kWebsocatOptions)) {
    if (auto* positional = std::get_if<CliPositional>(&arg)) {
      if (!url && is_websocket_url(positional->word)) {
        url = std::move(positional->word);
      } else if (positional->word.starts_with("ws-l:") || positional->word.starts_with("ws-listen:")) {
        return make_error(CoreErrorKind::InvalidConfig,
                          "This websocat command starts a server; Corvanite connects as a client.");
      }
      continue;
    }
    if (auto* other = std::get_if<CliUnknown>(&arg)) {
      unknown.push_back(std::move(other->text));
      continue;
    }
    auto& option = std::get<CliOption>(arg);
    const std::string_view name = option.name;
    if (name == "server-mode") {
      return make_error(CoreErrorKind::InvalidConfig,
                        "websocat -s starts a server; Corvanite connects as a client (use websocat ws://\u2026).");
    }
    if (name == "insecure") {
      request.network.allow_insecure_tls = true;
      network_set = true;
      continue;
    }
    if (!option.value) continue;
    std::string& value = *option.value;
    if (name == "header") {
      add_header_line(request, value);
    } else if (name == "origin") {
      request.headers.push_back(new_header_row("Origin", std::move(value)));
    } else if (name == "protocol") {
      std::string_view rest = value;
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = trim_unicode_whitespace(rest.substr(0, comma));
        if (!piece.empty()) request.websocket.subprotocols.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (name == "basic-auth") {
      set_basic_auth(request, value);
    } else if (name == "ping-interval") {
      if (auto secs = parse_unsigned_decimal(value, 0xFFFFFFFFu)) {
        request.websocket.auto_ping_secs = static_cast<std::uint32_t>(*secs);
      }
    }
  }
  if (!url) return make_error(CoreErrorKind::InvalidConfig, "The websocat command has no ws:// or wss:// URL.");
  finish_websocket_import(request, std::move(*url), "--basic-auth", network_set, unknown, warnings);
  return request;
}

void finish_websocket_import(RequestTabState& request, std::string url, std::string_view auth_option,
                             bool network_set, const std::vector<std::string>& unknown_options,
                             WarningList& warnings) {
  request.url = std::move(url);
  if (auto credentials = take_url_credentials(request.url, UserinfoDecoding::PercentDecoded)) {
    const bool header = std::any_of(request.headers.begin(), request.headers.end(), [](const KeyValueRow& row) {
      return row.enabled && equals_ascii_ci(trim_unicode_whitespace(row.key), "authorization");
    });
    if (request.auth.type == AuthType::Basic) {
      warn_url_credentials_replaced(warnings, auth_option);
    } else if (header) {
      warn_url_credentials_replaced(warnings, "the Authorization header");
    } else {
      set_basic_auth_from_url(request, std::move(*credentials));
    }
  }
  request.params = query_rows_from_url(request.url);
  request.network_inherit = !network_set;
  auth_from_authorization_header(request);
  if (!unknown_options.empty()) {
    push_warning(warnings, fmt::format("Unknown options were ignored: {}.", fmt::join(unknown_options, ", ")));
  }
  request.name = request_name_from_url(request.url);
}

}  // namespace corvanite::importers
