/*
 * Moves the password inside a proxy URL into the vault, and puts it back when the URL is resolved.
 */
#include "core/storage/proxy_password.h"

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"

namespace corvanite {

Result<std::string> move_proxy_password_to_vault(const SecretVault& vault, std::string_view secret_id,
                                                 std::string_view proxy_url) {
  const auto password = url::url_password(proxy_url);
  // Skipping a reference makes a second move harmless; otherwise the reference text itself would
  // be stored as the password.
  if (!password || is_secret_reference(*password)) return std::string(proxy_url);
  const std::string reference = CORV_TRY(store_secret_value(vault, secret_id, *password));
  return url::replace_url_password(proxy_url, reference);
}

std::optional<std::string> proxy_url_password_reference(std::string_view proxy_url) {
  const auto password = url::url_password(proxy_url);
  if (!password || !is_secret_reference(*password)) return std::nullopt;
  // The check above ensures the prefix is there to cut: "$keychain:netproxy:global" gives
  // "netproxy:global".
  return password->substr(kKeychainPrefix.size());
}

Result<std::string> resolve_proxy_password(const SecretVault& vault, std::string_view proxy_url) {
  const auto reference = proxy_url_password_reference(proxy_url);
  if (!reference) return std::string(proxy_url);
  // A failed read is returned with its error unchanged, never as a URL still holding the
  // reference. On success the result carries the password in clear.
  const std::string secret = CORV_TRY(read_referenced_secret(vault, "Network field 'proxy_url'",
                                                             secret_reference(*reference),
                                                             [](const CoreError& error) { return error; }));
  return url::replace_url_password(proxy_url, secret);
}

}  // namespace corvanite
