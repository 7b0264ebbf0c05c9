#include "desktop/bindings/bindings_writer.h"

#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/models/activity_section.h"
#include "desktop/bindings/core_error_description.h"
#include "desktop/bindings/type_collection.h"
#include "desktop/bindings/typed_command_list.h"

namespace corvanite::desktop {
namespace {

using reader::TypeInfo;
using reader::TypeKind;
using Json = nlohmann::ordered_json;

constexpr std::string_view kSchemaId = "corvanite:commands";

//! "getEngineHealth" from "get_engine_health".
std::string camel_case_of(std::string_view name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

std::string ts_type(const TypeInfo& type) {
  switch (type.kind) {
    case TypeKind::Text: return "string";
    case TypeKind::Bool: return "boolean";
    case TypeKind::Integer:
    case TypeKind::Float: return "number";
    case TypeKind::List: {
      auto inner = type.element();
      std::string text = ts_type(inner);
      return inner.kind == TypeKind::Optional ? "(" + text + ")[]" : text + "[]";
    }
    case TypeKind::Optional: return ts_type(type.element()) + " | null";
    case TypeKind::Record:
    case TypeKind::Enum:
    case TypeKind::Union: return std::string(type.name);
    case TypeKind::Channel: return type.element ? "EventChannel<" + ts_type(type.element()) + ">" : "EventChannel";
    case TypeKind::Tuple: {
      std::string text = "[";
      for (const auto& element : type.alternatives()) text += (text.size() > 1 ? ", " : "") + ts_type(element);
      return text + "]";
    }
  }
  return "unknown";
}

//! A doc comment at `indent`; "*/" inside the text cannot end it early.
std::string ts_doc(std::string_view text, std::string_view indent) {
  if (text.empty()) return {};
  std::string body(text);
  for (std::size_t at = 0; (at = body.find("*/", at)) != std::string::npos; at += 3) body.replace(at, 2, "*\\/");
  std::string out = fmt::format("{}/**\n", indent);
  std::size_t start = 0;
  while (start <= body.size()) {
    auto end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    // Lines keep their leading blank: " * " + " text" would double it.
    std::string_view line(body.data() + start, end - start);
    if (line.starts_with(' ')) line.remove_prefix(1);
    out += fmt::format("{} * {}\n", indent, line);
    start = end + 1;
  }
  out += fmt::format("{} */\n", indent);
  return out;
}

std::uint64_t integer_max(std::string_view name) {
  if (name == "u8") return 255;
  if (name == "u16") return 65535;
  if (name == "u32") return 4294967295ull;
  if (name == "u64") return std::numeric_limits<std::uint64_t>::max();
  if (name == "i8") return 127;
  if (name == "i16") return 32767;
  if (name == "i32") return 2147483647;
  return std::numeric_limits<std::int64_t>::max();
}

std::int64_t integer_min(std::string_view name) {
  if (name.starts_with('u')) return 0;
  if (name == "i8") return -128;
  if (name == "i16") return -32768;
  if (name == "i32") return -2147483648ll;
  return std::numeric_limits<std::int64_t>::min();
}

Json schema_of(const TypeInfo& type) {
  switch (type.kind) {
    case TypeKind::Text: return {{"type", "string"}};
    case TypeKind::Bool: return {{"type", "boolean"}};
    case TypeKind::Integer:
      return {{"type", "integer"}, {"minimum", integer_min(type.name)}, {"maximum", integer_max(type.name)}};
    case TypeKind::Float: return {{"type", "number"}};
    case TypeKind::List: return {{"type", "array"}, {"items", schema_of(type.element())}};
    case TypeKind::Optional: return {{"anyOf", Json::array({schema_of(type.element()), Json{{"type", "null"}}})}};
    case TypeKind::Record:
    case TypeKind::Enum:
    case TypeKind::Union: return {{"$ref", fmt::format("#/definitions/{}", type.name)}};
    case TypeKind::Channel: return {{"type", "string"}, {"pattern", "^__CHANNEL__:\\+?[0-9]+$"}};
    case TypeKind::Tuple: {
      Json items = Json::array();
      for (const auto& element : type.alternatives()) items.push_back(schema_of(element));
      const std::size_t n = items.size();
      return {{"type", "array"}, {"items", std::move(items)}, {"minItems", n}, {"maxItems", n},
              {"additionalItems", false}};
    }
  }
  return Json::object();
}

bool may_be_absent(reader::Presence presence) {
  return presence == reader::Presence::MayBeAbsent || presence == reader::Presence::OmittedAtDefault;
}

//! The object schema of a record's fields; a union variant puts its tag first.
Json object_schema(const std::vector<reader::FieldInfo>& fields, std::string_view tag = {},
                   std::string_view variant = {}) {
  // Writers put out every field, null included, except the ones marked as possibly absent.
  Json properties = Json::object();
  Json required = Json::array();
  if (!tag.empty()) {
    properties[std::string(tag)] = Json{{"const", variant}};
    required.push_back(tag);
  }
  for (const auto& field : fields) {
    if (field.name.empty()) {
      // A nameless field: its record's members stand in this object.
      const Json inner = object_schema(field.type().fields());
      for (const auto& [name, property] : inner["properties"].items()) properties[name] = property;
      for (const auto& name : inner["required"]) required.push_back(name);
      continue;
    }
    Json property = schema_of(field.type());
    if (!field.doc.empty()) {
      // Beside "$ref" other keywords are ignored in this draft: the reference goes inside.
      if (property.contains("$ref")) property = Json{{"allOf", Json::array({std::move(property)})}};
      property["description"] = field.doc;
    }
    properties[std::string(field.name)] = std::move(property);
    if (!may_be_absent(field.presence)) required.push_back(field.name);
  }
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(required)},
          {"additionalProperties", false}};
}

Json definition_of(const TypeInfo& type) {
  if (type.kind == TypeKind::Union) {
    Json variants = Json::array();
    const auto alternatives = type.alternatives();
    for (std::size_t i = 0; i < alternatives.size() && i < type.variants.size(); ++i) {
      variants.push_back(object_schema(alternatives[i].fields(), type.tag, type.variants[i]));
    }
    Json out = {{"title", type.name}};
    if (!type.doc.empty()) out["description"] = type.doc;
    out["oneOf"] = std::move(variants);
    return out;
  }
  if (type.kind == TypeKind::Enum) {
    Json names = Json::array();
    for (auto name : type.variants) names.push_back(name);
    Json out = {{"title", type.name}};
    if (!type.doc.empty()) out["description"] = type.doc;
    out["enum"] = std::move(names);
    return out;
  }
  if (type.fields == nullptr) return Json{{"title", type.name}};  // a free-form JSON section: any value
  Json out = {{"title", type.name}};
  if (!type.doc.empty()) out["description"] = type.doc;
  out.update(object_schema(type.fields()));
  return out;
}

//! The error reply's schema: a kind and its message; each kind is a constant of its own so
//! that the kinds with a text carry it.
Json core_error_definition() {
  Json kinds = Json::array();
  for (const auto& info : kCoreErrorKinds) {
    Json kind = {{"const", info.name}};
    if (const auto doc = core_error_kind_doc(info.kind); !doc.empty()) kind["description"] = doc;
    kinds.push_back(std::move(kind));
  }
  return {{"title", "CoreError"},
          {"description", kCoreErrorDoc},
          {"type", "object"},
          {"properties", {{"kind", {{"oneOf", std::move(kinds)}}}, {"message", {{"type", "string"}}}}},
          {"required", Json::array({"kind", "message"})},
          {"additionalProperties", false}};
}

//! Every type of the collection as a TypeScript declaration, in the collection's order.
std::string ts_type_declarations(const TypeCollection& types) {
  std::string out;
  for (const auto& [key, type] : types.types()) {
    out += '\n';
    out += ts_doc(type.doc, "");
    if (type.kind == TypeKind::Enum) {
      out += fmt::format("export type {} =", type.name);
      for (std::size_t i = 0; i < type.variants.size(); ++i) {
        out += fmt::format("{} \"{}\"", i == 0 ? "" : " |", type.variants[i]);
      }
      out += ";\n";
      continue;
    }
    if (type.kind == TypeKind::Union) {
      out += fmt::format("export type {} =\n", type.name);
      const auto alternatives = type.alternatives();
      for (std::size_t i = 0; i < alternatives.size() && i < type.variants.size(); ++i) {
        // A nameless field is a record whose members stand beside the tag.
        std::string flattened;
        out += fmt::format("  | {{ {}: \"{}\"", type.tag, type.variants[i]);
        for (const auto& field : alternatives[i].fields()) {
          if (field.name.empty()) {
            flattened += " & " + ts_type(field.type());
            continue;
          }
          // A variant is also built by the interface itself (a node's defaults), and a
          // member left out at its default arrives absent: both kinds are optional here.
          const bool optional = may_be_absent(field.presence);
          out += fmt::format("; {}{}: {}", field.name, optional ? "?" : "", ts_type(field.type()));
        }
        out += " }";
        out += flattened;
        out += i + 1 == alternatives.size() ? ";\n" : "\n";
      }
      continue;
    }
    if (type.fields == nullptr) {  // a free-form JSON section
      out += fmt::format("export type {} = unknown;\n", type.name);
      continue;
    }
    out += fmt::format("export interface {} {{\n", type.name);
    for (const auto& field : type.fields()) {
      out += ts_doc(field.doc, "  ");
      // A field left out at its default is filled in on arrival, so the interface sees it present.
      const bool optional = field.presence == reader::Presence::MayBeAbsent;
      out += fmt::format("  {}{}: {};\n", field.name, optional ? "?" : "", ts_type(field.type()));
    }
    out += "}\n";
  }
  return out;
}

std::string write_ts(const std::vector<CommandDescription>& list, const TypeCollection& types) {
  bool channels = false;
  for (const auto& entry : list)
    for (const auto& arg : entry.arguments) channels = channels || arg.type.kind == TypeKind::Channel;

  std::string out =
      "// Generated from the engine's command table by corvanite_gen_bindings; do not edit.\n"
      "// Regenerate with: build/default/corvanite_gen_bindings ui/src/gen\n\n";
  out += "import { invoke, toReply, type CommandReply } from \"../bridge/invoke\";\n";
  if (channels) out += "import type { EventChannel } from \"../bridge/channel\";\n";
  out += "\nexport type { CommandReply, CoreError, CoreErrorKind } from \"../bridge/invoke\";\n";

  out += ts_type_declarations(types);

  out += "\nexport const commands = {\n";
  for (const auto& entry : list) {
    std::string params, keys;
    for (const auto& arg : entry.arguments) {
      if (!params.empty()) params += ", ";
      params += fmt::format("{}: {}", arg.key, ts_type(arg.type));
      if (!keys.empty()) keys += ", ";
      keys += arg.key;
    }
    const std::string result = entry.result ? ts_type(*entry.result) : "null";
    const std::string args = keys.empty() ? "" : fmt::format(", {{ {} }}", keys);
    out += ts_doc(entry.documentation, "  ");
    out += fmt::format("  {}: ({}): Promise<CommandReply<{}>> =>\n    toReply(invoke<{}>(\"{}\"{})),\n",
                       camel_case_of(entry.name), params, result, result, entry.name, args);
  }
  out += "};\n";
  return out;
}

std::string write_schema(const std::vector<CommandDescription>& list, const TypeCollection& types) {
  Json definitions = Json::object();
  definitions["CoreError"] = core_error_definition();
  for (const auto& [key, type] : types.types()) definitions[key.name] = definition_of(type);

  // Each command is a property whose value describes its arguments and its result, so
  // that "#/properties/<command>/properties/result" validates one reply.
  Json commands = Json::object();
  for (const auto& entry : list) {
    Json arg_props = Json::object();
    Json required = Json::array();
    for (const auto& arg : entry.arguments) {
      arg_props[arg.key] = schema_of(arg.type);
      if (arg.type.kind != TypeKind::Optional) required.push_back(arg.key);
    }
    Json command = {{"type", "object"}};
    if (!entry.documentation.empty()) command["description"] = entry.documentation;
    command["properties"] = {
        {"args", {{"type", "object"}, {"properties", std::move(arg_props)}, {"required", std::move(required)}}},
        {"result", entry.result ? schema_of(*entry.result) : Json{{"type", "null"}}},
        {"error", {{"anyOf", Json::array({Json{{"$ref", "#/definitions/CoreError"}}, Json{{"type", "string"}}})}}},
    };
    commands[entry.name] = std::move(command);
  }
  Json schema = {{"$schema", "http://json-schema.org/draft-07/schema#"},
                 {"$id", kSchemaId},
                 {"type", "object"},
                 {"definitions", std::move(definitions)},
                 {"properties", std::move(commands)}};
  return schema.dump(2) + "\n";
}

Status write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) return make_error(CoreErrorKind::StorageError, fmt::format("Could not write {}", path.string()));
  return {};
}

}  // namespace

std::string types_typescript(const TypeCollection& types) { return ts_type_declarations(types); }

std::string types_schema(const TypeCollection& types) {
  Json definitions = Json::object();
  for (const auto& [key, type] : types.types()) definitions[key.name] = definition_of(type);
  Json schema = {{"$schema", "http://json-schema.org/draft-07/schema#"},
                 {"$id", kSchemaId},
                 {"definitions", std::move(definitions)}};
  return schema.dump(2) + "\n";
}

GeneratedBindings generate_bindings(const CommandTable& table) {
  TypeCollection types;
  // No command names the activity rail's sections; the interface is told them all the same.
  // Added before the list, as the shell's own type.
  types.add(reader::type_info<ActivitySection>());
  auto list = command_type_list(table, types);
  return {write_ts(list, types), write_schema(list, types)};
}

Status write_bindings(const CommandTable& table, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error(CoreErrorKind::StorageError, fmt::format("Could not create {}: {}", dir.string(), ec.message()));
  auto generated = generate_bindings(table);
  CORV_TRY(write_file(dir / kBindingsFile, generated.commands_ts));
  CORV_TRY(write_file(dir / kSchemaFile, generated.schema_json));
  return {};
}

}  // namespace corvanite::desktop
