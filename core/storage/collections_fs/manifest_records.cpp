/*
 * Binds the three manifest structs to their field tables. Each describe_record overload, picked by
 * its tag type, returns one static spec, and the CORV_DEFINE_RECORD_CODECS line after it defines
 * that record's codecs. A collection manifest holds its folders as CollectionFolder records, so
 * the second table also describes the entries of the third one's `folders`.
 */
#include "core/storage/collections_fs/manifest_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<DiskFolderManifest>& describe_record(reader::tag<DiskFolderManifest>) {
  using M = DiskFolderManifest;
  static constexpr std::array kFields{
      CORV_FIELD(M, name),
      CORV_FIELD(M, network),
      CORV_FIELD(M, auth),
  };
  // Static because the caller gets a reference to it, which must stay valid after the call.
  static constexpr reader::RecordSpec<DiskFolderManifest> kSpec{"DiskFolderManifest", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiskFolderManifest)

const reader::RecordSpec<CollectionFolder>& describe_record(reader::tag<CollectionFolder>) {
  using F = CollectionFolder;
  // The order is part of the file format: a TOML entry written as an array is matched by position,
  // so ["f1", "Login", "auth/login"] gives id, name and relative_path. Moving a field would change
  // what existing arrays mean.
  static constexpr std::array kFields{
      CORV_FIELD(F, id, Presence::Required),
      CORV_FIELD(F, name, Presence::Required),
      CORV_FIELD(F, relative_path, Presence::Required),
      // Left out, never written as null, while the folder has no settings of its own.
      CORV_FIELD_ABSENT_AT_DEFAULT(F, network,
                                   "Folder-level network settings; `None` inherits from the parent folder / collection."),
      CORV_FIELD_ABSENT_AT_DEFAULT(F, auth, "Folder-level auth; `None` inherits from the parent folder / collection."),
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
      CORV_FIELD(M, id, Presence::Required),
      CORV_FIELD(M, name, Presence::Required),
      CORV_FIELD(M, format),
      CORV_FIELD(M, folders),
      CORV_FIELD(M, network),
      CORV_FIELD(M, auth),
  };
  static constexpr reader::RecordSpec<DiskCollectionManifest> kSpec{"DiskCollectionManifest", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiskCollectionManifest)

}  // namespace corvanite
