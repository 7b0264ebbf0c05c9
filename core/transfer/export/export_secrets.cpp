/*
 * Applies the secret mode in place to auth settings, network settings and environment variables.
 * Outside `include` the vault is not read: secrets are cleared unless they are templates. Under
 * `include` references are swapped for their values, and a failure becomes a warning plus an empty
 * or missing value, never an error. The apply functions return the number of plain secrets, while
 * the variable walk keeps its count in the state passed to it.
 */
#include "core/transfer/export/export_secrets.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

void blank_unless_template(std::string& text) {
  if (!text.empty() && !is_template_text(text)) text.clear();
}

//! The URL with its password replaced by `password`; an empty one takes the password out
//! with its ":" ("user@host").
std::string with_url_password(std::string_view url_text, std::string_view password) {
  std::string out(url_text);
  const auto span = url::url_password_span(url_text);
  if (!span) return out;
  if (password.empty()) {
    out.erase(span->first - 1, span->second - span->first + 1);
  } else {
    // Encoding keeps characters such as "@" or "/" in the password from being read as the end of
    // the user part.
    out.replace(span->first, span->second - span->first, url::percent_encode_unreserved(password));
  }
  return out;
}

}  // namespace

bool is_template_text(std::string_view text) { return trim_unicode_whitespace(text).starts_with("{{"); }

std::uint32_t apply_secret_mode_to_auth(const SecretVault& vault, AuthConfig& auth, SecretMode mode,
                                        std::string_view owner, const SecretOwner& keychain_owner,
                                        std::vector<std::string>& warnings) {
  // The slots point into `auth`, so clearing through them edits it directly, and the count below
  // sees the values as resolved.
  const auto slots = auth_secret_fields(auth);
  if (mode != SecretMode::Include) {
    for (std::string* slot : slots) blank_unless_template(*slot);
    return 0;
  }
  if (auto resolved = resolve_auth_secrets(vault, auth, keychain_owner); !resolved) {
    warnings.push_back(std::string(owner) + ": " + resolved.error().display());
    for (std::string* slot : slots) {
      // Only slots that still hold a reference are cleared; values already resolved or typed in
      // plain stay and are counted below.
      if (is_secret_reference(*slot)) slot->clear();
    }
  }
  std::uint32_t plain = 0;
  for (const std::string* slot : slots) {
    // Typed values count as well as those read from the keychain: one read token, one typed
    // password and one "{{key}}" give 2.
    if (!slot->empty() && !is_template_text(*slot)) ++plain;
  }
  return plain;
}

std::uint32_t apply_secret_mode_to_network(const SecretVault& vault, NetworkSettings& network, SecretMode mode,
                                           std::string_view owner, const SecretOwner& keychain_owner,
                                           std::vector<std::string>& warnings) {
  if (mode != SecretMode::Include) {
    blank_unless_template(network.client_cert_passphrase);
    return 0;
  }
  // The value behind `reference` when it is the owner's own entry `own_id` and reads;
  // otherwise a warning naming the field, and none. Another owner's entry is never
  // written into an export in clear.
  auto read_own = [&](std::string_view field, std::string_view reference,
                      std::string_view own_id) -> std::optional<std::string> {
    const std::string_view id = reference.substr(kKeychainPrefix.size());
    // The foreign-owner error is the starting assumption; it is replaced only when the id is the
    // owner's own and the read fails, so the warning always names the right cause.
    CoreError problem = foreign_secret_error(fmt::format("Network field '{}'", field), reference);
    if (id == own_id) {
      auto secret = get_secret(owner_vault(vault, keychain_owner), id);
      if (secret) return std::move(*secret);
      problem = CoreError{CoreErrorKind::SecretVaultError,
                          fmt::format("Network field '{}' is stored in the OS keychain but could not be read ({}). It "
                                      "was left out of the export.",
                                      field, secret.error().display())};
    }
    warnings.push_back(fmt::format("{}: {}", owner, problem.display()));
    return std::nullopt;
  };
  std::uint32_t plain = 0;
  std::string& passphrase = network.client_cert_passphrase;
  if (is_secret_reference(passphrase)) {
    // A failed read gives an empty passphrase, so the reference text itself does not reach the
    // export.
    passphrase = read_own("client_cert_passphrase", passphrase, network_passphrase_id(keychain_owner)).value_or("");
    if (!passphrase.empty()) ++plain;
  }
  if (auto id = proxy_url_password_reference(network.proxy_url)) {
    const std::string reference = secret_reference(*id);
    const auto password = read_own("proxy_url", reference, network_proxy_password_id(keychain_owner));
    // With no password read, the empty argument removes the password and its ":", leaving the rest
    // of the URL as it was.
    network.proxy_url = with_url_password(network.proxy_url, password.value_or(""));
    if (password && !password->empty()) ++plain;
  }
  return plain;
}

std::optional<Variable> next_exported_variable(ExportedVariables& state) {
  while (state.position < state.variables.size()) {
    // The position moves on before any test, so a skipped variable is not met again and each call
    // resumes after the last one. The same state must be passed until none is returned.
    const EnvironmentVariable& source = state.variables[state.position++];
    if (source.is_secret && state.mode == SecretMode::Omit) continue;
    const bool value_written = !source.is_secret || state.mode == SecretMode::Include;
    // Under `placeholder` an unreadable secret passes this test and is written with an empty
    // value; under `include` it is left out.
    if (value_written && std::ranges::find(state.unreadable, source.id) != state.unreadable.end()) {
      state.left_out.push_back(source.key);
      continue;
    }
    Variable out{source.key, source.value, source.is_secret, source.enabled, source.description};
    if (source.is_secret) {
      // A secret that is empty to begin with exposes nothing, so it is not counted.
      if (state.mode == SecretMode::Include && !out.value.empty()) ++state.secrets_in_plain_text;
      else out.value.clear();
    }
    return out;
  }
  return std::nullopt;
}

std::string unreadable_variables_warning(std::string_view environment, const std::vector<std::string>& keys) {
  std::string names;
  for (const auto& key : keys) {
    if (!names.empty()) names += ", ";
    names += fmt::format("'{}'", key);
  }
  // An empty list would still produce a sentence, beginning "0 secret variables".
  const bool one = keys.size() == 1;
  return fmt::format("{}: {} secret variable{} could not be read from the OS keychain and {} left out of the export: {}.",
                     environment, keys.size(), one ? "" : "s", one ? "was" : "were", names);
}

}  // namespace corvanite::transfer
