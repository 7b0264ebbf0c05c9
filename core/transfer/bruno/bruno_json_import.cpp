/*
 * Turns a parsed Bruno export document into a ParsedImport by walking its JSON values without
 * changing them. import_bruno_json drives the walk: it reads the root auth, hands the item list to
 * read_bruno_json_items, which recurses through folders and calls read_bruno_json_request for
 * requests, and then reads the environments and the collection variables. One ImportNotes is
 * passed down by reference through the whole walk, so warnings and the script count gather there
 * and move into the result at the end.
 */
#include "core/transfer/bruno/bruno_json_import.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/importers/common/import_blocks.h"
#include "core/reader/json_parser.h"
#include "core/transfer/bruno/bru_parser.h"
#include "core/transfer/path_variable.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

using importers::normalize_imported_templates;
using reader::Value;

// Null for a null `v` or a value that is not an object, so callers can chain lookups without
// testing each step.
const Value* json_member(const Value* v, std::string_view key) { return v && v->is_object() ? v->find(key) : nullptr; }

//! The member at a path of member names, or none.
const Value* at(const Value* v, std::initializer_list<std::string_view> keys) {
  // Once a member is missing, `v` stays null for the remaining keys: {"root", "request", "auth"}
  // on a document without `root` ends as null.
  for (std::string_view key : keys) v = json_member(v, key);
  return v;
}

//! A text unchanged; missing or null as empty; anything else as its compact JSON.
std::string value_text(const Value* v) {
  if (!v || v->is_null()) return {};
  if (v->is_string()) return v->text;
  // Invalid UTF-8 is replaced because nlohmann's default handler throws on it. A number 42 gives
  // the text 42, an object its JSON on one line.
  return reader::value_to_json(*v).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_template_text(const Value* v) { return normalize_imported_templates(value_text(v)); }

//! The member when it is a text, else empty.
std::string json_text_of(const Value* v) { return v && v->is_string() ? v->text : std::string(); }

// A literal `false` is what switches a row off; a missing member, a null or the text "false"
// leaves it enabled.
bool enabled_flag(const Value* row) {
  const Value* enabled = json_member(row, "enabled");
  return !(enabled && enabled->kind == reader::ValueKind::Bool && !enabled->boolean);
}

//! The `seq` as a sort key; items without a finite numeric one sort last.
double seq_key(const Value& item) {
  const Value* seq = json_member(&item, "seq");
  if (!seq) return kMissingBruSeq;
  double key = kMissingBruSeq;
  switch (seq->kind) {
    // Integers beyond 2^53 can round to the same double. Such items then tie, and the stable sort
    // keeps their document order.
    case reader::ValueKind::UInt: key = static_cast<double>(seq->uint); break;
    case reader::ValueKind::Int: key = static_cast<double>(seq->sint); break;
    case reader::ValueKind::Float: key = seq->number; break;
    default: break;
  }
  // A NaN must not reach the sort: it compares false with everything, which breaks the strict weak
  // ordering std::stable_sort requires.
  return std::isfinite(key) ? key : kMissingBruSeq;
}

// Fills the body from the section that `mode` names. Raw modes are tried first through
// read_bruno_raw_body, and a true result ends the work; a mode that no branch matches leaves the
// request's body untouched.
void read_json_body(const Value* body, RequestTabState& request) {
  if (!body || !body->is_object()) return;
  const std::string mode = json_text_of(json_member(body, "mode"));
  if (read_bruno_raw_body(request, mode, [&](std::string_view key) { return json_template_text(json_member(body, key)); })) {
    return;
  }
  if (mode == "graphql") {
    request.body_mode = BodyMode::Graphql;
    request.body = json_template_text(at(body, {"graphql", "query"}));
    request.graphql_variables = json_template_text(at(body, {"graphql", "variables"}));
  } else if (mode == "multipartForm") {
    request.body_mode = BodyMode::FormData;
    const Value* fields = json_member(body, "multipartForm");
    // The mode is already set here, so a missing or mistyped list still gives a form-data body,
    // just without rows.
    if (!fields || !fields->is_array()) return;
    for (const auto& element : fields->items) {
      const Value* value = json_member(&element, "value");
      std::string text;
      // An array gives its first element, so ["a.txt", "b.txt"] becomes a.txt; the empty check
      // comes first because front() on an empty list is undefined.
      if (value && value->is_array()) {
        text = value->items.empty() ? std::string() : value_text(&value->items.front());
      } else {
        text = json_template_text(value);
      }
      FormDataField field = importers::new_form_field_moved(json_text_of(json_member(&element, "name")), std::move(text),
                                                            json_text_of(json_member(&element, "type")) == "file");
      field.enabled = enabled_flag(&element);
      request.form_data.push_back(std::move(field));
    }
  } else if (mode == "formUrlEncoded") {
    request.body_mode = BodyMode::UrlEncoded;
    request.url_encoded = bruno_json_rows(json_member(body, "formUrlEncoded"), std::nullopt);
  }
}

}  // namespace

std::vector<KeyValueRow> bruno_json_rows(const Value* rows, std::optional<std::string_view> filter) {
  std::vector<KeyValueRow> out;
  if (!rows || !rows->is_array()) return out;
  for (const auto& element : rows->items) {
    if (filter) {
      const Value* type = json_member(&element, "type");
      // With a filter, an element whose `type` is missing or not a text is dropped as well.
      // Disabled elements are kept as rows with `enabled` false.
      if (!type || !type->is_string() || type->text != *filter) continue;
    }
    KeyValueRow row = importers::new_key_value_row("kv", json_text_of(json_member(&element, "name")),
                                                   json_template_text(json_member(&element, "value")));
    row.enabled = enabled_flag(&element);
    out.push_back(std::move(row));
  }
  return out;
}

AuthConfig read_bruno_json_auth(const Value* auth, std::string_view owner, ImportNotes& notes) {
  if (!auth) return default_auth_config();
  const std::string mode = json_text_of(json_member(auth, "mode"));
  // The fields sit in a member named after the mode: for mode "bearer" they are read from
  // auth.bearer. If that member is missing, `section` is null and each field reads as empty.
  const Value* section = json_member(auth, mode);
  return auth_from_bruno_fields(
      mode,
      [&](std::string_view key) {
        const Value* v = json_member(section, key);
        // `pkce` is a JSON boolean, which value_text would turn into the text "false" when off;
        // here anything but a literal `true` becomes an empty text.
        if (key == "pkce") return std::string(v && v->kind == reader::ValueKind::Bool && v->boolean ? "true" : "");
        return json_template_text(v);
      },
      BrunoKeyStyle::CamelCase, owner, notes);
}

RequestTabState read_bruno_json_request(const Value& item, ImportNotes& notes) {
  const Value* source = json_member(&item, "request");
  RequestTabState request = importers::new_imported_request(json_text_of(json_member(&item, "name")));
  std::string method = json_text_of(json_member(source, "method"));
  // Only ASCII letters are raised, independent of the locale: "get" becomes "GET" before parsing.
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  request.method = parse_http_method(method);
  request.url = json_template_text(json_member(source, "url"));
  const Value* params = json_member(source, "params");
  if (params && params->is_array()) {
    for (const auto& element : params->items) {
      // Path parameters are written into the URL here, before the query rows are taken from it
      // below. One whose ":name" is not found in the URL is skipped.
      if (json_text_of(json_member(&element, "type")) != "path") continue;
      const std::string name = json_text_of(json_member(&element, "name"));
      const auto found = find_path_variable(request.url, ":" + name);
      if (!found) continue;
      const Value* value = json_member(&element, "value");
      // The replaced length counts the colon. With "/users/:id", the value 7 gives "/users/7", and
      // an empty value gives "/users/{{id}}", since the doubled braces of the format string print
      // as single ones.
      request.url.replace(*found, name.size() + 1,
                          value_text(value).empty() ? fmt::format("{{{{{}}}}}", name) : json_template_text(value));
    }
  }
  request.params = bruno_json_rows(params, "query");
  // Without any query element in `params`, the rows come from the URL's own query. A list holding
  // just disabled query rows is not empty, so it suppresses this fallback.
  if (request.params.empty()) request.params = importers::query_rows_from_url(request.url);
  request.headers = bruno_json_rows(json_member(source, "headers"), std::nullopt);
  read_json_body(json_member(source, "body"), request);
  request.auth = read_bruno_json_auth(json_member(source, "auth"), request.name, notes);
  request.pre_request_script = json_text_of(at(source, {"script", "req"}));
  std::string tests;
  // The response script comes before the tests and a blank line separates them; blank parts are
  // left out, so no stray separator appears.
  for (const Value* part : {at(source, {"script", "res"}), json_member(source, "tests")}) {
    const std::string text = json_text_of(part);
    if (is_blank_text(text)) continue;
    if (!tests.empty()) tests += "\n\n";
    tests += text;
  }
  request.test_script = std::move(tests);
  // Counts requests rather than scripts: one with both a pre-request and a test script adds one.
  if (!is_blank_text(request.pre_request_script) || !is_blank_text(request.test_script)) ++notes.script_count;
  return request;
}

void read_bruno_json_items(const Value* items, Folder& folder, ImportNotes& notes) {
  if (!items || !items->is_array()) return;
  std::vector<std::pair<double, const Value*>> sorted;
  // The pairs point into the document's own items, so nothing is copied; the document must outlive
  // the loop.
  for (const auto& element : items->items) sorted.emplace_back(seq_key(element), &element);
  // Stability matters because items without a usable `seq` share one key and would otherwise lose
  // their document order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, element] : sorted) {
    const Value* type = json_member(element, "type");
    if (!type || !type->is_string()) continue;
    if (type->text == "folder") {
      Folder child;
      child.name = json_text_of(json_member(element, "name"));
      AuthConfig auth = read_bruno_json_auth(at(element, {"root", "request", "auth"}), child.name, notes);
      // An inheriting folder leaves `auth` unset instead of storing an explicit Inherit record.
      // The collection root is treated the same way in import_bruno_json.
      if (auth.type != AuthType::Inherit) child.auth = std::move(auth);
      read_bruno_json_items(json_member(element, "items"), child, notes);
      // Folders and requests go to separate lists, so the order of a folder relative to a request
      // beside it is not kept.
      folder.folders.push_back(std::move(child));
    } else if (type->text == "http" || type->text == "graphql" || type->text == "http-request" ||
               type->text == "graphql-request") {
      folder.requests.push_back(read_bruno_json_request(*element, notes));
    }
  }
}

ParsedImport import_bruno_json(const Value& document) {
  ImportNotes notes;
  Collection collection;
  collection.name = json_text_of(json_member(&document, "name"));
  collection.root.name = collection.name;
  AuthConfig auth = read_bruno_json_auth(at(&document, {"root", "request", "auth"}), collection.name, notes);
  if (auth.type != AuthType::Inherit) collection.root.auth = std::move(auth);
  read_bruno_json_items(json_member(&document, "items"), collection.root, notes);

  ParsedImport out;
  out.format = ImportFormat::Bruno;
  if (const Value* environments = json_member(&document, "environments"); environments && environments->is_array()) {
    for (const auto& element : environments->items) {
      Environment environment;
      environment.name = json_text_of(json_member(&element, "name"));
      const Value* variables = json_member(&element, "variables");
      if (variables && variables->is_array()) {
        for (const auto& v : variables->items) {
          // A variable is secret only when the flag is a literal `true`.
          const Value* secret = json_member(&v, "secret");
          environment.variables.push_back(
              Variable{json_text_of(json_member(&v, "name")), json_template_text(json_member(&v, "value")),
                       secret && secret->kind == reader::ValueKind::Bool && secret->boolean, enabled_flag(&v), ""});
        }
      }
      out.environments.push_back(std::move(environment));
    }
  }
  if (const Value* vars = at(&document, {"root", "request", "vars", "req"}); vars && vars->is_array()) {
    for (const auto& v : vars->items) {
      collection.variables.push_back(
          Variable{json_text_of(json_member(&v, "name")), value_text(json_member(&v, "value")), false, enabled_flag(&v), ""});
    }
  }
  // Has to follow the item walk, which is what raises the count; all scripts of the document share
  // this one warning.
  if (notes.script_count > 0) notes.warnings.push_back(bruno_scripts_warning(notes.script_count));
  out.warnings = std::move(notes.warnings);
  out.collections.push_back(std::move(collection));
  return out;
}

}  // namespace corvanite::transfer
