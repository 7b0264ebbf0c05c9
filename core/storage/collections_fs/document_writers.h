#pragma once
// The text of the three collection documents, in a fixed key order, with the keys that
// hold nothing left out:
// - request document: `id`, `name`, `method`, `url`, `params`, `headers` and `body` always;
//   `omit_default_headers` (after `headers`) only when true; `body_mode` unless `none`,
//   `raw_language` unless `json`, `form_data`, `url_encoded`,
//   `graphql_variables`, `disabled_json_paths` and `disabled_variable_paths` unless empty,
//   `network` when the request has its own, `auth` unless default, the two scripts unless
//   empty, `protocol` unless `http`, each protocol section unless at its defaults;
// - folder manifest: `name`, then `network` and `auth` when present (an `auth` equal to the
//   default still written, with `type` alone);
// - collection manifest: `id`, `name`, `format`, `folders` unless empty (each entry `id`,
//   `name`, `relative_path`, then `network` and `auth` when present), `network` and `auth`
//   when present.
// The writers touch no file.

#include <expected>
#include <string>

#include "core/error.h"
#include "core/storage/collections_fs/disk_request_document.h"
#include "core/storage/collections_fs/manifest_records.h"

namespace corvanite {

//! The request document in TOML (`toml`) or YAML; a failure is a `SerializationError`
//! "TOML serialization error: {}" or "YAML serialization error: {}".
Result<std::string> write_request_document(const DiskRequestDocument& document, bool toml);

//! A folder manifest's text; a failure is the writer's message alone.
std::expected<std::string, std::string> folder_manifest_text(const DiskFolderManifest& manifest, bool toml);

//! A collection manifest's text in the format its `format` names; a failure is the
//! writer's message alone.
std::expected<std::string, std::string> collection_manifest_text(const DiskCollectionManifest& manifest);
//! The same in TOML (`toml`) or YAML, whatever its `format` says.
std::expected<std::string, std::string> collection_manifest_text(const DiskCollectionManifest& manifest, bool toml);

}  // namespace corvanite
