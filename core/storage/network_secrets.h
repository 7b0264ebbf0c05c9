#pragma once
// The secrets the global network settings may carry in clear (the client-certificate
// passphrase and a password inside the proxy URL) move to the keychain before the
// settings are stored; the stored and returned settings hold `$keychain:` references.
// (A collection's, a folder's and a request's settings move theirs under their own ids:
// collection_secrets.h.)

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/models/network_settings.h"

namespace corvanite {

struct SecretVault;

//! Where the secrets of one level of network settings live in the keychain.
struct NetworkSecretIds {
  std::string client_cert_passphrase;  //!< "netcert:…"
  std::string proxy_password;          //!< "netproxy:…"
};

//! "netcert:global" and "netproxy:global" (collection_secret_ids.h).
NetworkSecretIds global_network_secret_ids();

//! The settings to store: a clear passphrase becomes "$keychain:<passphrase id>", and a
//! clear password in `proxy_url` becomes the percent-encoded "$keychain:<proxy id>"
//! (whatever the proxy mode, since the URL is stored either way). Values that already
//! are references are left as they are and the keychain is not written. A keychain that
//! refuses a value ends the move with its SecretVaultError; nothing may be stored then.
Result<NetworkSettings> move_network_secrets_to_keychain(const SecretVault& vault, NetworkSettings settings,
                                                         const NetworkSecretIds& ids);

}  // namespace corvanite
