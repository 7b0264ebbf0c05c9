/*
 * Binds the shared YAML and TOML document readers to one record type, so a manifest in either
 * format yields the same structure.
 */
#include "core/storage/collections_fs/collection_manifest_reader.h"

namespace corvanite {

reader::DocumentRead<DiskCollectionManifest> parse_yaml_collection_manifest(std::string_view text) {
  return reader::read_yaml_document<DiskCollectionManifest>(text);
}

reader::DocumentRead<DiskCollectionManifest> parse_toml_collection_manifest(std::string_view text) {
  return reader::read_toml_document<DiskCollectionManifest>(text);
}

}  // namespace corvanite
