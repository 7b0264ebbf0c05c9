#pragma once
// Reading a collection manifest's text (`collection.yaml` or `collection.toml`). The
// caller words the fault for the user, with the file name it read.

#include <string_view>

#include "core/reader/document_reader.h"
#include "core/storage/collections_fs/manifest_records.h"

namespace corvanite {

//! Exactly one YAML document read as a DiskCollectionManifest (an empty text fails for
//! `id`); the fault is the reader's message with its line and column (characters).
reader::DocumentRead<DiskCollectionManifest> parse_yaml_collection_manifest(std::string_view text);

//! A TOML document read as a DiskCollectionManifest; the fault is the reader's bare
//! message with its line and byte column.
reader::DocumentRead<DiskCollectionManifest> parse_toml_collection_manifest(std::string_view text);

}  // namespace corvanite
