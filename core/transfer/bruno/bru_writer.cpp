/*
 * Builds `.bru` text from requests, auth settings and folder trees. Three block writers produce
 * the dictionary, text and list forms, and the larger functions only join their output, with
 * finish_bru_file closing each file. The tree walk recurses through the folders and appends one
 * file per written request and per child folder. It is the one place that changes its arguments:
 * the file list and the loss notes grow across calls, so a caller can walk several trees and
 * report once.
 */
#include "core/transfer/bruno/bru_writer.h"

#include <fmt/core.h>

#include "core/http/body/request_body.h"
#include "core/transfer/export/export_file_names.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

// Either sign is enough: the protocol, or a GraphQL body on an HTTP request. Both the `type` row
// and the body word rest on this answer, so they agree.
bool is_graphql(const RequestTabState& request) {
  return request.protocol == RequestProtocol::Graphql || request.body_mode == BodyMode::Graphql;
}

// The word goes into the method block's `body` row and also selects the block in body_blocks,
// which keeps the two in step. Raw languages other than JSON and XML become "text"; body modes
// without a case, Binary among them, become "none". The view refers to a string literal, so it
// does not depend on the request's lifetime.
std::string_view body_word(const RequestTabState& request) {
  if (is_graphql(request)) return "graphql";
  switch (request.body_mode) {
    case BodyMode::Raw:
      if (request.raw_language == RawBodyLanguage::Json) return "json";
      if (request.raw_language == RawBodyLanguage::Xml) return "xml";
      return "text";
    case BodyMode::UrlEncoded: return "form-urlencoded";
    case BodyMode::FormData: return "multipart-form";
    default: return "none";
  }
}

// A request of the GraphQL protocol is written as post whatever its method field says, while an
// HTTP request with a GraphQL body keeps its own method. The enum value indexes the name table, so
// both must stay in the same order.
std::string method_word(const RequestTabState& request) {
  if (request.protocol == RequestProtocol::Graphql) return "post";
  return ascii_lower(kHttpMethodNames[static_cast<std::size_t>(request.method)]);
}

// Expects the word that body_word gave for the same request; "none" yields no block at all.
std::string body_blocks(const RequestTabState& request, std::string_view word) {
  if (word == "graphql") {
    std::string out = write_bru_text_block("body:graphql", request.body);
    if (!is_blank_text(request.graphql_variables)) {
      out += write_bru_text_block("body:graphql:vars", request.graphql_variables);
    }
    return out;
  }
  if (word == "json" || word == "xml" || word == "text") {
    return write_bru_text_block(fmt::format("body:{}", word), request.body);
  }
  if (word == "form-urlencoded") {
    return write_bru_dict_block("body:form-urlencoded", bru_rows_from_key_values(request.url_encoded));
  }
  if (word == "multipart-form") {
    std::vector<BruRow> rows;
    for (const auto& field : request.form_data) {
      // A file field keeps its path inside a marker: the value "/tmp/a.png" is written as
      // "@file(/tmp/a.png)".
      rows.push_back({field.key, field.is_file ? fmt::format("@file({})", field.value) : field.value, field.enabled});
    }
    return write_bru_dict_block("body:multipart-form", rows);
  }
  return {};
}

bool is_exported_protocol(RequestProtocol protocol) {
  return protocol == RequestProtocol::Http || protocol == RequestProtocol::Graphql;
}

}  // namespace

std::string_view trim_end_whitespace(std::string_view text) {
  // Trims both ends, then uses only where the trimmed view stops. For " a b " the trimmed view
  // starts at 1 with size 3, so the first 4 characters are kept and the leading blank survives.
  // This relies on the trimmed view pointing into the same buffer.
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Blocks end in "}" and an empty line; this drops the empty line after the last one. Blank text
// becomes a single line break.
std::string finish_bru_file(std::string_view text) {
  std::string out(trim_end_whitespace(text));
  out += '\n';
  return out;
}

std::string write_bru_dict_block(std::string_view name, const std::vector<BruRow>& rows) {
  // Doubled braces are how fmt writes one literal brace, so "meta" gives the header "meta {".
  std::string out = fmt::format("{} {{\n", name);
  for (const auto& row : rows) {
    out += "  ";
    if (!row.enabled) out += '~';
    // A line break left in place would split the row, and a value such as "a", line break, "}"
    // would put a closing line at column 0.
    out += replace_line_breaks(row.key);
    out += ": ";
    out += replace_line_breaks(row.value);
    out += '\n';
  }
  out += "}\n\n";
  return out;
}

std::string write_bru_text_block(std::string_view name, std::string_view content) {
  std::string out = fmt::format("{} {{\n", name);
  // A final line break adds no extra line: "a" and "a\n" give the same block. An empty line in the
  // middle is kept, without indentation.
  while (!content.empty()) {
    const auto end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) {
      out += "  ";
      out += line;
    }
    out += '\n';
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  out += "}\n\n";
  return out;
}

// Reads only the key and the enabled flag of an entry. The value is never written, which is what
// lets environment_text pass secret variables in here.
std::string write_bru_list_block(std::string_view name, const std::vector<BruRow>& entries) {
  std::string out = fmt::format("{} [\n", name);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "  ";
    if (!entries[i].enabled) out += '~';
    out += entries[i].key;
    out += i + 1 < entries.size() ? ",\n" : "\n";
  }
  out += "]\n";
  return out;
}

// Order, duplicates and disabled rows are kept; a disabled row gets its "~" later, in the block
// writer.
std::vector<BruRow> bru_rows_from_key_values(const std::vector<KeyValueRow>& rows) {
  std::vector<BruRow> out;
  for (const auto& row : rows) {
    if (!row.key.empty()) out.push_back({row.key, row.value, row.enabled});
  }
  return out;
}

std::string_view bru_auth_mode_word(AuthType type) {
  switch (type) {
    case AuthType::Inherit: return "inherit";
    case AuthType::None: return "none";
    case AuthType::Basic: return "basic";
    case AuthType::Bearer:
    case AuthType::Jwt: return "bearer";
    case AuthType::ApiKey: return "apikey";
    case AuthType::Digest: return "digest";
    case AuthType::AwsSigV4: return "awsv4";
    case AuthType::OAuth2: return "oauth2";
  }
  // Reached only by a value outside the enumerators, since each listed scheme returns above.
  return "none";
}

std::string write_bru_auth_block(const AuthConfig& auth) {
  switch (auth.type) {
    case AuthType::Inherit:
    case AuthType::None: return {};
    case AuthType::Basic:
      return write_bru_dict_block("auth:basic", {{"username", auth.basic.username}, {"password", auth.basic.password}});
    case AuthType::Bearer: return write_bru_dict_block("auth:bearer", {{"token", auth.bearer.token}});
    // The mode word for a JWT is "bearer", so a bearer block has to match it. The token stays
    // empty, and the owner's name goes into `jwt_owners` so that the loss is reported.
    case AuthType::Jwt: return write_bru_dict_block("auth:bearer", {{"token", ""}});
    case AuthType::ApiKey:
      return write_bru_dict_block(
          "auth:apikey", {{"key", auth.api_key.key},
                          {"value", auth.api_key.value},
                          {"placement", auth.api_key.location == ApiKeyLocation::Query ? "queryparams" : "header"}});
    case AuthType::Digest:
      return write_bru_dict_block("auth:digest",
                                  {{"username", auth.digest.username}, {"password", auth.digest.password}});
    case AuthType::AwsSigV4:
      return write_bru_dict_block("auth:awsv4", {{"accessKeyId", auth.aws.access_key},
                                                 {"secretAccessKey", auth.aws.secret_key},
                                                 {"sessionToken", auth.aws.session_token},
                                                 {"service", auth.aws.service},
                                                 {"region", auth.aws.region},
                                                 {"profileName", ""}});
    case AuthType::OAuth2: {
      const OAuth2Auth& o = auth.oauth2;
      // The file has only a yes or no for PKCE, so "true" is kept for S256; any other method is
      // written as "false".
      const bool pkce = o.use_pkce && o.pkce_method == PkceMethod::S256;
      return write_bru_dict_block(
          "auth:oauth2", {{"grant_type", std::string(kOAuth2GrantTypeNames[static_cast<std::size_t>(o.grant_type)])},
                          {"callback_url", o.redirect_uri},
                          {"authorization_url", o.auth_url},
                          {"access_token_url", o.token_url},
                          {"client_id", o.client_id},
                          {"client_secret", o.client_secret},
                          {"scope", o.scope},
                          {"username", o.username},
                          {"password", o.password},
                          {"pkce", pkce ? "true" : "false"}});
    }
  }
  return {};
}

// Used for folders and collections, where inheriting means writing nothing. An explicit None still
// writes "mode: none", so a folder that switches auth off stays distinct from one that inherits.
std::string write_bru_auth_blocks(const std::optional<AuthConfig>& auth) {
  if (!auth || auth->type == AuthType::Inherit) return {};
  return write_bru_dict_block("auth", {{"mode", std::string(bru_auth_mode_word(auth->type))}}) +
         write_bru_auth_block(*auth);
}

std::string write_bru_request(const RequestTabState& request, std::uint32_t seq) {
  const std::string_view word = body_word(request);
  std::string out = write_bru_dict_block(
      "meta",
      {{"name", request.name}, {"type", is_graphql(request) ? "graphql" : "http"}, {"seq", std::to_string(seq)}});
  // The auth word is written even for inherit and none, for which write_bru_auth_block below adds
  // no block.
  out += write_bru_dict_block(method_word(request), {{"url", request.url},
                                                     {"body", std::string(word)},
                                                     {"auth", std::string(bru_auth_mode_word(request.auth.type))}});
  if (!request.params.empty()) out += write_bru_dict_block("params:query", bru_rows_from_key_values(request.params));
  if (!request.headers.empty()) out += write_bru_dict_block("headers", bru_rows_from_key_values(request.headers));
  out += write_bru_auth_block(request.auth);
  out += body_blocks(request, word);
  if (!is_blank_text(request.pre_request_script)) {
    out += write_bru_text_block("script:pre-request", request.pre_request_script);
  }
  if (!is_blank_text(request.test_script)) out += write_bru_text_block("tests", request.test_script);
  return finish_bru_file(out);
}

// `used` is new for each level but shared by the requests and sub-folders of that level, so a
// request and a folder of the same name do not end up with one name. The name and auth of `folder`
// itself are not written here; that is left to the caller.
void write_bru_folder_tree(const Folder& folder, std::string_view prefix, std::vector<ExportFile>& files,
                           BruTreeNotes& notes) {
  // Names that a request file or sub-folder must not take at any level.
  std::vector<std::string> used{"folder", "collection", "environments", "bruno"};
  // Counts written requests only: HTTP, WebSocket, HTTP gives seq 1 and 2, without a gap.
  std::uint32_t seq = 0;
  for (const auto& request : folder.requests) {
    if (!is_exported_protocol(request.protocol)) {
      ++notes.skipped;
      continue;
    }
    if (request.auth.type == AuthType::Jwt) notes.jwt_owners.push_back(request.name);
    // An empty binary body has no path to lose, so it is not reported.
    if (request.body_mode == BodyMode::Binary && !is_blank_text(request.body)) notes.binary_requests.push_back(request.name);
    const std::string name = unique_file_name(request.name, used);
    files.push_back({fmt::format("{}{}.bru", prefix, name), write_bru_request(request, ++seq)});
  }
  // Sub-folders are numbered from 1 on their own, apart from the requests.
  std::uint32_t position = 0;
  for (const auto& child : folder.folders) {
    const std::string dir = fmt::format("{}{}/", prefix, unique_file_name(child.name, used));
    // The block holds the folder's real name, since the directory name may have been changed to
    // make it unique.
    std::string text = write_bru_dict_block("meta", {{"name", child.name}, {"seq", std::to_string(++position)}});
    text += write_bru_auth_blocks(child.auth);
    if (child.auth && child.auth->type == AuthType::Jwt) notes.jwt_owners.push_back(child.name);
    files.push_back({dir + "folder.bru", finish_bru_file(text)});
    write_bru_folder_tree(child, dir, files, notes);
  }
}

bool tree_has_scripts(const Folder& folder) {
  for (const auto& request : folder.requests) {
    if (!is_blank_text(request.pre_request_script) || !is_blank_text(request.test_script)) return true;
  }
  for (const auto& child : folder.folders) {
    if (tree_has_scripts(child)) return true;
  }
  return false;
}

}  // namespace corvanite::transfer
