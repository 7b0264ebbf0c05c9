/*
 * Renders collections and environments as the files of Bruno collection directories, held in
 * memory as relative paths and texts. Each collection gets its manifest, an optional
 * `collection.bru`, its request tree and a full set of the environments. One set of notes and one
 * script flag gather over all collections and turn into warnings after the loop, so each kind of
 * loss is reported once per export.
 */
#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/transfer/bruno/bru_writer.h"
#include "core/transfer/export/export_file_names.h"
#include "core/transfer/export/export_formats.h"

namespace corvanite::transfer {

namespace {

// Gives the environments a directory to live in when no collection is exported.
constexpr std::string_view kPlaceholderName = "Corvanite environments";

std::string bruno_manifest(const std::string& name) {
  // The ordered variant keeps the keys as inserted; the plain JSON type would sort them by name.
  nlohmann::ordered_json doc;
  doc["version"] = "1";
  doc["name"] = name;
  doc["type"] = "collection";
  doc["ignore"] = {"node_modules", ".git"};
  // With the replace handler a name that is not valid UTF-8 is written with replacement
  // characters; the default handler would throw.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Empty when the collection has neither auth of its own nor variables, which the caller takes as
// the sign to write no `collection.bru`.
std::string collection_text(const Collection& collection) {
  std::string text = write_bru_auth_blocks(collection.root.auth);
  if (!collection.variables.empty()) {
    std::vector<BruRow> rows;
    for (const auto& v : collection.variables) rows.push_back({v.key, v.value, v.enabled});
    text += write_bru_dict_block("vars:pre-request", rows);
  }
  return text;
}

std::string environment_text(const Environment& environment) {
  std::vector<BruRow> vars;
  std::vector<BruRow> secrets;
  // Order is kept within each group, but not between them. The secret's value travels in its row
  // only as far as the list block, which ignores it.
  for (const auto& v : environment.variables) (v.secret ? secrets : vars).push_back({v.key, v.value, v.enabled});
  std::string text = write_bru_dict_block("vars", vars);
  if (!secrets.empty()) text += write_bru_list_block("vars:secret", secrets);
  return finish_bru_file(text);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

Result<FormatFiles> render_bruno_export(const std::vector<Collection>& collections,
                                        const std::vector<Environment>& environments) {
  std::vector<Collection> placeholder;
  if (collections.empty()) {
    Collection c;
    c.name = kPlaceholderName;
    placeholder.push_back(std::move(c));
  }
  // Refers to one of the two vectors without copying, so `placeholder` has to live as long as the
  // loop.
  const std::vector<Collection>& exported = collections.empty() ? placeholder : collections;

  FormatFiles out;
  BruTreeNotes notes;
  bool scripts = false;
  std::vector<std::string> used_directories;
  for (const auto& collection : exported) {
    const std::string prefix = unique_file_name(collection.name, used_directories) + "/";
    out.files.push_back({prefix + "bruno.json", bruno_manifest(collection.name)});
    // The tree walk notes JWT auth on requests and child folders only, so the root's is noted
    // here.
    if (collection.root.auth && collection.root.auth->type == AuthType::Jwt) {
      notes.jwt_owners.push_back(collection.name);
    }
    if (const std::string text = collection_text(collection); !trim_end_whitespace(text).empty()) {
      out.files.push_back({prefix + "collection.bru", finish_bru_file(text)});
    }
    write_bru_folder_tree(collection.root, prefix, out.files, notes);
    // Starts afresh for each collection, so an environment has the same file name in all of them.
    std::vector<std::string> used_environments;
    for (const auto& environment : environments) {
      const std::string file = unique_file_name(environment.name, used_environments);
      out.files.push_back({fmt::format("{}environments/{}.bru", prefix, file), environment_text(environment)});
    }
    scripts = scripts || tree_has_scripts(collection.root);
  }

  if (notes.skipped > 0) {
    out.warnings.push_back(fmt::format(
        "{} WebSocket / gRPC / MQTT / Socket.IO request{} left out: Bruno files only hold HTTP and GraphQL requests.",
        notes.skipped, notes.skipped == 1 ? " was" : "s were"));
  }
  // Looks for a secret that has a value, since an empty one loses nothing.
  const bool secret_values = std::any_of(environments.begin(), environments.end(), [](const Environment& e) {
    return std::any_of(e.variables.begin(), e.variables.end(),
                       [](const Variable& v) { return v.secret && !v.value.empty(); });
  });
  if (secret_values) {
    out.warnings.emplace_back("Bruno never stores secret values in files: secret variables are listed by name only.");
  }
  if (scripts) {
    out.warnings.emplace_back(
        "Scripts were copied as written: Bruno uses bru / req / res instead of pm.*, so review them in Bruno.");
  }
  // Bruno has no form for these two: say what was lost rather than drop it silently.
  if (!notes.jwt_owners.empty()) {
    out.warnings.push_back(fmt::format("Bruno has no JWT auth: written as an empty bearer token for {}.",
                                       joined(notes.jwt_owners)));
  }
  if (!notes.binary_requests.empty()) {
    out.warnings.push_back(fmt::format("Bruno files hold no binary body: the file path was left out for {}.",
                                       joined(notes.binary_requests)));
  }
  return out;
}

}  // namespace corvanite::transfer
