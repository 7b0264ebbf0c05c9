#include "core/platform/secret_service_store.h"

#include <dlfcn.h>

#include <functional>
#include <optional>
#include <type_traits>

#include <libsecret/secret.h>

#include <fmt/core.h>

namespace corvanite {

namespace {

// libsecret and the GLib chain under it (about a dozen libraries) are opened on the
// first keychain call rather than linked, so that a start that never touches the
// keychain does not load them.
struct SecretServiceLibrary {
  decltype(&secret_password_storev_sync) password_storev_sync = nullptr;
  decltype(&secret_password_lookupv_sync) password_lookupv_sync = nullptr;
  decltype(&secret_password_clearv_sync) password_clearv_sync = nullptr;
  decltype(&secret_password_free) password_free = nullptr;
  decltype(&secret_service_get_sync) service_get_sync = nullptr;
  decltype(&secret_service_search_sync) service_search_sync = nullptr;
  decltype(&secret_attributes_build) attributes_build = nullptr;
  decltype(&secret_item_get_attributes) item_get_attributes = nullptr;
  decltype(&secret_item_get_secret) item_get_secret = nullptr;
  decltype(&secret_item_delete_sync) item_delete_sync = nullptr;
  decltype(&secret_value_get_text) value_get_text = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
  decltype(&g_hash_table_contains) hash_table_contains = nullptr;
  decltype(&g_hash_table_unref) hash_table_unref = nullptr;
  decltype(&g_list_free) list_free = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
};

constexpr const char* kSecretServiceLibraryName = "libsecret-1.so.0";

//! The library's functions, or why they could not be loaded; loaded once per process.
const Result<SecretServiceLibrary>& secret_service_library() {
  static const Result<SecretServiceLibrary> loaded = []() -> Result<SecretServiceLibrary> {
    void* handle = ::dlopen(kSecretServiceLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("{} could not be loaded ({})", kSecretServiceLibraryName,
                                    why != nullptr ? why : "no reason given"));
    }
    SecretServiceLibrary lib;
    std::string missing;
    auto find = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      if (function == nullptr && missing.empty()) missing = name;
    };
    find(lib.password_storev_sync, "secret_password_storev_sync");
    find(lib.password_lookupv_sync, "secret_password_lookupv_sync");
    find(lib.password_clearv_sync, "secret_password_clearv_sync");
    find(lib.password_free, "secret_password_free");
    find(lib.service_get_sync, "secret_service_get_sync");
    find(lib.service_search_sync, "secret_service_search_sync");
    find(lib.attributes_build, "secret_attributes_build");
    find(lib.item_get_attributes, "secret_item_get_attributes");
    find(lib.item_get_secret, "secret_item_get_secret");
    find(lib.item_delete_sync, "secret_item_delete_sync");
    find(lib.value_get_text, "secret_value_get_text");
    find(lib.value_unref, "secret_value_unref");
    find(lib.hash_table_contains, "g_hash_table_contains");
    find(lib.hash_table_unref, "g_hash_table_unref");
    find(lib.list_free, "g_list_free");
    find(lib.error_free, "g_error_free");
    find(lib.object_unref, "g_object_unref");
    // The handle stays open: the functions are used for the rest of the process.
    if (!missing.empty()) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("{} has no function {}", kSecretServiceLibraryName, missing));
    }
    return lib;
  }();
  return loaded;
}

// The owner of an entry, beside its id (`account`): the data folder's id, and the
// collection's id, empty for the data folder's own secrets. An entry stored before owners
// were recorded has neither attribute.
constexpr const char* kDataFolderAttribute = "data_folder";
constexpr const char* kCollectionAttribute = "collection";

// One schema for every entry; the schema name is stored as xdg:schema and keeps our
// lookups from matching entries of other programs that happen to use the same attributes.
const SecretSchema* vault_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "Corvanite.SecretVault";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {kDataFolderAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {kCollectionAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

std::string take_message(const SecretServiceLibrary& lib, GError* error, std::string_view fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) lib.error_free(error);
  return text;
}

const char* kNoServiceHint =
    "Start a Secret Service provider for your desktop session (for example gnome-keyring or KeePassXC) "
    "and unlock it, then try again";

//! The attributes of the entry (service, id), with the owner's when one is given.
GHashTable* entry_attributes(const SecretServiceLibrary& lib, const std::string& service, const std::string& id,
                             const KeychainOwner* owner) {
  if (owner == nullptr) {
    return lib.attributes_build(vault_schema(), "service", service.c_str(), "account", id.c_str(), nullptr);
  }
  return lib.attributes_build(vault_schema(), "service", service.c_str(), "account", id.c_str(), kDataFolderAttribute,
                              owner->data_folder.c_str(), kCollectionAttribute, owner->collection.c_str(), nullptr);
}

//! Writes or replaces the entry whose attributes are exactly (service, id) and the owner's.
Status store_entry(std::string_view service, std::string_view id, const KeychainOwner* owner,
                   std::string_view value) {
  const std::string service_text(service), id_text(id), value_text(value);
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError, fmt::format("The OS keychain did not store secret '{}': {}. {}.",
                                                                   id_text, lib.error().message, kNoServiceHint));
  }
  const std::string label = fmt::format("{}.{}", id_text, service_text);
  GHashTable* attributes = entry_attributes(*lib, service_text, id_text, owner);
  GError* error = nullptr;
  gboolean stored = lib->password_storev_sync(vault_schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                              value_text.c_str(), nullptr, &error);
  lib->hash_table_unref(attributes);
  if (!stored || error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain did not store secret '{}': {}. {}.", id_text,
                                  take_message(*lib, error, "no reason given"), kNoServiceHint));
  }
  return {};
}

//! The value of an entry that has (service, id) and, when given, the owner's attributes.
Result<std::string> look_up_entry(std::string_view service, std::string_view id, const KeychainOwner* owner) {
  const std::string service_text(service), id_text(id);
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not be read: {}", lib.error().message));
  }
  GHashTable* attributes = entry_attributes(*lib, service_text, id_text, owner);
  GError* error = nullptr;
  gchar* value = lib->password_lookupv_sync(vault_schema(), attributes, nullptr, &error);
  lib->hash_table_unref(attributes);
  if (error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not be read: {}", take_message(*lib, error, "")));
  }
  if (value == nullptr) return make_error(CoreErrorKind::NotFound, "no such entry");
  std::string out(value);
  lib->password_free(value);  // wipes the buffer before freeing it
  return out;
}

//! Deletes every entry that has (service, id) and, when given, the owner's attributes.
Status clear_entries(std::string_view service, std::string_view id, const KeychainOwner* owner) {
  const std::string service_text(service), id_text(id);
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not delete secret '{}': {}", id_text, lib.error().message));
  }
  GHashTable* attributes = entry_attributes(*lib, service_text, id_text, owner);
  GError* error = nullptr;
  lib->password_clearv_sync(vault_schema(), attributes, nullptr, &error);
  lib->hash_table_unref(attributes);
  if (error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not delete secret '{}': {}", id_text,
                                  take_message(*lib, error, "")));
  }
  return {};
}


//! The items (service, id) that record no owner, handed to `each` one at a time: a lookup
//! by attributes matches every item that has them, owners' items too, so the items of the
//! id are searched and those with an owner attribute left out.
Status each_ownerless_item(const SecretServiceLibrary& lib, std::string_view service, std::string_view id,
                           SecretSearchFlags flags, const std::function<Status(SecretItem*)>& each) {
  GHashTable* attributes = entry_attributes(lib, std::string(service), std::string(id), nullptr);
  GError* error = nullptr;
  GList* items = lib.service_search_sync(nullptr, vault_schema(), attributes, flags, nullptr, &error);
  lib.hash_table_unref(attributes);
  if (error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError, take_message(lib, error, "the search failed"));
  }
  Status outcome;
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    GHashTable* found = lib.item_get_attributes(item);
    const bool owned = found != nullptr && (lib.hash_table_contains(found, kDataFolderAttribute) ||
                                            lib.hash_table_contains(found, kCollectionAttribute));
    if (found != nullptr) lib.hash_table_unref(found);
    if (!owned && outcome) outcome = each(item);
    lib.object_unref(item);
  }
  lib.list_free(items);
  return outcome;
}

}  // namespace

Status SecretServiceStore::write_owned(std::string_view service, std::string_view id, const KeychainOwner& owner,
                                       std::string_view value) {
  return store_entry(service, id, owner.records_none() ? nullptr : &owner, value);
}

Result<std::string> SecretServiceStore::read_owned(std::string_view service, std::string_view id,
                                                   const KeychainOwner& owner) {
  if (owner.records_none()) return read_ownerless(service, id);
  return look_up_entry(service, id, &owner);
}

Status SecretServiceStore::remove_owned(std::string_view service, std::string_view id, const KeychainOwner& owner) {
  if (owner.records_none()) return remove_ownerless(service, id);
  return clear_entries(service, id, &owner);
}

Status SecretServiceStore::write(std::string_view service, std::string_view id, std::string_view value) {
  return store_entry(service, id, nullptr, value);
}

Result<std::string> SecretServiceStore::read(std::string_view service, std::string_view id) {
  return look_up_entry(service, id, nullptr);
}

Status SecretServiceStore::remove(std::string_view service, std::string_view id) {
  return clear_entries(service, id, nullptr);
}

Result<std::string> SecretServiceStore::read_ownerless(std::string_view service, std::string_view id) {
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not be read: {}", lib.error().message));
  }
  std::optional<std::string> out;
  const Status searched = each_ownerless_item(
      *lib, service, id, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      [&](SecretItem* item) -> Status {
        if (out) return {};
        if (SecretValue* value = lib->item_get_secret(item)) {
          if (const gchar* text = lib->value_get_text(value)) out.emplace(text);
          lib->value_unref(value);
        }
        return {};
      });
  if (!searched) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not be read: {}", searched.error().message));
  }
  if (!out) return make_error(CoreErrorKind::NotFound, "no such entry");
  return std::move(*out);
}

Status SecretServiceStore::remove_ownerless(std::string_view service, std::string_view id) {
  const std::string id_text(id);
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not delete secret '{}': {}", id_text, lib.error().message));
  }
  const Status removed =
      each_ownerless_item(*lib, service, id, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                          [&](SecretItem* item) -> Status {
                            GError* error = nullptr;
                            lib->item_delete_sync(item, nullptr, &error);
                            if (error != nullptr) {
                              return make_error(CoreErrorKind::SecretVaultError, take_message(*lib, error, ""));
                            }
                            return {};
                          });
  if (!removed) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not delete secret '{}': {}", id_text, removed.error().message));
  }
  return {};
}


Status SecretServiceStore::check_available() {
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("No Secret Service answers: {}. {}.", lib.error().message, kNoServiceHint));
  }
  GError* error = nullptr;
  SecretService* service = lib->service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr || error != nullptr) {
    if (service != nullptr) lib->object_unref(service);
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("No Secret Service answers: {}. {}.", take_message(*lib, error, "unknown reason"),
                                  kNoServiceHint));
  }
  lib->object_unref(service);
  return {};
}

}  // namespace corvanite
