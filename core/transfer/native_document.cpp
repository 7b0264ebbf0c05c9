/*
 * Turns a filled Document into export text through one writer that is handed down from the
 * document to its collections and on to folders, which call themselves for their subfolders. Each
 * function has to end what it begins, because its caller goes on writing at the place where it
 * stops. native_export_document fills the version and the time beforehand; the writing itself
 * changes nothing in the Document.
 */
#include "core/transfer/native_document.h"

#include "core/models/export_json.h"
#include "core/reader/json_writer.h"
#include "core/util/time_format.h"

namespace corvanite::transfer {

// The writer must stand where a value may come: after a key for a root folder, inside an array for
// a subfolder. A folder with only a name still gives an object with that one member.
void write_transfer_folder_json(reader::PrettyJsonWriter& w, const Folder& folder) {
  w.begin_object();
  w.key("name");
  w.text(folder.name);
  if (folder.auth) {
    w.key("auth");
    export_auth_config(w, *folder.auth);
  }
  if (folder.network) {
    w.key("network");
    export_network_settings(w, *folder.network);
  }
  if (!folder.folders.empty()) {
    w.key("folders");
    w.begin_array();
    for (const auto& child : folder.folders) write_transfer_folder_json(w, child);
    w.end_array();
  }
  if (!folder.requests.empty()) {
    w.key("requests");
    w.begin_array();
    export_request(w, folder.requests);
    w.end_array();
  }
  w.end_object();
}

void write_transfer_variables_json(reader::PrettyJsonWriter& w, std::span<const Variable> variables) {
  w.key("variables");
  w.begin_array();
  // Each variable becomes JSON text on its own and goes in as one finished value.
  for (const auto& variable : variables) w.compact_value(reader::to_json_text(variable));
  w.end_array();
}

namespace {

void write_collection(reader::PrettyJsonWriter& w, const Collection& collection) {
  w.begin_object();
  w.key("name");
  w.text(collection.name);
  w.key("root");
  write_transfer_folder_json(w, collection.root);
  // An empty list leaves the member out here, while write_environment writes it even then, as an
  // empty array.
  if (!collection.variables.empty()) write_transfer_variables_json(w, collection.variables);
  w.end_object();
}

void write_environment(reader::PrettyJsonWriter& w, const Environment& environment) {
  w.begin_object();
  w.key("name");
  w.text(environment.name);
  if (environment.color) {
    w.key("color");
    w.text(*environment.color);
  }
  write_transfer_variables_json(w, environment.variables);
  w.end_object();
}

}  // namespace

std::string write_native_document(const Document& document) {
  reader::PrettyJsonWriter w(64 * 1024);
  w.begin_object();
  w.key("corvanite_export");
  w.unsigned_number(document.corvanite_export);
  w.key("exported_at");
  w.text(document.exported_at);
  w.key("collections");
  w.begin_array();
  for (const auto& collection : document.collections) write_collection(w, collection);
  w.end_array();
  w.key("environments");
  w.begin_array();
  for (const auto& environment : document.environments) write_environment(w, environment);
  w.end_array();
  w.end_object();
  return w.take();
}

// Both lists come by value and are moved on, so a caller that is done with its own can move them
// in and copy nothing.
Document native_export_document(std::vector<Collection> collections, std::vector<Environment> environments,
                                std::chrono::system_clock::time_point exported_at) {
  Document document;
  document.corvanite_export = kNativeExportVersion;
  document.exported_at = rfc3339_utc(exported_at);
  document.collections = std::move(collections);
  document.environments = std::move(environments);
  return document;
}

}  // namespace corvanite::transfer
