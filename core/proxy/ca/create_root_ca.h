#pragma once
// Making a new root CA: a P-256 key, a self-signed certificate, the key in the keychain and
// the record under `proxy.ca`. The keychain and the database cannot share a transaction,
// so the key goes through the secret-slot journal (core/storage/secret_slots.h): a key
// whose record never commits is removed again, and the key of the record replaced is
// retired in the same transaction that writes the new record, then deleted.

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/error.h"
#include "core/proxy/ca/root_ca.h"
#include "core/storage/storage.h"

namespace corvanite {

//! A new CA valid from the day before `now` (UTC), assembled with write_ca_public_pem
//! (which also writes the public file in `ca_dir`). Fails with TlsError "Certificate
//! generation failed: <why>", the keychain's error (nothing stored then), or StorageError
//! (the new key removed again; the old CA stays in force).
Result<std::shared_ptr<const RootCa>> create_root_ca(const Storage& storage, const std::filesystem::path& ca_dir,
                                                      std::chrono::system_clock::time_point now);

}  // namespace corvanite
