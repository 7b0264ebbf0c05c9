#include "core/transfer/export/export_secrets.h"

#include "core/storage/secret_vault.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

void blank_unless_template(std::string& text) {
  if (!text.empty() && !is_template_text(text)) text.clear();
}

}  // namespace

bool is_template_text(std::string_view text) { return trim_unicode_whitespace(text).starts_with("{{"); }

std::uint32_t apply_secret_mode_to_auth(const SecretVault& vault, AuthConfig& auth, SecretMode mode,
                                        std::string_view owner, const SecretOwner& keychain_owner,
                                        std::vector<std::string>& warnings) {
  const auto slots = auth_secret_fields(auth);
  if (mode != SecretMode::Include) {
    for (std::string* slot : slots) blank_unless_template(*slot);
    return 0;
  }
  if (auto resolved = resolve_auth_secrets(vault, auth, keychain_owner); !resolved) {
    warnings.push_back(std::string(owner) + ": " + resolved.error().display());
    for (std::string* slot : slots) {
      if (is_secret_reference(*slot)) slot->clear();
    }
  }
  std::uint32_t plain = 0;
  for (const std::string* slot : slots) {
    if (!slot->empty() && !is_template_text(*slot)) ++plain;
  }
  return plain;
}

std::uint32_t apply_secret_mode_to_request_passphrase(const SecretVault& vault, std::string& passphrase,
                                                      const SecretOwner& keychain_owner, SecretMode mode) {
  if (mode != SecretMode::Include) {
    blank_unless_template(passphrase);
    return 0;
  }
  if (!is_secret_reference(passphrase)) return 0;
  const std::string_view id = std::string_view(passphrase).substr(kKeychainPrefix.size());
  // Another owner's entry is never written into an export in clear.
  passphrase = id == network_passphrase_id(keychain_owner) ? get_secret(vault, id).value_or("") : std::string();
  return passphrase.empty() ? 0 : 1;
}

void apply_secret_mode_to_folder_passphrase(std::string& passphrase, SecretMode mode) {
  if (mode != SecretMode::Include) blank_unless_template(passphrase);
}

std::optional<Variable> next_exported_variable(ExportedVariables& state) {
  while (state.position < state.variables.size()) {
    const EnvironmentVariable& source = state.variables[state.position++];
    if (source.is_secret && state.mode == SecretMode::Omit) continue;
    Variable out{source.key, source.value, source.is_secret, source.enabled, source.description};
    if (source.is_secret) {
      if (state.mode == SecretMode::Include && !out.value.empty()) ++state.secrets_in_plain_text;
      else out.value.clear();
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace corvanite::transfer
