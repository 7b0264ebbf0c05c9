/*
 * Turns a parsed document into collections, environments and warnings. A document with a
 * `resources` member is read as a flat list, in which each workspace gets its folders and requests
 * first and then its environments; any other document is read as one nested collection. Both paths
 * send environment data through the same flattening. Both also fill one ImportNotes, whose counts
 * become warnings only after reading has ended.
 */
#include "core/transfer/insomnia/insomnia_import.h"

#include <unordered_set>

#include <fmt/core.h>

#include "core/importers/common/import_blocks.h"
#include "core/transfer/insomnia/insomnia_read.h"

namespace corvanite::transfer {

namespace {

constexpr std::string_view kNothingToImport = "This Insomnia export has no requests or environments";
constexpr std::string_view kDefaultCollectionName = "Insomnia collection";
// Gives the conditional in the environment loop an lvalue of the same type as `children_sorted`
// returns, so neither branch copies a vector.
const std::vector<const reader::Value*> kNoResources;

std::string string_member(const reader::Value& v, std::string_view key) {
  const reader::Value* m = v.find(key);
  return m && m->is_string() ? m->text : std::string();
}

// The view points into the document's own text, so it is valid only as long as the document is.
std::string_view type_of(const reader::Value& v) {
  const reader::Value* m = v.find("_type");
  return m && m->is_string() ? std::string_view(m->text) : std::string_view();
}

Environment read_environment(const reader::Value& resource) {
  Environment environment;
  environment.name = string_member(resource, "name");
  if (const reader::Value* color = resource.find("color"); color && color->is_string()) {
    environment.color = color->text;
  }
  environment.variables = insomnia_env_variables(resource.find("data"));
  return environment;
}

//! Every workspace a collection, its base environments its variables and their children
//! environments of their own.
void read_resource_list(const reader::Value& document, ParsedImport& out, ImportNotes& notes) {
  const reader::Value* list = document.find("resources");
  if (!list || !list->is_array()) return;
  InsomniaResources resources(*list);
  // Environments are read once per id, like the folder tree, however often the id recurs.
  std::unordered_set<std::string_view> environment_parents;
  for (const auto& resource : list->items) {
    if (type_of(resource) != "workspace") continue;
    const reader::Value* id_value = resource.find("_id");
    // A workspace without a text `_id` gets the empty id, under which the records without a text
    // `parentId` are grouped.
    const std::string_view id = id_value && id_value->is_string() ? std::string_view(id_value->text) : "";
    Collection collection;
    collection.name = string_member(resource, "name");
    collection.root.name = collection.name;
    read_insomnia_v4_children(resources, id, collection.root, notes);
    // Environments need their own set: the folder walk above has already marked this id as visited
    // in `resources`. A second workspace with the same id gets neither folders nor variables,
    // because the first one took them.
    const bool first = environment_parents.insert(id).second;
    for (const reader::Value* base : first ? resources.children_sorted(id) : kNoResources) {
      if (type_of(*base) != "environment") continue;
      // Variables of several base environments are joined in sort order, and a key that occurs in
      // two of them is kept twice.
      for (auto& variable : insomnia_env_variables(base->find("data"))) {
        collection.variables.push_back(std::move(variable));
      }
      const reader::Value* base_id = base->find("_id");
      // This skips only the sub-environments; the variables of the base were already added above.
      if (!base_id || !base_id->is_string() || !environment_parents.insert(base_id->text).second) continue;
      for (const reader::Value* sub : resources.children_sorted(base_id->text)) {
        if (type_of(*sub) == "environment" && sub != base) out.environments.push_back(read_environment(*sub));
      }
    }
    // Only folders and requests count as content here, so variables alone do not keep a design
    // workspace. Sub-environments appended to `out` above stay even when the workspace is dropped.
    const bool empty = collection.root.requests.empty() && collection.root.folders.empty();
    if (empty && string_member(resource, "scope") == "design") continue;
    out.collections.push_back(std::move(collection));
  }
}

void read_collection_document(const reader::Value& document, ParsedImport& out, ImportNotes& notes) {
  Collection collection;
  const reader::Value* name = document.find("name");
  collection.name = name && name->is_string() ? name->text : std::string(kDefaultCollectionName);
  collection.root.name = collection.name;
  if (const reader::Value* items = document.find("collection"))
    read_insomnia_v5_children(*items, collection.root, notes);
  if (const reader::Value* environments = document.find("environments")) {
    collection.variables = insomnia_env_variables(environments->find("data"));
    if (const reader::Value* subs = environments->find("subEnvironments"); subs && subs->is_array()) {
      for (const auto& sub : subs->items) out.environments.push_back(read_environment(sub));
    }
  }
  // The collection is added even when it holds nothing, so this form never ends in the
  // nothing-to-import error.
  out.collections.push_back(std::move(collection));
}

}  // namespace

Result<ParsedImport> import_insomnia(const reader::Value& document) {
  ParsedImport out;
  out.format = ImportFormat::Insomnia;
  ImportNotes notes;
  // The presence of the member chooses the form, not its type: `"resources": 5` is taken as a
  // resource list, yields nothing and ends in the error below.
  if (document.find("resources")) {
    read_resource_list(document, out, notes);
    if (out.collections.empty() && out.environments.empty()) {
      return make_error(CoreErrorKind::InvalidConfig, std::string(kNothingToImport));
    }
  } else {
    read_collection_document(document, out, notes);
  }
  // The readers' warnings are moved over before the counts are added, which puts the two summary
  // lines last. Only `warnings` is moved from, so the counts in `notes` can still be read.
  out.warnings = std::move(notes.warnings);
  if (const auto n = notes.script_count; n > 0) {
    out.warnings.push_back(fmt::format(
        "{} script{} converted: `insomnia.` calls now use `pm.`; check them before running.", n,
        n == 1 ? " was" : "s were"));
  }
  if (const auto n = notes.other_count; n > 0) {
    out.warnings.push_back(fmt::format("{} gRPC / WebSocket request{} skipped (Insomnia stores them differently).", n,
                                       n == 1 ? " was" : "s were"));
  }
  return out;
}

std::vector<Variable> insomnia_env_variables(const reader::Value* data) {
  std::vector<Variable> variables;
  if (!data) return variables;
  flatten_insomnia_env_data("", *data, variables);
  // Data that is not an object becomes a single leaf with the empty prefix as its key, and so does
  // a top-level member named "". Both are removed here, while `{"a": {"": 1}}` keeps its key `a.`.
  std::erase_if(variables, [](const Variable& v) { return v.key.empty(); });
  return variables;
}

// Recursion goes down through objects only. `{"api": {"host": "h", "ports": [1, 2]}}` gives
// `api.host` = `h` and `api.ports` = `[1,2]`; an empty object gives no variable. Keys are not made
// unique: `{"a.b": 1, "a": {"b": 2}}` gives `a.b` twice.
void flatten_insomnia_env_data(std::string_view prefix, const reader::Value& value, std::vector<Variable>& out) {
  if (!value.is_object()) {
    out.push_back(Variable{std::string(prefix),
                           importers::normalize_imported_templates(importers::imported_value_text(&value)), false, true,
                           ""});
    return;
  }
  for (const auto& m : value.members) {
    const std::string key = prefix.empty() ? m.key : fmt::format("{}.{}", prefix, m.key);
    flatten_insomnia_env_data(key, m.value, out);
  }
}

}  // namespace corvanite::transfer
