#pragma once
// The file names a collection keeps for its manifests. They are never request documents.

#include <string_view>

namespace corvanite {

//! Whether a file name, with ASCII letters folded to lower case, is collection.yaml,
//! collection.yml, collection.toml, folder.yaml, folder.yml or folder.toml.
bool is_manifest_file_name(std::string_view name);

}  // namespace corvanite
