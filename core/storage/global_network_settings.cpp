#include "core/storage/global_network_settings.h"

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/kept_settings.h"
#include "core/storage/network_secrets.h"
#include "core/storage/settings.h"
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

Result<NetworkSettings> set_global_network_settings(const Storage& storage, NetworkSettings settings) {
  const SecretOwner owner = SecretOwner::global();
  CORV_TRY(check_network_secret_owner(settings, owner));
  settings = CORV_TRY(move_network_secrets_to_keychain(storage.vault, std::move(settings),
                                                       global_network_secret_ids()));
  CORV_TRY(write_setting_text(storage, kGlobalNetworkKey, serialize_global_network_settings(settings)));
  // Only once the stored settings no longer name them: a cleared proxy URL or passphrase.
  delete_unused_network_secrets(storage.vault, settings, owner);
  return settings;
}

}  // namespace corvanite
