/*
 * Finds the secret references of a collection's owners that cannot be read here and turns them
 * into marks on its summary. mark_unreadable_secrets copies the store's vault, points its keepers
 * at the listing in hand, and runs one SecretMarker over the manifest, the folders and the
 * requests. The marker sorts an owner's fields by reason and gathers the ids owners name as their
 * own, which go to the vault's namers last. marks_of then makes the marks and their sentences.
 * refresh_secret_marks repeats this on a copy of the cached list and swaps it in under cache_mutex
 * if that list is still the cached one.
 */
#include "core/storage/collections_fs/collection_secret_marks.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "core/storage/collection_secret_namers.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_keepers.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! The place of a field in the order marks name them: the auth slots, then the network's.
std::size_t secret_field_rank(std::string_view field) {
  for (std::size_t i = 0; i < kAuthSecretSlots.size(); ++i) {
    // The prefix test comes first, so substr(5) is not reached for a field shorter than five
    // characters, where it could throw.
    if (field.substr(0, 5) == "auth." && field.substr(5) == kAuthSecretSlots[i]) return i;
  }
  // Whatever is neither an auth slot nor the passphrase ranks last, which is where
  // "network.proxy_url" falls.
  return field == "network.client_cert_passphrase" ? kAuthSecretSlots.size() : kAuthSecretSlots.size() + 1;
}

//! A field of an owner's sections and the reference it holds.
struct ReferenceField {
  std::string field;      //!< "auth.<slot>", "network.client_cert_passphrase", "network.proxy_url"
  std::string reference;  //!< "$keychain:<id>"
};

// Leaves out values that are not references, such as plain text or an empty field. The names built
// here must be spelled as other_owner_secret_fields spells them, since check compares the two as
// strings.
std::vector<ReferenceField> reference_fields(const std::optional<AuthConfig>& auth,
                                             const std::optional<NetworkSettings>& network) {
  std::vector<ReferenceField> out;
  if (auth) {
    const auto values = auth_secret_fields(*auth);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (is_secret_reference(*values[i])) out.push_back({fmt::format("auth.{}", kAuthSecretSlots[i]), *values[i]});
    }
  }
  if (network) {
    if (is_secret_reference(network->client_cert_passphrase)) {
      out.push_back({"network.client_cert_passphrase", network->client_cert_passphrase});
    }
    // The proxy password is a part of the URL, and its id comes back bare. It is wrapped as a
    // reference again so that check can strip the same prefix from whatever field it handles.
    if (auto proxy = proxy_url_password_reference(network->proxy_url)) {
      out.push_back({"network.proxy_url", secret_reference(*proxy)});
    }
  }
  return out;
}

//! The unreadable fields of one owner, by reason.
struct OwnerMarks {
  std::vector<std::string> other_owner;
  std::vector<std::string> missing;
  std::vector<std::string> shared;
  // Filled from the first shared field found; later ones leave it as it is.
  std::vector<std::string> shared_holders;
};

//! Checks each owner's fields: by their ids, then (when the keychain is known) by what the
//! keychain holds of their entries; and collects the entries the collection names by its
//! owners' own ids.
struct SecretMarker {
  // Null when the store has no vault; check then judges by the ids alone.
  const SecretVault* vault;
  std::string collection_id;
  // Grows over the calls of check, so one marker must serve all owners of a collection.
  std::set<std::string, std::less<>> named;

  OwnerMarks check(const SecretOwner& owner, const std::optional<AuthConfig>& auth,
                   const std::optional<NetworkSettings>& network) {
    OwnerMarks marks;
    std::vector<std::string> foreign = other_owner_secret_fields(auth, network, owner);
    // Gathered before any verdict, so an own id counts as named even when its entry turns out to
    // be missing.
    for (std::string& id : own_named_secrets(auth, network, owner)) named.insert(std::move(id));
    // Until the index has been filled, an absent entry proves nothing, so no field is marked as
    // missing.
    const bool keychain_known = vault && vault->index && vault->index->filled();
    for (const ReferenceField& one : reference_fields(auth, network)) {
      if (std::find(foreign.begin(), foreign.end(), one.field) != foreign.end()) {
        if (vault) {
          // An id that is foreign to this owner may be one that two files hold, this owner's file
          // among them. The mark then names those files instead of speaking of another owner.
          if (auto holders = files_holding_named_id(*vault, owner, one.reference)) {
            marks.shared.push_back(one.field);
            if (marks.shared_holders.empty()) marks.shared_holders = std::move(*holders);
            continue;
          }
        }
        marks.other_owner.push_back(one.field);
        continue;
      }
      if (!keychain_known) continue;
      // As a send would read it: through the owner's vault.
      const std::string id = one.reference.substr(kKeychainPrefix.size());
      const auto entries = vault->index->entries_of(id);
      const SecretRead read = secret_reading_from(owner_vault(*vault, owner), id, entries);
      switch (read.outcome) {
        // A failed keychain tells nothing about the entry, so it gives no mark, just as a
        // successful read does.
        case EntryReading::Read:
        case EntryReading::KeychainFailed: break;
        case EntryReading::NotFound: marks.missing.push_back(one.field); break;
        // Reached by a field whose id this owner may name, but whose entry is held for someone
        // else.
        case EntryReading::AnotherOwner: marks.other_owner.push_back(one.field); break;
        case EntryReading::TwoFilesHold:
          marks.shared.push_back(one.field);
          if (marks.shared_holders.empty()) marks.shared_holders = read.holders;
          break;
      }
    }
    // The sentences list the fields in this order: auth slots, then the passphrase, then the proxy
    // URL.
    for (auto* fields : {&marks.other_owner, &marks.missing, &marks.shared}) {
      std::stable_sort(fields->begin(), fields->end(), [](const std::string& a, const std::string& b) {
        return secret_field_rank(a) < secret_field_rank(b);
      });
    }
    return marks;
  }
};

//! The marks of one owner's file, one per reason it has fields for.
std::vector<CollectionFileMark> marks_of(OwnerMarks marks, const std::string& file_path,
                                         const std::optional<std::string>& request_id,
                                         const std::optional<std::string>& folder_path) {
  std::vector<CollectionFileMark> out;
  const auto add = [&](std::string_view kind, std::vector<std::string> fields, std::string message) {
    // The sentences below are built even for an empty list; this is where those are dropped.
    if (fields.empty()) return;
    CollectionFileMark mark;
    mark.file_path = file_path;
    mark.kind = std::string(kind);
    mark.message = std::move(message);
    mark.request_id = request_id;
    mark.folder_path = folder_path;
    mark.fields = std::move(fields);
    out.push_back(std::move(mark));
  };
  // The sentence is built in a statement of its own because the order in which arguments are
  // evaluated is not fixed: inside the call, the move could empty the list before the sentence had
  // read it.
  const std::string other_text = other_owner_secret_message(marks.other_owner);
  add(kFileMarkOtherOwnerSecret, std::move(marks.other_owner), other_text);
  const std::string missing_text = missing_secret_message(marks.missing);
  add(kFileMarkSecretNotFound, std::move(marks.missing), missing_text);
  const std::string shared_text = shared_id_secret_message(marks.shared, marks.shared_holders);
  add(kFileMarkSecretIdShared, std::move(marks.shared), shared_text);
  return out;
}

// For example, {"network.client_cert_passphrase", "network.proxy_url"} becomes "Network field
// 'client_cert_passphrase', Network field 'proxy_url'".
std::string field_labels(const std::vector<std::string>& fields) {
  std::string labels;
  for (const std::string& field : fields) {
    if (!labels.empty()) labels += ", ";
    labels += secret_field_label(field);
  }
  return labels;
}

}  // namespace

void refresh_secret_marks(CollectionStore& store) {
  // Marked again from the list as it is when the new one goes in: a read that replaced the
  // list meanwhile may have marked it from what the keychain held before this was called.
  for (;;) {
    // Holding `before` also keeps the old list alive, so no new list can take its address and pass
    // the comparison below.
    const auto before = share_collection_list(store);
    // The work is done on a copy, so whoever still holds the old list sees no change in it.
    auto list = std::make_shared<std::vector<CollectionSummary>>(*before);
    for (CollectionSummary& summary : *list) {
      // Drops the three kinds made again below, which would otherwise appear twice; marks of other
      // kinds stay.
      std::erase_if(summary.marked_files, [](const CollectionFileMark& mark) {
        return mark.kind == kFileMarkOtherOwnerSecret || mark.kind == kFileMarkSecretNotFound ||
               mark.kind == kFileMarkSecretIdShared;
      });
      // Sized up front because marks are added by the request's position.
      std::vector<std::vector<CollectionFileMark>> request_marks(summary.requests.size());
      mark_unreadable_secrets(store, fs::path(summary.directory_path), summary, request_marks);
      for (auto& marks : request_marks) {
        for (auto& mark : marks) summary.marked_files.push_back(std::move(mark));
      }
    }
    // Comparison and swap share one lock, so no other holder of it can replace the list between
    // them. On a mismatch, `continue` releases the lock and the new list is marked from the start.
    std::lock_guard lock(store.cache_mutex);
    if (store.cache != before) continue;
    store.cache = std::move(list);
    return;
  }
}

std::string other_owner_secret_message(const std::vector<std::string>& fields) {
  const std::string labels = field_labels(fields);
  if (fields.size() == 1) {
    return fmt::format("{} names a secret that belongs to another owner: it is not read or sent here; Replace it with "
                       "a value of its own",
                       labels);
  }
  return fmt::format("{} name secrets that belong to another owner: they are not read or sent here; Replace them "
                     "with values of their own",
                     labels);
}

std::string missing_secret_message(const std::vector<std::string>& fields) {
  const std::string labels = field_labels(fields);
  if (fields.size() == 1) {
    return fmt::format("{} is not in the OS keychain here: it is not sent; Replace it with a value", labels);
  }
  return fmt::format("{} are not in the OS keychain here: they are not sent; Replace them with values", labels);
}

std::string shared_id_secret_message(const std::vector<std::string>& fields, const std::vector<std::string>& holders) {
  const std::string labels = field_labels(fields);
  // The verb follows the count: one field "names" a secret, two "name" one.
  return fmt::format("{} {} a secret of an id that two files hold, {}: not read or sent until one of them gets an id "
                     "of its own",
                     labels, fields.size() == 1 ? "names" : "name", holders_text(holders));
}

void mark_unreadable_secrets(const CollectionStore& store, const fs::path& directory, CollectionSummary& summary,
                             std::vector<std::vector<CollectionFileMark>>& request_marks) {
  // The files that keep this collection's owners are those of this listing, not of the
  // cached one it replaces.
  std::optional<SecretVault> listing_vault;
  if (store.vault) {
    // A copy, so that the keepers can be exchanged for this listing without touching the store's
    // vault.
    listing_vault.emplace(*store.vault);
    // The inner pointer has no owner: it refers to the caller's `summary` and never deletes it.
    // These keepers must therefore not be used after `summary` is gone.
    auto listed = std::make_shared<ListedSecretKeepers>(
        std::shared_ptr<const CollectionSummary>(std::shared_ptr<const CollectionSummary>(), &summary), request_marks);
    auto keepers = std::make_shared<SecretKeepers>();
    // Owners of this collection are looked up in the new listing, those of other collections in
    // the cached keepers, or an empty SecretKeeper where there are none.
    keepers->link([listed, cached = store.vault->keepers, id = summary.id](std::string_view collection_id,
                                                                             const SecretOwner& owner) {
      if (collection_id == id) return listed->keeper_of(owner);
      return cached ? cached->keeper_of(collection_id, owner) : SecretKeeper{};
    });
    listing_vault->keepers = std::move(keepers);
  }
  SecretMarker marker{listing_vault ? &*listing_vault : nullptr, summary.id, {}};
  // Without a manifest the collection's own sections are not checked, and their ids are not
  // gathered.
  if (auto manifest = find_collection_manifest(directory)) {
    for (auto& mark : marks_of(marker.check(SecretOwner::collection(summary.id), summary.auth, summary.network),
                               collection_path_text(*manifest), std::nullopt, std::nullopt)) {
      summary.marked_files.push_back(std::move(mark));
    }
  }
  for (const CollectionFolder& folder : summary.folders) {
    if (!folder.auth && !folder.network) continue;
    const fs::path folder_dir = directory / fs::path(folder.relative_path);
    const auto manifest = find_folder_manifest(folder_dir);
    // A folder without a manifest is marked by its directory path.
    for (auto& mark :
         marks_of(marker.check(folder_secret_owner(summary, folder.relative_path), folder.auth, folder.network),
                  collection_path_text(manifest.value_or(folder_dir)), std::nullopt, folder.relative_path)) {
      summary.marked_files.push_back(std::move(mark));
    }
  }
  for (std::size_t i = 0; i < summary.requests.size(); ++i) {
    const SavedRequestItem& request = summary.requests[i];
    // A request that inherits its network settings does not use the ones stored in it, so they
    // give no marks.
    const std::optional<NetworkSettings> network =
        request.network_inherit ? std::nullopt : std::optional<NetworkSettings>(request.network);
    for (auto& mark :
         marks_of(marker.check(SecretOwner::request(summary.id, request.id, request.folder_path), request.auth, network),
                  request.file_path, request.id, std::nullopt)) {
      // Kept by request instead of going into the summary, so the caller decides where they go.
      request_marks[i].push_back(std::move(mark));
    }
  }
  // Comes after the last check because it moves the ids out of the marker. An empty set is passed
  // on too, so a collection that no longer names any secret is reported as such.
  if (store.vault && store.vault->namers) store.vault->namers->set_named_by(summary.id, std::move(marker.named));
}

}  // namespace corvanite
