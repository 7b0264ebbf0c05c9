#include "core/http/stored_result.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/http/request_head.h"
#include "core/models/request_tab.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

constexpr std::array<std::string_view, 4> kCredentialHeaders{"authorization", "proxy-authorization", "cookie",
                                                             "x-amz-security-token"};

std::string_view trimmed_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string trimmed_ascii_text(std::string_view text) { return std::string(trimmed_ascii(text)); }

//! Whether any secret is long enough to be scrubbed from running text.
bool has_scrubbed_secret(const CredentialMask& mask) {
  return std::any_of(mask.secrets.begin(), mask.secrets.end(),
                     [](const std::string& secret) { return secret.size() >= kMinScrubbedSecretBytes; });
}

std::vector<KeyValueRow> mask_rows(const std::vector<KeyValueRow>& rows, const CredentialMask& mask) {
  std::vector<KeyValueRow> out = rows;
  for (auto& row : out) {
    row.value = is_credential_header(row.key, mask) ? std::string(kMaskedValue) : scrub_secrets(row.value, mask);
  }
  return out;
}

//! A head text ("name: value" lines) with credential header values masked and secrets
//! scrubbed from the rest.
std::string mask_head(std::string_view head, const CredentialMask& mask) {
  std::string out;
  out.reserve(head.size());
  const bool scrubs = has_scrubbed_secret(mask);
  std::size_t start = 0;
  while (start < head.size()) {
    auto end = head.find('\n', start);
    end = end == std::string_view::npos ? head.size() : end + 1;
    const std::string_view line = head.substr(start, end - start);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0 && is_credential_header(line.substr(0, colon), mask)) {
      const bool crlf = line.ends_with("\r\n");
      out += line.substr(0, colon);
      out += ": ";
      out += kMaskedValue;
      out += crlf ? "\r\n" : (line.ends_with('\n') ? "\n" : "");
    } else if (scrubs) {
      out += scrub_secrets(line, mask);
    } else {
      out += line;
    }
    start = end;
  }
  return out;
}

//! The same shared bytes when no secret occurs in them (a large body is not copied for
//! nothing), else a scrubbed copy.
std::shared_ptr<const std::string> scrub_shared(const std::shared_ptr<const std::string>& bytes,
                                                const CredentialMask& mask) {
  const bool any = std::any_of(mask.secrets.begin(), mask.secrets.end(), [&](const std::string& secret) {
    return secret.size() >= kMinScrubbedSecretBytes && bytes->find(secret) != std::string::npos;
  });
  if (!any) return bytes;
  return std::make_shared<const std::string>(scrub_secrets(*bytes, mask));
}

//! Adds `value` to the secrets once.
void add_secret(CredentialMask& mask, std::string value) {
  if (value.empty() || std::find(mask.secrets.begin(), mask.secrets.end(), value) != mask.secrets.end()) return;
  mask.secrets.push_back(std::move(value));
}

}  // namespace

CredentialMask with_credential_header_values(CredentialMask mask, const std::vector<KeyValueRow>& headers) {
  for (const auto& row : headers) {
    if (!is_credential_header(row.key, mask)) continue;
    const std::string value = trimmed_ascii_text(row.value);
    if (value.empty()) continue;
    add_secret(mask, value);
    // "Bearer <token>", "Basic <base64>": the credential without its scheme word.
    if (auto space = value.find(' '); space != std::string::npos) add_secret(mask, trimmed_ascii_text(value.substr(space + 1)));
    if (!equal_ignoring_ascii_case(trimmed_ascii(row.key), "cookie")) continue;
    // "a=1; sid=<value>": each cookie, and each value long enough to be told from other
    // bytes (a short one stays a whole header value only, as any short secret does).
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto end = rest.find(';');
      const std::string_view pair = trimmed_ascii(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const auto equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      add_secret(mask, std::string(pair));
      const std::string cookie_value = trimmed_ascii_text(pair.substr(equals + 1));
      if (cookie_value.size() >= kMinScrubbedSecretBytes) add_secret(mask, cookie_value);
    }
  }
  return mask;
}

CredentialMask credential_mask_for(const AuthConfig& auth) {
  CredentialMask mask;
  for (const std::string* slot : {&auth.basic.password, &auth.bearer.token, &auth.api_key.value, &auth.digest.password,
                                  &auth.jwt.secret, &auth.aws.secret_key, &auth.aws.session_token,
                                  &auth.oauth2.client_secret, &auth.oauth2.password}) {
    if (!slot->empty()) mask.secrets.push_back(*slot);
  }
  if (auth.type == AuthType::ApiKey && auth.api_key.location == ApiKeyLocation::Header && !auth.api_key.key.empty()) {
    mask.header_names.push_back(auth.api_key.key);
  }
  return mask;
}

std::vector<std::string> send_secret_values(const CredentialMask& mask, const std::vector<KeyValueRow>& request_headers) {
  return with_credential_header_values(mask, request_headers).secrets;
}

bool is_credential_header(std::string_view name, const CredentialMask& mask) {
  const std::string_view trimmed = trimmed_ascii(name);
  const auto same = [trimmed](std::string_view other) { return equal_ignoring_ascii_case(trimmed, other); };
  if (std::any_of(kCredentialHeaders.begin(), kCredentialHeaders.end(), same)) return true;
  return std::any_of(mask.header_names.begin(), mask.header_names.end(),
                     [&](const std::string& extra) { return same(trimmed_ascii(extra)); });
}

std::string scrub_secrets(std::string_view text, const CredentialMask& mask) {
  std::vector<std::string_view> secrets;
  for (const auto& secret : mask.secrets) {
    if (secret.size() >= kMinScrubbedSecretBytes) secrets.push_back(secret);
  }
  // Longest first, so a secret that contains another is replaced whole.
  std::sort(secrets.begin(), secrets.end(), [](auto a, auto b) { return a.size() > b.size(); });
  std::string out(text);
  for (std::string_view secret : secrets) {
    std::size_t at = 0;
    while ((at = out.find(secret, at)) != std::string::npos) {
      out.replace(at, secret.size(), kMaskedValue);
      at += kMaskedValue.size();
    }
  }
  return out;
}

std::string mask_auth_query_params(std::string url, const std::vector<std::string>& auth_query_params) {
  for (const auto& param : auth_query_params) {
    const auto equals = param.find('=');
    if (equals == std::string::npos || equals + 1 == param.size()) continue;
    const std::string masked = param.substr(0, equals + 1) + std::string(kMaskedValue);
    for (std::size_t at = 0; (at = url.find(param, at)) != std::string::npos; at += masked.size()) {
      url.replace(at, param.size(), masked);
    }
  }
  return url;
}

HttpExecutionResult masked_for_storage(const HttpExecutionResult& result, const CredentialMask& base) {
  const CredentialMask mask = with_credential_header_values(base, result.request_headers);
  HttpExecutionResult stored = result;
  stored.final_url = scrub_secrets(result.final_url, mask);
  stored.request_headers = mask_rows(result.request_headers, mask);
  stored.headers = mask_rows(result.headers, mask);
  stored.body_preview = scrub_secrets(result.body_preview, mask);
  for (auto& warning : stored.warnings) warning = scrub_secrets(warning, mask);
  stored.wire.request_head = mask_head(result.wire.request_head, mask);
  stored.wire.response_head = mask_head(result.wire.response_head, mask);
  for (auto& hop : stored.redirects) {
    hop.url = scrub_secrets(hop.url, mask);
    hop.location = scrub_secrets(hop.location, mask);
  }
  for (auto& cookie : stored.cookies_set) cookie.value = scrub_secrets(cookie.value, mask);
  if (stored.auth) {
    for (auto& note : stored.auth->notes) note = scrub_secrets(note, mask);
    for (auto& exchange : stored.auth->exchanges) {
      exchange.challenge = scrub_secrets(exchange.challenge, mask);
      exchange.request_head = mask_head(exchange.request_head, mask);
      exchange.response_head = mask_head(exchange.response_head, mask);
    }
  }
  if (result.body) stored.body = scrub_shared(result.body, mask);
  if (stored.body != result.body || !stored.body) stored.body_sha256.reset();
  if (result.request_body) stored.request_body = scrub_shared(result.request_body, mask);
  return stored;
}

namespace {

//! A history row's method, status and duration (whole milliseconds, at most the largest
//! 32-bit value), which masking never changes.
HistoryInsert history_insert_summary(const HttpExecutionResult& result) {
  HistoryInsert insert;
  insert.method = parse_http_method(result.method);
  insert.status_code = result.status_code;
  insert.duration_ms = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(result.timing.total_us / 1000, std::numeric_limits<std::uint32_t>::max()));
  return insert;
}

}  // namespace

HistoryInsert masked_history_insert(const HttpExecutionResult& result, const CredentialMask& base) {
  // Only what the row keeps is masked: the rest of the result (its preview, its captured
  // heads, its warnings) is not copied to be thrown away.
  const CredentialMask mask = with_credential_header_values(base, result.request_headers);
  HistoryInsert insert = history_insert_summary(result);
  insert.url = scrub_secrets(result.final_url, mask);
  insert.request_headers = mask_rows(result.request_headers, mask);
  if (result.request_body) insert.request_body = *scrub_shared(result.request_body, mask);
  insert.response_headers = mask_rows(result.headers, mask);
  if (result.body) {
    insert.response_body_owner = scrub_shared(result.body, mask);
    insert.response_body = *insert.response_body_owner;
    // The digest taken as the bytes arrived holds only while they are still those bytes.
    if (insert.response_body_owner == result.body) insert.response_body_sha256 = result.body_sha256;
  }
  return insert;
}

HistoryInsert history_insert_from_result(const HttpExecutionResult& stored) {
  HistoryInsert insert = history_insert_summary(stored);
  insert.url = stored.final_url;
  insert.request_headers = stored.request_headers;
  insert.request_body = stored.request_body ? *stored.request_body : std::string();
  insert.response_headers = stored.headers;
  // A view into `stored`, which the caller keeps until the insert is done, and the bytes'
  // owner, which keeps them for a body file written after the insert.
  insert.response_body = stored.body ? std::string_view(*stored.body) : std::string_view();
  if (stored.body) insert.response_body_sha256 = stored.body_sha256;
  insert.response_body_owner = stored.body;
  return insert;
}

}  // namespace corvanite
