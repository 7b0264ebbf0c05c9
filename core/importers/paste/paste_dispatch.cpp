#include "core/importers/paste/paste_dispatch.h"

#include <array>

#include <fmt/format.h>

#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/curl/curl_import.h"
#include "core/importers/fetch/fetch_import.h"
#include "core/importers/grpcurl/grpcurl_import.h"
#include "core/importers/httpie/httpie_import.h"
#include "core/importers/mqtt_cli/mqtt_cli_import.h"
#include "core/importers/ws_cli/ws_cli_import.h"
#include "core/importers/shell/shell_split.h"
#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"
#include "core/util/utf8.h"

namespace corvanite::importers {

namespace {

//! A request, or none when the words turn out not to be a request at all.
using Importer = Result<std::optional<RequestTabState>> (*)(std::vector<std::string> words, WarningList& warnings);

//! An importer that always builds a request (or fails), in the table's form.
template <Result<RequestTabState> (*Import)(std::vector<std::string>, WarningList&)>
Result<std::optional<RequestTabState>> always_a_request(std::vector<std::string> words, WarningList& warnings) {
  return std::optional(CORV_TRY(Import(std::move(words), warnings)));
}

Result<RequestTabState> import_mosquitto_pub(std::vector<std::string> words, WarningList& warnings) {
  return parse_mosquitto_command(std::move(words), false, warnings);
}

Result<RequestTabState> import_mosquitto_sub(std::vector<std::string> words, WarningList& warnings) {
  return parse_mosquitto_command(std::move(words), true, warnings);
}

//! Which first word of a command line selects which importer.
struct ProgramEntry {
  std::string_view program;
  PasteSource source;
  Importer import;
};

constexpr std::array kPrograms{
    ProgramEntry{"curl", PasteSource::Curl, &always_a_request<&import_curl_command>},
    ProgramEntry{"grpcurl", PasteSource::Grpcurl, &always_a_request<&parse_grpcurl_command>},
    ProgramEntry{"wscat", PasteSource::Wscat, &always_a_request<&parse_wscat_command>},
    ProgramEntry{"websocat", PasteSource::Websocat, &always_a_request<&parse_websocat_command>},
    ProgramEntry{"mosquitto_pub", PasteSource::MosquittoPub, &always_a_request<&import_mosquitto_pub>},
    ProgramEntry{"mosquitto_sub", PasteSource::MosquittoSub, &always_a_request<&import_mosquitto_sub>},
    ProgramEntry{"http", PasteSource::Httpie, &parse_httpie_command},
    ProgramEntry{"https", PasteSource::Httpie, &parse_httpie_command},
    ProgramEntry{"xh", PasteSource::Httpie, &parse_httpie_command},
    ProgramEntry{"xhs", PasteSource::Httpie, &parse_httpie_command},
};

struct BareScheme {
  std::string_view scheme;
  RequestProtocol protocol;
};

constexpr std::array kBareSchemes{
    BareScheme{"http", RequestProtocol::Http},       BareScheme{"https", RequestProtocol::Http},
    BareScheme{"ws", RequestProtocol::Websocket},    BareScheme{"wss", RequestProtocol::Websocket},
    BareScheme{"grpc", RequestProtocol::Grpc},       BareScheme{"grpcs", RequestProtocol::Grpc},
    BareScheme{"mqtt", RequestProtocol::Mqtt},       BareScheme{"mqtts", RequestProtocol::Mqtt},
};

//! The topic of an mqtt:// path, percent-decoded as UTF-8 with replacement.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return utf8_lossy(bytes);
}

}  // namespace

std::string_view skip_leading_whitespace(std::string_view text) {
  while (!text.empty()) {
    const WhitespaceSpan blank = find_unicode_whitespace(text);
    if (blank.offset != 0) break;
    text.remove_prefix(blank.length);
  }
  return text;
}

std::string_view strip_prompt(std::string_view text) {
  text = trim_unicode_whitespace(text);
  bool removed = false;
  for (std::string_view prompt : {"$ ", "% ", "> ", "\xE2\x9D\xAF ", "\xE2\x9E\x9C "}) {
    if (text.starts_with(prompt)) {
      text.remove_prefix(prompt.size());
      removed = true;
      break;
    }
  }
  if (!removed && text.starts_with("PS ")) {
    const std::size_t end = text.find("> ");
    if (end != std::string_view::npos && text.substr(0, end).find('\n') == std::string_view::npos) {
      text.remove_prefix(end + 2);
      removed = true;
    }
  }
  return removed ? skip_leading_whitespace(text) : text;
}

std::string program_name(std::string_view text) {
  text = skip_leading_whitespace(text);
  if (text.starts_with("& ")) text = skip_leading_whitespace(text.substr(2));
  std::string_view word = text.substr(0, find_unicode_whitespace(text).offset);
  auto strippable = [](char c) { return c == '"' || c == '\'' || c == '^'; };
  while (!word.empty() && strippable(word.front())) word.remove_prefix(1);
  while (!word.empty() && strippable(word.back())) word.remove_suffix(1);
  if (word.find("://") != std::string_view::npos) return "";
  const std::size_t slash = word.find_last_of("/\\");
  if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
  std::string name = ascii_lower(word);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

std::string request_name_from_url(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("?#"));
  while (url.ends_with('/')) url.remove_suffix(1);
  const std::size_t slash = url.find('/');
  std::string_view host = url.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::string name(host);
  name += path;
  if (name.empty()) return "Imported Request";
  return truncate_with_ellipsis(name, 60);
}

ShellDialect detect_shell_dialect(std::string_view text) {
  if (text.find("^\n") != std::string_view::npos || text.find("^\r\n") != std::string_view::npos ||
      text.find("^\"") != std::string_view::npos) {
    return ShellDialect::Cmd;
  }
  if (text.find("`\n") != std::string_view::npos || text.find("`\r\n") != std::string_view::npos ||
      text.find("$env:") != std::string_view::npos || text.find("`\"") != std::string_view::npos) {
    return ShellDialect::Powershell;
  }
  return ShellDialect::Posix;
}

std::optional<RequestTabState> import_bare_url(std::string_view text) {
  if (contains_unicode_whitespace(text)) return std::nullopt;
  // The size check has run: no ASCII blank can hide from the Unicode test above.
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep + 3 >= text.size()) return std::nullopt;
  const std::string scheme = ascii_lower(text.substr(0, sep));
  const BareScheme* match = nullptr;
  for (const auto& entry : kBareSchemes)
    if (entry.scheme == scheme) match = &entry;
  if (match == nullptr) return std::nullopt;
  RequestTabState request = new_request_tab(new_import_id("tab"), "Imported Request");
  request.protocol = match->protocol;
  request.network_inherit = true;
  request.url = std::string(text);
  switch (match->protocol) {
    case RequestProtocol::Http:
    case RequestProtocol::Websocket: request.params = query_rows_from_url(request.url); break;
    case RequestProtocol::Grpc: request.grpc.message = "{}"; break;
    case RequestProtocol::Mqtt: {
      const std::string_view rest = text.substr(sep + 3);
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) break;
      const std::string topic = percent_decode(rest.substr(slash + 1));
      request.url = std::string(text.substr(0, sep + 3 + slash));
      if (!topic.empty()) {
        request.mqtt.subscriptions.push_back(MqttSubscription{new_import_id("sub"), topic, 0, true});
        if (topic.find_first_of("#+") == std::string::npos) request.mqtt.publish_topic = topic;
      }
      break;
    }
    default: break;
  }
  request.name = request_name_from_url(request.url);
  return request;
}

Result<std::optional<PastedRequest>> tokenize_pasted_command(std::string_view text) {
  if (text.size() > kMaxPastedTextBytes) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The pasted text is {} MB; commands up to 16 MB can be imported.",
                                  text.size() / 1'048'576));
  }
  const std::string_view cleaned = strip_prompt(text);
  if (cleaned.empty()) return std::optional<PastedRequest>();
  WarningList warnings;
  if (auto request = CORV_TRY(parse_fetch_call(cleaned, warnings))) {
    return std::optional(finish_pasted_request(PasteSource::Fetch, std::move(*request), std::move(warnings), {}));
  }
  if (auto request = import_bare_url(cleaned)) {
    return std::optional(finish_pasted_request(PasteSource::Url, std::move(*request), std::move(warnings), {}));
  }
  const std::string program = program_name(cleaned);
  const ProgramEntry* entry = nullptr;
  for (const auto& candidate : kPrograms)
    if (candidate.program == program) entry = &candidate;
  if (entry == nullptr) return std::optional<PastedRequest>();
  // A lone "http" or "https" is a word of prose, not a command.
  if (entry->source == PasteSource::Httpie && !contains_unicode_whitespace(cleaned)) return std::optional<PastedRequest>();
  ShellSplit split;
  switch (detect_shell_dialect(cleaned)) {
    case ShellDialect::Posix: split = CORV_TRY(split_posix_command(cleaned)); break;
    case ShellDialect::Cmd: split = split_cmd_command(cleaned); break;
    case ShellDialect::Powershell: split = CORV_TRY(split_powershell_command(cleaned)); break;
  }
  // A split without its program word (a leading "& " that the POSIX rules read as a
  // separator) has nothing for the importer to read.
  if (split.words.empty()) return std::optional<PastedRequest>();
  if (split.cut) push_warning(warnings, std::string_view("Commands after |, ; or && were left out."));
  std::optional<RequestTabState> request = CORV_TRY(entry->import(std::move(split.words), warnings));
  if (!request) return std::optional<PastedRequest>();
  return std::optional(
      finish_pasted_request(entry->source, std::move(*request), std::move(warnings), std::move(split.variables)));
}

}  // namespace corvanite::importers
