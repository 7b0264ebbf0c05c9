#include "core/proxy/ca/create_root_ca.h"

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <openssl/crypto.h>

#include "core/proxy/ca/ca_keys.h"
#include "core/proxy/ca/ca_text.h"
#include "core/proxy/ca/root_certificate.h"
#include "core/proxy/ca/stored_ca.h"
#include "core/storage/secret_slots.h"
#include "core/storage/settings.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

constexpr std::size_t kRootCaIdDigits = 8;

//! The first 8 hex digits of a fresh random UUID; drawn again while it equals `previous`,
//! whose key slot the new record retires.
std::string new_root_ca_id(const std::optional<std::string>& previous) {
  for (;;) {
    std::string hex = uuid_v4_hex();
    hex.resize(kRootCaIdDigits);
    if (!previous || hex != *previous) return hex;
  }
}

//! Writes the record and, in the same transaction, settles the new key's slot and retires
//! the old one.
Status commit_root_ca_record(const Storage& storage, const StoredCa& record, const std::vector<PendingSecret>& key,
                             const std::vector<std::string>& retired) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    auto& db = guard.db();
    WriteTransaction transaction(db);
    upsert_setting_text(db, kProxyCaSettingKey, stored_ca_json(record));
    settle_secret_slots(db, key, retired);
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace

Result<std::shared_ptr<const RootCa>> create_root_ca(const Storage& storage, const std::filesystem::path& ca_dir,
                                                      std::chrono::system_clock::time_point now) {
  // The record this CA replaces; one that cannot be read names no key to retire.
  const std::optional<StoredCa> previous = load_stored_ca(storage);
  const std::optional<std::string> previous_id = previous ? std::optional(previous->id) : std::nullopt;

  CaKey key = CORV_TRY(generate_p256_key());
  StoredCa record;
  record.id = new_root_ca_id(previous_id);
  const RootCaValidity validity = root_ca_validity(now);
  const RootCaParams params = root_ca_params(record.id, validity.first_day, validity.last_day);
  const std::string der = CORV_TRY(sign_root_certificate(params, key.get(), new_root_ca_serial()));
  record.cert_pem = pem_encode("CERTIFICATE", der);
  record.not_before = ca_date_text(validity.first_day);
  record.not_after = ca_date_text(validity.last_day);

  std::vector<PendingSecret> pending{{root_ca_key_slot(record.id), CORV_TRY(private_key_pkcs8_pem(key.get()))}};
  const auto stored_key = begin_secret_slots(storage, pending);
  OPENSSL_cleanse(pending.front().value.data(), pending.front().value.size());
  if (!stored_key) return std::unexpected(stored_key.error());

  std::vector<std::string> retired;
  if (previous_id) retired.push_back(root_ca_key_slot(*previous_id));
  if (auto committed = commit_root_ca_record(storage, record, pending, retired); !committed) {
    abandon_secret_slots(storage, pending);
    return std::unexpected(std::move(committed).error());
  }
  release_retired_slots(storage, retired);
  return write_ca_public_pem(record, std::move(key), ca_dir);
}

}  // namespace corvanite
