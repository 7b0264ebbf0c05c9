#include "core/storage/global_network_settings.h"

#include <optional>
#include <string>
#include <vector>

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/kept_settings.h"
#include "core/storage/network_secrets.h"
#include "core/storage/secret_vault.h"
#include "core/storage/settings.h"
#include "core/url/url_password.h"
#include "core/util/json_text.h"

namespace corvanite {

Result<NetworkSettings> load_global_network_settings(const Storage& storage) {
  auto stored = CORV_TRY(read_setting_kept<NetworkSettings>(storage, kGlobalNetworkKey, [](std::string_view text) {
    return reader::read_json_text<NetworkSettings>(text, reader::ReadMode::Stored);
  }));
  return stored ? std::move(*stored) : NetworkSettings{};
}

std::string serialize_global_network_settings(const NetworkSettings& settings) {
  return dump_compact(reader::to_json(settings));
}

Result<std::vector<DnsOverride>> read_dns_overrides(std::string_view text) {
  return reader::read_json_text<std::vector<DnsOverride>>(text, reader::ReadMode::Stored);
}

namespace {

//! What a keychain entry held before a save overwrote it: put back when the save's row is
//! not written, so that the stored settings go on reading their own values.
struct OverwrittenSecret {
  std::string id;
  std::optional<std::string> value;  //!< none: there was none (or it could not be read)
};

//! The entries that moving the settings' plain secrets to the keychain will overwrite.
std::vector<OverwrittenSecret> secrets_to_overwrite(const SecretVault& vault, const NetworkSettings& settings,
                                                    const NetworkSecretIds& ids) {
  std::vector<OverwrittenSecret> overwritten;
  const auto note = [&](const std::string& id) {
    auto before = get_secret(vault, id);
    overwritten.push_back({id, before ? std::optional<std::string>(std::move(*before)) : std::nullopt});
  };
  if (!settings.client_cert_passphrase.empty() && !is_secret_reference(settings.client_cert_passphrase)) {
    note(ids.client_cert_passphrase);
  }
  if (auto password = url::url_password(settings.proxy_url); password && !is_secret_reference(*password)) {
    note(ids.proxy_password);
  }
  return overwritten;
}

void put_back(const SecretVault& vault, const std::vector<OverwrittenSecret>& overwritten) {
  for (const auto& secret : overwritten) {
    if (secret.value) (void)store_secret_value(vault, secret.id, *secret.value);
    else delete_secret(vault, secret.id);
  }
}

}  // namespace

Result<NetworkSettings> set_global_network_settings(const Storage& storage, NetworkSettings settings) {
  const SecretOwner owner = SecretOwner::global();
  CORV_TRY(check_network_secret_owner(settings, owner));
  const NetworkSecretIds ids = global_network_secret_ids();
  // The entries keep their fixed ids ("netcert:global", "netproxy:global"), which the
  // stored settings name: a save whose row is not written (the database held by another
  // program) puts their values back, leaving the old settings whole to be tried again.
  const std::vector<OverwrittenSecret> overwritten = secrets_to_overwrite(storage.vault, settings, ids);
  auto moved = move_network_secrets_to_keychain(storage.vault, std::move(settings), ids);
  if (!moved) {
    put_back(storage.vault, overwritten);
    return std::unexpected(std::move(moved).error());
  }
  settings = std::move(*moved);
  if (Status written = write_setting_text(storage, kGlobalNetworkKey, serialize_global_network_settings(settings));
      !written) {
    put_back(storage.vault, overwritten);
    return std::unexpected(std::move(written).error());
  }
  // Only once the stored settings no longer name them: a cleared proxy URL or passphrase.
  delete_unused_network_secrets(storage.vault, settings, owner);
  return settings;
}

}  // namespace corvanite
