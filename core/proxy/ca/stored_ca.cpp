#include "core/proxy/ca/stored_ca.h"

#include "core/proxy/ca/ca_text.h"
#include "core/reader/record_table.h"
#include "core/storage/settings.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<StoredCa>& describe_record(reader::tag<StoredCa>) {
  static constexpr std::array kFields{
      CORV_FIELD(StoredCa, id, Presence::Required),
      CORV_FIELD(StoredCa, cert_pem, Presence::Required),
      CORV_FIELD(StoredCa, not_before, Presence::Required),
      CORV_FIELD(StoredCa, not_after, Presence::Required),
  };
  static constexpr reader::RecordSpec<StoredCa> kSpec{"StoredCa", kFields,
                                                      "The proxy's root CA as stored (its key is in the keychain)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StoredCa)

std::string root_ca_key_slot(std::string_view id) {
  std::string slot = "proxy:root-ca-key:";
  slot += id;
  return slot;
}

std::optional<StoredCa> read_stored_ca_text(std::string_view json_text) {
  auto record = reader::read_json_text<StoredCa>(json_text, reader::ReadMode::Stored);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::string stored_ca_json(const StoredCa& record) { return reader::to_json_text(record); }

Result<std::optional<StoredCa>> read_stored_ca(const Storage& storage) {
  const auto text = CORV_TRY(read_setting_text(storage, kProxyCaSettingKey));
  if (!text) return std::optional<StoredCa>{};
  return read_stored_ca_text(*text);
}

std::optional<StoredCa> load_stored_ca(const Storage& storage) {
  auto record = read_stored_ca(storage);
  return record ? std::move(*record) : std::nullopt;
}

std::filesystem::path root_ca_file_path(const std::filesystem::path& ca_dir) { return ca_dir / kRootCaFileName; }

std::optional<ProxyCaInfo> ca_info_from_stored(const StoredCa& record, const std::filesystem::path& ca_dir) {
  const auto der = pem_body_to_der(record.cert_pem);
  if (!der) return std::nullopt;
  ProxyCaInfo info;
  info.ready = true;
  info.common_name = std::string(kRootCaNamePrefix) + record.id;
  info.fingerprint_sha256 = hex_colon(digest_bytes(DigestAlgorithm::Sha256, *der));
  info.not_before = record.not_before;
  info.not_after = record.not_after;
  info.cert_path = root_ca_file_path(ca_dir).string();
  return info;
}

}  // namespace corvanite
