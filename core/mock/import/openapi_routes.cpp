/*
 * Converts a parsed OpenAPI 3 or Swagger 2 document into mock routes, one for each operation under
 * a supported method. For each operation, helpers pick the response keys, resolve references,
 * choose a media type and take a written example or generate one from the schema. The value then
 * passes through a compact JSON writer, a pretty printer and a last pass that removes raw markers.
 * Only a missing `paths` object or version field is an error; gaps further in lead to fallbacks.
 * Response keys point into the document, so it must stay alive during the import.
 */
#include "core/mock/import/openapi_routes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/mock/routes/response_choice.h"
#include "core/reader/json_writer.h"
#include "core/reader/pretty_json_writer.h"
#include "core/transfer/openapi/openapi_examples.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using mock_chaos::OpenapiDocument;
using mock_chaos::resolve_openapi_ref;
using reader::Value;
using reader::ValueKind;

// The order here is the order of a path's routes in the result, whatever order the spec uses.
// Names are lower case because they are looked up directly as keys of the path item.
constexpr std::array<std::string_view, 7> kOperationMethods{"get", "post", "put", "patch", "delete", "head", "options"};
// The count includes the leading response, so at most 19 further ones follow it.
constexpr std::size_t kMaxImportedResponses = 20;
// Measured in bytes after trimming, so text outside ASCII reaches the limit with fewer characters.
// A longer description is not cut; the status label replaces it.
constexpr std::size_t kMaxResponseNameBytes = 60;
//! Aliases are followed this deep when a value is written; YAML aliases never nest further.
constexpr unsigned kMaxAliasDepth = 64;

// The result includes the surrounding quotes, which the caller has to remove when it needs a bare
// key.
std::string escaped_json_text(std::string_view text) {
  reader::JsonWriter w;
  w.text(text);
  return w.take();
}

// `alias_depth` grows only when an alias is followed and is handed unchanged to items and members.
// It thus counts the aliases on the way down to a value, not the nesting, and stops aliases that
// lead back to themselves: at 64 a null is written instead.
void write_compact_value(reader::JsonWriter& w, const Value& value, unsigned alias_depth) {
  if (value.alias) {
    if (value.target == nullptr || alias_depth >= kMaxAliasDepth) return w.null();
    return write_compact_value(w, *value.target, alias_depth + 1);
  }
  switch (value.kind) {
    case ValueKind::Null: return w.null();
    case ValueKind::Bool: return w.boolean(value.boolean);
    case ValueKind::UInt: return w.unsigned_number(value.uint);
    case ValueKind::Int: return w.signed_number(value.sint);
    case ValueKind::Float: return w.number(value.number);
    case ValueKind::String: return w.text(value.text);
    case ValueKind::Array:
      w.begin_array();
      for (const Value& item : value.items) write_compact_value(w, item, alias_depth);
      return w.end_array();
    case ValueKind::Object: {
      w.begin_object();
      for (const reader::Member& m : value.members) {
        const std::string key = escaped_json_text(m.key);
        // The key is passed already escaped and without its outer quotes: `a"b` is escaped to
        // `"a\"b"` and goes in as `a\"b`.
        w.key(std::string_view(key).substr(1, key.size() - 2));
        write_compact_value(w, m.value, alias_depth);
      }
      return w.end_object();
    }
  }
  // Reached only by a kind that has no case above; writing null keeps the surrounding JSON well
  // formed.
  w.null();
}

//! Each quote directly before the raw marker goes with the marker and the next quote.
std::string strip_raw_markers(const std::string& text) {
  // With M for the marker, `{"n": "M1.50"}` becomes `{"n": 1.50}`. The next quote ends the raw
  // value, so such a value must not hold a quote itself.
  const std::string opening = '"' + std::string(mock_chaos::kRawValueMarker);
  if (text.find(mock_chaos::kRawValueMarker) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto found = text.find(opening, at);
    if (found == std::string::npos) break;
    out.append(text, at, found - at);
    const std::size_t inner = found + opening.size();
    const auto closing = text.find('"', inner);
    // Without a closing quote the rest is kept as it is, and only the opening quote and marker are
    // lost.
    if (closing == std::string::npos) {
      out.append(text, inner, std::string::npos);
      return out;
    }
    out.append(text, inner, closing - inner);
    at = closing + 1;
  }
  if (at < text.size()) out.append(text, at, std::string::npos);
  return out;
}

// Accepts decimal digits with one optional leading plus: `200` and `+200` both give 200, while
// `2XX`, `default` and an empty key give none.
std::optional<std::uint16_t> status_of_key(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps `value` small enough that the next multiplication cannot
    // overflow, however long the key is.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string base_path_of(const OpenapiDocument& doc) {
  std::string taken;
  const Value& root = doc.root();
  if (const Value* base = root.find("basePath"); base && base->is_string()) {
    taken = base->text;
  } else if (const Value* url = doc.at_pointer("/servers/0/url"); url && url->is_string()) {
    const std::string_view text = url->text;
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
      const auto slash = text.find('/', scheme + 3);
      if (slash != std::string_view::npos) taken = std::string(text.substr(slash));
    } else {
      taken = std::string(text);
    }
  }
  // A base that still holds a server variable such as `{version}` is dropped entirely, and routes
  // then start at the path key. Otherwise trailing slashes go, so that `/v1/` joined with `/users`
  // does not give a double slash.
  if (taken.find('{') != std::string::npos) return {};
  while (taken.ends_with('/')) taken.pop_back();
  return taken;
}

// `/users/{id}/posts/{postId}` gives id and postId. An unclosed brace ends the search, and the
// names found before it are kept.
std::vector<std::string> path_parameter_names(std::string_view path) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (true) {
    const auto open = path.find('{', at);
    if (open == std::string_view::npos) break;
    const auto close = path.find('}', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(path.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return names;
}

// `value` is not owned: it points at a member of the parsed document.
struct ResponseKey {
  std::uint16_t status;
  const Value* value;
};

// The lowest 2xx key leads, then `default` served as 200, then the first numbered key in document
// order. Keys 404, 201, 200 give 200, 201, 404; `default` with 404 gives 200, 404. When a 2xx key
// exists, `default` is not used.
std::vector<ResponseKey> chosen_responses(const Value& operation) {
  const Value* responses = operation.is_object() ? operation.find("responses") : nullptr;
  if (!responses || !responses->is_object()) return {};
  std::vector<ResponseKey> numbered;
  const Value* fallback = nullptr;
  for (const reader::Member& m : responses->members) {
    if (auto status = status_of_key(m.key)) numbered.push_back({*status, &m.value});
    else if (m.key == "default" && fallback == nullptr) fallback = &m.value;
  }
  std::optional<ResponseKey> first;
  for (const ResponseKey& k : numbered) {
    if (k.status >= 200 && k.status <= 299 && (!first || k.status < first->status)) first = k;
  }
  if (!first && fallback) first = ResponseKey{200, fallback};
  if (!first && !numbered.empty()) first = numbered.front();
  if (!first) return {};
  std::vector<ResponseKey> further;
  for (const ResponseKey& k : numbered) {
    // The status comparison leaves out the leading response itself, and also a second spelling of
    // it such as `+200` beside `200`.
    if (k.status >= 100 && k.status <= 999 && k.status != first->status) further.push_back(k);
  }
  std::stable_sort(further.begin(), further.end(),
                   [](const ResponseKey& a, const ResponseKey& b) { return a.status < b.status; });
  std::vector<ResponseKey> list{*first};
  for (const ResponseKey& k : further) {
    if (list.size() >= kMaxImportedResponses) break;
    list.push_back(k);
  }
  return list;
}

// The two parts are independent: a media type without a value still sends a Content-Type header,
// with an empty body.
struct BodyChoice {
  std::optional<std::string> media_type;
  std::optional<Value> value;
};

// The reference stack and the budget are new for each call, so a large schema in one response does
// not use up the allowance of the next.
Value generated_example(const OpenapiDocument& doc, std::span<const std::string> params, const Value& schema) {
  std::vector<std::string> ref_stack;
  mock_chaos::ExampleBudget budget;
  return mock_chaos::schema_example_value(doc, params, schema, std::nullopt, 0, ref_stack, budget);
}

// Prefers exactly `application/json`, then the first type containing `json`, then the first type
// of all: `text/html` followed by `application/problem+json` picks the second. Within that type a
// written example comes before `examples`, and the schema is used only when neither applies.
BodyChoice openapi3_body(const OpenapiDocument& doc, std::span<const std::string> params, const Value& content) {
  BodyChoice choice;
  if (content.members.empty()) return choice;
  const reader::Member* chosen = nullptr;
  for (const reader::Member& m : content.members) {
    if (m.key == "application/json") {
      chosen = &m;
      break;
    }
  }
  if (!chosen) {
    for (const reader::Member& m : content.members) {
      if (m.key.find("json") != std::string::npos) {
        chosen = &m;
        break;
      }
    }
  }
  if (!chosen) chosen = &content.members.front();
  if (chosen->key.empty()) return choice;
  choice.media_type = chosen->key;
  const Value& media = chosen->value;
  if (!media.is_object()) return choice;
  if (const Value* example = media.find("example")) {
    choice.value = *example;
  } else if (const Value* examples = media.find("examples"); examples && examples->is_object() &&
                                                             !examples->members.empty()) {
    // The entry may be a reference, so it is resolved before its `value` is read. An entry without
    // `value` gives null, which later means an empty body; the schema is not tried.
    const Value& first = resolve_openapi_ref(doc, examples->members.front().value);
    const Value* value = first.is_object() ? first.find("value") : nullptr;
    choice.value = value ? *value : Value::null();
  } else if (const Value* schema = media.find("schema")) {
    choice.value = generated_example(doc, params, *schema);
  }
  return choice;
}

// Here `examples` maps media types directly to values, so the first key serves as the
// Content-Type. A schema names no media type, hence the JSON one.
BodyChoice swagger2_body(const OpenapiDocument& doc, std::span<const std::string> params, const Value& response) {
  BodyChoice choice;
  if (!response.is_object()) return choice;
  if (const Value* examples = response.find("examples"); examples && examples->is_object() &&
                                                         !examples->members.empty()) {
    choice.media_type = examples->members.front().key;
    choice.value = examples->members.front().value;
  } else if (const Value* schema = response.find("schema")) {
    choice.media_type = "application/json";
    choice.value = generated_example(doc, params, *schema);
  }
  return choice;
}

MockResponse build_response(const OpenapiDocument& doc, std::span<const std::string> params, const ResponseKey& key) {
  const Value& r = resolve_openapi_ref(doc, *key.value);
  const Value* content = r.is_object() ? r.find("content") : nullptr;
  // The presence of a `content` object decides which form is read, not the version field of the
  // document.
  const BodyChoice choice =
      content && content->is_object() ? openapi3_body(doc, params, *content) : swagger2_body(doc, params, r);
  MockResponse response;
  response.status = key.status;
  if (choice.media_type) response.headers.push_back(KeyValueRow{"", "Content-Type", *choice.media_type, "", true});
  if (choice.value && !choice.value->is_null()) {
    const bool json_media = choice.media_type && choice.media_type->find("json") != std::string::npos;
    // A string under a non-JSON type is sent bare, so `hello` in `text/plain` has no quotes; under
    // a JSON type it is rendered as a quoted JSON string.
    response.body = choice.value->is_string() && !json_media ? choice.value->text : render_example_body(*choice.value);
  }
  const Value* description = r.is_object() ? r.find("description") : nullptr;
  const std::string_view trimmed =
      description && description->is_string() ? trim_unicode_whitespace(description->text) : std::string_view();
  response.name = !trimmed.empty() && trimmed.size() <= kMaxResponseNameBytes ? std::string(trimmed)
                                                                               : http_status_label(key.status);
  return response;
}

std::string upper_operation_method(std::string_view method) {
  std::string upper(method);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Only the type is checked, so an empty `summary` is still taken and `operationId` is not tried.
// The last resort looks like `GET /users/{id}`, without the base path.
std::string route_name(const Value& operation, std::string_view method, std::string_view path_key) {
  if (operation.is_object()) {
    if (const Value* summary = operation.find("summary"); summary && summary->is_string()) return summary->text;
    if (const Value* id = operation.find("operationId"); id && id->is_string()) return id->text;
  }
  return fmt::format("{} {}", upper_operation_method(method), path_key);
}

}  // namespace

// Markers are removed last because until then each marked value is an ordinary JSON string that
// the pretty printer can read; the text left after removal is not parsed again.
std::string render_example_body(const reader::Value& value) {
  reader::JsonWriter compact(reader::DoubleForm::Decimal);
  write_compact_value(compact, value, 0);
  reader::PrettyJsonWriter pretty(compact.str().size() * 2 + 16);
  pretty.compact_value(compact.str());
  return strip_raw_markers(pretty.str());
}

Result<ImportedRoutes> import_openapi_mock_routes(const reader::Value& document, std::string_view origin_id) {
  const Value* paths = document.is_object() ? document.find("paths") : nullptr;
  if (!paths || !paths->is_object()) {
    return make_error(CoreErrorKind::InvalidConfig, "This file has no `paths`: it is not an OpenAPI / Swagger spec");
  }
  if (!document.find("openapi") && !document.find("swagger")) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "This file is not an OpenAPI 3 / Swagger 2 spec (no `openapi` / `swagger` field)");
  }
  const OpenapiDocument doc(document);
  ImportedRoutes out;
  const Value* title = doc.at_pointer("/info/title");
  out.source_label = title && title->is_string() ? title->text : "OpenAPI spec";
  const std::string base = base_path_of(doc);
  for (const reader::Member& entry : paths->members) {
    // A path item may itself be a reference; one that does not resolve to an object is passed over
    // without a note.
    const Value& item = resolve_openapi_ref(doc, entry.value);
    if (!item.is_object()) continue;
    const std::vector<std::string> params = path_parameter_names(entry.key);
    for (std::string_view method : kOperationMethods) {
      const Value* operation = item.find(method);
      if (!operation) continue;
      MockRoute route;
      route.name = route_name(*operation, method, entry.key);
      route.method = upper_operation_method(method);
      route.path = base + entry.key;
      // Only an empty path key with no base gets here, since the base is put in front of the key
      // unchanged.
      if (route.path.empty()) route.path = "/";
      for (const ResponseKey& key : chosen_responses(*operation)) {
        route.responses.push_back(build_response(doc, params, key));
      }
      // An operation without usable responses still needs something to answer, so it gets a 200
      // with no headers and an empty body.
      if (route.responses.empty()) {
        MockResponse ok;
        ok.name = "200 OK";
        ok.status = 200;
        route.responses.push_back(std::move(ok));
      }
      route.origin = MockRouteOrigin::Openapi;
      route.origin_label = out.source_label;
      route.origin_id = std::string(origin_id);
      out.routes.push_back(std::move(route));
    }
  }
  // A spec without operations is still a success: the caller gets an empty route list and this
  // note, not an error.
  if (out.routes.empty()) out.notes.emplace_back("The spec has no operations.");
  if (!base.empty()) out.notes.push_back(fmt::format("Routes are served under the spec's base path {}.", base));
  return out;
}

}  // namespace corvanite
