/*
 * Turns a parsed Postman collection or environment document into the transfer model. A collection
 * is walked recursively: folders nest, and each request item passes through readers for method,
 * URL, headers, body, auth and scripts that fill one tab. Small null-tolerant lookups carry the
 * whole walk, so a missing or mistyped member ends in a default instead of an error. One
 * ImportNotes object travels through the walk, gathering warnings and two counters that become
 * summary warnings at the end. Headers have to be read before the body, because the body's
 * language may be guessed from them.
 */
#include "core/transfer/postman/postman_import.h"

#include <fmt/core.h>

#include <initializer_list>

#include "core/http/mime_essence.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/jsonpath/value_text.h"
#include "core/transfer/import_values.h"
#include "core/transfer/json_readers.h"
#include "core/transfer/path_variable.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

using reader::Value;
using importers::normalize_imported_templates;

// Null or a non-object gives null, so lookups can be chained without a check at each step.
const Value* member(const Value* v, std::string_view key) { return v && v->is_object() ? v->find(key) : nullptr; }
const Value* member(const Value& v, std::string_view key) { return member(&v, key); }

//! The value at a path of member names; nullptr as soon as one is missing.
const Value* at(const Value& v, std::initializer_list<std::string_view> keys) {
  // Once a key is missing, `cur` stays null for the remaining keys, because member passes null
  // through.
  const Value* cur = &v;
  for (auto key : keys) cur = member(cur, key);
  return cur;
}

//! A text unchanged, null or missing as "", any other value as its compact JSON.
std::string text_of(const Value* v) { return importers::imported_value_text(v); }

// For values where `{{name}}` may occur; callers use text_of instead where the text has to stay as
// written.
std::string template_text(const Value* v) { return normalize_imported_templates(text_of(v)); }

//! Only the JSON boolean true is true.
bool flag(const Value* v) { return v && v->kind == reader::ValueKind::Bool && v->boolean; }

// The pointer refers into the value tree, so it is valid only while the document lives. Null
// covers missing, non-text and empty alike.
const std::string* nonempty_text(const Value* v) { return v && v->is_string() && !v->text.empty() ? &v->text : nullptr; }

// The separator goes between items only: "api", "example", "com" with "." give "api.example.com",
// and an empty list gives "".
std::string join_texts(const Value& list, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i) out += separator;
    out += text_of(&list.items[i]);
  }
  return out;
}

//! A URL object's text: `raw` when given, else protocol, host and path put together.
std::string url_object_text(const Value& url) {
  // A non-empty `raw` wins outright; the separate parts are then not looked at.
  if (const std::string* raw = nonempty_text(member(url, "raw"))) return *raw;
  std::string out;
  if (const std::string* protocol = nonempty_text(member(url, "protocol"))) out = *protocol + "://";
  const Value* host = member(url, "host");
  out += host && host->is_array() ? join_texts(*host, ".") : text_of(host);
  const Value* path = member(url, "path");
  const std::string path_text = path && path->is_array() ? join_texts(*path, "/") : text_of(path);
  if (!path_text.empty()) out += "/" + path_text;
  return out;
}

// Accepts the URL as a plain text or as an object; anything else leaves the tab's URL and params
// untouched. For an object, path variables are filled in first, then templates are normalized,
// then the query rows are read.
void read_url(const Value* url, RequestTabState& tab, ImportNotes& notes) {
  if (url && url->is_string()) {
    tab.url = normalize_imported_templates(url->text);
    tab.params = importers::query_rows_from_url(tab.url);
    return;
  }
  if (!url || !url->is_object()) return;
  std::string working = url_object_text(*url);
  if (const Value* variables = member(url, "variable"); variables && variables->is_array()) {
    for (const Value& variable : variables->items) {
      const std::string* key = nonempty_text(member(variable, "key"));
      if (!key) continue;
      // A variable that doesn't occur in the URL is passed over and not counted, so the later
      // warning reports actual replacements.
      const auto pos = find_path_variable(working, ":" + *key);
      if (!pos) continue;
      std::string value = text_of(member(variable, "value"));
      // Without a value the variable turns into a template: ":id" in "/users/:id" becomes
      // "{{id}}", while the value "42" gives "/users/42".
      if (value.empty()) value = "{{" + *key + "}}";
      // The extra 1 covers the colon in front of the key.
      working.replace(*pos, key->size() + 1, value);
      ++notes.other_count;
    }
  }
  // Has to follow the replacements, since an inserted value may itself hold a template that needs
  // normalizing.
  tab.url = normalize_imported_templates(working);
  const Value* query = member(url, "query");
  // The `query` list takes precedence because it carries disabled states and descriptions, which
  // the URL text can't. Rows are derived from the URL only when there is no list; an empty list
  // gives no rows.
  if (!query || !query->is_array()) {
    tab.params = importers::query_rows_from_url(tab.url);
    return;
  }
  for (const Value& row : query->items) {
    std::string key = template_text(member(row, "key"));
    std::string value = template_text(member(row, "value"));
    // A row is dropped only when both sides are empty; a key without a value, or the reverse, is
    // kept.
    if (key.empty() && value.empty()) continue;
    tab.params.push_back(new_described_row(std::move(key), std::move(value), !flag(member(row, "disabled")),
                                           imported_description_text(member(row, "description"))));
  }
}

// A missing, empty or non-text method leaves the tab's initial one in place.
void read_method(const Value* method, RequestTabState& tab, ImportNotes& notes) {
  const std::string* text = nonempty_text(method);
  if (!text) return;
  const std::string upper = ascii_upper(*text);
  tab.method = parse_http_method(upper);
  // The enum value indexes the name table, so the order of kHttpMethodNames must match the enum.
  // Comparing the resulting name with the input shows whether the parser had to substitute another
  // method; "post" is upper-cased first and therefore causes no warning.
  const std::string_view used = kHttpMethodNames[static_cast<std::size_t>(tab.method)];
  if (upper != used) {
    notes.warnings.push_back(
        fmt::format("{}: method {} is not supported; it was imported as {}.", tab.name, upper, used));
  }
}

//! The media type of the first enabled Content-Type header; empty when there is none.
std::string content_type_of(const std::vector<KeyValueRow>& headers) {
  for (const auto& row : headers) {
    if (row.enabled && ascii_lower(row.key) == "content-type") return mime_essence(row.value);
  }
  return {};
}

// Matching is exact and case-sensitive. No result means the caller guesses the language, so an
// unknown word is not an error.
std::optional<RawBodyLanguage> named_raw_language(const Value* language) {
  if (!language || !language->is_string()) return std::nullopt;
  const std::string& word = language->text;
  if (word == "json") return RawBodyLanguage::Json;
  if (word == "text") return RawBodyLanguage::Text;
  if (word == "xml") return RawBodyLanguage::Xml;
  if (word == "html") return RawBodyLanguage::Html;
  if (word == "javascript") return RawBodyLanguage::Javascript;
  return std::nullopt;
}

// Relies on tab.headers being filled already. A missing or disabled body, or an unknown mode,
// leaves the tab's body settings as they were.
void read_body(const Value* body, RequestTabState& tab) {
  if (!body || !body->is_object() || flag(member(body, "disabled"))) return;
  const Value* mode_value = member(body, "mode");
  const std::string mode = mode_value && mode_value->is_string() ? mode_value->text : std::string();
  if (mode == "raw") {
    std::string raw = template_text(member(body, "raw"));
    // An empty raw text counts as no body, so the mode isn't switched to Raw.
    if (raw.empty()) return;
    tab.body_mode = BodyMode::Raw;
    // A language named in the options wins over the guess from Content-Type and text. The text is
    // moved into the tab only afterwards, because the guess still reads it.
    tab.raw_language = named_raw_language(at(*body, {"options", "raw", "language"}))
                           .value_or(importers::guess_raw_language(content_type_of(tab.headers), raw));
    tab.body = std::move(raw);
  } else if (mode == "file") {
    tab.body_mode = BodyMode::Binary;
    const Value* src = at(*body, {"file", "src"});
    // The path is copied without template normalization; a `src` that is not a text gives an empty
    // path.
    tab.body = src && src->is_string() ? src->text : std::string();
  } else if (mode == "graphql") {
    tab.body_mode = BodyMode::Graphql;
    tab.body = template_text(at(*body, {"graphql", "query"}));
    // Variables given as an object instead of a text arrive here as compact JSON.
    tab.graphql_variables = template_text(at(*body, {"graphql", "variables"}));
  } else if (mode == "formdata") {
    tab.body_mode = BodyMode::FormData;
    // The mode is already set at this point, so a missing row list still gives a form body, just
    // without fields.
    if (const Value* rows = member(body, "formdata"); rows && rows->is_array()) tab.form_data = postman_form_fields(*rows);
  } else if (mode == "urlencoded") {
    tab.body_mode = BodyMode::UrlEncoded;
    if (const Value* rows = member(body, "urlencoded"); rows && rows->is_array()) {
      tab.url_encoded = postman_urlencoded_rows(*rows);
    }
  }
}

// Only "prerequest" and "test" events are taken over. If several events share one `listen`, the
// last one in the list determines the script.
void read_scripts(const Value& item, RequestTabState& tab) {
  const Value* events = member(item, "event");
  if (!events || !events->is_array()) return;
  for (const Value& event : events->items) {
    const Value* listen = member(event, "listen");
    if (!listen || !listen->is_string()) continue;
    if (listen->text == "prerequest") {
      tab.pre_request_script = postman_script_text(at(event, {"script", "exec"}));
    } else if (listen->text == "test") {
      tab.test_script = postman_script_text(at(event, {"script", "exec"}));
    }
  }
}

void read_jwt(const Value& auth, std::string_view type, JwtAuth& jwt) {
  auto param = [&](std::string_view name) { return postman_auth_param(auth, type, name); };
  // The name is upper-cased and wrapped as a JSON value so that the reader for the JSON format can
  // be reused: "hs256" is looked up as "HS256". A name it doesn't know, or none, falls back to
  // HS256.
  const auto algorithm = json_read_jwt_algorithm(Value::of_string(ascii_upper(param("algorithm"))));
  jwt.algorithm = algorithm.value_or(JwtAlgorithm::HS256);
  jwt.secret = param("secret");
  // One field holds both kinds of key material; `privateKey` is used only when `secret` is empty.
  if (jwt.secret.empty()) jwt.secret = param("privateKey");
  // Parameters arrive as text, so the JSON boolean true and the text "true" both match.
  jwt.secret_base64 = param("isSecretBase64Encoded") == "true";
  jwt.payload = param("payload");
  jwt.extra_headers = param("header");
  jwt.placement = param("addTokenTo") == "queryParam" ? JwtPlacement::Query : JwtPlacement::Header;
  // An empty prefix doesn't overwrite the one the struct starts with.
  if (auto prefix = param("headerPrefix"); !prefix.empty()) jwt.header_prefix = std::move(prefix);
  jwt.query_param = param("queryParamKey");
}

void read_oauth2(const Value& auth, std::string_view type, OAuth2Auth& oauth) {
  auto param = [&](std::string_view name) { return postman_auth_param(auth, type, name); };
  const std::string grant = param("grant_type");
  if (grant == "password" || grant == "password_credentials") {
    oauth.grant_type = OAuth2GrantType::Password;
  } else if (grant == "implicit") {
    oauth.grant_type = OAuth2GrantType::Implicit;
  } else if (grant == "client_credentials") {
    oauth.grant_type = OAuth2GrantType::ClientCredentials;
  } else {
    // Covers the authorization code grant with and without PKCE, a missing grant and unknown
    // names.
    oauth.grant_type = OAuth2GrantType::AuthorizationCode;
  }
  // A missing grant also turns PKCE on, while a plain "authorization_code" leaves it off.
  oauth.use_pkce = grant == "authorization_code_with_pkce" || grant.empty();
  // Only the exact text "plain" selects Plain; a missing or other value gives S256.
  oauth.pkce_method = param("challengeAlgorithm") == "plain" ? PkceMethod::Plain : PkceMethod::S256;
  oauth.auth_url = param("authUrl");
  oauth.token_url = param("accessTokenUrl");
  oauth.client_id = param("clientId");
  oauth.client_secret = param("clientSecret");
  oauth.scope = param("scope");
  oauth.redirect_uri = param("redirect_uri");
  oauth.username = param("username");
  oauth.password = param("password");
  oauth.audience = param("audience");
  oauth.client_auth =
      param("client_authentication") == "body" ? OAuth2ClientAuth::RequestBody : OAuth2ClientAuth::BasicHeader;
  if (auto prefix = param("headerPrefix"); !prefix.empty()) oauth.header_prefix = std::move(prefix);
}

}  // namespace

KeyValueRow new_described_row(std::string key, std::string value, bool enabled, std::string description) {
  KeyValueRow row = importers::new_key_value_row("kv", std::move(key), std::move(value));
  row.enabled = enabled;
  row.description = std::move(description);
  return row;
}

std::string imported_description_text(const Value* description) {
  if (!description) return {};
  // Objects are handled separately because text_of would return them as JSON; a null description
  // becomes "".
  if (!description->is_object()) return text_of(description);
  const std::string* content = nonempty_text(member(description, "content"));
  return content ? *content : std::string();
}

// The lines ["a", "b"] become "a\nb" with no final line break, and a missing `exec` gives "".
std::string postman_script_text(const Value* exec) {
  if (exec && exec->is_array()) return join_texts(*exec, "\n");
  return text_of(exec);
}

// Looks at events of every kind, whatever their `listen` says. Callers add 1 per folder or
// collection, however many scripts it holds.
bool postman_item_has_script(const Value& item) {
  const Value* events = member(item, "event");
  if (!events || !events->is_array()) return false;
  for (const Value& event : events->items) {
    if (!trim_unicode_whitespace(postman_script_text(at(event, {"script", "exec"}))).empty()) return true;
  }
  return false;
}

// Handles both layouts of auth parameters: the list [{"key":"token","value":"x"}] and the object
// {"token":"x"} under "bearer" both give "x" for "token". In a list the first row with the name
// decides, even if its value is empty.
std::string postman_auth_param(const Value& auth, std::string_view type, std::string_view name) {
  const Value* params = member(auth, type);
  if (params && params->is_array()) {
    for (const Value& row : params->items) {
      const Value* key = member(row, "key");
      if (row.is_object() && key && text_of(key) == name) return template_text(member(row, "value"));
    }
    return {};
  }
  if (params && params->is_object()) return template_text(member(params, name));
  return {};
}

AuthConfig read_postman_auth(const Value& auth, std::string_view owner, ImportNotes& notes) {
  AuthConfig out = default_auth_config();
  const std::string* type_text = nonempty_text(member(auth, "type"));
  // Without a usable type the default config is returned unchanged and without a warning. "noauth"
  // is different: it sets None explicitly.
  if (!type_text || *type_text == "inherit") return out;
  const std::string& type = *type_text;
  // Binds the scheme name, because the parameters sit in a member named after the auth type.
  auto param = [&](std::string_view name) { return postman_auth_param(auth, type, name); };
  if (type == "noauth") {
    out.type = AuthType::None;
  } else if (type == "basic") {
    out.type = AuthType::Basic;
    out.basic.username = param("username");
    out.basic.password = param("password");
  } else if (type == "bearer") {
    out.type = AuthType::Bearer;
    out.bearer.token = param("token");
  } else if (type == "apikey") {
    out.type = AuthType::ApiKey;
    out.api_key.key = param("key");
    out.api_key.value = param("value");
    // Only "query" selects the query string; a missing or different value puts the key in a
    // header.
    out.api_key.location = param("in") == "query" ? ApiKeyLocation::Query : ApiKeyLocation::Header;
  } else if (type == "digest") {
    out.type = AuthType::Digest;
    out.digest.username = param("username");
    out.digest.password = param("password");
  } else if (type == "awsv4") {
    out.type = AuthType::AwsSigV4;
    out.aws.access_key = param("accessKey");
    out.aws.secret_key = param("secretKey");
    out.aws.session_token = param("sessionToken");
    out.aws.region = param("region");
    out.aws.service = param("service");
  } else if (type == "jwt") {
    out.type = AuthType::Jwt;
    read_jwt(auth, type, out.jwt);
  } else if (type == "oauth2") {
    out.type = AuthType::OAuth2;
    read_oauth2(auth, type, out.oauth2);
  } else {
    // None rather than the default config, so the stored type agrees with the warning that the
    // entry was imported without auth.
    out.type = AuthType::None;
    notes.warnings.push_back(
        fmt::format("{}: {} auth is not supported; it was imported without auth.", owner, type));
  }
  return out;
}

// Rows without a key are dropped, even if they have a value. Keys stay as written; only the values
// have their templates normalized.
std::vector<KeyValueRow> postman_header_rows(const Value& list) {
  std::vector<KeyValueRow> rows;
  if (!list.is_array()) return rows;
  for (const Value& element : list.items) {
    std::string key = text_of(member(element, "key"));
    if (key.empty()) continue;
    rows.push_back(new_described_row(std::move(key), template_text(member(element, "value")),
                                     !flag(member(element, "disabled")),
                                     imported_description_text(member(element, "description"))));
  }
  return rows;
}

// Reads headers given as one text, one per line. Lines that parse_header_line doesn't accept are
// skipped.
std::vector<KeyValueRow> postman_header_rows_from_text(std::string_view text) {
  std::vector<KeyValueRow> rows;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a line break; the remainder then becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (auto header = importers::parse_header_line(line)) {
      rows.push_back(
          importers::new_key_value_row("kv", std::move(header->first), normalize_imported_templates(header->second)));
    }
  }
  return rows;
}

// Keeps one field per list element, in order, including those with an empty key or value.
std::vector<FormDataField> postman_form_fields(const Value& list) {
  std::vector<FormDataField> fields;
  if (!list.is_array()) return fields;
  for (const Value& element : list.items) {
    const Value* type = member(element, "type");
    const bool is_file = type && type->is_string() && type->text == "file";
    std::string value;
    if (is_file) {
      const Value* src = member(element, "src");
      if (src && src->is_array()) {
        // A field holds a single value, so a list of paths contributes its first entry: ["a.txt",
        // "b.txt"] gives "a.txt". File paths aren't normalized as templates.
        value = src->items.empty() ? std::string() : text_of(&src->items.front());
      } else {
        value = text_of(src);
      }
    } else {
      value = template_text(member(element, "value"));
    }
    FormDataField field = importers::new_form_field_moved(text_of(member(element, "key")), std::move(value), is_file);
    field.enabled = !flag(member(element, "disabled"));
    field.description = imported_description_text(member(element, "description"));
    fields.push_back(std::move(field));
  }
  return fields;
}

// Unlike the header and query readers, this one keeps rows whose key is empty.
std::vector<KeyValueRow> postman_urlencoded_rows(const Value& list) {
  std::vector<KeyValueRow> rows;
  if (!list.is_array()) return rows;
  for (const Value& element : list.items) {
    rows.push_back(new_described_row(text_of(member(element, "key")), template_text(member(element, "value")),
                                     !flag(member(element, "disabled")),
                                     imported_description_text(member(element, "description"))));
  }
  return rows;
}

// Serves collection variables and environment values alike. Values are stored as written, without
// template normalization.
std::vector<Variable> read_postman_variables(const Value& list) {
  std::vector<Variable> variables;
  if (!list.is_array()) return variables;
  for (const Value& element : list.items) {
    std::string key = text_of(member(element, "key"));
    // Trimming serves only the blank test; a key that passes is stored with its surrounding
    // spaces.
    if (trim_unicode_whitespace(key).empty()) continue;
    Variable variable;
    variable.key = std::move(key);
    variable.value = text_of(member(element, "value"));
    const Value* type = member(element, "type");
    variable.secret = type && type->is_string() && type->text == "secret";
    const Value* enabled = member(element, "enabled");
    // Two spellings of the state are accepted. `disabled: true` wins over `enabled`; if neither is
    // decisive, the variable keeps its initial state.
    if (flag(member(element, "disabled"))) {
      variable.enabled = false;
    } else if (enabled && enabled->kind == reader::ValueKind::Bool) {
      variable.enabled = enabled->boolean;
    }
    variable.description = imported_description_text(member(element, "description"));
    variables.push_back(std::move(variable));
  }
  return variables;
}

RequestTabState read_postman_request(const Value& item, ImportNotes& notes) {
  // The name has to be set first, because the method and auth warnings quote tab.name.
  RequestTabState tab = importers::new_imported_request(text_of(member(item, "name")));
  const Value* request = member(item, "request");
  if (request && request->is_string()) {
    tab.url = normalize_imported_templates(request->text);
    tab.params = importers::query_rows_from_url(tab.url);
    return tab;
  }
  // A `request` that is neither text nor object needs no check: the lookups give null and the
  // readers leave their defaults.
  read_method(member(request, "method"), tab, notes);
  read_url(member(request, "url"), tab, notes);
  if (const Value* header = member(request, "header")) {
    if (header->is_array()) {
      tab.headers = postman_header_rows(*header);
    } else if (header->is_string()) {
      tab.headers = postman_header_rows_from_text(header->text);
    }
  }
  // Must come after the headers, whose Content-Type may decide the raw language.
  read_body(member(request, "body"), tab);
  if (const Value* auth = member(request, "auth")) tab.auth = read_postman_auth(*auth, tab.name, notes);
  read_scripts(item, tab);
  return tab;
}

// Recurses once per folder level. Folders and requests go into separate lists, so order is kept
// within each list but not between the two.
void read_postman_items(const Value& items, Folder& folder, ImportNotes& notes) {
  if (!items.is_array()) return;
  for (const Value& element : items.items) {
    if (!element.is_object()) continue;
    // Tested before `request`, so an element with both an `item` list and a request is read as a
    // folder.
    if (const Value* children = element.find("item"); children && children->is_array()) {
      Folder child;
      child.name = text_of(member(element, "name"));
      if (const Value* auth = element.find("auth")) {
        AuthConfig read = read_postman_auth(*auth, child.name, notes);
        // An inheriting auth is not stored on the folder.
        if (read.type != AuthType::Inherit) child.auth = std::move(read);
      }
      // Folder scripts are only counted here, for the summary warning; their text is not kept.
      if (postman_item_has_script(element)) ++notes.script_count;
      read_postman_items(*children, child, notes);
      // The child is moved only after the recursion has filled it.
      folder.folders.push_back(std::move(child));
    } else if (element.find("request")) {
      folder.requests.push_back(read_postman_request(element, notes));
    }
  }
}

ParsedImport import_postman_collection(const Value& document) {
  ImportNotes notes;
  Collection collection;
  const Value* name = at(document, {"info", "name"});
  collection.name = name && name->is_string() ? name->text : "Postman collection";
  collection.root.name = collection.name;
  if (const Value* auth = member(document, "auth")) {
    // Stored whatever its type, unlike a folder's auth, which is dropped when it inherits.
    collection.root.auth = read_postman_auth(*auth, collection.name, notes);
  }
  if (postman_item_has_script(document)) ++notes.script_count;
  if (const Value* items = member(document, "item")) read_postman_items(*items, collection.root, notes);
  if (const Value* variables = member(document, "variable"); variables && variables->is_array()) {
    collection.variables = read_postman_variables(*variables);
  }
  // Both counters are complete only after the item walk, so their warnings follow those the
  // readers added.
  if (const auto n = notes.script_count) {
    notes.warnings.push_back(fmt::format("{} collection / folder script{} skipped: Corvanite runs scripts per request. "
                                         "Copy them into the requests that need them.",
                                         n, n == 1 ? " was" : "s were"));
  }
  if (const auto n = notes.other_count) {
    // fmt prints a doubled brace as one, so four braces come out as two. A count of 1 reads "1
    // path variable (`:id`) became `{{id}}` or its value."
    notes.warnings.push_back(fmt::format("{} path variable{} (`:id`) became `{{{{id}}}}` or {} value.", n,
                                         n == 1 ? "" : "s", n == 1 ? "its" : "their"));
  }
  ParsedImport parsed;
  parsed.format = ImportFormat::Postman;
  parsed.collections.push_back(std::move(collection));
  parsed.warnings = std::move(notes.warnings);
  return parsed;
}

// Shares the variable reader with collections. A missing or non-text name gives an empty one, and
// without `values` the environment has no variables.
ParsedImport import_postman_environment(const Value& document) {
  Environment environment;
  const Value* name = member(document, "name");
  environment.name = name && name->is_string() ? name->text : std::string();
  if (const Value* values = member(document, "values")) environment.variables = read_postman_variables(*values);
  ParsedImport parsed;
  parsed.format = ImportFormat::PostmanEnvironment;
  parsed.environments.push_back(std::move(environment));
  return parsed;
}

}  // namespace corvanite::transfer
