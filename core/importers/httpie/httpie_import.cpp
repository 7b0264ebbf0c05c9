/*
 * Turns the words of an HTTPie command into an HTTP request. Options are applied first, partly to
 * the request and partly to an HttpieState; the positional words are then read as an optional
 * method, the URL and the items, which split_item tells apart by their separator. The body is
 * chosen only after the last item, because the options and items together decide between raw text,
 * a form, multipart and JSON. Text that is not shaped like a command gives an empty optional,
 * while a command without a URL gives an error.
 */
#include "core/importers/httpie/httpie_import.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/util/json_check.h"
#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"

namespace corvanite::importers {

namespace {

// The last field says whether the option takes a value. An option listed here but not tested in
// apply_option, such as `print`, is recognised and changes nothing.
constexpr std::array<CliOptionSpec, 51> kHttpieOptions{{
    {"json", 'j', false},           {"form", 'f', false},          {"multipart", 0, false},
    {"ignore-stdin", 'I', false},   {"follow", 'F', false},        {"verbose", 'v', false},
    {"headers", 'h', false},        {"body", 'b', false},          {"all", 0, false},
    {"stream", 'S', false},         {"download", 'd', false},      {"continue", 'c', false},
    {"quiet", 'q', false},          {"offline", 0, false},         {"check-status", 0, false},
    {"compress", 'x', false},       {"path-as-is", 0, false},      {"ignore-netrc", 0, false},
    {"meta", 'm', false},           {"sorted", 0, false},          {"unsorted", 0, false},
    {"chunked", 0, false},          {"debug", 0, false},           {"traceback", 0, false},
    {"https", 0, false},            {"auth", 'a', true},           {"auth-type", 'A', true},
    {"bearer", 0, true},            {"proxy", 0, true},            {"timeout", 0, true},
    {"max-redirects", 0, true},     {"verify", 0, true},           {"cert", 0, true},
    {"cert-key", 0, true},          {"cert-key-pass", 0, true},    {"ssl", 0, true},
    {"ciphers", 0, true},           {"print", 'p', true},          {"history-print", 'P', true},
    {"style", 's', true},           {"pretty", 0, true},           {"format-options", 0, true},
    {"output", 'o', true},          {"session", 0, true},          {"session-read-only", 0, true},
    {"raw", 0, true},               {"boundary", 0, true},         {"default-scheme", 0, true},
    {"response-charset", 0, true},  {"response-mime", 0, true},    {"max-headers", 0, true},
}};

enum class Separator { JsonFile, DataFile, Query, Json, Header, Data, File };

struct SeparatorSpec {
  std::string_view text;
  Separator kind;
};

//! Tried in this order at every position of an item.
constexpr std::array<SeparatorSpec, 7> kSeparators{{
    {":=@", Separator::JsonFile},
    {"=@", Separator::DataFile},
    {"==", Separator::Query},
    {":=", Separator::Json},
    {":", Separator::Header},
    {"=", Separator::Data},
    {"@", Separator::File},
}};

struct Item {
  std::string name;  //!< backslash escapes resolved
  // Empty when the word holds no unescaped separator; the name is then the whole word with its
  // escapes resolved.
  std::optional<Separator> separator;
  std::string value;  //!< as written
};

// Scans from the left, so the earliest separator wins and later ones belong to the value: `a=b:c`
// is the data field `a` with the value `b:c`.
Item split_item(std::string_view word) {
  Item item;
  for (std::size_t i = 0; i < word.size();) {
    if (word[i] == '\\') {
      // An escaped character goes straight into the name without being tried as a separator:
      // `a\:b=c` has the name `a:b` and the value `c`. A backslash that ends the word is dropped.
      if (i + 1 < word.size()) item.name += word[i + 1];
      i += 2;
      continue;
    }
    // Longer separators stand before the shorter ones they begin with. If `:` were tried first,
    // `a:=1` would become a header `a` with the value `=1`.
    for (const auto& sep : kSeparators) {
      if (word.substr(i).starts_with(sep.text)) {
        item.separator = sep.kind;
        item.value = std::string(word.substr(i + sep.text.size()));
        return item;
      }
    }
    item.name += word[i++];
  }
  return item;
}

//! Every byte but ASCII letters, digits and `-._~` as %XX.
std::string percent_encode_query_part(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // Made unsigned so that bytes above 0x7F print as two hex digits: `é` in UTF-8 gives `%C3%A9`.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Separates a command from prose that happens to start with the program's name. It accepts the
// `:3000/x` shorthand, a leading `{{` placeholder, localhost, any scheme, or a dot in a word
// without blanks.
bool looks_like_url(std::string_view word) {
  if (word.starts_with(':') || word.starts_with("{{") || word.starts_with("localhost")) return true;
  if (word.find("://") != std::string_view::npos) return true;
  return word.find('.') != std::string_view::npos && !contains_unicode_whitespace(word);
}

std::optional<HttpMethod> method_word(std::string_view word) {
  std::string upper(word);
  // Raises ASCII letters only, so `post` and `POST` name the same method.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  auto known = match_http_method(upper);
  if (!known) return std::nullopt;
  return *known;
}

//! What the option pass collected, before the method, URL and items are read.
struct HttpieState {
  std::string default_scheme = "http";
  bool form = false;
  bool multipart = false;
  // Set even by an empty `--raw`, which still counts as a body when the method is chosen.
  std::optional<std::string> raw;
  std::optional<std::string> auth;
  // A view that does not own its text, so it must be given string literals, as apply_option does.
  std::string_view auth_option;  //!< the option that gave `auth`: "-a" or "--bearer"
  std::string auth_type = "basic";
  // Set by the options that write to the request's network settings; it decides at the end whether
  // the request inherits them.
  bool network_changed = false;
  std::vector<std::string> positional;
  std::vector<std::string> unknown;
};

// Runs once per option in written order, so for most settings a repeated option overrides the one
// before.
void apply_option(RequestTabState& request, HttpieState& state, const CliOption& option, WarningList& warnings) {
  const std::string_view name = option.name;
  if (name == "form") state.form = true;
  if (name == "multipart") state.multipart = true;
  if (name == "https") state.default_scheme = "https";
  if (name == "cert-key-pass") {
    push_warning(warnings, std::string_view("The key passphrase was not imported: enter it in the Network tab (it is "
                                            "kept in the OS keychain)."));
  }
  // Switches are handled above because they carry no value; everything below may rely on one.
  if (!option.value) return;
  const std::string& value = *option.value;
  NetworkSettings& network = request.network;
  if (name == "raw") {
    state.raw = value;
  } else if (name == "default-scheme") {
    if (value == "https") state.default_scheme = "https";
  } else if (name == "auth") {
    state.auth = value;
    state.auth_option = "-a";
  } else if (name == "bearer") {
    // Sets the type along with the token, whereas `--auth` leaves the type to `--auth-type` or the
    // basic default.
    state.auth_type = "bearer";
    state.auth = value;
    state.auth_option = "--bearer";
  } else if (name == "auth-type") {
    state.auth_type = ascii_lower(value);
  } else if (name == "cert") {
    network.client_cert_path = value;
    state.network_changed = true;
  } else if (name == "cert-key") {
    network.client_key_path = value;
    state.network_changed = true;
  } else if (name == "verify") {
    // One option with three meanings: no or false turns certificate checks off, yes or true
    // changes neither field, and anything else is taken as the path of a CA bundle.
    const std::string lower = ascii_lower(value);
    if (lower == "no" || lower == "false") {
      network.allow_insecure_tls = true;
    } else if (lower != "yes" && lower != "true") {
      network.ca_bundle_path = value;
    }
    state.network_changed = true;
  } else if (name == "proxy") {
    // Written protocol:URL; the URL alone is taken when the text after the colon holds "://".
    std::string_view url = value;
    if (const std::size_t colon = url.find(':');
        colon != std::string_view::npos && url.substr(colon + 1).find("://") != std::string_view::npos) {
      url.remove_prefix(colon + 1);
    }
    if (!apply_proxy_argument(network, url)) {
      push_warning(warnings, fmt::format("The proxy {} is not supported (HTTP and SOCKS5 only).", value));
    }
    state.network_changed = true;
  } else if (name == "timeout") {
    if (auto ms = parse_seconds_as_ms(value)) {
      network.timeout_ms = *ms;
      state.network_changed = true;
    } else {
      push_warning(warnings, fmt::format("--timeout {} is not a number of seconds and was ignored.", value));
    }
  } else if (name == "max-redirects") {
    // The limit of 32 bits keeps the cast below from losing digits. A value that does not parse is
    // ignored without a warning.
    if (auto count = parse_unsigned_decimal(value, 0xFFFFFFFFu)) {
      network.max_redirects = static_cast<std::uint32_t>(*count);
      state.network_changed = true;
    }
  } else if (name == "session" || name == "session-read-only") {
    push_warning(warnings, fmt::format("Headers and cookies of the HTTPie session {} were not imported.", value));
  }
}

//! The command's own authentication; without one, the URL's user name and password as
//! HTTPie sends them: Basic, not percent-decoded.
void apply_auth(RequestTabState& request, const HttpieState& state, std::optional<UrlCredentials> from_url,
                WarningList& warnings) {
  // When both are given the option wins, and the warning names it as the command wrote it.
  if (from_url && state.auth) warn_url_credentials_replaced(warnings, state.auth_option);
  if (!state.auth) {
    if (from_url) set_basic_auth_from_url(request, std::move(*from_url));
    return;
  }
  if (state.auth_type == "bearer") {
    request.auth.type = AuthType::Bearer;
    // A token is taken whole, before the split into user name and password, so a colon in it
    // survives.
    request.auth.bearer.token = *state.auth;
    return;
  }
  auto [user, password] = split_credentials(*state.auth);
  if (state.auth_type == "digest") {
    request.auth.type = AuthType::Digest;
    request.auth.digest.username = std::move(user);
    request.auth.digest.password = std::move(password);
    return;
  }
  // Looks for the colon itself, so `user:` counts as a deliberately empty password and gives no
  // warning.
  if (state.auth->find(':') == std::string::npos) {
    push_warning(warnings, std::string_view("HTTPie would ask for the password: enter it in the Auth tab."));
  }
  request.auth.type = AuthType::Basic;
  request.auth.basic.username = std::move(user);
  request.auth.basic.password = std::move(password);
}

}  // namespace

std::span<const CliOptionSpec> httpie_option_table() { return kHttpieOptions; }

// Has three outcomes: an empty optional when the URL word does not look like one, InvalidConfig
// when there is no word for the URL, or the finished request.
Result<std::optional<RequestTabState>> parse_httpie_command(std::vector<std::string> words, WarningList& warnings) {
  HttpieState state;
  const std::string program = words.empty() ? std::string() : program_name(words.front());
  // These two program names only change the scheme given to a URL without one; a scheme in the URL
  // itself is kept.
  if (program == "https" || program == "xhs") state.default_scheme = "https";
  RequestTabState request = new_imported_request("Imported Request");
  const std::span<const std::string> args = words.empty() ? std::span<const std::string>() : std::span(words).subspan(1);
  for (auto& arg : read_cli_options(args, kHttpieOptions)) {
    if (auto* positional = std::get_if<CliPositional>(&arg)) {
      state.positional.push_back(std::move(positional->word));
    } else if (auto* unknown = std::get_if<CliUnknown>(&arg)) {
      state.unknown.push_back(std::move(unknown->text));
    } else {
      apply_option(request, state, std::get<CliOption>(arg), warnings);
    }
  }

  const auto no_url = [] { return make_error(CoreErrorKind::InvalidConfig, "The HTTPie command has no URL."); };
  if (state.positional.empty()) return no_url();
  std::size_t url_index = 0;
  // Only the first positional word may be the method. When it is not one, the same word is read as
  // the URL.
  std::optional<HttpMethod> method = method_word(state.positional.front());
  if (method) {
    // A lone `http get` has a method and nothing to send it to.
    if (state.positional.size() < 2) return no_url();
    url_index = 1;
  }
  std::string url_word = state.positional[url_index];
  if (!looks_like_url(url_word)) return std::optional<RequestTabState>();
  if (url_word.starts_with(':')) {
    const std::string rest = url_word.substr(1);
    // `:3000/x` becomes `localhost:3000/x`, and `:/x` becomes `localhost/x` without a stray colon.
    url_word = rest.starts_with('/') ? "localhost" + rest : "localhost:" + rest;
  }
  std::string url = url_with_default_scheme(url_word, state.default_scheme);
  std::optional<UrlCredentials> url_credentials = take_url_credentials(url, UserinfoDecoding::AsWritten);

  // Each data item is stored twice, as a form field and as a JSON member, because a file item
  // further on can still turn the body into multipart.
  std::vector<std::pair<std::string, std::string>> data_fields;
  std::vector<std::string> json_members;
  std::vector<std::pair<std::string, std::string>> file_fields;
  std::vector<std::string> bare_items;
  std::size_t raw_json_fields = 0;
  for (std::size_t i = url_index + 1; i < state.positional.size(); ++i) {
    const std::string& word = state.positional[i];
    Item item = split_item(word);
    if (!item.separator) {
      // `X-Empty;` is how HTTPie writes a header with an empty value.
      if (item.name.ends_with(';')) {
        item.name.pop_back();
        request.headers.push_back(new_key_value_row("h", std::move(item.name), ""));
      } else {
        bare_items.push_back(word);
      }
      continue;
    }
    switch (*item.separator) {
      case Separator::Header:
        request.headers.push_back(new_key_value_row("h", std::move(item.name), std::move(item.value)));
        break;
      case Separator::Query:
        // Appended at once, so query items keep their written order after any query already in the
        // URL. Both halves are encoded, so an `&` or `=` inside them cannot split the pair.
        url = append_query_to_url(
            url, percent_encode_query_part(item.name) + "=" + percent_encode_query_part(item.value));
        break;
      case Separator::Data:
        json_members.push_back(json_string_literal(item.name) + ": " + json_string_literal(item.value));
        data_fields.emplace_back(std::move(item.name), std::move(item.value));
        break;
      case Separator::Json:
        ++raw_json_fields;
        // The value is pasted unquoted into the object built below, so it must be exactly one JSON
        // value; `1, "b": 2` would otherwise add a member of its own.
        if (is_single_json_value(item.value)) {
          json_members.push_back(json_string_literal(item.name) + ": " +
                                 std::string(trim_unicode_whitespace(item.value)));
        } else {
          push_warning(warnings,
                       fmt::format("{}:={} is not valid JSON; it was sent as a string.", item.name, item.value));
          json_members.push_back(json_string_literal(item.name) + ": " + json_string_literal(item.value));
        }
        // The moves come last because the warning and the JSON member above still read the name
        // and value.
        data_fields.emplace_back(std::move(item.name), std::move(item.value));
        break;
      // The value is the file's path; nothing is opened here.
      case Separator::File: file_fields.emplace_back(std::move(item.name), std::move(item.value)); break;
      case Separator::DataFile:
      case Separator::JsonFile:
        push_warning(warnings, fmt::format("The value of {} is read from the file {} and was not imported.", item.name,
                                           item.value));
        break;
    }
  }

  // A written method always wins. Otherwise any body makes it POST; JSON members need no test of
  // their own, since each was stored together with a data field.
  request.method = method ? *method
                   : (!data_fields.empty() || !file_fields.empty() || state.raw) ? HttpMethod::Post
                                                                                 : HttpMethod::Get;
  if (state.raw) {
    std::optional<std::string> content_type;
    for (const auto& row : request.headers) {
      // The first enabled Content-Type row decides; a disabled one is passed over.
      if (row.enabled && equals_ascii_ci(trim_unicode_whitespace(row.key), "content-type")) {
        content_type = row.value;
        break;
      }
    }
    // Without a Content-Type item HTTPie sends a raw body under its mode's media type: a
    // header row says so, so that Send sends what HTTPie sends.
    if (!content_type && !state.multipart) {
      content_type = state.form ? "application/x-www-form-urlencoded; charset=utf-8" : "application/json";
      request.headers.push_back(new_header_row("Content-Type", *content_type));
    }
    apply_body_text(request, std::move(*state.raw), content_type);
  } else if (state.form || state.multipart || !file_fields.empty()) {
    if (raw_json_fields > 0) push_warning(warnings, std::string_view("Raw JSON fields (:=) are sent as text in form mode."));
    // One file is enough for multipart, even with `--form` alone, because a URL-encoded body has
    // no place for a file.
    if (state.multipart || !file_fields.empty()) {
      request.body_mode = BodyMode::FormData;
      request.form_data.clear();
      for (const auto& [name, value] : data_fields) request.form_data.push_back(new_form_text_field(name, value, false));
      for (const auto& [name, path] : file_fields) request.form_data.push_back(new_form_text_field(name, path, true));
    } else {
      request.body_mode = BodyMode::UrlEncoded;
      request.url_encoded.clear();
      for (auto& [name, value] : data_fields) request.url_encoded.push_back(new_key_value_row("u", name, value));
    }
  } else if (!json_members.empty()) {
    // The doubled braces are the object's own: `a=1 b:=2` gives `{"a": "1", "b": 2}`, with `=`
    // writing a string and `:=` the raw value.
    request.body = pretty_json_or_text(fmt::format("{{{}}}", fmt::join(json_members, ", ")));
    request.body_mode = BodyMode::Raw;
    request.raw_language = RawBodyLanguage::Json;
  }

  apply_auth(request, state, std::move(url_credentials), warnings);
  request.network_inherit = !state.network_changed;
  std::vector<std::string> unknown = std::move(state.unknown);
  // Items without a separator are reported together with the unknown options, after them.
  unknown.insert(unknown.end(), bare_items.begin(), bare_items.end());
  if (!unknown.empty()) {
    push_warning(warnings, fmt::format("Unknown arguments were ignored: {}.", fmt::join(unknown, ", ")));
  }
  // The URL must be in place first, as the parameter rows are read back from it. By now it holds
  // the query items too, so they appear as rows like those written in the URL.
  request.url = std::move(url);
  request.params = query_rows_from_url(request.url);
  finish_http_import(request);
  return std::optional(std::move(request));
}

}  // namespace corvanite::importers
