/*
 * Builds one Insomnia export document from collections and environments. Resources form a flat
 * array in which nesting exists only through `parentId`, so every parent's id is created before
 * its children are written. For each collection export_insomnia writes a workspace, its base
 * environment, the given environments and then the folder tree by recursion. All functions append
 * to one shared streaming writer, so the order of calls is the order of the output and each opened
 * object must be closed by the code that opened it. Requests of protocols that are not exported
 * are counted across all collections in one counter, which becomes a warning at the end.
 */
#include "core/transfer/insomnia/insomnia_export.h"

#include <array>
#include <unordered_map>

#include <fmt/core.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/importers/common/import_blocks.h"
#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"
#include "core/reader/json_writer.h"
#include "core/transfer/export/export_file_names.h"
#include "core/transfer/insomnia/script_prefix.h"
#include "core/util/json_check.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite::transfer {

namespace {

constexpr std::string_view kPlaceholderCollection = "Corvanite environments";
// Goes with the Jwt case of write_insomnia_authentication, which writes the empty token this text
// speaks of; change the two together.
constexpr std::string_view kJwtWarning =
    "Insomnia has no JWT generator: JWT auth was exported as an empty Bearer token.";

//! `prefix`, "_" and a fresh UUID v4 as 32 lower-case hex digits.
std::string new_resource_id(std::string_view prefix) {
  std::string id(prefix);
  id += '_';
  for (char c : uuid_v4()) {
    if (c != '-') id += c;
  }
  return id;
}

// Needed because `member` can only write a quoted text, and "null" in quotes would be a string.
void null_value(reader::PrettyJsonWriter& w) { w.compact_value("null"); }

//! A position among siblings: 100.0, 200.0, ... (always written with a fraction).
void sort_key(reader::PrettyJsonWriter& w, std::uint64_t position) { w.compact_value(fmt::format("{}.0", position)); }

void member(reader::PrettyJsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.text(value);
}

//! Text members in the order given.
void text_members(reader::PrettyJsonWriter& w,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  for (const auto& [key, value] : members) member(w, key, value);
}

//! Opens a resource object with the members every resource starts with.
void begin_resource(reader::PrettyJsonWriter& w, std::string_view id, std::string_view type,
                    std::string_view parent_id, std::string_view name) {
  // The object is left open so that the caller can add the members of its own type; the caller
  // must close it with end_object.
  w.begin_object();
  text_members(w, {{"_id", id}, {"_type", type}, {"parentId", parent_id}, {"name", name}});
}

// Tells whether a template name can take the `_.` prefix: letters and digits of any script, `_`,
// `-` and `.` pass. "user.id" does, while "base url" fails at the space.
bool is_bare_template_name(std::string_view name) {
  // Names starting with `$` are kept out of the rewriting, and names already starting with `_.`
  // would otherwise get the prefix twice.
  if (name.starts_with('$') || name.starts_with("_.")) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    if (cp == '_' || cp == '-' || cp == '.') continue;
    // U8_NEXT yields a negative code point for malformed UTF-8, so such a name is refused before
    // u_isalnum sees it.
    if (cp < 0 || !u_isalnum(cp)) return false;
  }
  return true;
}

std::string_view http_method_name(const RequestTabState& request) {
  // A GraphQL request goes out as POST whatever method its tab still holds.
  if (request.protocol == RequestProtocol::Graphql) return "POST";
  return kHttpMethodNames[static_cast<std::size_t>(request.method)];
}

//! The media type of a raw body in this format, by raw language (YAML is "text/yaml" here).
constexpr std::array<std::string_view, 6> kRawMimeTypes{
    "application/json", "text/plain", "application/xml", "text/html", "application/javascript", "text/yaml"};
// Catches a language added without a media type. It compares sizes only, so the order must be kept
// equal to the enum's by hand, as the array is indexed by the enum value.
static_assert(kRawMimeTypes.size() == kRawBodyLanguageNames.size());

//! The compact JSON of `{"query": …, "variables": …}`; variables that are empty or not
//! JSON are null. Variables nested deeper than the reader builds trees for are still JSON:
//! they go in as their own text, compacted.
std::string graphql_body_text(const RequestTabState& request) {
  reader::JsonWriter json;
  json.begin_object();
  json.key("query");
  json.text(request.body);
  json.key("variables");
  std::string variables = "null";
  if (!request.graphql_variables.empty()) {
    // A key repeated in the variables is merged by the parser here, while the fallback below
    // copies the text and so keeps repeats as written.
    if (auto parsed = reader::parse_json_value(request.graphql_variables, reader::RepeatedKeys::Merge)) {
      variables = jsonpath::compact_json(*parsed);
    } else if (is_single_json_value(request.graphql_variables)) {
      variables = without_json_white_space(request.graphql_variables);
    }
  }
  // Inserted as raw JSON, so `variables` has to be one complete JSON value at this point; each
  // branch above ensures that, and "null" stands when none applies.
  json.raw(variables);
  json.end_object();
  return json.take();
}

//! `{name, value, disabled}` per row, in order.
void write_rows(reader::PrettyJsonWriter& w, const std::vector<KeyValueRow>& rows, bool templated) {
  w.begin_array();
  for (const auto& row : rows) {
    w.begin_object();
    member(w, "name", row.key);
    // Only the value is rewritten, never the key. The conditional yields a temporary string in
    // both cases, which lives until the call returns, so the view that `member` takes stays valid.
    member(w, "value", templated ? to_insomnia_template(row.value) : row.value);
    w.key("disabled");
    w.boolean(!row.enabled);
    w.end_object();
  }
  w.end_array();
}

void write_form_fields(reader::PrettyJsonWriter& w, const std::vector<FormDataField>& fields) {
  w.begin_array();
  for (const auto& field : fields) {
    w.begin_object();
    member(w, "name", field.key);
    if (field.is_file) {
      // For a file field the value goes out under `fileName` instead of `value`; the file itself
      // is not read here.
      member(w, "type", "file");
      member(w, "fileName", field.value);
    } else {
      member(w, "value", field.value);
    }
    w.key("disabled");
    w.boolean(!field.enabled);
    w.end_object();
  }
  w.end_array();
}

//! The params table, then each pair of the URL's query that no enabled row of the table
//! holds (a row of the same key, as written, stands for one pair), in the URL's order. The
//! URL is written without its query, so a pair only the URL held would be lost otherwise.
std::vector<KeyValueRow> exported_parameters(const RequestTabState& request) {
  // Starts from all rows, disabled ones included, so that these are exported as disabled too.
  std::vector<KeyValueRow> rows = request.params;
  std::vector<bool> matched(request.params.size(), false);
  for (auto& pair : importers::query_rows_from_url(request.url)) {
    bool held = false;
    for (std::size_t i = 0; i < request.params.size() && !held; ++i) {
      const KeyValueRow& row = request.params[i];
      // Only keys are compared, so the table's value wins over the URL's. Each row is used up by
      // one pair: with one enabled row `a` and the URL query `a=1&a=2`, the first pair is held and
      // `a=2` is appended.
      if (matched[i] || !row.enabled || row.key != pair.key) continue;
      matched[i] = true;
      held = true;
    }
    if (!held) rows.push_back(std::move(pair));
  }
  return rows;
}

void write_request(reader::PrettyJsonWriter& w, const RequestTabState& request, std::string_view parent_id,
                   std::uint64_t position) {
  begin_resource(w, new_resource_id("req"), "request", parent_id, request.name);
  member(w, "method", http_method_name(request));
  // Without a `?`, find gives npos and substr keeps the whole URL. The removed query comes back
  // through exported_parameters below.
  member(w, "url", to_insomnia_template(std::string_view(request.url).substr(0, request.url.find('?'))));
  w.key("metaSortKey");
  sort_key(w, position);
  w.key("headers");
  write_rows(w, request.headers, true);
  w.key("parameters");
  write_rows(w, exported_parameters(request), true);
  w.key("body");
  write_insomnia_request_body(w, request);
  w.key("authentication");
  write_insomnia_authentication(w, request.auth);
  member(w, "preRequestScript", rename_script_prefix(request.pre_request_script, "pm.", "insomnia."));
  member(w, "afterResponseScript", rename_script_prefix(request.test_script, "pm.", "insomnia."));
  w.end_object();
}

bool exportable(const RequestTabState& request) {
  return request.protocol == RequestProtocol::Http || request.protocol == RequestProtocol::Graphql;
}

//! The collection's own authentication handed one level down: to the top-level folders
//! without authentication and the top-level requests that inherit.
Folder with_auth_handed_down(const Folder& root) {
  // The workspace resource carries no authentication, so the root's would be lost without this
  // step. The work is done on a copy, leaving the caller's collection unchanged; folders and
  // requests with settings of their own keep them.
  Folder top = root;
  if (!root.auth || root.auth->type == AuthType::Inherit || root.auth->type == AuthType::None) return top;
  for (auto& folder : top.folders) {
    if (!folder.auth) folder.auth = *root.auth;
  }
  for (auto& request : top.requests) {
    if (request.auth.type == AuthType::Inherit) request.auth = *root.auth;
  }
  return top;
}

void write_environment_resource(reader::PrettyJsonWriter& w, std::string_view id, std::string_view parent_id,
                                const Environment& environment) {
  begin_resource(w, id, "environment", parent_id, environment.name);
  w.key("data");
  write_insomnia_environment_data(w, environment.variables);
  w.key("color");
  if (environment.color) {
    w.text(*environment.color);
  } else {
    null_value(w);
  }
  w.key("privateEnvironment");
  // Disabled variables count here although the data above omits them, so an environment whose only
  // secret is disabled is still marked private.
  bool has_secret = false;
  for (const auto& variable : environment.variables) has_secret = has_secret || variable.secret;
  w.boolean(has_secret);
  w.end_object();
}

// Writes everything of one collection. The given environments are repeated under each workspace
// with new ids, so two collections and three environments give six environment resources besides
// the two base ones.
void write_workspace(reader::PrettyJsonWriter& w, const Collection& collection,
                     const std::vector<Environment>& environments, std::uint32_t& left_out) {
  const std::string workspace_id = new_resource_id("wrk");
  // Written member by member instead of through begin_resource, because a workspace's `parentId`
  // is null and not a text.
  w.begin_object();
  member(w, "_id", workspace_id);
  member(w, "_type", "workspace");
  w.key("parentId");
  null_value(w);
  member(w, "name", collection.name);
  member(w, "scope", "collection");
  w.end_object();

  // Holds the collection's own variables, and its id is the parent of each environment written
  // below, so it must exist before them.
  const std::string base_id = new_resource_id("env");
  begin_resource(w, base_id, "environment", workspace_id, "Base Environment");
  w.key("data");
  write_insomnia_environment_data(w, collection.variables);
  w.end_object();

  for (const auto& environment : environments) {
    write_environment_resource(w, new_resource_id("env"), base_id, environment);
  }
  write_insomnia_folder(w, with_auth_handed_down(collection.root), workspace_id, left_out);
}

}  // namespace

// Turns `{{name}}` into `{{ _.name }}`, the form in which Insomnia reads environment values.
// Templates whose name is not a bare one are returned exactly as found, and the text around them
// is left to the rewriter.
std::string to_insomnia_template(std::string_view text) {
  return importers::rewrite_templates(text, [](std::string_view whole, std::string_view name) {
    if (!is_bare_template_name(name)) return std::string(whole);
    std::string out = "{{ _.";
    out.append(name);
    out += " }}";
    return out;
  });
}

void write_insomnia_environment_data(reader::PrettyJsonWriter& w, const std::vector<Variable>& variables) {
  std::vector<std::pair<std::string_view, std::string_view>> data;
  std::unordered_map<std::string_view, std::size_t> place;
  for (const auto& variable : variables) {
    if (!variable.enabled) continue;
    // Keeps the output object free of repeated keys: the last enabled value wins but stays at the
    // first one's place. The variables a=1, b=2, a=3 give a=3, b=2. The views point into
    // `variables`, which outlives both containers.
    const auto [at, added] = place.try_emplace(variable.key, data.size());
    if (added) {
      data.emplace_back(variable.key, variable.value);
    } else {
      data[at->second].second = variable.value;
    }
  }
  w.begin_object();
  for (const auto& [key, value] : data) {
    // Keys are user text here, so they go through the escaping text writer.
    reader::JsonWriter quoted;
    quoted.text(key);
    const std::string& key_json = quoted.str();
    // Cuts off the quotes that the text writer put around the key, since the outer writer's `key`
    // supplies them. The key `a"b` is quoted as `"a\"b"` and passed on as `a\"b`. The view points
    // into `quoted`, which must live until this call is done.
    w.key(std::string_view(key_json).substr(1, key_json.size() - 2));
    w.text(value);
  }
  w.end_object();
}

void write_insomnia_request_body(reader::PrettyJsonWriter& w, const RequestTabState& request) {
  w.begin_object();
  // Either the protocol or the body mode is enough to make a GraphQL body, so the Graphql case in
  // the switch below is never reached and is there to name every mode.
  if (request.protocol == RequestProtocol::Graphql || request.body_mode == BodyMode::Graphql) {
    member(w, "mimeType", "application/graphql");
    member(w, "text", graphql_body_text(request));
  } else {
    switch (request.body_mode) {
      // A request without a body still gets a value, the empty object, because the caller has
      // already written the `body` key.
      case BodyMode::None:
      case BodyMode::Graphql: break;
      case BodyMode::Raw:
        member(w, "mimeType", kRawMimeTypes[static_cast<std::size_t>(request.raw_language)]);
        member(w, "text", request.body);
        break;
      case BodyMode::FormData:
        member(w, "mimeType", "multipart/form-data");
        w.key("params");
        write_form_fields(w, request.form_data);
        break;
      case BodyMode::UrlEncoded:
        member(w, "mimeType", "application/x-www-form-urlencoded");
        w.key("params");
        write_rows(w, request.url_encoded, false);
        break;
      case BodyMode::Binary:
        member(w, "mimeType", "application/octet-stream");
        member(w, "fileName", request.body);
        break;
    }
  }
  w.end_object();
}

// Writes one complete object in every case, as callers have already written the `authentication`
// key. Inherit gives the empty object, which keeps it distinct from None with its explicit type
// "none".
void write_insomnia_authentication(reader::PrettyJsonWriter& w, const AuthConfig& auth) {
  w.begin_object();
  switch (auth.type) {
    case AuthType::Inherit: break;
    case AuthType::None: text_members(w, {{"type", "none"}}); break;
    case AuthType::Basic:
      text_members(w, {{"type", "basic"}, {"username", auth.basic.username}, {"password", auth.basic.password}});
      break;
    case AuthType::Bearer:
      text_members(w, {{"type", "bearer"}, {"token", auth.bearer.token}, {"prefix", auth.bearer.prefix}});
      break;
    case AuthType::ApiKey: {
      // Any location other than Query and Cookie is written as a header.
      const std::string_view add_to = auth.api_key.location == ApiKeyLocation::Query    ? "queryParams"
                                      : auth.api_key.location == ApiKeyLocation::Cookie ? "cookie"
                                                                                        : "header";
      text_members(w,
                   {{"type", "apikey"}, {"key", auth.api_key.key}, {"value", auth.api_key.value}, {"addTo", add_to}});
      break;
    }
    case AuthType::Digest:
      text_members(w, {{"type", "digest"}, {"username", auth.digest.username}, {"password", auth.digest.password}});
      break;
    // The header prefix is kept while the token is left empty; folder_uses_jwt finds these cases
    // for the warning.
    case AuthType::Jwt: text_members(w, {{"type", "bearer"}, {"token", ""}, {"prefix", auth.jwt.header_prefix}}); break;
    case AuthType::AwsSigV4:
      text_members(w, {{"type", "iam"},
                       {"accessKeyId", auth.aws.access_key},
                       {"secretAccessKey", auth.aws.secret_key},
                       {"sessionToken", auth.aws.session_token},
                       {"region", auth.aws.region},
                       {"service", auth.aws.service}});
      break;
    case AuthType::OAuth2: {
      const OAuth2Auth& o = auth.oauth2;
      // The grant type and PKCE method names are taken from tables indexed by the enum value, so
      // those tables must follow the enums' order.
      text_members(w, {{"type", "oauth2"},
                       {"grantType", kOAuth2GrantTypeNames[static_cast<std::size_t>(o.grant_type)]},
                       {"authorizationUrl", o.auth_url},
                       {"accessTokenUrl", o.token_url},
                       {"clientId", o.client_id},
                       {"clientSecret", o.client_secret},
                       {"scope", o.scope},
                       {"redirectUrl", o.redirect_uri},
                       {"username", o.username},
                       {"password", o.password},
                       {"audience", o.audience}});
      w.key("usePkce");
      w.boolean(o.use_pkce);
      member(w, "pkceMethod", kPkceMethodNames[static_cast<std::size_t>(o.pkce_method)]);
      w.key("credentialsInBody");
      w.boolean(o.client_auth == OAuth2ClientAuth::RequestBody);
      member(w, "tokenPrefix", o.header_prefix);
      break;
    }
  }
  w.end_object();
}

// Writes the contents of `folder`, not the folder itself, whose resource the caller has already
// written under `parent_id`. Depth first, into the resources array that must still be open.
void write_insomnia_folder(reader::PrettyJsonWriter& w, const Folder& folder, std::string_view parent_id,
                           std::uint32_t& left_out) {
  std::uint64_t position = 0;
  for (const auto& request : folder.requests) {
    if (!exportable(request)) {
      ++left_out;
      continue;
    }
    // Requests and subfolders share one count, and a request left out takes no position: two
    // exported requests followed by a folder get 100, 200 and 300.
    position += 100;
    write_request(w, request, parent_id, position);
  }
  for (const auto& child : folder.folders) {
    position += 100;
    const std::string group_id = new_resource_id("fld");
    begin_resource(w, group_id, "request_group", parent_id, child.name);
    w.key("metaSortKey");
    sort_key(w, position);
    w.key("authentication");
    write_insomnia_authentication(w, child.auth.value_or(AuthConfig{}));
    // Closed before the recursion, because the folder's children are separate entries of the array
    // and not nested in this object.
    w.end_object();
    write_insomnia_folder(w, child, group_id, left_out);
  }
}

// Looks at the folder, its requests and all subfolders, and stops at the first JWT found.
bool folder_uses_jwt(const Folder& folder) {
  if (folder.auth && folder.auth->type == AuthType::Jwt) return true;
  for (const auto& request : folder.requests) {
    if (request.auth.type == AuthType::Jwt) return true;
  }
  for (const auto& child : folder.folders) {
    if (folder_uses_jwt(child)) return true;
  }
  return false;
}

Result<FormatFiles> export_insomnia(const std::vector<Collection>& collections,
                                    const std::vector<Environment>& environments,
                                    std::chrono::system_clock::time_point exported_at) {
  std::vector<Collection> placeholder;
  // Environments are written only as part of a workspace, so without any collection an otherwise
  // empty one is made up to carry them.
  if (collections.empty()) {
    placeholder.push_back(Collection{std::string(kPlaceholderCollection), Folder{}, {}});
  }
  const std::vector<Collection>& written = collections.empty() ? placeholder : collections;

  reader::PrettyJsonWriter w(64 * 1024);
  w.begin_object();
  member(w, "_type", "export");
  w.key("__export_format");
  w.unsigned_number(4);
  member(w, "__export_date", rfc3339_utc(exported_at));
  member(w, "__export_source", "corvanite");
  w.key("resources");
  w.begin_array();
  // Shared by all workspaces, so the warning gives one total for the whole file.
  std::uint32_t left_out = 0;
  for (const auto& collection : written) write_workspace(w, collection, environments, left_out);
  w.end_array();
  w.end_object();

  FormatFiles out;
  // Tests the caller's list and not `written`, so the placeholder never names the file: one
  // collection gives its own cleaned name, none or several give "Corvanite.insomnia.json".
  const std::string base = collections.size() == 1 ? sanitize_file_name(collections[0].name) : "Corvanite";
  out.files.push_back(ExportFile{base + ".insomnia.json", w.take()});
  if (left_out > 0) {
    out.warnings.push_back(fmt::format("{} WebSocket / gRPC / MQTT / Socket.IO request{} left out of the Insomnia "
                                       "file.",
                                       left_out, left_out == 1 ? " was" : "s were"));
  }
  for (const auto& collection : collections) {
    const bool jwt = (collection.root.auth && collection.root.auth->type == AuthType::Jwt) ||
                     folder_uses_jwt(collection.root);
    if (jwt) {
      out.warnings.emplace_back(kJwtWarning);
      // One warning covers the whole export, however many collections use JWT.
      break;
    }
  }
  return out;
}

}  // namespace corvanite::transfer
