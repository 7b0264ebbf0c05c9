#include "core/platform/secret_service_store.h"

#include <libsecret/secret.h>

#include <fmt/core.h>

namespace corvanite {

namespace {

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

std::string take_message(GError* error, std::string_view fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) g_error_free(error);
  return text;
}

const char* kNoServiceHint =
    "Start a Secret Service provider for your desktop session (for example gnome-keyring or KeePassXC) "
    "and unlock it, then try again";

}  // namespace

Status SecretServiceStore::write(std::string_view service, std::string_view id, std::string_view value) {
  const std::string service_text(service), id_text(id), value_text(value);
  const std::string label = fmt::format("{}.{}", id_text, service_text);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(vault_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               value_text.c_str(), nullptr, &error, "service",
                                               service_text.c_str(), "account", id_text.c_str(), nullptr);
  if (!stored || error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain did not store secret '{}': {}. {}.", id_text,
                                  take_message(error, "no reason given"), kNoServiceHint));
  }
  return {};
}

Result<std::string> SecretServiceStore::read(std::string_view service, std::string_view id) {
  const std::string service_text(service), id_text(id);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(vault_schema(), nullptr, &error, "service", service_text.c_str(),
                                             "account", id_text.c_str(), nullptr);
  if (error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not be read: {}", take_message(error, "")));
  }
  if (value == nullptr) return make_error(CoreErrorKind::NotFound, "no such entry");
  std::string out(value);
  secret_password_free(value);  // wipes the buffer before freeing it
  return out;
}

Status SecretServiceStore::remove(std::string_view service, std::string_view id) {
  const std::string service_text(service), id_text(id);
  GError* error = nullptr;
  secret_password_clear_sync(vault_schema(), nullptr, &error, "service", service_text.c_str(), "account",
                             id_text.c_str(), nullptr);
  if (error != nullptr) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The OS keychain could not delete secret '{}': {}", id_text,
                                  take_message(error, "")));
  }
  return {};
}

Status SecretServiceStore::check_available() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr || error != nullptr) {
    if (service != nullptr) g_object_unref(service);
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("No Secret Service answers: {}. {}.", take_message(error, "unknown reason"),
                                  kNoServiceHint));
  }
  g_object_unref(service);
  return {};
}

}  // namespace corvanite
