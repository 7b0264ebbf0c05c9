#include "core/platform/secret_service_store.h"

#include <dlfcn.h>

#include <type_traits>

#include <libsecret/secret.h>

#include <fmt/core.h>

namespace corvanite {

namespace {

// libsecret and the GLib chain under it (about a dozen libraries) are opened on the
// first keychain call rather than linked, so that a start that never touches the
// keychain does not load them.
struct SecretServiceLibrary {
  decltype(&secret_password_store_sync) password_store_sync = nullptr;
  decltype(&secret_password_lookup_sync) password_lookup_sync = nullptr;
  decltype(&secret_password_clear_sync) password_clear_sync = nullptr;
  decltype(&secret_password_free) password_free = nullptr;
  decltype(&secret_service_get_sync) service_get_sync = nullptr;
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
    find(lib.password_store_sync, "secret_password_store_sync");
    find(lib.password_lookup_sync, "secret_password_lookup_sync");
    find(lib.password_clear_sync, "secret_password_clear_sync");
    find(lib.password_free, "secret_password_free");
    find(lib.service_get_sync, "secret_service_get_sync");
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
// lookups from matching entries of other programs that happen to use the same attributes.
const SecretSchema* vault_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "Corvanite.SecretVault";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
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

}  // namespace

Status SecretServiceStore::write(std::string_view service, std::string_view id, std::string_view value) {
  const std::string service_text(service), id_text(id), value_text(value);
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError, fmt::format("The OS keychain did not store secret '{}': {}. {}.",
                                                                   id_text, lib.error().message, kNoServiceHint));
  }
  const std::string label = fmt::format("{}.{}", id_text, service_text);
  GError* error = nullptr;
  gboolean stored = lib->password_store_sync(vault_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             value_text.c_str(), nullptr, &error, "service", service_text.c_str(),
                                             "account", id_text.c_str(), nullptr);
  if (!stored || error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain did not store secret '{}': {}. {}.", id_text,
                                  take_message(*lib, error, "no reason given"), kNoServiceHint));
  }
  return {};
}

Result<std::string> SecretServiceStore::read(std::string_view service, std::string_view id) {
  const std::string service_text(service), id_text(id);
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not be read: {}", lib.error().message));
  }
  GError* error = nullptr;
  gchar* value = lib->password_lookup_sync(vault_schema(), nullptr, &error, "service", service_text.c_str(),
                                           "account", id_text.c_str(), nullptr);
  if (error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not be read: {}", take_message(*lib, error, "")));
  }
  if (value == nullptr) return make_error(CoreErrorKind::NotFound, "no such entry");
  std::string out(value);
  lib->password_free(value);  // wipes the buffer before freeing it
  return out;
}

Status SecretServiceStore::remove(std::string_view service, std::string_view id) {
  const std::string service_text(service), id_text(id);
  const auto& lib = secret_service_library();
  if (!lib) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not delete secret '{}': {}", id_text, lib.error().message));
  }
  GError* error = nullptr;
  lib->password_clear_sync(vault_schema(), nullptr, &error, "service", service_text.c_str(), "account",
                           id_text.c_str(), nullptr);
  if (error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not delete secret '{}': {}", id_text,
                                  take_message(*lib, error, "")));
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
