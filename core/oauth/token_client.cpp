/*
 * Gets OAuth 2.0 tokens from the token endpoint and hands them to storage. A configuration becomes
 * a client, the client and a grant become a form request, and exchange_token_request sends it,
 * reads the answer and turns each kind of failure into one AuthError text. The browser sign-in
 * enters at that exchange with its code; the password and client credentials grants come through
 * request_oauth2_token. Storing runs in two steps, secrets and then the record, and a refresh does
 * the whole round while it holds the guard for the token's key.
 */
#include "core/oauth/token_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/oauth/kept_token_record.h"
#include "core/oauth/token_key_lock.h"
#include "core/context/send_context.h"
#include "core/http/body/request_body.h"
#include "core/http/send_request.h"
#include "core/models/request_tab.h"
#include "core/reader/messages.h"
#include "core/reader/record_reader.h"
#include "core/runtime/blocking.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/secret_vault.h"
#include "core/storage/held_refusal.h"
#include "core/storage/store_retry.h"
#include "core/url/url.h"
#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

using TokenRequest = std::expected<OAuth2HttpRequest, OAuth2TokenError>;

// For failures that need no further data: describe_token_error passes this message on unchanged.
std::unexpected<OAuth2TokenError> other_error(std::string message) {
  OAuth2TokenError error;
  error.kind = OAuth2TokenError::Kind::OtherError;
  error.message = std::move(message);
  return std::unexpected(std::move(error));
}

// Keeps the body beside the reason, because describe_token_error quotes its beginning.
std::unexpected<OAuth2TokenError> parse_error(std::string reason, std::string body) {
  OAuth2TokenError error;
  error.kind = OAuth2TokenError::Kind::ParseError;
  error.message = std::move(reason);
  error.body = std::move(body);
  return std::unexpected(std::move(error));
}

void append_form_pair(std::string& body, std::string_view name, std::string_view value) {
  // The separator depends on what the body already holds, so pairs may be appended in any number
  // and order without a leading or trailing "&".
  if (!body.empty()) body += '&';
  body += form_urlencode(name);
  body += '=';
  body += form_urlencode(value);
}

bool is_header_name_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The punctuation HTTP allows in a header name; a space, a colon or a byte above ASCII is
  // refused.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

//! The reason a header of the answer cannot be taken, or empty.
std::string header_fault(std::string_view name, std::string_view value) {
  if (name.empty()) return "invalid HTTP header name";
  for (const char c : name) {
    if (!is_header_name_char(static_cast<unsigned char>(c))) return "invalid HTTP header name";
  }
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the one control character allowed. Bytes from 0x80 up pass here, but
    // read_token_response refuses them in a Content-Type.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return "failed to parse header value";
  }
  return {};
}

//! The value in double quotes, a quote escaped and every byte outside visible ASCII as
//! "\x" and its hexadecimal digits.
std::string quoted_header_value(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    // The cast keeps bytes from 0x80 up positive where char is signed, so é (bytes c3 a9) is
    // written as \xc3\xa9 and not as a widened negative number.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (byte < 0x20 || byte > 0x7e) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

//! A member's failure as "<member>: <reason> at line L column C".
std::string member_failure(std::string_view member, const reader::Value& at, std::string reason) {
  reader::ReadFailure failure{std::move(reason), at.pos};
  return fmt::format("{}: {}", member, reader::read_failure_error(failure).message);
}

// Reads text members of a parsed object, with failures worded for the user. It only refers to the
// object, which must outlive it; the texts it returns are copies.
struct JsonObjectReader {
  const reader::Value& object;

  //! A required text member.
  std::expected<std::string, std::string> text(std::string_view name) const {
    const reader::Value* v = object.find(name);
    if (v == nullptr) {
      // An absent member has no position of its own, so the failure points at the object. A null
      // is present but not text, and so fails on the next check with the position of the null.
      return std::unexpected(reader::read_failure_error({reader::msg::missing_field(name), object.pos}).message);
    }
    if (!v->is_string()) return std::unexpected(member_failure(name, *v, reader::msg::invalid_type(*v, reader::msg::kString)));
    return v->text;
  }

  //! An optional text member (absent or null: none).
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view name) const {
    const reader::Value* v = object.find(name);
    if (v == nullptr || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(member_failure(name, *v, reader::msg::invalid_type(*v, reader::msg::kString)));
    return std::optional<std::string>(v->text);
  }
};

//! Parses the body as one JSON object; the reason when it is none.
std::expected<reader::Value, std::string> parse_json_object(std::string_view body, std::string_view expected) {
  auto parsed = reader::parse_for_mode(body, reader::ReadMode::Command);
  if (!parsed) return std::unexpected(parsed.error().message);
  // Valid JSON can still be an array or a bare text; `expected` is the name the message gives for
  // what was wanted instead.
  if (!parsed->is_object()) {
    return std::unexpected(reader::read_failure_error({reader::msg::invalid_type(*parsed, expected), parsed->pos}).message);
  }
  return std::move(*parsed);
}

// Stops at the first member that does not fit, so one reason is reported. Only `error` is
// required; members that are not asked for here are ignored.
std::expected<OAuth2ErrorAnswer, std::string> read_error_answer(std::string_view body) {
  auto object = parse_json_object(body, "struct StandardErrorResponse");
  if (!object) return std::unexpected(std::move(object).error());
  const JsonObjectReader in{*object};
  OAuth2ErrorAnswer answer;
  auto error = in.text("error");
  if (!error) return std::unexpected(std::move(error).error());
  answer.error = std::move(*error);
  auto description = in.optional_text("error_description");
  if (!description) return std::unexpected(std::move(description).error());
  answer.error_description = std::move(*description);
  auto uri = in.optional_text("error_uri");
  if (!uri) return std::unexpected(std::move(uri).error());
  answer.error_uri = std::move(*uri);
  return answer;
}

std::expected<OAuth2TokenAnswer, std::string> read_token_answer(std::string_view body) {
  auto object = parse_json_object(body, "struct StandardTokenResponse");
  if (!object) return std::unexpected(std::move(object).error());
  const JsonObjectReader in{*object};
  OAuth2TokenAnswer answer;
  auto access_token = in.text("access_token");
  if (!access_token) return std::unexpected(std::move(access_token).error());
  answer.access_token = std::move(*access_token);
  auto token_type = in.text("token_type");
  if (!token_type) return std::unexpected(std::move(token_type).error());
  answer.token_type = std::move(*token_type);
  if (const reader::Value* v = object->find("expires_in"); v != nullptr && !v->is_null()) {
    // Must be an unsigned JSON number: a quoted "3600" fails the whole answer instead of being
    // dropped, while an absent or null member leaves the lifetime unknown. The implicit grant
    // differs, as its value comes as query text through parse_expires_in.
    if (v->kind != reader::ValueKind::UInt) {
      return std::unexpected(member_failure("expires_in", *v, reader::msg::invalid_type(*v, "u64")));
    }
    answer.expires_in = v->uint;
  }
  auto refresh_token = in.optional_text("refresh_token");
  if (!refresh_token) return std::unexpected(std::move(refresh_token).error());
  answer.refresh_token = std::move(*refresh_token);
  auto scope = in.optional_text("scope");
  if (!scope) return std::unexpected(std::move(scope).error());
  answer.scope = std::move(*scope);
  return answer;
}

std::string first_characters(std::string_view bytes, std::size_t count) {
  // Made valid UTF-8 first and then cut between code points, so no character is split: two
  // characters of "héllo" are "hé", which is three bytes.
  const std::string text = utf8_lossy(bytes);
  std::string out;
  std::size_t n = 0;
  for (std::string_view piece : utf8_code_points(text)) {
    if (n++ == count) break;
    out += piece;
  }
  return out;
}

// Grants that need a person at a browser. They cannot be requested automatically, nor repeated
// when a refresh token is missing.
bool is_browser_grant(OAuth2GrantType grant) {
  return grant == OAuth2GrantType::AuthorizationCode || grant == OAuth2GrantType::Implicit;
}

}  // namespace

// Checks the settings in a fixed order and reports the first one that fails. The URL and the
// client ID are used without the white space around them; the URL is sent in the form the parser
// gives it back.
Result<OAuth2TokenClient> build_oauth2_client(const OAuth2Auth& config) {
  const std::string_view token_url = trim_unicode_whitespace(config.token_url);
  if (token_url.empty()) return make_error(CoreErrorKind::AuthError, "OAuth 2.0: enter the Access Token URL");
  const std::string_view client_id = trim_unicode_whitespace(config.client_id);
  if (client_id.empty()) return make_error(CoreErrorKind::AuthError, "OAuth 2.0: enter the Client ID");
  auto parsed = url::parse_url(token_url);
  if (!parsed) return make_error(CoreErrorKind::AuthError, "OAuth 2.0: invalid Access Token URL: " + parsed.error());
  OAuth2TokenClient client;
  client.client_id = std::string(client_id);
  // An empty secret means a client without one, which build_token_request tells apart from a
  // secret that is present. The secret is not trimmed, since white space may belong to it.
  if (!config.client_secret.empty()) client.client_secret = config.client_secret;
  client.token_url = parsed->href();
  client.client_auth = config.client_auth;
  return client;
}

std::vector<std::string> split_scopes(std::string_view scope) {
  std::vector<std::string> scopes;
  // Trimming here and after each piece means `rest` starts with something other than white space,
  // so each round takes at least one character and the loop ends. " read  write " gives "read" and
  // "write"; only white space gives an empty list.
  std::string_view rest = trim_unicode_whitespace(scope);
  while (!rest.empty()) {
    // The next piece ends where white space begins: trimming the piece's tail finds it.
    std::size_t end = 0;
    while (end < rest.size()) {
      // Steps by whole characters, because a white space character outside ASCII takes several
      // bytes and is recognised only when they are tested together.
      const Utf8Step step = utf8_step(rest, end);
      const std::string_view unit = rest.substr(end, step.length);
      if (trim_unicode_whitespace(unit).empty()) break;
      end += step.length;
    }
    scopes.emplace_back(rest.substr(0, end));
    rest = trim_unicode_whitespace(rest.substr(end));
  }
  return scopes;
}

// Builds the form body in the order grant, scope, client fields, redirect URI, extra pairs.
// Nothing is sent here, and duplicate names are not merged, so a caller must not repeat in `grant`
// or `extra` a name that is added here.
TokenRequest build_token_request(const OAuth2TokenClient& client, const FormParams& grant,
                                 const std::optional<std::vector<std::string>>& scopes, const FormParams& extra,
                                 const std::optional<std::string>& redirect_uri) {
  OAuth2HttpRequest request;
  request.url = client.token_url;
  request.headers.emplace_back("accept", "application/json");
  request.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
  for (const auto& [name, value] : grant) append_form_pair(request.body, name, value);
  // No scope and an empty list both leave the parameter out, rather than sending an empty `scope`.
  // Several are joined by one space, so "read" and "write" go as one value.
  if (scopes && !scopes->empty()) {
    std::string joined;
    for (const auto& scope : *scopes) {
      if (!joined.empty()) joined += ' ';
      joined += scope;
    }
    append_form_pair(request.body, "scope", joined);
  }
  // The header needs a secret. A client set to BasicHeader but without one falls to the other
  // branch and names itself by client_id in the body.
  if (client.client_auth == OAuth2ClientAuth::BasicHeader && client.client_secret) {
    // RFC 6749 section 2.3.1: each part is form-encoded before the two are joined.
    const std::string credentials = form_urlencode(client.client_id) + ":" + form_urlencode(*client.client_secret);
    request.headers.emplace_back("authorization", "Basic " + base64_encode(credentials));
  } else {
    append_form_pair(request.body, "client_id", client.client_id);
    if (client.client_secret) append_form_pair(request.body, "client_secret", *client.client_secret);
  }
  // Given for the authorization code exchange, where RFC 6749 wants the same URI as in the
  // authorization request. The grants built below pass none.
  if (redirect_uri) append_form_pair(request.body, "redirect_uri", *redirect_uri);
  for (const auto& [name, value] : extra) append_form_pair(request.body, name, value);
  return request;
}

namespace {

FormParams audience_params(const OAuth2Auth& config) {
  const std::string_view audience = trim_unicode_whitespace(config.audience);
  // An unset audience adds no pair at all, since a server may treat an empty one differently from
  // none.
  if (audience.empty()) return {};
  return {{"audience", std::string(audience)}};
}

}  // namespace

TokenRequest client_credentials_token_request(const OAuth2TokenClient& client, const OAuth2Auth& config) {
  return build_token_request(client, {{"grant_type", "client_credentials"}}, split_scopes(config.scope),
                             audience_params(config), std::nullopt);
}

TokenRequest password_token_request(const OAuth2TokenClient& client, const OAuth2Auth& config) {
  // The username loses the white space around it, but the password is sent exactly as configured,
  // because spaces can be part of it.
  const FormParams grant{{"grant_type", "password"},
                         {"username", std::string(trim_unicode_whitespace(config.username))},
                         {"password", config.password}};
  return build_token_request(client, grant, split_scopes(config.scope), audience_params(config), std::nullopt);
}

TokenRequest refresh_token_request(const OAuth2TokenClient& client, const OAuth2Auth& config,
                                   std::string_view refresh_token) {
  const FormParams grant{{"grant_type", "refresh_token"}, {"refresh_token", std::string(refresh_token)}};
  // Sends the configured scopes again but, unlike the two grants above, no audience.
  return build_token_request(client, grant, split_scopes(config.scope), {}, std::nullopt);
}

// Sends the token request through the engine that runs ordinary requests, by describing it as a
// request tab of its own. A failure to load settings or to send comes back as it is; an answer
// that cannot be used becomes "Bad token response".
boost::asio::awaitable<Result<OAuth2HttpResponse>> send_oauth2_token_http_request(SendContext engine,
                                                                                  OAuth2HttpRequest request) {
  const std::string id = uuid_v4_hex();
  RequestTabState tab = new_request_tab("oauth2-token-" + id, "OAuth 2.0 token request");
  tab.method = parse_http_method(request.method);
  tab.url = request.url;
  for (std::size_t i = 0; i < request.headers.size(); ++i) {
    tab.headers.push_back(KeyValueRow{"oh-" + std::to_string(i), request.headers[i].first,
                                      utf8_lossy(request.headers[i].second), "", true});
  }
  if (!request.body.empty()) {
    // Refused instead of repaired: replacing bytes would change the credentials without notice.
    // Header values, in contrast, go through utf8_lossy above.
    if (!is_valid_utf8(request.body)) {
      co_return make_error(CoreErrorKind::AuthError, "OAuth token request body is not UTF-8");
    }
    tab.body = request.body;
    // The body is already encoded form text, so it goes as raw text; its content type is among the
    // header rows.
    tab.body_mode = BodyMode::Raw;
    tab.raw_language = RawBodyLanguage::Text;
  }
  auto network = load_global_network_settings(engine.storage);
  if (!network) co_return std::unexpected(std::move(network).error());
  tab.network = std::move(*network);
  // The tab carries its own copy of the global settings, so that the redirect setting below
  // applies to this request alone.
  tab.network_inherit = false;
  // Never followed: a 307/308 would re-post the credentials to the `Location` host.
  tab.network.follow_redirects = false;
  std::string passphrase = tab.network.client_cert_passphrase;
  // The passphrase is either plain text or a keychain reference. A reference that cannot be read
  // becomes an empty passphrase, and the request is still sent.
  if (is_secret_reference(passphrase)) {
    auto secret = get_secret(engine.storage.vault, std::string_view(passphrase).substr(kKeychainPrefix.size()));
    passphrase = secret ? std::move(*secret) : std::string();
  }
  auto sent = co_await engine_execute(*engine.runtime, engine.http, default_exec_scope(), std::move(tab),
                                      std::move(passphrase));
  if (!sent) co_return std::unexpected(std::move(sent).error());
  const HttpExecutionResult& result = *sent;
  auto bad = [](std::string_view why) {
    return make_error(CoreErrorKind::AuthError, fmt::format("Bad token response: {}", why));
  };
  // Only three-digit codes are taken, so a 0 is reported here and not read as the status of an
  // error answer.
  if (result.status_code < 100 || result.status_code > 999) co_return bad("invalid status code");
  OAuth2HttpResponse response;
  response.status = result.status_code;
  for (const auto& row : result.headers) {
    const std::string lower = ascii_lower(row.key);
    // These describe how the body travelled, not the bytes kept in the response. They are skipped
    // before the check below, so a fault in one of them does not matter.
    if (lower == "content-length" || lower == "transfer-encoding" || lower == "content-encoding") continue;
    // One malformed header refuses the whole answer, even when its body would hold a token.
    if (const std::string fault = header_fault(row.key, row.value); !fault.empty()) co_return bad(fault);
    response.headers.emplace_back(lower, row.value);
  }
  // The body handed over with the result: the recent-executions cache may already have
  // let it go under load.
  if (result.body) response.body = *result.body;
  co_return response;
}

std::expected<OAuth2TokenAnswer, OAuth2TokenError> read_token_response(const OAuth2HttpResponse& response) {
  // Only 200 counts as success; any other status, 201 included, is read as an error answer. A 400
  // with {"error":"invalid_grant"} becomes a ServerError, while a 502 with an HTML page becomes a
  // ParseError that keeps the page.
  if (response.status != 200) {
    if (response.body.empty()) return other_error("server returned empty error response");
    auto answer = read_error_answer(response.body);
    if (!answer) return parse_error(std::move(answer).error(), response.body);
    OAuth2TokenError error;
    error.kind = OAuth2TokenError::Kind::ServerError;
    error.server = std::move(*answer);
    return std::unexpected(std::move(error));
  }
  for (const auto& [name, value] : response.headers) {
    // An answer without a Content-Type goes on to the body, but each one that is present must
    // pass.
    if (ascii_lower(name) != "content-type") continue;
    const bool visible = std::all_of(value.begin(), value.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return (byte >= 0x20 && byte <= 0x7e) || byte == '\t';
    });
    // Compared in lower case and by its beginning, so "Application/JSON; charset=utf-8" passes.
    // "text/html" is refused before the body is parsed, which gives a clearer reason than a JSON
    // syntax error.
    if (!visible || !ascii_lower(value).starts_with("application/json")) {
      return other_error("unexpected response Content-Type: " + quoted_header_value(value) +
                         ", should be `application/json`");
    }
  }
  if (response.body.empty()) return other_error("server returned empty response body");
  auto answer = read_token_answer(response.body);
  if (!answer) return parse_error(std::move(answer).error(), response.body);
  return std::move(*answer);
}

CoreError describe_token_error(const OAuth2TokenError& error) {
  std::string message;
  switch (error.kind) {
    case OAuth2TokenError::Kind::ServerError:
      // The optional parts are added only when sent: `invalid_grant` with the description
      // "expired" ends in "invalid_grant: expired".
      message = "The token endpoint rejected the request: " + error.server.error;
      if (error.server.error_description) message += ": " + *error.server.error_description;
      if (error.server.error_uri) message += " (see " + *error.server.error_uri + ")";
      break;
    case OAuth2TokenError::Kind::TransportError:
      message = "Token request failed: " + error.transport.display();
      break;
    case OAuth2TokenError::Kind::ParseError:
      // The quoted start shows what answered instead, often an HTML page; the limit keeps a long
      // one from filling the message.
      message = "The token endpoint did not return an OAuth 2.0 token response (" + error.message +
                "): " + first_characters(error.body, 300);
      break;
    case OAuth2TokenError::Kind::OtherError:
      message = error.message;
      break;
  }
  return CoreError{CoreErrorKind::AuthError, std::move(message)};
}

OAuth2TokenResponse extract_oauth2_token_response(const OAuth2TokenAnswer& answer) {
  OAuth2TokenResponse out;
  out.expires_in = answer.expires_in;
  out.access_token = answer.access_token;
  // Servers write "Bearer" or "bearer"; one spelling spares later code the difference. The
  // answer's scope is not carried over.
  out.token_type = ascii_lower(answer.token_type);
  out.refresh_token = answer.refresh_token;
  return out;
}

boost::asio::awaitable<Result<OAuth2TokenResponse>> exchange_token_request(SendContext engine, TokenRequest request) {
  // The request may already be a failure when it arrives, which lets callers pass a builder's
  // result on unchecked; nothing is sent then.
  if (!request) co_return std::unexpected(describe_token_error(request.error()));
  auto send = send_oauth2_token_http_request(std::move(engine), std::move(*request));
  auto sent = co_await std::move(send);
  if (!sent) {
    OAuth2TokenError error;
    error.kind = OAuth2TokenError::Kind::TransportError;
    // The sending failure is wrapped, so its own text follows "Token request failed: ".
    error.transport = std::move(sent).error();
    co_return std::unexpected(describe_token_error(error));
  }
  auto answer = read_token_response(*sent);
  if (!answer) co_return std::unexpected(describe_token_error(answer.error()));
  co_return extract_oauth2_token_response(*answer);
}

boost::asio::awaitable<Result<OAuth2TokenResponse>> request_oauth2_token(SendContext engine, OAuth2Auth config) {
  // Checked before anything else, so a browser grant gets the hint to sign in rather than a
  // complaint about some other setting.
  if (is_browser_grant(config.grant_type)) {
    co_return make_error(CoreErrorKind::AuthError,
                         "OAuth 2.0 needs a browser sign-in first. Open the Auth tab and click \"Get New Access "
                         "Token\".");
  }
  if (config.grant_type == OAuth2GrantType::Password && trim_unicode_whitespace(config.username).empty()) {
    co_return make_error(CoreErrorKind::AuthError, "OAuth 2.0 password grant: enter the username");
  }
  auto client = build_oauth2_client(config);
  if (!client) co_return std::unexpected(std::move(client).error());
  // With the browser grants refused above, whatever is not the password grant is requested as
  // client credentials.
  TokenRequest request = config.grant_type == OAuth2GrantType::Password
                             ? password_token_request(*client, config)
                             : client_credentials_token_request(*client, config);
  auto exchange = exchange_token_request(std::move(engine), std::move(request));
  co_return co_await std::move(exchange);
}

boost::asio::awaitable<Result<OAuth2TokenRecord>> store_issued_oauth2_token(SendContext engine, OAuth2Auth config,
                                                                            std::string label,
                                                                            OAuth2TokenResponse response,
                                                                            std::optional<OAuth2TokenOwner> owner,
                                                                            HeldWriteTries tries) {
  boost::asio::thread_pool& pool = blocking_pool(*engine.runtime);
  // Captures by reference and moves `label` out, so it can run only once. The references stay
  // valid because this coroutine waits for the job before it goes on.
  auto keep = [&engine, &config, &label, &response, &owner] {
    return keep_oauth2_token_secrets(engine.storage, config, std::move(label), response, owner);
  };
  auto keeping = spawn_blocking(pool, std::move(keep));  // named before the co_await: see spawn_blocking
  auto kept = co_await std::move(keeping);
  // Without its secrets no record is written, so a failure here leaves no new record that points
  // to them.
  if (!kept) co_return std::unexpected(std::move(kept).error());
  // The write and the return below share this one unchanging record, so what the caller gets is
  // what was handed to the write.
  auto token = std::make_shared<const OAuth2TokenRecord>(std::move(*kept));
  auto writing = write_run_record(pool, engine.storage, oauth2_token_record_write(engine.storage, token), tries);
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(std::move(written).error());
  co_return *token;
}

boost::asio::awaitable<Result<OAuth2TokenRecord>> store_oauth2_token_async(SendContext engine, OAuth2Auth config,
                                                                           std::string label,
                                                                           OAuth2TokenResponse response,
                                                                           std::optional<OAuth2TokenOwner> owner) {
  // Must be worked out before the next statement, which moves `engine` away.
  const HeldWriteTries tries = HeldWriteTries::answered_within(*engine.storage.db);
  auto storing = store_issued_oauth2_token(std::move(engine), std::move(config), std::move(label),
                                           std::move(response), std::move(owner), tries);
  co_return refused_while_held(co_await std::move(storing), "the token was not stored");
}

boost::asio::awaitable<Result<OAuth2SendToken>> request_token_automatically(SendContext engine, OAuth2Auth config,
                                                                            std::string label,
                                                                            OAuth2TokenOwner owner,
                                                                            HeldWriteTries tries) {
  auto request = request_oauth2_token(engine, config);
  auto response = co_await std::move(request);
  if (!response) co_return std::unexpected(std::move(response).error());
  // Copied out first, because the response is moved into storing while the send still needs the
  // token itself.
  std::string access_token = response->access_token;
  auto store =
      store_issued_oauth2_token(engine, config, std::move(label), std::move(*response), std::move(owner), tries);
  auto stored = co_await std::move(store);
  // A token that was issued but could not be stored counts as a failure; the caller does not get
  // to use it.
  if (!stored) co_return std::unexpected(std::move(stored).error());
  co_return OAuth2SendToken{
      {fmt::format("Access token requested automatically ({} grant)", reader::name_of(config.grant_type))},
      std::move(access_token)};
}

boost::asio::awaitable<Result<OAuth2TokenRecord>> refresh_oauth2_token(const SendContext& engine_ref,
                                                                       std::string key) {
  // Copied before the first co_await: the caller's object may be gone by the time this coroutine
  // resumes, and a reference would not keep it alive.
  SendContext engine = engine_ref;
  auto lock = lock_token_key(key);
  // The guard lives until the coroutine ends, so it spans lookup, exchange and storing. The record
  // is read only after it is held; a refresh that had to wait for the same key would otherwise
  // work from the record as it was before.
  auto guard = co_await std::move(lock);
  if (!guard) co_return std::unexpected(std::move(guard).error());
  auto found = find_oauth2_token(engine.storage, key);
  if (!found) co_return std::unexpected(std::move(found).error());
  // Two layers: a storage failure was returned above, while an empty result means that no token
  // has this key.
  if (!*found) co_return make_error(CoreErrorKind::NotFound, fmt::format("OAuth 2.0 token '{}' not found", key));
  const OAuth2TokenRecord record = std::move(**found);
  // The stored configuration was rendered when the token was first obtained: only its
  // keychain references are read back (an unreadable one counts as empty).
  OAuth2Auth config = record.config;
  // Replaces both secrets in the working copy only; `record` keeps its references. A client secret
  // that ends up empty makes build_oauth2_client treat the client as having none.
  for (std::string* secret : {&config.client_secret, &config.password}) {
    if (!is_secret_reference(*secret)) continue;
    auto value = get_secret(engine.storage.vault, std::string_view(*secret).substr(kKeychainPrefix.size()));
    *secret = value ? std::move(*value) : std::string();
  }
  Result<OAuth2TokenResponse> response;
  // Picks one of three ways: the refresh token if it can be read, else a new request for grants
  // that need no browser, else an error asking for a new sign-in. A refresh that the server
  // rejects is returned as a failure and does not fall through to the second way.
  if (auto refresh_token = get_secret(engine.storage.vault, oauth2_secret_id(key, "refresh")); refresh_token) {
    auto client = build_oauth2_client(config);
    if (!client) co_return std::unexpected(std::move(client).error());
    auto exchange = exchange_token_request(engine, refresh_token_request(*client, config, *refresh_token));
    response = co_await std::move(exchange);
  } else if (!is_browser_grant(config.grant_type)) {
    auto request = request_oauth2_token(engine, config);
    response = co_await std::move(request);
  } else {
    co_return make_error(CoreErrorKind::AuthError,
                         "This token has no refresh token. Click \"Get New Access Token\" to sign in again.");
  }
  if (!response) co_return std::unexpected(std::move(response).error());
  // The new token keeps the old record's label and owner, so a refresh does not change how it is
  // listed or whose it is.
  auto store = store_oauth2_token_async(engine, config, record.label, std::move(*response), record.owner);
  co_return co_await std::move(store);
}

}  // namespace corvanite
