/*
 * Turns the text of a .bru file into a request. split_bru_blocks cuts the text into named blocks
 * of de-indented lines; the other readers look a block up by name and read its lines as "key:
 * value" rows, list items or free text. parse_bru_request puts these together: it finds the method
 * block, whose "body" and "auth" rows name the further blocks to read. read_bruno_raw_body and
 * auth_from_bruno_fields get their values through a callback, so they do not depend on blocks.
 * Missing blocks and keys read as empty, and an auth mode that is not known adds a warning to the
 * notes.
 */
#include "core/transfer/bruno/bru_parser.h"

#include <charconv>
#include <cmath>
#include <functional>

#include <fmt/core.h>

#include "core/importers/common/import_blocks.h"
#include "core/transfer/path_variable.h"
#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"

namespace corvanite::transfer {

namespace {

using importers::normalize_imported_templates;

// In lower case, as the blocks are named; parse_bru_request relies on that when it makes the
// upper-case method name.
constexpr std::string_view kMethodBlocks[] = {"get", "post", "put", "patch", "delete", "head", "options"};

// Finds the start by trimming both ends and measuring how far the result lies into `text`, so
// whitespace at the end is kept. Blank text returns before the subtraction, as an empty view need
// not point into `text`.
std::string_view trim_start_whitespace(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Takes off one level of indent, two spaces, so deeper nesting stays: four spaces before "x"
// become two. A line indented in another way, such as by a tab, loses all its leading whitespace.
std::string de_indent(std::string_view line) {
  if (line.size() >= 2 && line.starts_with("  ")) return std::string(line.substr(2));
  return std::string(trim_start_whitespace(line));
}

//! The text between the parentheses of "@file(...)", or none.
std::optional<std::string_view> file_reference(std::string_view value) {
  // Seven is "@file(" (6) plus ")" (1): "@file(a.txt)" has 12 characters, so 5 are taken from
  // offset 6, "a.txt". "@file()" passes too and gives an empty path.
  if (value.size() < 7 || !value.starts_with("@file(") || !value.ends_with(')')) return std::nullopt;
  return value.substr(6, value.size() - 7);
}

// Tries the raw words first, then the structured ones. With another word, or none, the request's
// body fields stay as they were.
void read_body(RequestTabState& request, std::string_view word, const std::vector<BruBlock>& blocks) {
  const auto block_text = [&](std::string_view w) { return bru_text_block(blocks, fmt::format("body:{}", w)); };
  if (read_bruno_raw_body(request, word, block_text)) {
    return;
  }
  if (word == "graphql") {
    request.body_mode = BodyMode::Graphql;
    request.body = bru_text_block(blocks, "body:graphql");
    request.graphql_variables = bru_text_block(blocks, "body:graphql:vars");
  } else if (word == "multipart-form" || word == "multipartForm") {
    request.body_mode = BodyMode::FormData;
    if (const BruBlock* block = find_bru_block(blocks, "body:multipart-form")) {
      for (auto& row : bru_dict_rows(block->lines)) {
        // A file's path is kept as written; only a text value has its templates normalized.
        const auto path = file_reference(row.value);
        FormDataField field = importers::new_form_field_moved(
            row.key, path ? std::string(*path) : normalize_imported_templates(row.value), path.has_value());
        field.enabled = row.enabled;
        request.form_data.push_back(std::move(field));
      }
    }
  } else if (word == "form-urlencoded" || word == "formUrlEncoded") {
    // Both spellings of the word are accepted, but the block is looked up under the hyphenated
    // name alone, as for multipart above.
    request.body_mode = BodyMode::UrlEncoded;
    request.url_encoded = key_values_from_bru_block(find_bru_block(blocks, "body:form-urlencoded"));
  }
}

}  // namespace

// The result says whether `word` names a raw body, not whether one was found: for "json" with
// blank text it is true and the request is left untouched, so the caller does not go on to try
// other kinds.
bool read_bruno_raw_body(RequestTabState& request, std::string_view word,
                         const std::function<std::string(std::string_view)>& text) {
  RawBodyLanguage language;
  if (word == "json") {
    language = RawBodyLanguage::Json;
  } else if (word == "xml") {
    language = RawBodyLanguage::Xml;
  } else if (word == "text") {
    language = RawBodyLanguage::Text;
  } else {
    return false;
  }
  std::string body = text(word);
  if (is_blank_text(body)) return true;
  request.body = std::move(body);
  request.body_mode = BodyMode::Raw;
  request.raw_language = language;
  return true;
}

// Goes line by line in one of two states: outside a block, looking for a header, or inside one,
// collecting lines until its closing character. A block still open when the text ends is returned
// with the lines it has.
std::vector<BruBlock> split_bru_blocks(std::string_view text) {
  std::vector<BruBlock> blocks;
  BruBlock* open = nullptr;
  char closing = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Drops the '\r' of a CRLF ending; a last line without '\n' has no such ending to drop.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view trimmed_end = trim_end_whitespace(line);
    if (open) {
      // Only a closing character at the very start of its line, with nothing but whitespace after
      // it, ends the block. An indented "  }" is content, which lets a JSON body hold braces of
      // its own.
      if (trimmed_end.size() == 1 && trimmed_end[0] == closing) {
        open = nullptr;
      } else {
        open->lines.push_back(de_indent(line));
      }
      continue;
    }
    // A header starts in the first column; blank and indented lines between blocks are skipped.
    if (trimmed_end.empty() || find_unicode_whitespace(line).offset == 0) continue;
    const char last = trimmed_end.back();
    if (last != '{' && last != '[') continue;
    std::string_view name = trimmed_end;
    while (name.ends_with(last)) name.remove_suffix(1);
    blocks.push_back({std::string(trim_unicode_whitespace(name)), {}});
    // The pointer into the vector stays valid while it is used: nothing is pushed until this block
    // is closed and `open` is null again.
    open = &blocks.back();
    closing = last == '{' ? '}' : ']';
  }
  return blocks;
}

std::optional<BruRow> parse_bru_dict_row(std::string_view line) {
  if (is_blank_text(line)) return std::nullopt;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  BruRow row;
  std::string_view key = trim_unicode_whitespace(line.substr(0, colon));
  if (key.starts_with('~')) {
    row.enabled = false;
    key.remove_prefix(1);
  }
  row.key = std::string(key);
  row.value = std::string(trim_unicode_whitespace(line.substr(colon + 1)));
  return row;
}

std::vector<BruRow> bru_dict_rows(const std::vector<std::string>& lines) {
  std::vector<BruRow> rows;
  for (const auto& line : lines) {
    if (auto row = parse_bru_dict_row(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

// The first row with the key wins, and a row turned off with '~' counts as well. A missing key
// gives an empty string, the same as a key with an empty value.
std::string bru_dict_value(const std::vector<std::string>& lines, std::string_view key) {
  for (const auto& line : lines) {
    const auto row = parse_bru_dict_row(line);
    if (row && row->key == key) return normalize_imported_templates(row->value);
  }
  return {};
}

// Points into `blocks`, so it holds only while that vector is alive and unchanged. Of several
// blocks with one name the first is found; null if there is none.
const BruBlock* find_bru_block(const std::vector<BruBlock>& blocks, std::string_view name) {
  for (const auto& block : blocks) {
    if (block.name == name) return &block;
  }
  return nullptr;
}

// Joins the lines with '\n' and drops the line breaks at the end, so blank lines before the
// closing brace vanish while those at the start stay.
std::string bru_text_block(const std::vector<BruBlock>& blocks, std::string_view name) {
  const BruBlock* block = find_bru_block(blocks, name);
  if (!block) return {};
  std::string text;
  for (std::size_t i = 0; i < block->lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += block->lines[i];
  }
  while (text.ends_with('\n')) text.pop_back();
  return normalize_imported_templates(text);
}

std::vector<std::string> bru_list_items(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  for (const auto& line : lines) {
    std::string_view item = trim_unicode_whitespace(line);
    while (item.ends_with(',')) item.remove_suffix(1);
    // Trimmed again, as taking the comma off can bare a space: "a ," becomes "a " and then "a".
    item = trim_unicode_whitespace(item);
    if (!item.empty()) items.emplace_back(item);
  }
  return items;
}

// Accepts null and gives no rows for it, so the result of find_bru_block can be passed straight
// in.
std::vector<KeyValueRow> key_values_from_bru_block(const BruBlock* block) {
  std::vector<KeyValueRow> rows;
  if (!block) return rows;
  for (auto& row : bru_dict_rows(block->lines)) {
    KeyValueRow kv = importers::new_key_value_row("kv", std::move(row.key), normalize_imported_templates(row.value));
    kv.enabled = row.enabled;
    rows.push_back(std::move(kv));
  }
  return rows;
}

// Returns a copy, empty when there is no such block, so that each field read from it comes out
// empty without a null check.
BruBlock find_bru_auth_block(const std::vector<BruBlock>& blocks, std::string_view mode) {
  const BruBlock* block = find_bru_block(blocks, fmt::format("auth:{}", mode));
  return block ? *block : BruBlock{};
}

std::string unsupported_auth_warning(std::string_view owner, std::string_view type) {
  return fmt::format("{}: {} auth is not supported; it was imported without auth.", owner, type);
}

std::string bruno_scripts_warning(std::uint32_t count) {
  return fmt::format(
      "{} request{} with Bruno scripts / tests (bru, req, res API): imported as written, rewrite them with pm.* to run "
      "in Corvanite.",
      count, count == 1 ? "" : "s");
}

// Fills the config for `mode` from whatever source `field` reads. An empty mode and "inherit"
// return the default config untouched, while "none" sets the type itself. `style` matters only for
// OAuth 2.0, the one mode here with keys spelled in two ways. An unknown mode becomes None with a
// warning that names `owner`.
AuthConfig auth_from_bruno_fields(std::string_view mode, const std::function<std::string(std::string_view)>& field,
                                  BrunoKeyStyle style, std::string_view owner, ImportNotes& notes) {
  AuthConfig auth = default_auth_config();
  const bool camel = style == BrunoKeyStyle::CamelCase;
  if (mode.empty() || mode == "inherit") return auth;
  if (mode == "none") {
    auth.type = AuthType::None;
  } else if (mode == "basic") {
    auth.type = AuthType::Basic;
    auth.basic = {field("username"), field("password")};
  } else if (mode == "bearer") {
    auth.type = AuthType::Bearer;
    auth.bearer.token = field("token");
  } else if (mode == "digest") {
    auth.type = AuthType::Digest;
    auth.digest = {field("username"), field("password")};
  } else if (mode == "apikey") {
    auth.type = AuthType::ApiKey;
    auth.api_key.key = field("key");
    auth.api_key.value = field("value");
    // Anything but exactly "queryparams", a missing placement included, puts the key in a header.
    auth.api_key.location = field("placement") == "queryparams" ? ApiKeyLocation::Query : ApiKeyLocation::Header;
  } else if (mode == "awsv4") {
    auth.type = AuthType::AwsSigV4;
    auth.aws.access_key = field("accessKeyId");
    auth.aws.secret_key = field("secretAccessKey");
    auth.aws.session_token = field("sessionToken");
    auth.aws.service = field("service");
    auth.aws.region = field("region");
  } else if (mode == "oauth2") {
    auth.type = AuthType::OAuth2;
    OAuth2Auth& o = auth.oauth2;
    o.grant_type = oauth2_grant_type_from_text(field(camel ? "grantType" : "grant_type"));
    o.auth_url = field(camel ? "authorizationUrl" : "authorization_url");
    o.token_url = field(camel ? "accessTokenUrl" : "access_token_url");
    o.client_id = field(camel ? "clientId" : "client_id");
    o.client_secret = field(camel ? "clientSecret" : "client_secret");
    o.scope = field("scope");
    o.redirect_uri = field(camel ? "callbackUrl" : "callback_url");
    o.username = field("username");
    o.password = field("password");
    o.use_pkce = field("pkce") == "true";
  } else {
    auth.type = AuthType::None;
    notes.warnings.push_back(unsupported_auth_warning(owner, mode));
  }
  return auth;
}

// Any other text, the empty one included, is taken as the authorization code grant.
OAuth2GrantType oauth2_grant_type_from_text(std::string_view text) {
  if (text == "password") return OAuth2GrantType::Password;
  if (text == "implicit") return OAuth2GrantType::Implicit;
  if (text == "client_credentials") return OAuth2GrantType::ClientCredentials;
  return OAuth2GrantType::AuthorizationCode;
}

AuthConfig auth_from_bru(std::string_view mode, const std::vector<BruBlock>& blocks, std::string_view owner,
                         ImportNotes& notes) {
  // Held in a local because the callback refers to it until auth_from_bruno_fields returns.
  const BruBlock block = find_bru_auth_block(blocks, mode);
  return auth_from_bruno_fields(
      mode, [&](std::string_view key) { return bru_dict_value(block.lines, key); }, BrunoKeyStyle::SnakeCase, owner,
      notes);
}

// Strict on purpose of a usable sort number: whatever is not wholly one finite decimal gives
// kMissingBruSeq. The one leading '+' is taken off here because std::from_chars does not accept
// it.
double parse_bru_seq(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  const bool negative = digits.starts_with('-');
  if (digits.empty() || digits.starts_with('+')) return kMissingBruSeq;
  // Only the plain decimal forms: no words for infinity or not-a-number, no hexadecimal.
  for (char c : digits.substr(negative ? 1 : 0)) {
    if (!(c >= '0' && c <= '9') && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return kMissingBruSeq;
  }
  double value = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(digits.data(), last, value, std::chars_format::general);
  // The end check catches what the character filter lets through: "1-2" has only allowed
  // characters, but the number stops after "1". "1e999" fails as out of range.
  if (ec != std::errc() || end != last || !std::isfinite(value)) return kMissingBruSeq;
  return value;
}

// Gives none for a text without a method block, whatever else it holds. Later steps use what
// earlier ones set: the query rows may come from the finished URL, and the GraphQL check looks at
// the mode read_body chose.
std::optional<std::pair<double, RequestTabState>> parse_bru_request(std::string_view text,
                                                                   std::string_view fallback_name, ImportNotes& notes) {
  const std::vector<BruBlock> blocks = split_bru_blocks(text);
  std::string name;
  double seq = kMissingBruSeq;
  std::string type;
  if (const BruBlock* meta = find_bru_block(blocks, "meta")) {
    name = bru_dict_value(meta->lines, "name");
    seq = parse_bru_seq(bru_dict_value(meta->lines, "seq"));
    type = bru_dict_value(meta->lines, "type");
  }
  // The outer loop goes over the blocks, so the first method block in the file wins, not the first
  // word in kMethodBlocks.
  const BruBlock* method = nullptr;
  for (const auto& block : blocks) {
    for (std::string_view word : kMethodBlocks) {
      if (block.name == word) method = &block;
    }
    if (method) break;
  }
  if (!method) return std::nullopt;

  RequestTabState request = importers::new_imported_request(name.empty() ? fallback_name : std::string_view(name));
  std::string upper = method->name;
  // Plain letter arithmetic is enough, as the name equals one of kMethodBlocks and so is all a-z:
  // 'g' - 'a' + 'A' is 'G'.
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  request.method = parse_http_method(upper);
  request.url = bru_dict_value(method->lines, "url");
  if (const BruBlock* path = find_bru_block(blocks, "params:path")) {
    for (const auto& row : bru_dict_rows(path->lines)) {
      const auto at = find_path_variable(request.url, ":" + row.key);
      if (!at) continue;
      // An empty value becomes a template of the same name. For "/users/:id", a value of 42 gives
      // "/users/42" and an empty one "/users/{{id}}"; the length replaced is the key's plus 1 for
      // its colon.
      const std::string value = row.value.empty() ? fmt::format("{{{{{}}}}}", row.key)
                                                  : normalize_imported_templates(row.value);
      request.url.replace(*at, row.key.size() + 1, value);
    }
  }
  request.params = key_values_from_bru_block(find_bru_block(blocks, "params:query"));
  // Runs after the path values are filled in, so rows taken from the URL come from its final text.
  if (request.params.empty()) request.params = importers::query_rows_from_url(request.url);
  request.headers = key_values_from_bru_block(find_bru_block(blocks, "headers"));
  read_body(request, bru_dict_value(method->lines, "body"), blocks);
  // A meta type of "graphql" decides even when the method's "body" row named something else or was
  // missing.
  if (type == "graphql" && request.body_mode != BodyMode::Graphql) {
    request.body_mode = BodyMode::Graphql;
    request.body = bru_text_block(blocks, "body:graphql");
    request.graphql_variables = bru_text_block(blocks, "body:graphql:vars");
  }
  request.auth = auth_from_bru(bru_dict_value(method->lines, "auth"), blocks, request.name, notes);
  request.pre_request_script = bru_text_block(blocks, "script:pre-request");
  std::string tests;
  // Both blocks end up in the one test script, post-response first, with a blank line between
  // them; a blank block adds neither text nor separator.
  for (std::string_view block : {"script:post-response", "tests"}) {
    const std::string part = bru_text_block(blocks, block);
    if (is_blank_text(part)) continue;
    if (!tests.empty()) tests += "\n\n";
    tests += part;
  }
  request.test_script = std::move(tests);
  // Counts requests, not scripts: one with both a pre-request script and tests adds 1.
  if (!is_blank_text(request.pre_request_script) || !is_blank_text(request.test_script)) ++notes.script_count;
  return std::pair{seq, std::move(request)};
}

}  // namespace corvanite::transfer
