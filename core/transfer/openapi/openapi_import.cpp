#include "core/transfer/openapi/openapi_import.h"

#include <array>
#include <unordered_map>

#include <fmt/core.h>

#include "core/importers/common/import_blocks.h"
#include "core/transfer/import_values.h"
#include "core/transfer/openapi/openapi_bodies.h"
#include "core/transfer/openapi/openapi_security.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

using mock_chaos::OpenapiDocument;
using mock_chaos::resolve_openapi_ref;
using reader::Value;

constexpr std::array<std::string_view, 7> kOperationKeys{"get", "post", "put", "patch", "delete", "head", "options"};

void trim_trailing_slashes(std::string& text) {
  while (text.ends_with('/')) text.pop_back();
}

std::string base_url(const OpenapiDocument& document) {
  const Value& root = document.root();
  std::string base;
  if (const Value* server = document.at_pointer("/servers/0")) {
    if (server->is_object()) {
      base = json_get_str(*server, "url");
      if (const Value* variables = server->find("variables"); variables && variables->is_object()) {
        for (const reader::Member& v : variables->members) {
          const std::string placeholder = "{" + v.key + "}";
          const std::string value = importers::imported_value_text(object_member(v.value, "default"));
          for (std::size_t at = base.find(placeholder); at != std::string::npos;
               at = base.find(placeholder, at + value.size())) {
            base.replace(at, placeholder.size(), value);
          }
        }
      }
    }
  } else if (const Value* host = object_member(root, "host"); host && host->is_string()) {
    const Value* scheme = document.at_pointer("/schemes/0");
    std::string base_path = json_get_str(root, "basePath");
    trim_trailing_slashes(base_path);
    return fmt::format("{}://{}{}", scheme && scheme->is_string() ? scheme->text : "https", host->text, base_path);
  } else {
    base = json_get_str(root, "basePath");
  }
  trim_trailing_slashes(base);
  return base;
}

//! Every `{name}` of a path key written as `{{name}}`; an unclosed `{` is copied as it is.
std::string template_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  while (true) {
    const std::size_t open = path.find('{');
    const std::size_t close = open == std::string_view::npos ? open : path.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(path.substr(0, open));
    out += "{{";
    out.append(path.substr(open + 1, close - open - 1));
    out += "}}";
    path.remove_prefix(close + 1);
  }
  out.append(path);
  return out;
}

//! The query text of the enabled rows, keys and values percent-encoded (the rows keep the
//! raw example values), so an example holding "&", "#" or a blank cannot break the URL.
std::string query_text(const std::vector<KeyValueRow>& params) {
  std::string out;
  for (const KeyValueRow& row : params) {
    if (!row.enabled) continue;
    out += out.empty() ? '?' : '&';
    out += url::percent_encode_unreserved(row.key);
    out += '=';
    out += url::percent_encode_unreserved(row.value);
  }
  return out;
}

std::string operation_name(const Value& operation, std::string_view method, std::string_view path) {
  if (const Value* summary = object_member(operation, "summary");
      summary && summary->is_string() && !trim_unicode_whitespace(summary->text).empty()) {
    return summary->text;
  }
  if (const Value* id = object_member(operation, "operationId"); id && id->is_string()) return id->text;
  return fmt::format("{} {}", ascii_upper(method), path);
}

//! The path-level parameters, then each of the operation's own replacing any of the same
//! name and location. Every element is already resolved.
std::vector<const Value*> merged_parameters(const OpenapiDocument& document, const Value* path_level,
                                            const Value& operation) {
  std::vector<const Value*> list;
  if (path_level) {
    for (const Value& p : path_level->items) list.push_back(&resolve_openapi_ref(document, p));
  }
  const Value* own = object_member(operation, "parameters");
  if (!own || !own->is_array()) return list;
  for (const Value& listed : own->items) {
    const Value& p = resolve_openapi_ref(document, listed);
    const std::string name = json_get_str(p, "name");
    const std::string in = json_get_str(p, "in");
    std::erase_if(list, [&](const Value* q) {
      return json_get_str(*q, "name") == name && json_get_str(*q, "in") == in;
    });
    list.push_back(&p);
  }
  return list;
}

class OpenapiImport {
 public:
  explicit OpenapiImport(const Value& root) : document_(root), swagger_(object_member(root, "swagger") != nullptr) {}

  ParsedImport run() {
    const Value& root = document_.root();
    const Value* title = document_.at_pointer("/info/title");
    collection_.name = title && title->is_string() ? title->text : "OpenAPI";
    collection_.root.name = collection_.name;
    variables_.add(Variable{"baseUrl", base_url(document_), false, true, "Server URL from the spec"});
    if (const Value* security = object_member(root, "security")) {
      collection_.root.auth = openapi_security_to_auth(document_, *security, variables_, warnings_);
    }
    if (const Value* paths = object_member(root, "paths"); paths && paths->is_object()) {
      for (const reader::Member& entry : paths->members) add_path(entry.key, entry.value);
    }
    if (collection_.root.requests.empty() && collection_.root.folders.empty()) {
      warnings_.emplace_back("The spec has no operations under `paths`.");
    }
    if (const Value* webhooks = object_member(root, "webhooks"); webhooks && webhooks->is_object() &&
                                                                 !webhooks->members.empty()) {
      warnings_.emplace_back(
          "The spec's `webhooks` describe requests the API itself sends to its subscribers; they were not imported.");
    }
    collection_.variables = variables_.take();
    ParsedImport out;
    out.format = ImportFormat::Openapi;
    out.collections.push_back(std::move(collection_));
    out.warnings = std::move(warnings_);
    return out;
  }

 private:
  void add_path(std::string_view path, const Value& listed) {
    const Value& item = resolve_openapi_ref(document_, listed);
    if (!item.is_object()) return;
    const Value* path_level = item.find("parameters");
    if (path_level && !path_level->is_array()) path_level = nullptr;
    for (const std::string_view method : kOperationKeys) {
      if (const Value* operation = item.find(method)) add_operation(path, method, path_level, *operation);
    }
  }

  void add_operation(std::string_view path, std::string_view method, const Value* path_level,
                     const Value& operation) {
    RequestTabState request = importers::new_imported_request(operation_name(operation, method, path));
    request.method = parse_http_method(ascii_upper(method));

    std::vector<SchemaField> form_fields;
    for (const Value* p : merged_parameters(document_, path_level, operation)) {
      place_parameter(request, *p, form_fields);
    }
    request.url = "{{baseUrl}}" + template_path(path) + query_text(request.params);
    if (!form_fields.empty()) apply_form_data_parameters(request, operation, form_fields);
    apply_request_body(request, document_, operation);

    if (const Value* security = object_member(operation, "security")) {
      if (auto auth = openapi_security_to_auth(document_, *security, variables_, warnings_)) {
        request.auth = std::move(*auth);
      } else {
        request.auth = default_auth_config();
        if (security->is_array() && security->items.empty()) request.auth.type = AuthType::None;
      }
    }

    const Value* tag = nullptr;
    if (const Value* tags = object_member(operation, "tags"); tags && tags->is_array() && !tags->items.empty()) {
      tag = &tags->items.front();
    }
    if (!tag || !tag->is_string()) {
      collection_.root.requests.push_back(std::move(request));
      return;
    }
    const auto [slot, fresh] = folder_of_tag_.try_emplace(tag->text, collection_.root.folders.size());
    if (fresh) {
      Folder folder;
      folder.name = tag->text;
      collection_.root.folders.push_back(std::move(folder));
    }
    collection_.root.folders[slot->second].requests.push_back(std::move(request));
  }

  void place_parameter(RequestTabState& request, const Value& p, std::vector<SchemaField>& form_fields) {
    const std::string name = json_get_str(p, "name");
    const std::string in = json_get_str(p, "in");
    const Value* required = object_member(p, "required");
    const bool is_required = required && required->kind == reader::ValueKind::Bool && required->boolean;
    const Value* description = object_member(p, "description");
    if (in == "path") {
      if (!variables_.contains(name)) {
        variables_.add(Variable{name, parameter_example_text(document_, p), false, true,
                                importers::imported_value_text(description)});
      }
    } else if (in == "query" || in == "header") {
      KeyValueRow row = importers::new_key_value_row("kv", name, parameter_example_text(document_, p));
      row.description = description && description->is_string() ? description->text : std::string();
      row.enabled = is_required;
      (in == "query" ? request.params : request.headers).push_back(std::move(row));
    } else if (swagger_ && in == "body") {
      apply_swagger_body_parameter(request, document_, p);
    } else if (swagger_ && in == "formData") {
      const Value* type = object_member(p, "type");
      form_fields.push_back(
          SchemaField{name, parameter_example_text(document_, p), type && type->is_string() && type->text == "file"});
    }
  }

  OpenapiDocument document_;
  bool swagger_;
  Collection collection_;
  ImportVariables variables_;
  std::vector<std::string> warnings_;
  std::unordered_map<std::string, std::size_t> folder_of_tag_;
};

}  // namespace

std::string parameter_example_text(const OpenapiDocument& document, const Value& parameter) {
  if (const Value* example = object_member(parameter, "example")) return importers::imported_value_text(example);
  if (const Value* examples = object_member(parameter, "examples");
      examples && examples->is_object() && !examples->members.empty()) {
    const Value& first = resolve_openapi_ref(document, examples->members.front().value);
    return importers::imported_value_text(object_member(first, "value"));
  }
  const Value* listed = object_member(parameter, "schema");
  const Value& schema = listed ? resolve_openapi_ref(document, *listed) : parameter;
  if (!schema.is_object()) return "";
  if (const Value* v = schema.find("default")) return importers::imported_value_text(v);
  if (const Value* v = schema.find("example")) return importers::imported_value_text(v);
  if (const Value* values = schema.find("enum"); values && values->is_array() && !values->items.empty()) {
    return importers::imported_value_text(&values->items.front());
  }
  return "";
}

ParsedImport import_openapi(const Value& document) { return OpenapiImport(document).run(); }

}  // namespace corvanite::transfer
