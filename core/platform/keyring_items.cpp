/*
 * Maps credential entries, named by service, id and owner, to keyring items found by their
 * attributes. entry_attributes turns an owner into attributes and recorded_owner turns them back.
 * Because a search also returns items that carry more than was asked for, reads, removals and
 * writes for a partly recorded owner go through exact_items, which keeps only items of the same
 * owner.
 */
#include "core/platform/keyring_items.h"

#include <fmt/format.h>

#include <optional>

namespace corvanite {

namespace {

std::optional<std::string> attribute(const KeyringAttributes& attributes, std::string_view name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) return std::nullopt;
  return found->second;
}

//! The owner an item records; none for one that records a part of an owner no version
//! writes.
std::optional<KeychainOwner> recorded_owner(const KeyringAttributes& attributes) {
  auto data_folder = attribute(attributes, kDataFolderAttribute);
  auto collection = attribute(attributes, kCollectionAttribute);
  auto file = attribute(attributes, kFileAttribute);
  if (!data_folder) {
    // No owner attribute at all is a valid owner that records nothing; a collection or file
    // without a data folder is not an owner.
    if (collection || file) return std::nullopt;
    return KeychainOwner{};
  }
  if (data_folder->empty() || !collection) return std::nullopt;
  return KeychainOwner{std::move(*data_folder), std::move(*collection), std::move(file)};
}

//! The items of the entry (service, id) that record exactly `owner`.
Result<std::vector<KeyringItem>> exact_items(KeyringItems& items, std::string_view service, std::string_view id,
                                             const KeychainOwner& owner) {
  // Unlocking is requested because the callers go on to read or remove what is found.
  auto found = CORV_TRY(items.search(entry_attributes(service, id, owner), true));
  // Asking for data folder D and collection C also finds the item that has file F as well; its
  // recorded owner differs, so it is left out here.
  std::erase_if(found, [&](const KeyringItem& item) {
    const auto recorded = recorded_owner(item.attributes);
    return !recorded || *recorded != owner || attribute(item.attributes, kAccountAttribute) != id;
  });
  return found;
}

std::string entry_label(std::string_view service, std::string_view id) { return fmt::format("{}.{}", id, service); }

}  // namespace

KeyringAttributes entry_attributes(std::string_view service, std::string_view id, const KeychainOwner& owner) {
  KeyringAttributes attributes{{std::string(kServiceAttribute), std::string(service)},
                               {std::string(kAccountAttribute), std::string(id)}};
  // With service and account alone, a search matches this id's items of every owner.
  if (owner.records_none()) return attributes;
  attributes.emplace(kDataFolderAttribute, owner.data_folder);
  attributes.emplace(kCollectionAttribute, owner.collection);
  if (owner.file) attributes.emplace(kFileAttribute, *owner.file);
  return attributes;
}

Status write_keyring_entry(KeyringItems& items, std::string_view service, std::string_view id,
                           const KeychainOwner& owner, std::string_view value) {
  const std::string label = entry_label(service, id);
  // No item carries more attributes than one that records them all: the keyring's own
  // replace reaches that entry alone, and swaps its value in one step.
  if (owner.records_all()) return items.store_replacing(entry_attributes(service, id, owner), label, value);
  // Collected before the new item is created; a later search would find that one too, and the loop
  // below would remove it.
  const auto old_items = CORV_TRY(exact_items(items, service, id, owner));
  // Created before the old items go, so a failure here leaves the previous value in place. If a
  // removal fails, the error is returned with the new item already stored.
  CORV_TRY(items.create(entry_attributes(service, id, owner), label, value));
  for (const KeyringItem& old : old_items) CORV_TRY(items.remove(old));
  return {};
}

Result<std::string> read_keyring_entry(KeyringItems& items, std::string_view service, std::string_view id,
                                       const KeychainOwner& owner) {
  const auto found = CORV_TRY(exact_items(items, service, id, owner));
  if (found.empty()) return make_error(CoreErrorKind::NotFound, "no such entry");
  // If several items match exactly, the first one the keyring listed is used.
  return items.load(found.front());
}

Status remove_keyring_entry(KeyringItems& items, std::string_view service, std::string_view id,
                            const KeychainOwner& owner) {
  const auto found = CORV_TRY(exact_items(items, service, id, owner));
  // Removes duplicates as well. Finding nothing counts as success, and the first failure stops the
  // loop with the remaining items still stored.
  for (const KeyringItem& item : found) CORV_TRY(items.remove(item));
  return {};
}

Result<std::vector<KeychainEntry>> list_keyring_entries(KeyringItems& items, std::string_view service,
                                                        const KeychainEntryFilter& filter) {
  KeyringAttributes included{{std::string(kServiceAttribute), std::string(service)}};
  // A filter field left unset widens the search: with an id alone, that id's entries of every
  // owner are listed.
  if (filter.id) included.emplace(kAccountAttribute, *filter.id);
  if (filter.data_folder) included.emplace(kDataFolderAttribute, *filter.data_folder);
  // A listing reads attributes alone: it never asks a locked keyring to unlock.
  const auto found = CORV_TRY(items.search(included, false));
  std::vector<KeychainEntry> entries;
  entries.reserve(found.size());
  for (const KeyringItem& item : found) {
    auto id = attribute(item.attributes, kAccountAttribute);
    auto owner = recorded_owner(item.attributes);
    // An item without an account, or with only part of an owner, is skipped and does not fail the
    // listing.
    if (!id || !owner) continue;
    entries.push_back({std::move(*id), std::move(*owner)});
  }
  return entries;
}

}  // namespace corvanite
