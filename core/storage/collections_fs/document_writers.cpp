/*
 * Turns the request document, the folder manifest and the collection manifest into TOML or YAML
 * text. Each writer takes the ordered JSON of its record, removes or replaces the keys that need
 * special treatment, and passes the result to one shared renderer. Failures travel back as plain
 * strings, and the request writer alone wraps them in a core error.
 */
#include "core/storage/collections_fs/document_writers.h"

#include <fmt/format.h>

#include "core/storage/collections_fs/auth_section_writers.h"
#include "core/storage/collections_fs/section_defaults.h"
#include "core/storage/collections_fs/toml_section_writers.h"
#include "core/storage/collections_fs/yaml_section_writers.h"

namespace corvanite {

namespace {

using ordered_json = nlohmann::ordered_json;

//! A document's keys and values in writing order, rendered in either format. A null value
//! (an absent optional section) is not written.
std::expected<std::string, std::string> render(const ordered_json& document, bool toml) {
  // TOML is built as a whole table and printed at once, while YAML is emitted in steps, each of
  // which can fail and end the rendering.
  if (toml) return print_toml(toml_table_of_record(document));
  YamlEmitter out;
  CORV_TRY(out.begin_document());
  CORV_TRY(yaml_write_json(out, document));
  return out.finish();
}

//! An optional `auth` member becomes its written section; none stays null.
void put_auth_section(ordered_json& record, const std::optional<AuthConfig>& auth) {
  if (auth) record["auth"] = auth_section_json(*auth);
}

// Starts from the complete record and takes keys away, so the keys that remain keep the record's
// order.
ordered_json request_document_json(const DiskRequestDocument& doc) {
  ordered_json out = reader::to_json(doc);
  auto drop_when = [&](bool condition, const char* key) {
    if (condition) out.erase(key);
  };
  drop_when(!doc.omit_default_headers, "omit_default_headers");
  drop_when(doc.body_mode == BodyMode::None, "body_mode");
  drop_when(doc.raw_language == RawBodyLanguage::Json, "raw_language");
  drop_when(doc.form_data.empty(), "form_data");
  drop_when(doc.url_encoded.empty(), "url_encoded");
  drop_when(doc.graphql_variables.empty(), "graphql_variables");
  drop_when(doc.disabled_json_paths.empty(), "disabled_json_paths");
  drop_when(doc.disabled_variable_paths.empty(), "disabled_variable_paths");
  // A request without network settings of its own loses the key here.
  drop_when(!doc.network.has_value(), "network");
  if (auth_config_is_default(doc.auth)) {
    out.erase("auth");
  } else {
    // Replaces the value under the existing key, so `auth` keeps its place between its neighbours.
    out["auth"] = auth_section_json(doc.auth);
  }
  drop_when(doc.pre_request_script.empty(), "pre_request_script");
  drop_when(doc.test_script.empty(), "test_script");
  drop_when(doc.protocol == RequestProtocol::Http, "protocol");
  // The protocol sections are judged by their own content, not by `protocol`: an HTTP request
  // whose websocket settings were changed still writes `websocket`.
  drop_when(websocket_settings_is_default(doc.websocket), "websocket");
  drop_when(grpc_settings_is_default(doc.grpc), "grpc");
  drop_when(graphql_settings_is_default(doc.graphql), "graphql");
  drop_when(mqtt_settings_is_default(doc.mqtt), "mqtt");
  drop_when(socketio_settings_is_default(doc.socketio), "socketio");
  return out;
}

}  // namespace

Result<std::string> write_request_document(const DiskRequestDocument& document, bool toml) {
  auto text = render(request_document_json(document), toml);
  if (!text) {
    return make_error(CoreErrorKind::SerializationError,
                      fmt::format("{} serialization error: {}", toml ? "TOML" : "YAML", text.error()));
  }
  return std::move(*text);
}

std::expected<std::string, std::string> folder_manifest_text(const DiskFolderManifest& manifest, bool toml) {
  ordered_json out = reader::to_json(manifest);
  put_auth_section(out, manifest.auth);
  return render(out, toml);
}

std::expected<std::string, std::string> collection_manifest_text(const DiskCollectionManifest& manifest) {
  return collection_manifest_text(manifest, manifest.format == CollectionFormat::Toml);
}

std::expected<std::string, std::string> collection_manifest_text(const DiskCollectionManifest& manifest, bool toml) {
  ordered_json out = reader::to_json(manifest);
  if (manifest.folders.empty()) {
    // An empty list is not null, so the renderer would write it; it has to be erased here.
    out.erase("folders");
  } else {
    // Entry `i` of the JSON array belongs to `manifest.folders[i]`, so both must keep the same
    // order and length.
    for (std::size_t i = 0; i < manifest.folders.size(); ++i)
      put_auth_section(out["folders"][i], manifest.folders[i].auth);
  }
  put_auth_section(out, manifest.auth);
  return render(out, toml);
}

}  // namespace corvanite
