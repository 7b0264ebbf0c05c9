/*
 * Brings the chosen collections and environments of the read files into the workspace, and takes
 * the work back when a step fails. Collections are first written in full to a staging folder, then
 * moved into place and registered, and the environments come last. On the way each step notes in
 * CommitUndo what it made, while secrets go through a recording keychain that keeps the earlier
 * values. commit_import owns both and is the one place that starts the roll back, so the steps
 * only have to return their error.
 */
#include "core/transfer/import_commit.h"

#include <fmt/core.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "core/runtime/file_reads.h"
#include "core/context/send_context.h"
#include "core/importers/common/import_blocks.h"
#include "core/platform/credential_store.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_folder_overlap.h"
#include "core/storage/collections_fs/collection_forget.h"
#include "core/storage/collections_fs/collection_id_folders.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/environments.h"
#include "core/transfer/import_paths.h"
#include "core/transfer/imported_tree_writer.h"
#include "core/util/slug.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite::transfer {

namespace fs = std::filesystem;

namespace {

//! Passes every call on and remembers what each entry held before the commit first
//! changed it, so that a failed commit can put the keychain back as it was.
class RecordingCredentialStore final : public CredentialStore {
 public:
  // Ownership is shared with the storage handle the commit copies, so both can use the same
  // underlying store.
  explicit RecordingCredentialStore(std::shared_ptr<CredentialStore> inner) : inner_(std::move(inner)) {}

  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override {
    // Must come before the change: afterwards the earlier value could no longer be read. The same
    // holds for remove.
    remember(service, id, owner);
    return inner_->write(service, id, owner, value);
  }
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    return inner_->read(service, id, owner);
  }
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    remember(service, id, owner);
    return inner_->remove(service, id, owner);
  }
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override {
    return inner_->list(service, filter);
  }
  Status check_available() override { return inner_->check_available(); }

  //! Every changed entry back to what it held (or gone, when it did not exist); returns
  //! the ids touched.
  std::vector<std::string> undo() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    // Undone newest first. A failed call is ignored, so that one entry that cannot be put back
    // does not stop the others.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->previous) (void)inner_->write(it->service, it->id, it->owner, *it->previous);
      else (void)inner_->remove(it->service, it->id, it->owner);
      ids.push_back(it->id);
    }
    // With the list empty, a second call would change nothing.
    entries_.clear();
    return ids;
  }

 private:
  struct Entry {
    std::string service;
    std::string id;
    KeychainOwner owner;
    std::optional<std::string> previous;
  };

  void remember(std::string_view service, std::string_view id, const KeychainOwner& owner) {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      // Only the first change of an entry is recorded. If a secret goes from "a" to "b" to "c",
      // "a" is kept, and a second record would bring back "b", which the commit itself wrote.
      if (e.service == service && e.id == id && e.owner == owner) return;
    }
    auto previous = inner_->read(service, id, owner);
    entries_.push_back({std::string(service), std::string(id), owner,
                        previous ? std::optional<std::string>(std::move(*previous)) : std::nullopt});
  }

  std::shared_ptr<CredentialStore> inner_;
  // Guards entries_. The forwarded write or remove runs after the lock is released.
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

//! What the commit made so far, and how to take it back.
class CommitUndo {
 public:
  // The engine is held by reference and must outlive this object. The recorder may be null, when
  // the vault has no store.
  CommitUndo(const SendContext& engine, std::shared_ptr<RecordingCredentialStore> keys)
      : engine_(engine), keys_(std::move(keys)) {}

  std::vector<fs::path> claimed_dirs;  //!< empty on claiming; the moved collection afterwards
  std::optional<fs::path> staging;
  std::vector<std::string> registered_ids;
  std::vector<std::string> environment_ids;

  // Has to be called explicitly, as nothing happens on destruction. Registrations go before the
  // folders they point to, and the keychain goes last, so that it ends with the recorded values
  // whatever the earlier steps did to it.
  void roll_back() {
    for (auto it = environment_ids.rbegin(); it != environment_ids.rend(); ++it) {
      (void)remove_environment(engine_.storage, *it);
    }
    // The folder is removed as well, so a row the database keeps reads as a missing folder.
    for (const auto& id : registered_ids) {
      // Under its writer lock, as a remove: a reload of the collection that began before
      // finishes first, and puts nothing of it back afterwards.
      auto held = lock_collection_writes(*engine_.collections, id);
      // Its id was no collection's before (claim_collection): its record goes as well.
      (void)forget_collection(engine_.storage, *engine_.collections, id, WhenRowStays::ForgetTheRest,
                              IdFolderRecord::Forget);
    }
    // Errors of the removals are overwritten and not reported; the caller returns the error that
    // caused the roll back.
    std::error_code ec;
    for (const auto& dir : claimed_dirs) fs::remove_all(dir, ec);
    if (staging) fs::remove_all(*staging, ec);
    if (keys_) {
      const auto ids = keys_->undo();
      // The cache may still hold what the commit wrote, so the ids just put back are dropped from
      // it.
      forget_cached_secrets(engine_.storage.vault, ids);
    }
  }

 private:
  const SendContext& engine_;
  std::shared_ptr<RecordingCredentialStore> keys_;
};

// Carries one collection from its claim to its registration. The source pointer refers to an
// element of the collections that were read, so that list must not change or go away while staged
// entries exist.
struct StagedCollection {
  std::string id;
  std::string name;
  fs::path staged_dir;
  fs::path final_dir;
  std::uint32_t requests = 0;
  const Collection* source = nullptr;
  std::string source_path;  //!< the chosen file it came from
  std::vector<std::string> warnings;  //!< the requests left out of it
};

//! The error of one collection's step, naming the collection and the file it came from.
CoreError collection_failure(std::string_view name, std::string_view source_path, const CoreError& error) {
  // The kind is kept, so callers that tell errors apart by kind see the same one as without the
  // added text.
  return CoreError{error.kind,
                   fmt::format("Importing the collection '{}' from '{}' failed: {}", name, source_path, error.message)};
}

//! The first free name of `base`, `base 2`, `base 3`, … whose directory could be created
//! empty, under the writer lock of its id: the empty directory is the claim.
Result<StagedCollection> claim_collection(const SendContext& engine, const fs::path& collections_dir,
                                          const std::string& base, CommitUndo& undo) {
  CollectionStore& store = *engine.collections;
  // Runs until a name is free or a check fails. The id follows from the candidate, so the lock is
  // taken anew in every round.
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = n == 1 ? base : fmt::format("{} {}", base, n);
    const std::string slug = slugify(candidate);
    const std::string id = fmt::format("col-{}", slug);
    auto held = lock_collection_writes(store, id);
    // The list is copied afresh each time, so a collection registered since the last round is
    // seen.
    if (collection_name_taken(clone_collection_list(store), collections_dir, candidate)) continue;
    // A new collection takes no id another collection had here: that one's keychain entries
    // are stored for it.
    if (CORV_TRY(collection_id_ever_registered(engine.storage, id))) continue;
    const fs::path dir = collections_dir / slug;
    // A name whose folder would hold (or be) another collection's folder is that one's.
    if (CORV_TRY(registered_collection_overlapping(engine.storage, id, dir))) continue;
    std::error_code ec;
    // False without an error means that the directory already exists: something else took the name
    // after the check above, and the next number is tried. A real error ends the import, since
    // another number would hardly help.
    if (!fs::create_directory(dir, ec)) {
      if (ec) return std::unexpected(file_operation_error("create", dir, ec));
      continue;
    }
    // Noted right after creation, so that every later failure removes the directory.
    undo.claimed_dirs.push_back(dir);
    // The staging folder, the source and its path are still empty here; run_commit fills them in.
    return StagedCollection{id, candidate, {}, dir, 0, nullptr, {}, {}};
  }
}

//! The collection's manifest and tree in its staging directory.
Status stage_collection(const SendContext& engine, const SecretVault& vault, CollectionFormat format,
                        StagedCollection& staged) {
  std::error_code ec;
  // Creates one level only, so the shared staging folder must exist already.
  fs::create_directory(staged.staged_dir, ec);
  if (ec) return std::unexpected(file_operation_error("create", staged.staged_dir, ec));
  const Folder& root = staged.source->root;
  // write_collection_manifest writes the file its format names.
  const SecretOwner owner = SecretOwner::collection(staged.id)
                                .written_to(format == CollectionFormat::Toml ? "collection.toml" : "collection.yaml");
  DiskCollectionManifest manifest{staged.id, staged.name, format, {}, std::nullopt, std::nullopt};
  if (root.auth && root.auth->type != AuthType::Inherit) {
    // Works on a copy, because the source is read only. The secrets have to be moved out of the
    // copy before the manifest is written from it; the network settings below follow the same
    // order.
    manifest.auth = *root.auth;
    CORV_TRY(externalize_auth_secrets(vault, *manifest.auth, owner));
  }
  if (root.network) {
    manifest.network = *root.network;
    CORV_TRY(move_network_secrets_of_owner(vault, *manifest.network, owner));
  }
  mark_self_write(*engine.collections);
  CORV_TRY(write_collection_manifest(staged.staged_dir, manifest));
  const ImportedTreeTarget target{vault, *engine.collections, staged.id, staged.staged_dir, format, staged.name};
  // The request count and the warnings of the tree land in the staged entry, and run_commit adds
  // them to the result once the collection is registered.
  return write_imported_folder_tree(target, staged.staged_dir, std::nullopt, root, staged.requests, staged.warnings);
}

// Repeated indexes collapse: 2, 0, 2 becomes 0, 2. The import then follows the order of the files
// read, not the order of the choice.
std::set<std::uint32_t> index_set(const std::vector<std::uint32_t>& indexes) {
  return std::set<std::uint32_t>(indexes.begin(), indexes.end());
}

// Common form of imported environments and collection variables, so that one loop names and
// inserts both.
struct EnvironmentToCreate {
  std::string name;
  std::optional<std::string> color;
  std::vector<Variable> variables;
};

// Every failure leaves by returning an error, with whatever was made so far noted in the undo
// record.
Result<ImportResult> run_commit(const SendContext& engine, const ImportOptions& options, ImportedSources& read,
                                const Storage& recorded, CommitUndo& undo) {
  ImportResult result;
  const fs::path collections_dir = engine.data_dir / "collections";
  const auto chosen_collections = index_set(options.collections);
  // Every new collection goes below the collections folder: when that lies inside (or is)
  // a registered collection's folder, no name helps, and nothing is written.
  if (!chosen_collections.empty()) {
    if (auto other = CORV_TRY(registered_collection_overlapping(engine.storage, "", collections_dir));
        other && other->overlap != FolderOverlap::Around) {
      return std::unexpected(collection_folder_refusal(
          collection_path_text(collections_dir), *other,
          "remove that collection from the list (its files stay) to import new collections here"));
    }
  }
  std::vector<StagedCollection> staged;
  for (std::size_t i = 0; i < read.collections.size(); ++i) {
    if (!chosen_collections.contains(static_cast<std::uint32_t>(i))) continue;
    const Collection& collection = read.collections[i];
    const std::string base = imported_collection_name(collection);
    auto failed = [&](const CoreError& error) { return collection_failure(base, read.collection_paths[i], error); };
    // Made once, for the first chosen collection. An import of environments only creates no
    // folder.
    if (!undo.staging) {
      std::error_code ec;
      fs::create_directories(collections_dir, ec);
      // Lies inside the collections folder so that the later move is a rename within one place; a
      // rename across file systems would fail.
      const fs::path staging = collections_dir / fmt::format(".import-{}.tmp", uuid_v4().substr(0, 8));
      fs::create_directory(staging, ec);
      // Also catches a collections folder that could not be created: the staging folder inside it
      // then fails too, and its error replaces the first one.
      if (ec) return std::unexpected(failed(file_operation_error("create", staging, ec)));
      undo.staging = staging;
    }
    auto claim = claim_collection(engine, collections_dir, base, undo);
    if (!claim) return std::unexpected(failed(claim.error()));
    claim->source = &collection;
    claim->source_path = read.collection_paths[i];
    // Reuses the claimed folder name, which differs for each collection, so staged trees cannot
    // mix.
    claim->staged_dir = *undo.staging / claim->final_dir.filename();
    // The recorded vault has to be passed here. With the engine's own vault, secrets would reach
    // the keychain unrecorded and survive a roll back.
    if (auto written = stage_collection(engine, recorded.vault, options.format, *claim); !written) {
      return std::unexpected(failed(written.error()));
    }
    staged.push_back(std::move(*claim));
  }

  // Every chosen collection is written: move each into place and register it.
  std::vector<EnvironmentToCreate> variable_environments;
  // Starts only when all trees are written. If the third collection cannot be written, the first
  // two are not yet registered and only their empty claims have to go.
  for (auto& s : staged) {
    mark_self_write(*engine.collections);
    std::error_code ec;
    // The target is the empty directory made as the claim. On POSIX systems a rename may replace a
    // directory only while it is empty.
    fs::rename(s.staged_dir, s.final_dir, ec);
    if (ec) {
      return std::unexpected(collection_failure(s.name, s.source_path, file_operation_error("move", s.staged_dir, ec)));
    }
    // Noted before the call, so that a registration that fails halfway is rolled back as well.
    undo.registered_ids.push_back(s.id);
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, s.name,
                                                  s.final_dir.string(), options.format);
    if (!created) return std::unexpected(collection_failure(s.name, s.source_path, created.error()));
    const CollectionSummary& summary = *created;
    result.collection_ids.push_back(summary.id);
    result.collection_names.push_back(summary.name);
    result.requests += s.requests;
    result.warnings.insert(result.warnings.end(), s.warnings.begin(), s.warnings.end());
    // Imported variables of "Shop" become an environment "Shop variables"; a collection without
    // variables adds none.
    if (options.variables_as_environment && !s.source->variables.empty()) {
      variable_environments.push_back({fmt::format("{} variables", summary.name), std::nullopt, s.source->variables});
    }
  }

  std::vector<EnvironmentToCreate> environments;
  const auto chosen_environments = index_set(options.environments);
  for (std::size_t i = 0; i < read.environments.size(); ++i) {
    if (!chosen_environments.contains(static_cast<std::uint32_t>(i))) continue;
    const Environment& e = read.environments[i];
    environments.push_back({e.name, e.color, e.variables});
  }
  // Appended after the chosen environments, so these come first when one is made active below.
  for (auto& e : variable_environments) environments.push_back(std::move(e));

  const auto before = CORV_TRY(list_environments(engine.storage));
  // Taken before the first insert, so it tells what the user had, not what this import adds.
  const bool any_active = std::ranges::any_of(before, [](const EnvironmentDetail& e) { return e.is_active; });
  for (std::size_t k = 0; k < environments.size(); ++k) {
    // Read again in every round, so that names just inserted count as taken: two environments
    // "Dev" become "Dev" and "Dev 2".
    const auto existing = CORV_TRY(list_environments(engine.storage));
    std::string base(trim_unicode_whitespace(environments[k].name));
    if (base.empty()) base = "Imported environment";
    std::string name = base;
    for (std::uint64_t n = 2; environment_name_taken(existing, name); ++n) name = fmt::format("{} {}", base, n);
    // At most one environment becomes active: the first, and only if none was active before. An
    // import thus does not switch the user's active environment.
    const bool active = k == 0 && !any_active;
    const auto created = CORV_TRY(
        insert_environment_record(recorded, std::nullopt, name, active,
                                  environment_variables_from_import(environments[k].variables), environments[k].color));
    undo.environment_ids.push_back(created.id);
    result.environment_names.push_back(name);
  }
  return result;
}

}  // namespace

// Without this fallback a blank name would reach the slug and the folder name. Two unnamed
// collections become "Imported collection" and "Imported collection 2" through claim_collection.
std::string imported_collection_name(const Collection& collection) {
  std::string name(trim_unicode_whitespace(collection.name));
  if (name.empty()) name = "Imported collection";
  return name;
}

bool collection_name_taken(const std::vector<CollectionSummary>& existing, const fs::path& collections_dir,
                           std::string_view candidate) {
  const std::string slug = slugify(candidate);
  const std::string id = fmt::format("col-{}", slug);
  for (const auto& c : existing) {
    // The id is compared too, because different names can share a slug and would then share id and
    // folder.
    if (ascii_equal_ignoring_case(c.name, candidate) || c.id == id) return true;
  }
  std::error_code ec;
  // Looks at the entry itself without following links, so a plain file or a dangling link also
  // blocks the name.
  const auto kind = fs::symlink_status(collections_dir / slug, ec).type();
  // A type of none means that the lookup failed. The name then counts as free, and creating the
  // directory reports the real error.
  return kind != fs::file_type::not_found && kind != fs::file_type::none;
}

// As with collections, a match of either the name or the id derived from its slug is enough.
bool environment_name_taken(const std::vector<EnvironmentDetail>& existing, std::string_view candidate) {
  const std::string id = fmt::format("env-{}", slugify(candidate));
  return std::ranges::any_of(existing, [&](const EnvironmentDetail& e) {
    return ascii_equal_ignoring_case(e.name, candidate) || e.id == id;
  });
}

std::vector<EnvironmentVariable> environment_variables_from_import(const std::vector<Variable>& variables) {
  std::vector<EnvironmentVariable> out;
  for (const auto& v : variables) {
    const std::string key(trim_unicode_whitespace(v.key));
    // A variable whose key is blank is dropped without a warning. Keys that occur twice both stay,
    // each with an id of its own.
    if (key.empty()) continue;
    out.push_back({importers::new_import_id("var"), key, v.value, {}, v.secret, v.enabled, v.description});
  }
  return out;
}

Result<ImportResult> commit_import(const SendContext& engine, const ImportOptions& options) {
  // All files are read before anything is written, so a read failure here needs no roll back.
  ImportedSources read = import_from_paths(options.paths, lane_file_reader(engine.runtime));
  // A failed file ends the import only when no file gave anything. In that case the first recorded
  // error is returned, as it says more than the general message.
  if (read.collections.empty() && read.environments.empty()) {
    for (const auto& source : read.sources) {
      if (source.error) return make_error(CoreErrorKind::InvalidConfig, *source.error);
    }
    return make_error(CoreErrorKind::InvalidConfig, "Nothing to import");
  }

  // The commit's own copy of the storage handle: same database and keychain, but every
  // keychain change goes through the recorder.
  Storage recorded = clone_storage(engine.storage);
  std::shared_ptr<RecordingCredentialStore> keys;
  // A vault without a store stays without one; the recorder is then null, which roll_back checks.
  if (engine.storage.vault.store) {
    keys = std::make_shared<RecordingCredentialStore>(engine.storage.vault.store);
    recorded.vault.store = keys;
  }
  CommitUndo undo(engine, keys);
  auto result = run_commit(engine, options, read, recorded, undo);
  if (!result) {
    undo.roll_back();
    return std::unexpected(std::move(result).error());
  }
  std::error_code ec;
  // After success the trees have been moved out of the staging folder. Failing to remove it does
  // not fail the import.
  if (undo.staging) fs::remove_all(*undo.staging, ec);
  // The files' own warnings, then the requests the commit left out.
  std::vector<std::string> left_out = std::move(result->warnings);
  result->warnings = std::move(read.warnings);
  result->warnings.insert(result->warnings.end(), left_out.begin(), left_out.end());
  return result;
}

}  // namespace corvanite::transfer
