/*
 * Builds folders and requests out of parsed JSON values. The flat list is first indexed by parent
 * id and then walked from a workspace downwards, while the nested form is followed directly
 * through its `children` lists. Both walks hand each request they keep to the same request reader,
 * which fills URL, rows, body, authentication and scripts in turn. What is dropped or changed on
 * the way is recorded in the ImportNotes passed through the calls. The index and the walk hold
 * pointers and views into the document, so it must stay alive and unchanged until they are done.
 */
#include "core/transfer/insomnia/insomnia_read.h"

#include <fmt/core.h>

#include <algorithm>

#include "core/http/mime_essence.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"
#include "core/reader/pretty_json_writer.h"
#include "core/transfer/insomnia/script_prefix.h"
#include "core/util/json_check.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"

namespace corvanite::transfer {

using importers::imported_value_text;
using importers::new_import_id;
using importers::normalize_imported_templates;

namespace {

//! The member when it is a string, else empty.
std::string raw_string(const reader::Value& v, std::string_view key) {
  const reader::Value* m = v.find(key);
  return m && m->is_string() ? m->text : std::string();
}

//! The member as text (a non-string as compact JSON) with templates in the `{{name}}` form.
std::string text_of(const reader::Value& v, std::string_view key) {
  return normalize_imported_templates(imported_value_text(v.find(key)));
}

// Only a JSON `true` counts. A row with `"disabled": "true"` or `"disabled": 1` therefore stays
// enabled.
bool is_true(const reader::Value& v, std::string_view key) {
  const reader::Value* m = v.find(key);
  return m && m->kind == reader::ValueKind::Bool && m->boolean;
}

// The value is read from the field that matches its kind. Integers become doubles, so very large
// keys may compare equal and then keep their document order.
double sort_key_of(const reader::Value& v) {
  const reader::Value* m = v.find("metaSortKey");
  if (!m) return 0;
  switch (m->kind) {
    case reader::ValueKind::UInt: return static_cast<double>(m->uint);
    case reader::ValueKind::Int: return static_cast<double>(m->sint);
    case reader::ValueKind::Float: return m->number;
    default: return 0;
  }
}

//! A folder's own authentication: absent when the key is missing or it inherits.
std::optional<AuthConfig> folder_auth(const reader::Value& item, std::string_view name, ImportNotes& notes) {
  const reader::Value* value = item.find("authentication");
  if (!value) return std::nullopt;
  AuthConfig auth = read_insomnia_auth(*value, name, notes);
  // An unsupported type comes back as None, not Inherit, so such a folder keeps an explicit
  // setting of no authentication.
  if (auth.type == AuthType::Inherit) return std::nullopt;
  return auth;
}

//! Both scripts of a request: `scripts.<key>` when that path exists (a non-string giving
//! an empty script), else the flat member. A non-blank script is renamed and counted.
std::string read_script(const reader::Value& item, std::string_view path_key, std::string_view flat_key,
                        ImportNotes& notes) {
  std::string text;
  const reader::Value* scripts = item.find("scripts");
  const reader::Value* nested = scripts ? scripts->find(path_key) : nullptr;
  // An existing nested member settles the matter: with `"preRequest": null` the script is empty
  // and the flat member is not looked at.
  if (nested) {
    if (nested->is_string()) text = nested->text;
  } else {
    text = raw_string(item, flat_key);
  }
  if (trim_unicode_whitespace(text).empty()) return {};
  // Counts scripts, not requests, so one request can add two. A script is counted even when it
  // holds no call to rename.
  ++notes.script_count;
  return rename_script_prefix(text, "insomnia.", "pm.");
}

//! A body whose variables nest deeper than the reader builds trees for: the query from
//! the members that do build, the variables as their own text, compacted. They are not
//! laid out: indentation grows with the square of the depth. False when the text is not
//! such an object.
bool read_deep_graphql_body(RequestTabState& request, std::string_view text) {
  const auto members = parse_json_object_members_bounded(text, kMaxJsonNesting - 1);
  // Both lookups come before the first write to `request`, so a false result leaves it untouched
  // for the caller's fallback.
  if (!members) return false;
  const auto variables = json_object_member_text(text, "variables");
  if (!variables) return false;
  for (const auto& [key, value] : members->members) {
    if (key == "query") request.body = value.is_string() ? value.get<std::string>() : value.dump();
  }
  request.graphql_variables = without_json_white_space(*variables);
  return true;
}

void read_graphql_body(RequestTabState& request, const std::string& text) {
  // The mode is set before parsing, so it holds on every path below, including those that find no
  // query.
  request.body_mode = BodyMode::Graphql;
  auto parsed = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  // Two kinds of text fail to parse. One is JSON that is nested too deeply, which the deep reader
  // gets a chance at; the other is text that is not JSON, such as the bare query `{ user { id }
  // }`, which becomes the body as it stands.
  if (!parsed) {
    if (is_single_json_value(text) && read_deep_graphql_body(request, text)) return;
    request.body = text;
    return;
  }
  // Valid JSON that is not an object, such as `[1]`, has no query to take, so body and variables
  // keep their defaults.
  if (!parsed->is_object()) return;
  request.body = imported_value_text(parsed->find("query"));
  const reader::Value* variables = parsed->find("variables");
  if (variables && !variables->is_null()) {
    reader::PrettyJsonWriter pretty;
    pretty.compact_value(jsonpath::compact_json(*variables));
    request.graphql_variables = pretty.take();
  }
}

// The order of the checks decides the mode. The two form types and GraphQL are chosen by media
// type alone, then a `fileName` on the body itself means a binary body, and only then does plain
// text count. The type is compared in lower case, so `Multipart/Form-Data` is recognised too.
void read_body(RequestTabState& request, const reader::Value& body) {
  if (!body.is_object()) return;
  const std::string media_type = ascii_lower(raw_string(body, "mimeType"));
  const reader::Value* params = body.find("params");
  const bool has_params = params && params->is_array();
  if (media_type == "multipart/form-data") {
    request.body_mode = BodyMode::FormData;
    // A form body without a parameter list still keeps its form mode, just with no fields.
    if (!has_params) return;
    for (const auto& element : params->items) {
      const bool file = raw_string(element, "type") == "file";
      // A file field takes its path as written, while a text value has its templates normalised.
      // Fields with an empty name are kept, unlike header and parameter rows.
      FormDataField field = importers::new_form_field_moved(
          raw_string(element, "name"), file ? raw_string(element, "fileName") : text_of(element, "value"), file);
      field.enabled = !is_true(element, "disabled");
      request.form_data.push_back(std::move(field));
    }
    return;
  }
  const std::string text = text_of(body, "text");
  if (media_type == "application/graphql") {
    read_graphql_body(request, text);
    return;
  }
  if (media_type == "application/x-www-form-urlencoded") {
    request.body_mode = BodyMode::UrlEncoded;
    if (!has_params) return;
    for (const auto& element : params->items) {
      KeyValueRow row = importers::new_key_value_row("kv", raw_string(element, "name"), text_of(element, "value"));
      row.enabled = !is_true(element, "disabled");
      request.url_encoded.push_back(std::move(row));
    }
    return;
  }
  // The member only has to exist: a `fileName` that is not a string still selects the binary mode,
  // with an empty path.
  if (body.find("fileName")) {
    request.body_mode = BodyMode::Binary;
    request.body = raw_string(body, "fileName");
    return;
  }
  // An empty text sets no mode, so the request keeps the one it was created with.
  if (!text.empty()) {
    request.body_mode = BodyMode::Raw;
    request.raw_language = importers::guess_raw_language(mime_essence(media_type), text);
    request.body = text;
  }
}

//! The URL rule: rows from `parameters` win, and the enabled ones are appended to a URL
//! without a query; otherwise the URL's own query gives the rows.
void apply_parameters(RequestTabState& request, std::vector<KeyValueRow> parameters) {
  if (parameters.empty()) {
    request.params = importers::query_rows_from_url(request.url);
    return;
  }
  if (request.url.find('?') == std::string::npos) {
    char separator = '?';
    for (const auto& row : parameters) {
      if (!row.enabled) continue;
      request.url += separator;
      request.url += row.key;
      request.url += '=';
      request.url += row.value;
      // Changes only after a row was written, so disabled rows at the start do not use up the `?`.
      separator = '&';
    }
  }
  request.params = std::move(parameters);
}

bool is_skipped_v5_request(const reader::Value& item) {
  if (item.find("protoMethodName")) return true;
  const reader::Value* url = item.find("url");
  return url && url->is_string() && url->text.starts_with("ws");
}

//! The walk below one group: the ids of the groups on the current path (the workspace's
//! first) stop a group that would contain itself.
struct V4Walk {
  InsomniaResources& resources;
  ImportNotes& notes;
  // Holds the starting id plus one id per open group. Each push must be matched by a pop after the
  // group's children are read, because both the cycle check and the depth check depend on it.
  std::vector<std::string_view> path;

  void read(std::string_view parent_id, Folder& target) {
    // The list is held by reference through the whole recursion. This works because the index is
    // not changed after construction; `first_visit` touches only the set of visited ids.
    for (const reader::Value* child : resources.children_sorted(parent_id)) {
      if (!child->is_object()) continue;
      const std::string type = raw_string(*child, "_type");
      if (type == "request") {
        target.requests.push_back(read_insomnia_request(*child, notes));
      } else if (type == "request_group") {
        read_group(*child, target);
      } else if (type == "grpc_request" || type == "websocket_request") {
        // Other types, such as environments, fall through without a count, since they are not
        // requests.
        ++notes.other_count;
      }
    }
  }

  void read_group(const reader::Value& group, Folder& target) {
    Folder folder;
    folder.name = raw_string(group, "name");
    const reader::Value* id_value = group.find("_id");
    const std::string_view id = id_value && id_value->is_string() ? std::string_view(id_value->text) : "";
    // Must come before `first_visit`: an id on the path was visited already, so the group would
    // otherwise be kept as an empty duplicate. Example: group `a` lies under the workspace and a
    // second record, also with id `a`, names `a` as its parent. While the children of `a` are read
    // the path is workspace, `a`, and the second record is left out here.
    if (std::find(path.begin(), path.end(), id) != path.end()) {
      notes.warnings.push_back(fmt::format(
          "Folder '{}' is listed inside itself through its parent links; the repeated copy was left out.",
          folder.name));
      return;
    }
    // The path already holds the workspace id, so its size equals the level of the group being
    // read: 1 for a group directly below the workspace. Level 64 gives 64 > 64, which is false,
    // and is kept; level 65 is left out.
    if (path.size() > kMaxInsomniaGroupDepth) {
      notes.warnings.push_back(fmt::format(
          "Folder '{}' is nested more than {} levels deep; it was left out with everything in it.", folder.name,
          kMaxInsomniaGroupDepth));
      return;
    }
    // Read only after both checks, so a group that is left out adds no warning about its
    // authentication.
    folder.auth = folder_auth(group, folder.name, notes);
    // Among groups that share an id, the one the walk reaches first gets the children. Later ones
    // still keep their own name and authentication.
    if (resources.first_visit(id)) {
      path.push_back(id);
      read(id, folder);
      path.pop_back();
    } else {
      notes.warnings.push_back(fmt::format(
          "Folder '{}' has the id of another folder; what the two hold was read into the first only.", folder.name));
    }
    target.folders.push_back(std::move(folder));
  }
};

}  // namespace

// Groups first and sorts once at the end. The keys are views of the `parentId` texts and the
// entries point at the elements of the list, so nothing is copied.
InsomniaResources::InsomniaResources(const reader::Value& resources) {
  if (!resources.is_array()) return;
  for (const auto& resource : resources.items) {
    const reader::Value* parent = resource.find("parentId");
    const std::string_view parent_id = parent && parent->is_string() ? std::string_view(parent->text) : "";
    by_parent_[parent_id].push_back(&resource);
  }
  for (auto& [parent_id, children] : by_parent_) {
    // Keys 200, missing and 100 come out as missing, 100, 200. A negative key sorts ahead of a
    // missing one, which counts as 0.
    std::stable_sort(children.begin(), children.end(),
                     [](const reader::Value* a, const reader::Value* b) { return sort_key_of(*a) < sort_key_of(*b); });
  }
}

const std::vector<const reader::Value*>& InsomniaResources::children_sorted(std::string_view parent_id) const {
  // A static empty list lets the method return a reference for unknown ids too. `find` is used so
  // that a lookup adds no entry.
  static const std::vector<const reader::Value*> kNone;
  const auto found = by_parent_.find(parent_id);
  return found == by_parent_.end() ? kNone : found->second;
}

void read_insomnia_v4_children(InsomniaResources& resources, std::string_view parent_id, Folder& target,
                               ImportNotes& notes) {
  // Marks the starting id as well, so no group further down that repeats it can read the same
  // children again.
  if (!resources.first_visit(parent_id)) return;
  V4Walk walk{resources, notes, {parent_id}};
  walk.read(parent_id, target);
}

void read_insomnia_v5_children(const reader::Value& items, Folder& target, ImportNotes& notes) {
  if (!items.is_array()) return;
  for (const auto& item : items.items) {
    if (!item.is_object()) continue;
    // A `children` list makes the item a folder even when it also has a `url`. Nesting comes from
    // the document itself, so an item cannot contain itself, and this walk needs neither a path
    // nor a set of visited ids.
    if (const reader::Value* children = item.find("children"); children && children->is_array()) {
      Folder folder;
      folder.name = raw_string(item, "name");
      folder.auth = folder_auth(item, folder.name, notes);
      read_insomnia_v5_children(*children, folder, notes);
      target.folders.push_back(std::move(folder));
      continue;
    }
    // An item with neither member is not taken for a request and is passed over without a count.
    if (!item.find("url") && !item.find("method")) continue;
    if (is_skipped_v5_request(item)) {
      ++notes.other_count;
      continue;
    }
    target.requests.push_back(read_insomnia_request(item, notes));
  }
}

RequestTabState read_insomnia_request(const reader::Value& item, ImportNotes& notes) {
  // The name is set first because the authentication reader below uses it to name the request in
  // its warnings.
  RequestTabState request = importers::new_imported_request(raw_string(item, "name"));
  request.method = parse_http_method(raw_string(item, "method"));
  request.url = normalize_imported_templates(raw_string(item, "url"));
  request.headers = read_insomnia_rows(item, "headers");
  // Needs the final URL: it either appends the rows to it or reads the rows out of its query.
  apply_parameters(request, read_insomnia_rows(item, "parameters"));
  if (const reader::Value* body = item.find("body")) read_body(request, *body);
  if (const reader::Value* auth = item.find("authentication")) {
    request.auth = read_insomnia_auth(*auth, request.name, notes);
  }
  request.pre_request_script = read_script(item, "preRequest", "preRequestScript", notes);
  request.test_script = read_script(item, "afterResponse", "afterResponseScript", notes);
  return request;
}

std::vector<KeyValueRow> read_insomnia_rows(const reader::Value& item, std::string_view key) {
  std::vector<KeyValueRow> rows;
  const reader::Value* list = item.find(key);
  if (!list || !list->is_array()) return rows;
  for (const auto& element : list->items) {
    const reader::Value* name = element.find("name");
    // Tests the name as written. A numeric name is skipped here, although `text_of` could turn it
    // into text.
    if (!name || !name->is_string() || name->text.empty()) continue;
    KeyValueRow row = importers::new_key_value_row("kv", text_of(element, "name"), text_of(element, "value"));
    row.description = raw_string(element, "description");
    // Disabled rows are kept and only marked, so they can be switched on again after the import.
    row.enabled = !is_true(element, "disabled");
    rows.push_back(std::move(row));
  }
  return rows;
}

// A value that is not an object, or one whose type is missing, not a string or empty, returns the
// default AuthConfig. Every recognised type sets `auth.type` and fills only the part that belongs
// to it.
AuthConfig read_insomnia_auth(const reader::Value& value, std::string_view owner, ImportNotes& notes) {
  AuthConfig auth;
  if (!value.is_object()) return auth;
  // Checked before the type, so `{"type": "basic", "disabled": true}` gives None and its
  // credentials are not carried over.
  if (is_true(value, "disabled")) {
    auth.type = AuthType::None;
    return auth;
  }
  const reader::Value* type_value = value.find("type");
  if (!type_value || !type_value->is_string()) return auth;
  const std::string& type = type_value->text;
  const auto text = [&](std::string_view key) { return text_of(value, key); };
  if (type.empty()) return auth;
  if (type == "none") {
    auth.type = AuthType::None;
  } else if (type == "basic") {
    auth.type = AuthType::Basic;
    // Filled by position, so the order must match the members of the struct. As all values are
    // strings, a changed order there would still compile and swap them; the same goes for the
    // digest and `iam` cases.
    auth.basic = {text("username"), text("password")};
  } else if (type == "bearer") {
    auth.type = AuthType::Bearer;
    auth.bearer.token = text("token");
    // An absent or empty prefix must not overwrite the default that the struct brings along.
    if (std::string prefix = text("prefix"); !prefix.empty()) auth.bearer.prefix = std::move(prefix);
  } else if (type == "apikey") {
    auth.type = AuthType::ApiKey;
    auth.api_key.key = text("key");
    auth.api_key.value = text("value");
    const std::string add_to = raw_string(value, "addTo");
    // Any `addTo` other than these two, including a missing one, places the key in a header.
    auth.api_key.location = add_to == "cookie"        ? ApiKeyLocation::Cookie
                            : add_to == "queryParams" ? ApiKeyLocation::Query
                                                      : ApiKeyLocation::Header;
  } else if (type == "digest") {
    auth.type = AuthType::Digest;
    auth.digest = {text("username"), text("password")};
  } else if (type == "iam") {
    auth.type = AuthType::AwsSigV4;
    auth.aws = {text("accessKeyId"), text("secretAccessKey"), text("sessionToken"), text("region"), text("service")};
  } else if (type == "oauth2") {
    auth.type = AuthType::OAuth2;
    OAuth2Auth& o = auth.oauth2;
    const std::string grant = raw_string(value, "grantType");
    // An unknown or missing grant type falls back to the authorization code grant. The choices
    // below work the same way: PKCE uses S256 unless `plain` is given, and client credentials go
    // into the header unless `credentialsInBody` is true.
    o.grant_type = grant == "password"             ? OAuth2GrantType::Password
                   : grant == "implicit"           ? OAuth2GrantType::Implicit
                   : grant == "client_credentials" ? OAuth2GrantType::ClientCredentials
                                                   : OAuth2GrantType::AuthorizationCode;
    o.auth_url = text("authorizationUrl");
    o.token_url = text("accessTokenUrl");
    o.client_id = text("clientId");
    o.client_secret = text("clientSecret");
    o.scope = text("scope");
    o.redirect_uri = text("redirectUrl");
    o.username = text("username");
    o.password = text("password");
    o.audience = text("audience");
    o.use_pkce = is_true(value, "usePkce");
    o.pkce_method = raw_string(value, "pkceMethod") == "plain" ? PkceMethod::Plain : PkceMethod::S256;
    o.client_auth = is_true(value, "credentialsInBody") ? OAuth2ClientAuth::RequestBody : OAuth2ClientAuth::BasicHeader;
    if (std::string prefix = text("tokenPrefix"); !prefix.empty()) o.header_prefix = std::move(prefix);
  } else {
    // The type becomes None rather than keeping the default, and the warning gives the owner and
    // type: type `hawk` on request `Login` reads "Login: hawk auth is not supported; it was
    // imported without auth."
    auth.type = AuthType::None;
    notes.warnings.push_back(
        fmt::format("{}: {} auth is not supported; it was imported without auth.", owner, type));
  }
  return auth;
}

}  // namespace corvanite::transfer
