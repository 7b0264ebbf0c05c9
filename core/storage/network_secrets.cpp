/*
 * Takes the clear secrets out of a copy of the settings, passphrase first and proxy password
 * second, leaving keychain references.
 */
#include "core/storage/network_secrets.h"

#include "core/storage/collection_secret_ids.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

NetworkSecretIds global_network_secret_ids() {
  return {network_passphrase_id(SecretOwner::global()), network_proxy_password_id(SecretOwner::global())};
}

Result<NetworkSettings> move_network_secrets_to_keychain(const SecretVault& vault, NetworkSettings settings,
                                                         const NetworkSecretIds& ids) {
  if (!settings.client_cert_passphrase.empty()) {
    settings.client_cert_passphrase =
        CORV_TRY(set_secret(vault, ids.client_cert_passphrase, settings.client_cert_passphrase));
  }
  // Nothing here undoes the passphrase write above: if this step fails, the caller gets the error
  // and no settings.
  settings.proxy_url = CORV_TRY(move_proxy_password_to_vault(vault, ids.proxy_password, settings.proxy_url));
  return settings;
}

}  // namespace corvanite
