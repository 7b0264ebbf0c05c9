#pragma once
// The manifests of a collection directory: `collection.yaml`/`collection.toml` at the top
// (DiskCollectionManifest with its CollectionFolder entries) and the optional
// `folder.yaml`/`folder.yml`/`folder.toml` of each folder (DiskFolderManifest). Their field
// tables give the keys in file order and drive the file readers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/auth_config.h"
#include "core/models/network_settings.h"
#include "core/reader/record_reader.h"

namespace corvanite {

enum class CollectionFormat : std::uint8_t { Yaml, Toml };
inline constexpr std::array<std::string_view, 2> kCollectionFormatNames{"yaml", "toml"};
constexpr reader::EnumSpec describe_enum(reader::tag<CollectionFormat>) {
  return {"CollectionFormat", kCollectionFormatNames, "On-disk serialization format for Git-friendly Collections."};
}

//! A folder manifest. Every key is optional; the empty manifest (empty name, no sections)
//! stands for a folder without a manifest file. A section that is none is inherited from
//! the parent folder or the collection.
struct DiskFolderManifest {
  std::string name;
  std::optional<NetworkSettings> network;
  std::optional<AuthConfig> auth;

  bool operator==(const DiskFolderManifest&) const = default;
};

//! One entry of a collection manifest's `folders` list. In TOML it may also be written as
//! an array of its fields in this order (three to five elements).
struct CollectionFolder {
  std::string id;
  std::string name;
  std::string relative_path;  //!< below the collection folder
  std::optional<NetworkSettings> network;
  std::optional<AuthConfig> auth;

  bool operator==(const CollectionFolder&) const = default;
};

//! A collection manifest. `id` and `name` are required.
struct DiskCollectionManifest {
  std::string id;
  std::string name;
  CollectionFormat format = CollectionFormat::Yaml;
  std::vector<CollectionFolder> folders;
  std::optional<NetworkSettings> network;  //!< none: the global network settings apply
  std::optional<AuthConfig> auth;          //!< none: requests that inherit get no authentication

  bool operator==(const DiskCollectionManifest&) const = default;
};

CORV_DECLARE_RECORD(DiskFolderManifest);
CORV_DECLARE_RECORD(CollectionFolder);
CORV_DECLARE_RECORD(DiskCollectionManifest);

}  // namespace corvanite
