#include "core/storage/collections_fs/manifest_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<DiskFolderManifest>& describe_record(reader::tag<DiskFolderManifest>) {
  using M = DiskFolderManifest;
  static constexpr std::array kFields{
      field<&M::name>("name"),
      field<&M::network>("network"),
      field<&M::auth>("auth"),
  };
  static constexpr reader::RecordSpec<DiskFolderManifest> kSpec{"DiskFolderManifest", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiskFolderManifest)

const reader::RecordSpec<CollectionFolder>& describe_record(reader::tag<CollectionFolder>) {
  using F = CollectionFolder;
  static constexpr std::array kFields{
      field<&F::id>("id", Presence::Required),
      field<&F::name>("name", Presence::Required),
      field<&F::relative_path>("relative_path", Presence::Required),
      field<&F::network>("network", Presence::MayBeAbsent,
                         "Folder-level network settings; `None` inherits from the parent folder / collection."),
      field<&F::auth>("auth", Presence::MayBeAbsent,
                      "Folder-level auth; `None` inherits from the parent folder / collection."),
  };
  static constexpr reader::RecordSpec<CollectionFolder> kSpec{
      "CollectionFolder", kFields,
      "Subfolder inside a Git-backed collection directory. Folders nest: `relative_path` is\n"
      "`/`-separated (e.g. `auth/oauth`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionFolder)

const reader::RecordSpec<DiskCollectionManifest>& describe_record(reader::tag<DiskCollectionManifest>) {
  using M = DiskCollectionManifest;
  static constexpr std::array kFields{
      field<&M::id>("id", Presence::Required),
      field<&M::name>("name", Presence::Required),
      field<&M::format>("format"),
      field<&M::folders>("folders"),
      field<&M::network>("network"),
      field<&M::auth>("auth"),
  };
  static constexpr reader::RecordSpec<DiskCollectionManifest> kSpec{"DiskCollectionManifest", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiskCollectionManifest)

}  // namespace corvanite
