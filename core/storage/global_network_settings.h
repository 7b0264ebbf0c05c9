#pragma once
// The network settings every request inherits when neither its folder nor its
// collection overrides them; kept in the settings store under "network.global".

#include <string>

#include "core/models/network_settings.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kGlobalNetworkKey = "network.global";

//! The stored record, or the default one when none was saved. An unreadable stored record
//! is an error, never silently replaced by the default.
Result<NetworkSettings> load_global_network_settings(const Storage& storage);

//! Compact JSON, members in declared order.
std::string serialize_global_network_settings(const NetworkSettings& settings);

//! The list of DNS overrides from JSON text (line and column in errors).
Result<std::vector<DnsOverride>> read_dns_overrides(std::string_view text);

//! Moves a plain client-certificate passphrase ("netcert:global") and a plain proxy
//! password ("netproxy:global") to the keychain, then saves the record; a keychain that
//! refuses either ends the save with nothing written.
Result<NetworkSettings> set_global_network_settings(const Storage& storage, NetworkSettings settings);

}  // namespace corvanite
