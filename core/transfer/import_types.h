#pragma once
// The records of an import between the engine and the interface: what each chosen file was
// recognised as, what its collections and environments hold, the preview of all of it,
// what the user picked, and what the import created. Every field is always present; a
// field that may hold nothing is written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reader/record_reader.h"
#include "core/storage/collections_fs/manifest_records.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

struct ImportSourceInfo {
  std::string path;       //!< exactly as passed
  std::string file_name;  //!< its last component; empty when there is none or it is not valid UTF-8
  std::optional<ImportFormat> format;  //!< none when the path failed
  std::string format_label;            //!< the format's label, or "Not recognised"
  std::optional<std::string> error;    //!< the failure's display form; none on success
  bool operator==(const ImportSourceInfo&) const = default;
};

struct ImportCollectionInfo {
  std::string name;            //!< as the file gives it, untrimmed
  std::uint32_t folders = 0;   //!< every folder below the root, at every depth
  std::uint32_t requests = 0;  //!< every request of the tree
  std::uint32_t variables = 0;
  bool has_auth = false;  //!< the root has an auth section whose type is not `none`
  bool operator==(const ImportCollectionInfo&) const = default;
};

struct ImportEnvironmentInfo {
  std::string name;
  std::uint32_t variables = 0;
  std::uint32_t secrets = 0;  //!< variables marked secret
  bool operator==(const ImportEnvironmentInfo&) const = default;
};

struct ImportPreview {
  std::vector<ImportSourceInfo> sources;  //!< one per path, in path order
  std::vector<ImportCollectionInfo> collections;
  std::vector<ImportEnvironmentInfo> environments;
  std::vector<std::string> warnings;
  bool operator==(const ImportPreview&) const = default;
};

struct ImportOptions {
  std::vector<std::string> paths;
  std::vector<std::uint32_t> collections;   //!< positions in the preview's collections
  std::vector<std::uint32_t> environments;  //!< positions in the preview's environments
  CollectionFormat format = CollectionFormat::Yaml;
  bool variables_as_environment = false;
  bool operator==(const ImportOptions&) const = default;
};

struct ImportResult {
  std::vector<std::string> collection_ids;
  std::vector<std::string> collection_names;   //!< as registered, after clash numbering
  std::vector<std::string> environment_names;  //!< in creation order
  std::uint32_t requests = 0;                  //!< request files written over all new collections
  std::vector<std::string> warnings;
  bool operator==(const ImportResult&) const = default;
};

CORV_DECLARE_RECORD(ImportSourceInfo);
CORV_DECLARE_RECORD(ImportCollectionInfo);
CORV_DECLARE_RECORD(ImportEnvironmentInfo);
CORV_DECLARE_RECORD(ImportPreview);
CORV_DECLARE_RECORD(ImportOptions);
CORV_DECLARE_RECORD(ImportResult);

}  // namespace corvanite::transfer
