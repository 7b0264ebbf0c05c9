#pragma once
// The stored root CA: its record under the settings key `proxy.ca` (the id, the public
// certificate and its validity), the keychain slot that holds its private key, and the
// facts shown to the user that the record alone gives.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/proxy/proxy_types.h"
#include "core/reader/record_reader.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kProxyCaSettingKey = "proxy.ca";
//! The public certificate's file in the proxy's folder of the data directory.
inline constexpr std::string_view kRootCaFileName = "corvanite-root-ca.pem";
//! Begins the common name; the CA id ends it.
inline constexpr std::string_view kRootCaNamePrefix = "Corvanite Local Root CA ";

struct StoredCa {
  std::string id;          //!< 8 lower-case hex digits; names the key's keychain slot
  std::string cert_pem;    //!< CRLF PEM, 64-character lines
  std::string not_before;  //!< YYYY-MM-DD (UTC)
  std::string not_after;
  bool operator==(const StoredCa&) const = default;
};

CORV_DECLARE_RECORD(StoredCa);

//! "proxy:root-ca-key:<id>", the keychain slot of the CA's private key (PKCS#8 PEM).
std::string root_ca_key_slot(std::string_view id);

//! The record as stored: all four keys required, others ignored, a repeated key or a wrong
//! type refused. Nothing when the text cannot be read so.
std::optional<StoredCa> read_stored_ca_text(std::string_view json_text);

//! Compact JSON with the keys in declared order.
std::string stored_ca_json(const StoredCa& record);

//! The stored record; nothing when there is none or it cannot be read; a failure of the
//! database is the StorageError.
Result<std::optional<StoredCa>> read_stored_ca(const Storage& storage);

//! read_stored_ca with every failure folded into nothing.
std::optional<StoredCa> load_stored_ca(const Storage& storage);

//! The public certificate's path in the CA folder.
std::filesystem::path root_ca_file_path(const std::filesystem::path& ca_dir);

//! The facts of a record (`ready` true, the fingerprint of its certificate bytes); nothing
//! when its certificate text does not decode. The certificate itself is not parsed.
std::optional<ProxyCaInfo> ca_info_from_stored(const StoredCa& record, const std::filesystem::path& ca_dir);

}  // namespace corvanite
