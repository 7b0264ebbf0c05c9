#include "core/storage/collections_fs/collection_save.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "core/platform/home_folder.h"
#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_folder_overlap.h"
#include "core/storage/collections_fs/collection_forget.h"
#include "core/storage/collections_fs/collection_id_folders.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_scan.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/collection_write_checks.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/inherited_network_secrets.h"
#include "core/storage/collections_fs/manifest_names.h"
#include "core/util/atomic_file.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultWorkspace = "ws-default";

std::optional<std::string_view> non_blank(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

struct RegisteredCollection {
  std::string name;
  std::string directory_path;
};

//! The registry row of this id, when the table has one.
Result<std::optional<RegisteredCollection>> registered_collection(const Storage& storage, std::string_view id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), "SELECT name, directory_path FROM collections_registry WHERE id = ?1");
    query.bind(1, std::string(id));
    if (!query.executeStep()) return std::optional<RegisteredCollection>();
    return std::optional<RegisteredCollection>(
        RegisteredCollection{query.getColumn(0).getString(), query.getColumn(1).getString()});
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

//! The row of the collection in the registry, on a connection the caller holds.
void insert_registry_row(SQLite::Database& db, std::string_view id, std::string_view name,
                         std::string_view directory_text, CollectionFormat format) {
  SQLite::Statement insert(db,
                           "INSERT INTO collections_registry (id, workspace_id, name, directory_path, format, "
                           "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(directory_path) DO UPDATE SET "
                           "name = excluded.name, format = excluded.format");
  insert.bind(1, std::string(id));
  insert.bind(2, std::string(kDefaultWorkspace));
  insert.bind(3, std::string(name));
  insert.bind(4, std::string(directory_text));
  insert.bind(5, std::string(reader::name_of(format)));
  insert.bind(6, now_rfc3339_utc());
  insert.exec();
}

//! The collection manifests of a folder as they were before a write, to put back.
struct ManifestFilesBefore {
  fs::path folder;
  bool folder_existed = false;
  std::vector<std::pair<fs::path, std::optional<std::string>>> files;  //!< none: no such file
};

ManifestFilesBefore manifest_files_before(const fs::path& folder) {
  std::error_code ec;
  ManifestFilesBefore before{folder, fs::is_directory(folder, ec), {}};
  for (const char* name : {"collection.yaml", "collection.toml"}) {
    const fs::path path = folder / name;
    std::optional<std::string> bytes;
    if (fs::is_regular_file(path, ec)) {
      std::ifstream in(path, std::ios::binary);
      bytes = std::string(std::istreambuf_iterator<char>(in), {});
    }
    before.files.emplace_back(path, std::move(bytes));
  }
  return before;
}

//! Puts each manifest back as it was (a file that was not there is removed), and the
//! folder too when the write made it and nothing else is in it. Best effort: a failure
//! here leaves the refused write's manifest, as a failure before the fix did.
void restore_manifest_files(const ManifestFilesBefore& before) {
  for (const auto& [path, bytes] : before.files) {
    std::error_code ec;
    if (bytes) (void)replace_file_atomically(path, *bytes, AtomicFileMode::KeepExisting);
    else fs::remove(path, ec);
  }
  std::error_code ec;
  if (!before.folder_existed) fs::remove(before.folder, ec);
}

//! The registry row of a new collection, and its manifest when one is given, as one write:
//! the row's transaction takes the database's write lock as it begins, so that a database
//! another program holds refuses the create before any file is written; the manifest is
//! written inside it, and the row commits only once the manifest is there. A commit that
//! fails after the manifest was written puts the folder's manifests back as they were. The
//! record of the id's folder is made in the same transaction unless it has one (true:
//! recorded now).
Result<bool> insert_registry_row_with_manifest(const Storage& storage, CollectionStore& store, std::string_view id,
                                               std::string_view name, const fs::path& folder,
                                               std::string_view directory_text, CollectionFormat format,
                                               const DiskCollectionManifest* manifest) {
  auto guard = CORV_TRY(lock_db(storage));
  std::optional<ManifestFilesBefore> before;
  try {
    WriteTransaction transaction(guard.db());
    insert_registry_row(guard.db(), id, name, directory_text, format);
    const bool recorded = record_collection_id_folder(guard.db(), id, directory_text);
    if (manifest) {
      before = manifest_files_before(folder);
      mark_self_write(store);
      CORV_TRY(rewrite_collection_manifest(folder, *manifest));
    }
    transaction.commit();
    return recorded;
  } catch (const std::exception& e) {
    if (before) restore_manifest_files(*before);
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

//! The folder a collection is made in, absolute, once, when it is made: "~" and "~/…"
//! start at the home folder, a relative folder at the engine's current folder.
fs::path absolute_collection_folder(std::string_view text) {
  std::string path(text);
  if (path == "~" || path.starts_with("~/")) {
    if (const std::optional<std::string> home = home_folder()) path = *home + path.substr(1);
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) absolute = fs::path(path);
  absolute = absolute.lexically_normal();
  // "/a/b/" is the folder "/a/b".
  if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  return absolute;
}

bool holds_collection_manifest(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "collection.yaml", ec) || fs::exists(folder / "collection.toml", ec);
}

//! A manifest's own id, used as the collection's: made only of what slugs hold.
bool is_usable_collection_id(std::string_view id) {
  return !id.empty() && id.front() != '-' && id.back() != '-' &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

//! "req-<slug>", then "req-<slug>-2", … : free among the ids of every cached collection,
//! since keychain entries are keyed by request id alone.
std::string unique_request_id(const std::vector<CollectionSummary>& collections, std::string_view slug) {
  auto taken = [&](std::string_view id) {
    for (const auto& c : collections) {
      for (const auto& r : c.requests) {
        if (r.id == id) return true;
      }
    }
    return false;
  };
  const std::string base = fmt::format("req-{}", slug);
  std::string id = base;
  for (std::size_t n = 2; taken(id); ++n) id = fmt::format("{}-{}", base, n);
  return id;
}

//! The first free "<slug>.<ext>", "<slug>-2.<ext>", … in the target folder.
std::string unique_request_file_name(const CollectionSummary& collection, const fs::path& dir,
                                     const std::optional<std::string>& folder, std::string_view slug,
                                     std::string_view extension) {
  auto taken = [&](const std::string& name) {
    std::error_code ec;
    const auto kind = fs::symlink_status(dir / name, ec).type();
    if (!ec && kind != fs::file_type::not_found) return true;
    if (is_manifest_file_name(name)) return true;
    for (const auto& r : collection.requests) {
      if (r.file_name == name && r.folder_path == folder) return true;
    }
    return false;
  };
  std::string name = fmt::format("{}.{}", slug, extension);
  for (std::size_t n = 2; taken(name); ++n) name = fmt::format("{}-{}.{}", slug, n, extension);
  return name;
}

}  // namespace

DiskRequestDocument request_document_from_tab(std::string_view request_id, const RequestTabState& tab) {
  DiskRequestDocument doc;
  doc.id = std::string(request_id);
  doc.name = std::string(trim_unicode_whitespace(tab.name));
  doc.method = tab.method;
  doc.url = std::string(trim_unicode_whitespace(tab.url));
  doc.params = tab.params;
  doc.headers = tab.headers;
  doc.omit_default_headers = tab.omit_default_headers;
  doc.body = tab.body;
  doc.body_mode = tab.body_mode;
  doc.raw_language = tab.raw_language;
  doc.form_data = tab.form_data;
  doc.url_encoded = tab.url_encoded;
  doc.graphql_variables = tab.graphql_variables;
  doc.disabled_json_paths = tab.disabled_json_paths;
  doc.disabled_variable_paths = tab.disabled_variable_paths;
  if (!tab.network_inherit) doc.network = tab.network;
  doc.auth = tab.auth;
  doc.pre_request_script = tab.pre_request_script;
  doc.test_script = tab.test_script;
  doc.protocol = tab.protocol;
  doc.websocket = tab.websocket;
  doc.grpc = tab.grpc;
  if (tab.protocol == RequestProtocol::Graphql) doc.graphql = tab.graphql;
  if (tab.protocol == RequestProtocol::Mqtt) doc.mqtt = tab.mqtt;
  if (tab.protocol == RequestProtocol::Socketio) doc.socketio = tab.socketio;
  return doc;
}

Result<CollectionSummary> create_collection_in_workspace(const Storage& storage, CollectionStore& store,
                                                         const std::filesystem::path& data_dir, std::string_view name,
                                                         std::optional<std::string_view> directory_path,
                                                         CollectionFormat format) {
  const std::string trimmed_name(trim_unicode_whitespace(name));
  if (trimmed_name.empty()) return make_error(CoreErrorKind::InvalidConfig, "Collection name cannot be empty");
  const std::string slug = slugify(trimmed_name);
  const fs::path folder = non_blank(directory_path) ? absolute_collection_folder(*non_blank(directory_path))
                                                    : data_dir / "collections" / slug;
  const std::string folder_text = collection_path_text(folder);
  CORV_TRY(refuse_data_folder_as_collection(data_dir, folder, folder_text));

  // A folder that already is a collection (a checkout) opens as it is, under its own id
  // when that is free here: its files, secrets and name stay its own, whatever was typed.
  const bool has_manifest = holds_collection_manifest(folder);
  std::string id = fmt::format("col-{}", slug);
  DiskCollectionManifest manifest = CORV_TRY(read_collection_manifest(folder, id, trimmed_name, format));
  // (Not when that id is registered already, or was another folder's here: a second
  // checkout of one repository, or a folder copied from or crafted after a removed
  // collection, is a collection of its own, under the typed name's id. A typed name's id
  // that was another folder's gets an id of its own, "<id>-2", …: none of that
  // collection's keychain entries is this folder's.)
  if (has_manifest && is_usable_collection_id(manifest.id) && manifest.id != id &&
      !CORV_TRY(registered_collection(storage, manifest.id)) &&
      CORV_TRY(collection_id_is_folders(storage, manifest.id, folder_text))) {
    id = manifest.id;
  } else if (!CORV_TRY(registered_collection(storage, id)) &&
             !CORV_TRY(collection_id_is_folders(storage, id, folder_text))) {
    id = CORV_TRY(collection_id_of_its_own(storage, id, folder_text));
  }
  if (!has_manifest) manifest.id = id;

  auto held = lock_collection_writes(store, id);

  // The table's key would refuse the row only after the manifest went into the new folder.
  const auto existing = CORV_TRY(registered_collection(storage, id));
  if (existing && !same_folder(existing->directory_path, folder_text)) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The collection '{}' in '{}' already has the id '{}'; choose another name",
                                  shortened_for_message(existing->name), existing->directory_path, id));
  }
  const bool registered_here = existing.has_value();
  bool recorded_now = false;

  {
    std::lock_guard claiming(store.folder_claims_mutex);
    // A collection's folder tree is its own: a folder shared with another collection (the
    // same, one inside, one around) would have each read list the other's files, and the
    // registry would take this name for the other one.
    if (auto other = CORV_TRY(registered_collection_overlapping(storage, id, folder))) {
      return std::unexpected(collection_folder_refusal(folder_text, *other));
    }
    // A folder without a manifest gets one, whatever else it holds: the collection's id
    // lives in it, so that the folder opened again (here or by another data folder) is the
    // same collection and its keychain entries stay its own. A manifest that is there is
    // left as it is, unless this collection is named again.
    const bool writes_manifest = !has_manifest || registered_here;
    if (writes_manifest) {
      manifest.name = trimmed_name;
      if (manifest.id.empty()) manifest.id = id;
    }
    recorded_now = CORV_TRY(insert_registry_row_with_manifest(storage, store, id, trimmed_name, folder, folder_text,
                                                              manifest.format, writes_manifest ? &manifest : nullptr));
  }
  auto registered = register_collection(store, id, kDefaultWorkspace, trimmed_name, folder, manifest.format);
  // A refused open leaves nothing registered.
  if (!registered && !registered_here) {
    (void)forget_collection(storage, store, id, WhenRowStays::ForgetTheRest,
                            recorded_now ? IdFolderRecord::Forget : IdFolderRecord::Keep);
  }
  return registered;
}

Result<CollectionSummary> save_request_in_collection(const Storage& storage, CollectionStore& store,
                                                     std::string_view collection_id,
                                                     std::optional<std::string_view> request_id,
                                                     const RequestTabState& tab,
                                                     std::optional<std::string_view> folder_path,
                                                     std::optional<std::string_view> opened_revision) {
  if (trim_unicode_whitespace(tab.name).empty()) {
    return make_error(CoreErrorKind::InvalidConfig, "Request name cannot be empty");
  }
  CORV_TRY(find_collection(store, collection_id));
  auto held = lock_collection_writes(store, collection_id);
  // Read again under the lock: an earlier writer may have added requests meanwhile.
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(check_collection_folder_exists(collection));
  const std::string slug = slugify(trim_unicode_whitespace(tab.name));

  const std::string id = non_blank(request_id) ? std::string(*non_blank(request_id))
                                               : unique_request_id(clone_collection_list(store), slug);

  const fs::path root(collection.directory_path);
  std::optional<std::string> folder;
  fs::path target_dir = root;
  if (auto given = non_blank(folder_path)) {
    const fs::path relative = CORV_TRY(resolve_folder_path(*given));
    target_dir = root / relative;
    if (!path_stays_inside(root, target_dir)) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid folder path '{}'", *given));
    }
    folder = relative.generic_string();
  }

  const bool toml = collection.format == CollectionFormat::Toml;
  std::string file_name;
  const SavedRequestItem* existing = nullptr;
  for (const auto& r : collection.requests) {
    if (r.id == id) {
      existing = &r;
      break;
    }
  }
  if (existing) {
    // The saved request's own file is rewritten, wherever the call says it should go, and
    // only when it still holds what the tab was opened from (what the engine read last, for
    // a caller that does not say).
    if (opened_revision && !opened_revision->empty()) {
      CORV_TRY(check_file_unchanged_since_opened(collection, fs::path(existing->file_path), *opened_revision));
    } else {
      CORV_TRY(check_file_unchanged_since_read(collection, fs::path(existing->file_path)));
    }
    file_name = existing->file_name;
    folder = existing->folder_path;
  } else {
    file_name = unique_request_file_name(collection, target_dir, folder, slug, toml ? "toml" : "yaml");
  }

  // A file below a manifest that does not read would be written where no list shows it.
  CORV_TRY(check_folder_path_reads(collection.id, root, folder, store.read_files));

  DiskRequestDocument doc = request_document_from_tab(id, tab);
  // A file the collection reader would refuse is not written, nor its secrets stored.
  CORV_TRY(check_new_request_file_size((folder ? root / *folder : root) / file_name, doc, toml));
  // The entries are stored for the file written now.
  const SecretOwner owner =
      SecretOwner::request(collection.id, id, folder).written_to(folder ? *folder + "/" + file_name : file_name);
  if (doc.network) {
    CORV_TRY(copy_inherited_network_secrets(storage, collection, *doc.network, owner));
    CORV_TRY(move_network_secrets_of_owner(storage.vault, *doc.network, owner));
  }
  CORV_TRY(externalize_auth_secrets(storage.vault, doc.auth, owner));

  mark_self_write(store);
  CORV_TRY(write_new_request_file(root, toml, doc, folder, std::optional<std::string>(file_name)));
  // Only once the file no longer names them: a cleared proxy URL or passphrase, a value
  // that an earlier save stored under a free id of its own and a new value replaced.
  if (existing) delete_unused_network_secrets(storage.vault, doc.network, owner);
  if (existing) delete_superseded_auth_secrets(storage.vault, existing->auth, doc.auth, owner);
  return register_collection(store, collection.id, collection.workspace_id, collection.name, root, collection.format);
}

}  // namespace corvanite
