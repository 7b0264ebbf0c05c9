#include "core/http/stored_result.h"

#include <algorithm>
#include <array>

#include "core/url/form_urlencoded.h"
#include "core/url/url.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

constexpr std::array<std::string_view, 4> kCredentialHeaders{"authorization", "proxy-authorization", "cookie",
                                                             "x-amz-security-token"};

std::string_view stored_trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool is_cookie_header(std::string_view name) { return equal_ignoring_ascii_case(stored_trimmed(name), "cookie"); }

//! Every occurrence of `value` in `text` replaced by the mask.
void mask_every(std::string& text, std::string_view value) {
  if (value.empty()) return;
  for (std::size_t at = 0; (at = text.find(value, at)) != std::string::npos; at += kMaskedValue.size()) {
    text.replace(at, value.size(), kMaskedValue);
  }
}

//! `text` with each placed secret masked where it stands. A text changed since its
//! templates were resolved (an address alias expanded in front of it) no longer holds a
//! secret at its offset: that secret is then masked wherever it occurs in the text.
//! `all_in_place` tells whether every secret was found at its place.
std::string mask_placed(std::string_view text, const PlacedSecrets& placed, bool* all_in_place = nullptr) {
  if (all_in_place) *all_in_place = true;
  if (placed.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::vector<std::string_view> moved;
  std::size_t at = 0;
  for (const PlacedSecret& secret : placed) {
    if (secret.offset < at || text.substr(secret.offset, secret.value.size()) != secret.value) {
      moved.push_back(secret.value);
      continue;
    }
    out.append(text.substr(at, secret.offset - at));
    out.append(kMaskedValue);
    at = secret.offset + secret.value.size();
  }
  out.append(text.substr(at));
  for (std::string_view value : moved) mask_every(out, value);
  if (all_in_place) *all_in_place = moved.empty();
  return out;
}

//! A Cookie header's value with each cookie's value masked ("a=********; b=********"),
//! its names and separators kept; a piece without "=" is masked whole.
std::string masked_cookie_pairs(std::string_view header) {
  std::string out;
  out.reserve(header.size());
  std::size_t start = 0;
  while (true) {
    const auto end = header.find(';', start);
    const std::string_view piece = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (const auto equals = piece.find('='); equals != std::string_view::npos) {
      out.append(piece.substr(0, equals + 1));
      const std::string_view value = piece.substr(equals + 1);
      if (stored_trimmed(value).empty()) {
        out.append(value);
      } else {
        out.append(kMaskedValue);
      }
    } else if (stored_trimmed(piece).empty()) {
      out.append(piece);
    } else {
      out.append(piece.substr(0, piece.find_first_not_of(" \t")));
      out.append(kMaskedValue);
    }
    if (end == std::string_view::npos) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

//! The serialised URL of a request URL as written: trimmed, read as http:// when it names
//! no scheme (as the HTTP engine and load tests read it).
std::optional<std::string> written_url_href(std::string_view written) {
  const std::string_view trimmed = trim_unicode_whitespace(written);
  const std::string full =
      trimmed.find("://") == std::string_view::npos ? "http://" + std::string(trimmed) : std::string(trimmed);
  auto parsed = url::parse_url(full);
  if (!parsed) return std::nullopt;
  return parsed->href();
}

//! The texts a value may stand as in a URL: as written, form-encoded, and as the URL
//! parser percent-encodes it in a query and in a path.
std::vector<std::string> url_forms(const std::string& value) {
  std::vector<std::string> forms{value, form_urlencode(value)};
  if (auto in_query = url::parse_url("http://h/?" + value); in_query && in_query->query) forms.push_back(*in_query->query);
  if (auto in_path = url::parse_url("http://h/" + value)) forms.push_back(in_path->pathname().substr(1));
  // Longest first, so that a form holding another is masked whole.
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

//! The secrets placed in the written URL, masked in `url` (the URL serialised for the
//! send). When `url` is the written URL serialised, the written URL with its spans masked
//! is serialised in its place: the rest of it as the send wrote it. Otherwise (a redirect,
//! an address alias expanded) each placed secret is masked wherever `url` holds it.
std::string url_with_placed_masked(std::string_view url, std::string_view written, const PlacedSecrets& placed) {
  bool all_in_place = false;
  const std::string masked_written = mask_placed(written, placed, &all_in_place);
  if (all_in_place && written_url_href(written) == url) {
    if (auto masked = written_url_href(masked_written)) return std::move(*masked);
  }
  std::string out(url);
  for (const PlacedSecret& secret : placed) {
    for (const std::string& form : url_forms(secret.value)) mask_every(out, form);
  }
  return out;
}

//! `url` with each query parameter that the auth step appended ("name=value", as written
//! into the URL) shown as "name=********".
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

}  // namespace

bool is_credential_header(std::string_view name, const std::vector<std::string>& extra_names) {
  const std::string_view trimmed = stored_trimmed(name);
  const auto same = [trimmed](std::string_view other) { return equal_ignoring_ascii_case(trimmed, other); };
  if (std::any_of(kCredentialHeaders.begin(), kCredentialHeaders.end(), same)) return true;
  return std::any_of(extra_names.begin(), extra_names.end(),
                     [&](const std::string& extra) { return same(stored_trimmed(extra)); });
}

StorageMask::StorageMask(SendSecrets secrets, std::initializer_list<const std::vector<KeyValueRow>*> typed_rows)
    : secrets_(std::move(secrets)) {
  std::vector<std::string> long_values;
  const auto add = [&](std::string_view value) {
    if (value.size() >= kLongSecretBytes) long_values.emplace_back(value);
  };
  for (const std::string& value : secrets_.values) add(value);
  for (const std::vector<KeyValueRow>* rows : typed_rows) {
    for (const KeyValueRow& row : *rows) {
      if (!is_credential(row.key)) continue;
      const std::string_view value = stored_trimmed(row.value);
      if (!is_cookie_header(row.key)) {
        add(value);
        // "Bearer <token>", "Basic <base64>": the credential without its scheme word.
        if (auto space = value.find(' '); space != std::string_view::npos) add(stored_trimmed(value.substr(space + 1)));
        continue;
      }
      // "a=1; sid=<value>": a cookie is no known secret, but a value long enough to be
      // told from words (a session id) is hidden wherever it is echoed.
      for (std::string_view rest = value; !rest.empty();) {
        const auto end = rest.find(';');
        const std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (const auto equals = pair.find('='); equals != std::string_view::npos) {
          add(stored_trimmed(pair.substr(equals + 1)));
        }
      }
    }
  }
  long_secrets_ = SecretScrubber(long_values);
}

void StorageMask::scrub_long(std::string& text) const {
  if (auto scrubbed = long_secrets_.scrub(text, kMaskedValue)) text = std::move(*scrubbed);
}

std::string StorageMask::request_url(std::string_view url, std::string_view written) const {
  std::string out = secrets_.placed.url.empty() ? std::string(url)
                                                : url_with_placed_masked(url, written, secrets_.placed.url);
  // A credential the auth step put into the query is masked in its encoded form.
  out = mask_auth_query_params(std::move(out), secrets_.query_params);
  scrub_long(out);
  return out;
}

std::vector<KeyValueRow> StorageMask::request_headers(const std::vector<KeyValueRow>& rows) const {
  std::vector<KeyValueRow> out = rows;
  for (std::size_t i = 0; i < out.size(); ++i) {
    KeyValueRow& row = out[i];
    const RowSecrets* placed = i < secrets_.placed.headers.size() ? &secrets_.placed.headers[i] : nullptr;
    if (placed) row.key = mask_placed(row.key, placed->key);
    if (row.id.starts_with("auth-")) {
      row.value = std::string(kRedactedAuthValue);
    } else if (is_cookie_header(row.key)) {
      row.value = masked_cookie_pairs(row.value);
    } else if (is_credential(row.key)) {
      row.value = std::string(kMaskedValue);
    } else if (placed) {
      row.value = mask_placed(row.value, placed->value);
    }
    scrub_long(row.key);
    scrub_long(row.value);
  }
  return out;
}

std::string StorageMask::request_body(std::string_view body) const {
  std::string out = mask_placed(body, secrets_.placed.body);
  scrub_long(out);
  return out;
}

StoredResponse StorageMask::response(const HttpExecutionResult& result) const {
  StoredResponse out;
  out.headers = result.headers;
  out.cookies = result.cookies_set;
  if (result.body) out.body = result.body;
  out.body_sha256 = result.body_sha256;
  if (long_secrets_.empty()) return out;
  for (KeyValueRow& row : out.headers) {
    scrub_long(row.key);
    scrub_long(row.value);
  }
  for (CookieEntry& cookie : out.cookies) scrub_long(cookie.value);
  // What the server sent stays as sent: a binary body is never changed, and a text body
  // only where a long secret of this send is echoed in it (the digest then goes).
  if (!result.body_is_binary) {
    if (auto scrubbed = long_secrets_.scrub(*out.body, kMaskedValue)) {
      out.body = std::make_shared<const std::string>(std::move(*scrubbed));
      out.body_sha256.reset();
    }
  }
  return out;
}

}  // namespace corvanite
