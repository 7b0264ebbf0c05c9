/*
 * Implements the credential store on libsecret, reached through function pointers that are looked
 * up once per process. The entry operations go through with_items, which turns a library that
 * cannot be loaded into an error, or else builds a SecretServiceItems for the call and hands it to
 * the shared keyring functions. SecretServiceItems translates between attribute maps and GLib hash
 * tables, and between GErrors and CoreErrors. An item travels as a KeyringItem whose handle owns
 * one reference to the libsecret object, so the object lives as long as some copy of the handle.
 */
#include "core/platform/secret_service_store.h"

#include <dlfcn.h>

#include <array>
#include <type_traits>

// The listing asks for the items' paths and opens each on its own (secret-paths.h), so that
// an item deleted meanwhile is passed over rather than failing the whole listing; that part
// of the API is marked unstable, though it has not changed since libsecret 0.8.
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <fmt/core.h>

#include "core/platform/keyring_items.h"

namespace corvanite {

namespace {

// libsecret and the GLib chain under it (about a dozen libraries) are opened on the
// first keychain call rather than linked, so that a start that never touches the
// keychain does not load them.
struct SecretServiceLibrary {
  // Each type is taken from the header's declaration. decltype does not evaluate its operand, so
  // no symbol is referenced and the program links without libsecret. A new function needs a field
  // here and a find() line in secret_service_library(); without the latter it stays null.
  decltype(&secret_password_storev_sync) password_storev_sync = nullptr;
  decltype(&secret_service_get_sync) service_get_sync = nullptr;
  decltype(&secret_service_search_sync) service_search_sync = nullptr;
  decltype(&secret_service_search_for_dbus_paths_sync) service_search_for_dbus_paths_sync = nullptr;
  decltype(&secret_item_new_for_dbus_path_sync) item_new_for_dbus_path_sync = nullptr;
  decltype(&secret_collection_for_alias_sync) collection_for_alias_sync = nullptr;
  decltype(&secret_item_create_sync) item_create_sync = nullptr;
  decltype(&secret_item_get_attributes) item_get_attributes = nullptr;
  decltype(&secret_item_load_secret_sync) item_load_secret_sync = nullptr;
  decltype(&secret_item_get_secret) item_get_secret = nullptr;
  decltype(&secret_item_delete_sync) item_delete_sync = nullptr;
  decltype(&secret_value_new) value_new = nullptr;
  decltype(&secret_value_get) value_get = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
  decltype(&g_hash_table_new_full) hash_table_new_full = nullptr;
  decltype(&g_hash_table_insert) hash_table_insert = nullptr;
  decltype(&g_hash_table_lookup) hash_table_lookup = nullptr;
  decltype(&g_hash_table_contains) hash_table_contains = nullptr;
  decltype(&g_hash_table_unref) hash_table_unref = nullptr;
  decltype(&g_str_hash) str_hash = nullptr;
  decltype(&g_str_equal) str_equal = nullptr;
  decltype(&g_strdup) strdup = nullptr;
  decltype(&g_free) free = nullptr;
  decltype(&g_list_free) list_free = nullptr;
  decltype(&g_strfreev) strfreev = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
};

constexpr const char* kSecretServiceLibraryName = "libsecret-1.so.0";

//! The library's functions, or why they could not be loaded; loaded once per process.
const Result<SecretServiceLibrary>& secret_service_library() {
  // A static local is initialised once even when threads arrive together, the others waiting. A
  // failure is kept as well: a library installed later is found after a restart of the process.
  static const Result<SecretServiceLibrary> loaded = []() -> Result<SecretServiceLibrary> {
    // RTLD_NOW resolves the library's functions here, so a broken dependency shows as a load error
    // and not in the middle of a later call; RTLD_LOCAL keeps the names out of the lookup of other
    // libraries.
    void* handle = ::dlopen(kSecretServiceLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("{} could not be loaded ({})", kSecretServiceLibraryName,
                                    why != nullptr ? why : "no reason given"));
    }
    SecretServiceLibrary lib;
    std::string missing;
    // Fills one field, cast to that field's own type, and notes the first name that is not found,
    // so that the error can tell which function the installed libsecret lacks.
    auto find = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      if (function == nullptr && missing.empty()) missing = name;
    };
    find(lib.password_storev_sync, "secret_password_storev_sync");
    find(lib.service_get_sync, "secret_service_get_sync");
    find(lib.service_search_sync, "secret_service_search_sync");
    find(lib.service_search_for_dbus_paths_sync, "secret_service_search_for_dbus_paths_sync");
    find(lib.item_new_for_dbus_path_sync, "secret_item_new_for_dbus_path_sync");
    find(lib.collection_for_alias_sync, "secret_collection_for_alias_sync");
    find(lib.item_create_sync, "secret_item_create_sync");
    find(lib.item_get_attributes, "secret_item_get_attributes");
    find(lib.item_load_secret_sync, "secret_item_load_secret_sync");
    find(lib.item_get_secret, "secret_item_get_secret");
    find(lib.item_delete_sync, "secret_item_delete_sync");
    find(lib.value_new, "secret_value_new");
    find(lib.value_get, "secret_value_get");
    find(lib.value_unref, "secret_value_unref");
    // The GLib functions come from the same handle, since dlsym also searches the libraries that
    // the opened one depends on.
    find(lib.hash_table_new_full, "g_hash_table_new_full");
    find(lib.hash_table_insert, "g_hash_table_insert");
    find(lib.hash_table_lookup, "g_hash_table_lookup");
    find(lib.hash_table_contains, "g_hash_table_contains");
    find(lib.hash_table_unref, "g_hash_table_unref");
    find(lib.str_hash, "g_str_hash");
    find(lib.str_equal, "g_str_equal");
    find(lib.strdup, "g_strdup");
    find(lib.free, "g_free");
    find(lib.list_free, "g_list_free");
    find(lib.strfreev, "g_strfreev");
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

// One schema for every entry; the schema name is stored as xdg:schema and keeps our
// searches from matching items of other programs that happen to use the same attributes.
const SecretSchema* vault_schema() {
  static const SecretSchema schema = [] {
    // Zeroed first: the entry after the last attribute then has a null name, which ends the list
    // for libsecret.
    SecretSchema s{};
    s.name = "Corvanite.SecretVault";
    s.flags = SECRET_SCHEMA_NONE;
    // libsecret checks a table of attributes against these names and refuses one that is not
    // listed, so a new attribute has to be added here and to kEntryAttributes. The schema keeps
    // the bare pointers, so the names must be zero-terminated and last as long as the process.
    s.attributes[0] = {kServiceAttribute.data(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {kAccountAttribute.data(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {kDataFolderAttribute.data(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {kCollectionAttribute.data(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[4] = {kFileAttribute.data(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The attributes item_of() copies from an item. Others, such as the xdg:schema that libsecret
// adds, are left out of the KeyringItem.
constexpr std::array<std::string_view, 5> kEntryAttributes{kServiceAttribute, kAccountAttribute, kDataFolderAttribute,
                                                           kCollectionAttribute, kFileAttribute};

// Takes over `error`: the text is copied, then the GError freed, so a caller must not use the
// pointer again. Without an error or a message the fallback is returned.
std::string take_message(const SecretServiceLibrary& lib, GError* error, std::string_view fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) lib.error_free(error);
  return text;
}

const char* kNoServiceHint =
    "Start a Secret Service provider for your desktop session (for example gnome-keyring or KeePassXC) "
    "and unlock it, then try again";

std::string id_of(const KeyringAttributes& attributes) {
  const auto found = attributes.find(kAccountAttribute);
  return found == attributes.end() ? std::string() : found->second;
}

//! The items of the desktop keychain, through libsecret.
class SecretServiceItems final : public KeyringItems {
 public:
  explicit SecretServiceItems(const SecretServiceLibrary& lib) : lib_(lib) {}

  Result<std::vector<KeyringItem>> search(const KeyringAttributes& included, bool unlock) override {
    // This way needs no repeat: it opens the items one by one and passes over those that are gone,
    // where the unlocking search fails as a whole.
    if (!unlock) return search_without_unlocking(included);
    // An item the search finds can go before its proxy is made (another program, or another
    // data folder, deleting one of the id meanwhile), which fails the whole search: asked
    // again, it finds what is there then.
    constexpr int kTries = 3;
    Result<std::vector<KeyringItem>> found = search_unlocking(included);
    // The first search counts as one try, so two more may follow: a search that fails twice and
    // then works gives the third result, and one that fails three times returns the last error.
    for (int tried = 1; !found && tried < kTries; ++tried) found = search_unlocking(included);
    return found;
  }

  Result<std::string> load(const KeyringItem& item) override {
    auto* secret_item = static_cast<SecretItem*>(item.handle.get());
    GError* error = nullptr;
    // The searches ask for no secrets, so the value is fetched here, with a call to the service of
    // its own.
    if (!lib_.item_load_secret_sync(secret_item, nullptr, &error) || error != nullptr) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("The OS keychain could not be read: {}", take_message(lib_, error, "no reason given")));
    }
    SecretValue* value = lib_.item_get_secret(secret_item);
    if (value == nullptr) {
      return make_error(CoreErrorKind::SecretVaultError, "The OS keychain could not be read: the item holds no secret");
    }
    // The length comes from libsecret, so a secret with zero bytes in it is copied whole.
    gsize length = 0;
    const gchar* bytes = lib_.value_get(value, &length);
    std::string out(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    lib_.value_unref(value);  // libsecret wipes the buffer before freeing it
    return out;
  }

  // Adds the item, or updates the one in the default collection whose attributes match.
  Status store_replacing(const KeyringAttributes& attributes, std::string_view label, std::string_view value) override {
    GHashTable* table = hash_table(attributes);
    // libsecret wants zero-terminated text here, which a string_view does not promise, hence the
    // copies.
    const std::string label_text(label), value_text(value);
    GError* error = nullptr;
    const gboolean stored = lib_.password_storev_sync(vault_schema(), table, SECRET_COLLECTION_DEFAULT,
                                                      label_text.c_str(), value_text.c_str(), nullptr, &error);
    lib_.hash_table_unref(table);
    if (!stored || error != nullptr) return std::unexpected(store_error(attributes, take_message(lib_, error, "")));
    return {};
  }

  // Adds a new item even when one with the same attributes exists, as SECRET_ITEM_CREATE_REPLACE
  // is not passed. The password call in store_replacing() would replace a match, so this goes the
  // longer way: service, default collection, item. Each object got on the way is released on each
  // return.
  Status create(const KeyringAttributes& attributes, std::string_view label, std::string_view value) override {
    GError* error = nullptr;
    SecretService* service = lib_.service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr || error != nullptr) {
      if (service != nullptr) lib_.object_unref(service);
      return std::unexpected(store_error(attributes, take_message(lib_, error, "no Secret Service answers")));
    }
    SecretCollection* collection =
        lib_.collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    lib_.object_unref(service);
    if (collection == nullptr || error != nullptr) {
      if (collection != nullptr) lib_.object_unref(collection);
      return std::unexpected(store_error(attributes, take_message(lib_, error, "the keychain has no default collection")));
    }
    GHashTable* table = hash_table(attributes);
    // The bytes are copied with their length, so `value` needs no terminator and may hold zero
    // bytes.
    SecretValue* secret = lib_.value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label_text(label);
    SecretItem* item = lib_.item_create_sync(collection, vault_schema(), table, label_text.c_str(), secret,
                                             SECRET_ITEM_CREATE_NONE, nullptr, &error);
    lib_.value_unref(secret);
    lib_.hash_table_unref(table);
    lib_.object_unref(collection);
    if (item != nullptr) lib_.object_unref(item);
    if (item == nullptr || error != nullptr) return std::unexpected(store_error(attributes, take_message(lib_, error, "")));
    return {};
  }

  Status remove(const KeyringItem& item) override {
    GError* error = nullptr;
    lib_.item_delete_sync(static_cast<SecretItem*>(item.handle.get()), nullptr, &error);
    if (error != nullptr) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("The OS keychain could not delete secret '{}': {}", id_of(item.attributes),
                                    take_message(lib_, error, "")));
    }
    return {};
  }

 private:
  //! The item with its attributes; the item's reference is the handle's.
  KeyringItem item_of(SecretItem* item) const {
    KeyringItem one;
    if (GHashTable* held = lib_.item_get_attributes(item)) {
      for (std::string_view name : kEntryAttributes) {
        const std::string key(name);
        // An absent attribute stays absent and is not turned into an empty one: an entry without
        // an owner has no data_folder, while an empty collection is a value with a meaning.
        if (!lib_.hash_table_contains(held, key.c_str())) continue;
        const auto* value = static_cast<const char*>(lib_.hash_table_lookup(held, key.c_str()));
        one.attributes.emplace(key, value != nullptr ? value : "");
      }
      lib_.hash_table_unref(held);
    }
    // The deleter holds the function pointer itself and not `this`, because a handle can outlive
    // the SecretServiceItems that made it.
    one.handle = std::shared_ptr<void>(item, [unref = lib_.object_unref](void* held) { unref(held); });
    return one;
  }

  Result<std::vector<KeyringItem>> search_unlocking(const KeyringAttributes& included) const {
    GHashTable* attributes = hash_table(included);
    GError* error = nullptr;
    // SECRET_SEARCH_ALL is needed because a search otherwise returns at most one match;
    // SECRET_SEARCH_UNLOCK has the service unlock items first, which can prompt the user.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    GList* items = lib_.service_search_sync(nullptr, vault_schema(), attributes, flags, nullptr, &error);
    lib_.hash_table_unref(attributes);
    if (error != nullptr) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("The OS keychain could not be read: {}", take_message(lib_, error, "")));
    }
    std::vector<KeyringItem> found;
    // The list's references are the handles' now.
    for (GList* at = items; at != nullptr; at = at->next) found.push_back(item_of(static_cast<SecretItem*>(at->data)));
    // Frees the nodes alone: an unref of the items here would release objects the handles still
    // use.
    lib_.list_free(items);
    return found;
  }

  //! Locked items too, their attributes alone; an item that goes between the search and
  //! the reading of its attributes is passed over.
  Result<std::vector<KeyringItem>> search_without_unlocking(const KeyringAttributes& included) const {
    GError* error = nullptr;
    SecretService* service = lib_.service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr || error != nullptr) {
      if (service != nullptr) lib_.object_unref(service);
      return make_error(CoreErrorKind::SecretVaultError, fmt::format("The OS keychain could not be read: {}",
                                                                     take_message(lib_, error, "no Secret Service answers")));
    }
    GHashTable* attributes = hash_table(included);
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    // Returns object paths in two null-terminated arrays, split by lock state. Nothing is
    // unlocked, so no prompt appears.
    const gboolean searched = lib_.service_search_for_dbus_paths_sync(service, vault_schema(), attributes, nullptr,
                                                                      &unlocked, &locked, &error);
    lib_.hash_table_unref(attributes);
    if (!searched || error != nullptr) {
      // g_strfreev accepts null, so arrays the failed call did not fill need no test.
      lib_.strfreev(unlocked);
      lib_.strfreev(locked);
      lib_.object_unref(service);
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("The OS keychain could not be read: {}", take_message(lib_, error, "")));
    }
    std::vector<KeyringItem> found;
    for (gchar** paths : {unlocked, locked}) {
      for (gchar** path = paths; path != nullptr && *path != nullptr; ++path) {
        // GLib wants an error pointer that is null on entry, so each path starts with a fresh one
        // and a failure does not touch the rest of the listing.
        GError* gone = nullptr;
        SecretItem* item = lib_.item_new_for_dbus_path_sync(service, *path, SECRET_ITEM_NONE, nullptr, &gone);
        if (gone != nullptr) lib_.error_free(gone);
        if (item == nullptr) continue;
        found.push_back(item_of(item));
      }
    }
    lib_.strfreev(unlocked);
    lib_.strfreev(locked);
    lib_.object_unref(service);
    return found;
  }

  // Builds the table libsecret takes; the caller owns it and has to unref it. The table frees its
  // keys and values with g_free, so what goes in must be fresh g_strdup copies, not pointers into
  // the map.
  GHashTable* hash_table(const KeyringAttributes& attributes) const {
    GHashTable* table = lib_.hash_table_new_full(lib_.str_hash, lib_.str_equal, lib_.free, lib_.free);
    for (const auto& [name, value] : attributes) {
      lib_.hash_table_insert(table, lib_.strdup(name.c_str()), lib_.strdup(value.c_str()));
    }
    return table;
  }

  // Words the failures of both ways to store alike. An empty `why` becomes "no reason given",
  // which is why callers can pass an empty fallback to take_message().
  static CoreError store_error(const KeyringAttributes& attributes, std::string_view why) {
    return CoreError{CoreErrorKind::SecretVaultError,
                     fmt::format("The OS keychain did not store secret '{}': {}. {}.", id_of(attributes),
                                 why.empty() ? std::string_view("no reason given") : why, kNoServiceHint)};
  }

  const SecretServiceLibrary& lib_;
};

//! `work` on the library's items; when the library cannot be used, the error `failure`
//! (what could not be done) followed by why, then `hint` when one is given.
template <class Work>
auto with_items(std::string_view failure, std::string_view hint, Work&& work)
    -> decltype(work(std::declval<KeyringItems&>())) {
  // The errors and the result of `work` have to become one type, so the return type is spelled out
  // from `work`; a plain auto could not be deduced from differing returns.
  const auto& lib = secret_service_library();
  if (!lib) {
    // With a hint the message reads "failure: why. hint.", without one "failure: why" and no full
    // stop.
    if (hint.empty()) {
      return make_error(CoreErrorKind::SecretVaultError, fmt::format("{}: {}", failure, lib.error().message));
    }
    return make_error(CoreErrorKind::SecretVaultError, fmt::format("{}: {}. {}.", failure, lib.error().message, hint));
  }
  SecretServiceItems items(*lib);
  return work(items);
}

}  // namespace

Status SecretServiceStore::write(std::string_view service, std::string_view id, const KeychainOwner& owner,
                                 std::string_view value) {
  return with_items(fmt::format("The OS keychain did not store secret '{}'", id), kNoServiceHint, [&](KeyringItems& items) {
    return write_keyring_entry(items, service, id, owner, value);
  });
}

Result<std::string> SecretServiceStore::read(std::string_view service, std::string_view id,
                                             const KeychainOwner& owner) {
  return with_items("The OS keychain could not be read", {},
                    [&](KeyringItems& items) { return read_keyring_entry(items, service, id, owner); });
}

Status SecretServiceStore::remove(std::string_view service, std::string_view id, const KeychainOwner& owner) {
  return with_items(fmt::format("The OS keychain could not delete secret '{}'", id), {},
                    [&](KeyringItems& items) { return remove_keyring_entry(items, service, id, owner); });
}

Result<std::vector<KeychainEntry>> SecretServiceStore::list(std::string_view service,
                                                            const KeychainEntryFilter& filter) {
  return with_items("The OS keychain could not be read", {},
                    [&](KeyringItems& items) { return list_keyring_entries(items, service, filter); });
}

// Asks for a connection to the service and nothing more: no item or collection is looked up, so
// success means that a service answers, not that the keychain is unlocked.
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
