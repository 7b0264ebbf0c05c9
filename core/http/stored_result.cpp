#include "core/http/stored_result.h"

#include <algorithm>
#include <array>

#include "core/http/body/request_body.h"
#include "core/http/masked_url_parts.h"
#include "core/http/mime_essence.h"
#include "core/http/secret_forms.h"
#include "core/http/whole_secret_places.h"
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

//! `texts` each once, longest first (a form that holds another is masked whole).
void distinct(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

bool is_cookie_header(std::string_view name) { return equal_ignoring_ascii_case(stored_trimmed(name), "cookie"); }

bool is_set_cookie_header(std::string_view name) {
  return equal_ignoring_ascii_case(stored_trimmed(name), "set-cookie");
}

//! Every occurrence of `value` in `text` replaced by `replacement`.
void replace_every(std::string& text, std::string_view value, std::string_view replacement) {
  if (value.empty()) return;
  for (std::size_t at = 0; (at = text.find(value, at)) != std::string::npos; at += replacement.size()) {
    text.replace(at, value.size(), replacement);
  }
}

void mask_every(std::string& text, std::string_view value) { replace_every(text, value, kMaskedValue); }

using Runs = MaskRuns;

//! `text` with each run masked (runs that overlap one another masked together).
std::string masked_runs(std::string_view text, Runs runs) {
  return SecretScrubber::masked_overlapping(text, std::move(runs), kMaskedValue);
}

//! Where each placed secret stands in `text`. A text that grew or shrank since its
//! templates were resolved has a span that is no longer at its offset looked for `shift`
//! bytes on (an address alias expanded in front of it). A secret at neither place is left
//! to the long-secret rule: a short one cannot be told from the words around it.
Runs placed_runs(std::string_view text, const PlacedSecrets& placed, std::ptrdiff_t shift) {
  Runs runs;
  std::size_t at = 0;
  const auto stands_at = [&](std::ptrdiff_t offset, const std::string& value) {
    return offset >= static_cast<std::ptrdiff_t>(at) && static_cast<std::size_t>(offset) <= text.size() &&
           text.substr(static_cast<std::size_t>(offset), value.size()) == value;
  };
  for (const PlacedSecret& secret : placed) {
    std::ptrdiff_t found = static_cast<std::ptrdiff_t>(secret.offset);
    if (!stands_at(found, secret.value)) found += shift;
    if (!stands_at(found, secret.value)) continue;
    const std::size_t offset = static_cast<std::size_t>(found);
    runs.emplace_back(offset, offset + secret.value.size());
    at = offset + secret.value.size();
  }
  return runs;
}

//! `text` with each placed secret replaced by the mask where it stands (placed_runs).
std::string mask_placed(std::string_view text, const PlacedSecrets& placed, std::ptrdiff_t shift = 0) {
  if (placed.empty()) return std::string(text);
  return masked_runs(text, placed_runs(text, placed, shift));
}

//! A JSON text with each placed secret masked where it stands: inside a string as the mask,
//! as a bare value (a number) as the mask in quotes, so that the text stays JSON.
std::string mask_placed_in_json(std::string_view text, const PlacedSecrets& placed) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  std::size_t scanned = 0;
  bool in_string = false;
  for (const PlacedSecret& secret : placed) {
    if (secret.offset < at || text.substr(secret.offset, secret.value.size()) != secret.value) continue;
    for (; scanned < secret.offset; ++scanned) {
      if (in_string && text[scanned] == '\\') {
        ++scanned;
      } else if (text[scanned] == '"') {
        in_string = !in_string;
      }
    }
    out.append(text.substr(at, secret.offset - at));
    if (in_string) {
      out.append(kMaskedValue);
    } else {
      out += '"';
      out.append(kMaskedValue);
      out += '"';
    }
    at = secret.offset + secret.value.size();
    scanned = std::max(scanned, at);
  }
  out.append(text.substr(at));
  return out;
}

//! `text` (a field the script wrote) as the mask when it is one of `script_forms` whole.
void mask_whole_field(std::string& text, const std::vector<std::string>& script_forms) {
  if (!script_forms.empty() && is_whole_secret(text, script_forms)) text = std::string(kMaskedValue);
}

//! The rows with the placed spans of their keys and values masked, and in the rows the
//! script wrote, a key or value that is a short secret it read (`script_forms`) whole.
template <class Row>
std::vector<Row> rows_with_placed_masked(std::vector<Row> rows, const std::vector<RowSecrets>& placed,
                                         const std::vector<bool>& script_wrote,
                                         const std::vector<std::string>& script_forms) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    if (i < placed.size()) {
      row.key = mask_placed(row.key, placed[i].key);
      row.value = mask_placed(row.value, placed[i].value);
    }
    if (i < script_wrote.size() && script_wrote[i]) {
      mask_whole_field(row.key, script_forms);
      mask_whole_field(row.value, script_forms);
    }
  }
  return rows;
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

//! The bytes of `written` (the URL as resolved) that the script wrote: its change, found
//! where the URL it left stands in `written`, anchored at the end it kept behind the
//! change or else at the one it kept in front (templates resolved since, around the change
//! or in it, may have moved it); when neither finds it, from the kept front on (or the
//! start) up to the kept back (or the end).
std::pair<std::size_t, std::size_t> script_url_span(std::string_view written, const ScriptReadSecrets& script) {
  const std::string_view left = *script.url_written;
  const std::size_t front = std::min(script.url_kept_front, left.size());
  const std::size_t back = std::min(script.url_kept_back, left.size() - front);
  const std::string_view change = left.substr(front, left.size() - front - back);
  const bool front_stands = written.starts_with(left.substr(0, front));
  const bool back_stands = written.ends_with(left.substr(left.size() - back));
  if (back_stands && written.size() >= back + change.size()) {
    const std::size_t end = written.size() - back;
    if (written.substr(end - change.size(), change.size()) == change) return {end - change.size(), end};
  }
  if (front_stands && written.substr(front, change.size()) == change) return {front, front + change.size()};
  const std::size_t begin = front_stands ? front : 0;
  const std::size_t end = back_stands && written.size() - back >= begin ? written.size() - back : written.size();
  return {begin, end};
}

//! `url` (the URL serialised for the send) with the secrets masked that the send put into
//! the written URL: the spans its templates filled, and each short secret its script read
//! (`script_forms`, their written forms) where it stands whole in the script's change. When
//! `url` is the written URL serialised, the written URL with those spans masked is
//! serialised in its place: the rest of it as the send wrote it. Otherwise each placed
//! secret is masked wherever `url` holds one of its forms, and each of the script's where
//! it stands whole.
std::string url_with_written_masked(std::string_view url, std::string_view written, const RequestPlacedSecrets& placed,
                                    const ScriptReadSecrets& script, const std::vector<std::string>& script_forms) {
  const bool script_wrote = script.url_written && !script_forms.empty();
  if (placed.url.empty() && !script_wrote) return std::string(url);
  const std::ptrdiff_t shift = placed.url_bytes == 0 ? 0
                                                     : static_cast<std::ptrdiff_t>(written.size()) -
                                                           static_cast<std::ptrdiff_t>(placed.url_bytes);
  Runs runs = placed_runs(written, placed.url, shift);
  if (script_wrote) {
    const auto [begin, end] = script_url_span(written, script);
    add_whole_url_places(runs, written, script_forms, begin, end);
  }
  if (written_url_href(written) == url) {
    if (runs.empty()) return std::string(url);
    if (auto masked = written_url_href(masked_runs(written, std::move(runs)))) return std::move(*masked);
  }
  std::vector<std::string> forms;
  for (const PlacedSecret& secret : placed.url) {
    for (std::string& form : secret_written_forms(secret.value)) forms.push_back(std::move(form));
  }
  // Longest first, so that a form holding another is masked whole.
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(url);
  for (const std::string& form : forms) mask_every(out, form);
  if (script_wrote) {
    Runs whole;
    add_whole_url_places(whole, out, script_forms, 0, out.size());
    if (!whole.empty()) out = masked_runs(out, std::move(whole));
  }
  return out;
}

//! `url` with each query parameter that the auth step appended ("name=value", as written
//! into the URL) shown as "name=********".
std::string mask_auth_query_params(std::string url, const std::vector<std::string>& auth_query_params) {
  for (const auto& param : auth_query_params) {
    const auto equals = param.find('=');
    if (equals == std::string::npos || equals + 1 == param.size()) continue;
    replace_every(url, param, param.substr(0, equals + 1) + std::string(kMaskedValue));
  }
  return url;
}

//! The payload of a GraphQL body built from `tab` with its query and variables as given.
std::optional<std::string> graphql_payload(const RequestTabState& tab, std::string query, std::string variables) {
  RequestTabState copy;
  copy.body = std::move(query);
  copy.graphql_variables = std::move(variables);
  copy.graphql.operation_name = tab.graphql.operation_name;
  auto body = build_graphql_body(copy);
  if (!body) return std::nullopt;
  return std::move(*body);
}

//! The boundary of a multipart body as sent: its first line is "--" and the boundary (a
//! body of no parts is its closing line alone, "--", the boundary and "--").
std::string sent_boundary(std::string_view sent) {
  const auto end = sent.find("\r\n");
  std::string_view line = sent.substr(0, end);
  if (!line.starts_with("--")) return new_multipart_boundary();
  line.remove_prefix(2);
  if (end != std::string_view::npos && end + 2 == sent.size() && line.ends_with("--")) line.remove_suffix(2);
  return line.empty() ? new_multipart_boundary() : std::string(line);
}

constexpr std::array<std::string_view, 11> kTextualTypes{
    "application/json",       "application/xml",     "application/javascript", "application/ecmascript",
    "application/x-javascript", "application/yaml",  "application/x-yaml",     "application/graphql",
    "application/x-www-form-urlencoded", "multipart/form-data", "application/x-ndjson"};

bool is_textual_type(std::string_view content_type) {
  const std::string essence = mime_essence(content_type);
  if (essence.empty()) return false;
  if (essence.starts_with("text/")) return true;
  if (essence.ends_with("+json") || essence.ends_with("+xml") || essence.ends_with("+yaml")) return true;
  return std::find(kTextualTypes.begin(), kTextualTypes.end(), essence) != kTextualTypes.end();
}

}  // namespace

bool is_text_answer(std::string_view content_type) { return is_textual_type(content_type); }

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
  for (const std::string& value : secrets_.script.values) add(value);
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
  // Every form each secret is written in, each secret's once; those of a long one are
  // masked wherever they stand, also in UTF-16 (an answer in it, or a text read from one).
  std::vector<std::pair<std::string, std::vector<std::string>>> written;
  const auto forms_of = [&written](const std::string& value) -> const std::vector<std::string>& {
    for (const auto& [known, forms] : written) {
      if (known == value) return forms;
    }
    return written.emplace_back(value, secret_written_forms(value)).second;
  };
  for (const std::string& value : long_values) {
    const std::vector<std::string>& forms = forms_of(value);
    long_text_forms_.insert(long_text_forms_.end(), forms.begin(), forms.end());
  }
  distinct(long_text_forms_);
  long_secrets_ = AnswerScrubber(long_text_forms_, kMaskedValue);
  for (const std::vector<std::string>* values : {&secrets_.values, &secrets_.script.values}) {
    for (const std::string& value : *values) {
      const std::vector<std::string>& forms = forms_of(value);
      every_form_.insert(every_form_.end(), forms.begin(), forms.end());
    }
  }
  every_form_.insert(every_form_.end(), long_text_forms_.begin(), long_text_forms_.end());
  distinct(every_form_);
  for (const std::string& value : secrets_.script.values) {
    if (value.size() >= kLongSecretBytes) continue;
    const std::vector<std::string>& forms = forms_of(value);
    script_short_forms_.insert(script_short_forms_.end(), forms.begin(), forms.end());
  }
  distinct(script_short_forms_);
}

void StorageMask::scrub_long(std::string& text) const {
  if (auto scrubbed = long_secrets_.masked_utf8(text)) text = std::move(*scrubbed);
}

void StorageMask::mask_whole_script_field(std::string& text) const { mask_whole_field(text, script_short_forms_); }

std::string StorageMask::request_url(std::string_view url, std::string_view written) const {
  std::string out = url_with_written_masked(url, written, secrets_.placed, secrets_.script, script_short_forms_);
  // A credential the auth step put into the query is masked in its encoded form.
  out = mask_auth_query_params(std::move(out), secrets_.query_params);
  scrub_long(out);
  return out;
}

std::string StorageMask::server_url(std::string_view url, std::string_view sent, std::string_view written) const {
  std::string out;
  const bool placed_any = !secrets_.placed.url.empty() || !secrets_.query_params.empty() ||
                          (secrets_.script.url_written && !script_short_forms_.empty());
  if (!placed_any) {
    out = std::string(url);
  } else {
    const std::string own = request_url(sent, written);
    out = own == sent ? std::string(url) : with_url_parts_masked(url, masked_url_parts(sent, own, kMaskedValue));
  }
  scrub_long(out);
  return out;
}

std::vector<KeyValueRow> StorageMask::request_headers(const std::vector<KeyValueRow>& rows) const {
  std::vector<KeyValueRow> out = rows;
  const std::vector<bool>& script_wrote = secrets_.script.headers;
  for (std::size_t i = 0; i < out.size(); ++i) {
    KeyValueRow& row = out[i];
    const RowSecrets* placed = i < secrets_.placed.headers.size() ? &secrets_.placed.headers[i] : nullptr;
    if (placed) row.key = mask_placed(row.key, placed->key);
    const bool script_wrote_row = i < script_wrote.size() && script_wrote[i];
    if (script_wrote_row) mask_whole_script_field(row.key);
    if (row.id.starts_with("auth-")) {
      row.value = std::string(kRedactedAuthValue);
    } else if (is_cookie_header(row.key)) {
      row.value = masked_cookie_pairs(row.value);
    } else if (is_credential(row.key)) {
      row.value = std::string(kMaskedValue);
    } else {
      if (placed) row.value = mask_placed(row.value, placed->value);
      if (script_wrote_row) mask_whole_script_field(row.value);
    }
    scrub_long(row.key);
    scrub_long(row.value);
  }
  return out;
}

std::string StorageMask::request_body(std::string_view body) const {
  std::string out = masked_body_text(body);
  scrub_long(out);
  return out;
}

std::string StorageMask::masked_body_text(std::string_view body) const {
  Runs runs = placed_runs(body, secrets_.placed.body, 0);
  const ScriptReadSecrets& script = secrets_.script;
  if (script.body && !script_short_forms_.empty()) {
    // The change is where the body as the script left it differs from the one it was
    // given; a body its templates have since changed in length counts as the script's
    // throughout.
    std::size_t begin = 0;
    std::size_t end = body.size();
    if (body.size() == script.body_bytes && script.body_kept_front + script.body_kept_back <= body.size()) {
      begin = script.body_kept_front;
      end = body.size() - script.body_kept_back;
    }
    add_whole_body_places(runs, body, script_short_forms_, begin, end);
  }
  if (runs.empty()) return std::string(body);
  return masked_runs(body, std::move(runs));
}

template <class Row>
std::vector<Row> StorageMask::scrubbed_rows(std::vector<Row> rows) const {
  for (Row& row : rows) {
    scrub_long(row.key);
    scrub_long(row.value);
  }
  return rows;
}

std::string StorageMask::request_body(const RequestTabState& tab, std::string_view sent) const {
  const RequestPlacedSecrets& placed = secrets_.placed;
  const ScriptReadSecrets& script = secrets_.script;
  std::string out;
  switch (tab.body_mode) {
    case BodyMode::None:
      return out;
    case BodyMode::Raw:
    case BodyMode::Binary:
      return request_body(tab.body);
    case BodyMode::UrlEncoded:
      out = url_encoded_body(
          scrubbed_rows(rows_with_placed_masked(tab.url_encoded, placed.url_encoded, script.url_encoded,
                                                script_short_forms_)));
      break;
    case BodyMode::FormData:
      out = multipart_body_without_files(
          scrubbed_rows(rows_with_placed_masked(tab.form_data, placed.form_data, script.form_data, script_short_forms_)),
          sent_boundary(sent));
      break;
    case BodyMode::Graphql: {
      if (trim_unicode_whitespace(tab.body).empty()) return out;
      const std::string query = masked_body_text(tab.body);
      std::optional<std::string> payload =
          graphql_payload(tab, query, mask_placed_in_json(tab.graphql_variables, placed.graphql_variables));
      if (payload) {
        out = std::move(*payload);
      } else {
        out = std::string(sent);
        for (const PlacedSecret& secret : placed.body) mask_every(out, secret.value);
        for (const PlacedSecret& secret : placed.graphql_variables) mask_every(out, secret.value);
      }
      break;
    }
  }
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
  // The cookies the server set, and their Set-Cookie rows, stay as it set them.
  for (KeyValueRow& row : out.headers) {
    if (is_set_cookie_header(row.key)) continue;
    scrub_long(row.key);
    scrub_long(row.value);
  }
  mask_answer_body(result.content_type, out);
  return out;
}

void StorageMask::mask_answer_body(std::string_view content_type, StoredResponse& out) const {
  // What the server sent stays as sent: a body of a type that is not text is never
  // changed, and a text body only where a long secret of this send is echoed in it (the
  // digest then goes). Each form found is replaced by the mask, every other byte stays. An
  // answer that declares UTF-32, a single-byte charset, one like Shift_JIS or ISO-2022-JP
  // echoes a secret in that charset's bytes (a non-ASCII one in windows-1252 too), so those
  // are masked as well, with the mask in that charset; then the forms in the body's bytes
  // and in UTF-16, read as the charset it declares (secret_scrub_answer.h).
  if (!is_textual_type(content_type)) return;
  std::optional<std::string> masked;
  const std::string charset = content_type_charset(content_type);
  const AnswerReading reading = answer_reading(charset);
  // UTF-16 is the answer scrubber's, in both byte orders: its charset entries are not built.
  if (reading == AnswerReading::Bytes) {
    for (const CharsetBytes& bytes : charset_bytes(charset, long_text_forms_, kMaskedValue)) {
      if (auto changed = mask_charset_bytes(masked ? *masked : *out.body, bytes)) masked = std::move(changed);
    }
  }
  if (auto changed = long_secrets_.masked(masked ? *masked : *out.body, reading)) {
    masked = std::move(changed);
  }
  if (!masked) return;
  out.body = std::make_shared<const std::string>(std::move(*masked));
  out.body_sha256.reset();
}

std::string StorageMask::answer_text(std::string_view text) const {
  if (auto masked = long_secrets_.masked(text, AnswerReading::Undeclared)) return std::move(*masked);
  return std::string(text);
}

std::vector<MaskedPlace> StorageMask::answer_places(std::string_view text) const {
  if (long_secrets_.empty()) return {};
  return long_secrets_.places(text, AnswerReading::Undeclared);
}

}  // namespace corvanite
