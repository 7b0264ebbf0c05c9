#include "core/proxy/ca/root_ca.h"

#include <fstream>
#include <system_error>

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include "core/proxy/ca/ca_keys.h"
#include "core/proxy/ca/ca_text.h"
#include "core/util/atomic_file.h"

namespace corvanite {

namespace {

CoreError stored_ca_unusable(std::string message) { return CoreError{CoreErrorKind::TlsError, std::move(message)}; }

//! Whether the file holds exactly `expected`; false when it cannot be read. At most one
//! byte more than expected is read, enough to tell a longer file apart.
bool file_holds(const std::filesystem::path& path, std::string_view expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes(expected.size() + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return false;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes == expected;
}

void refresh_public_file(const std::filesystem::path& ca_dir, std::string_view cert_pem) {
  const auto path = root_ca_file_path(ca_dir);
  if (file_holds(path, cert_pem)) return;
  std::error_code ignored;
  std::filesystem::create_directories(ca_dir, ignored);
  // A convenience copy: when it cannot be written, the CA works all the same.
  (void)replace_file_atomically(path, cert_pem, AtomicFileMode::KeepExisting);
}

}  // namespace

RootCa::~RootCa() { OPENSSL_cleanse(leaf_key_der.data(), leaf_key_der.size()); }

Result<std::shared_ptr<const RootCa>> write_ca_public_pem(const StoredCa& record, CaKey key,
                                                           const std::filesystem::path& ca_dir) {
  auto der = pem_body_to_der(record.cert_pem);
  if (!der) return std::unexpected(stored_ca_unusable("The stored Root CA certificate is not valid PEM"));
  const auto* at = reinterpret_cast<const unsigned char*>(der->data());
  CaCert cert(d2i_X509(nullptr, &at, static_cast<long>(der->size())));
  if (!cert) {
    return std::unexpected(stored_ca_unusable("The stored Root CA certificate does not parse: " +
                                              take_openssl_error("not an X.509 certificate")));
  }

  unsigned char* cert_spki = nullptr;
  const int cert_spki_length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &cert_spki);
  const std::string cert_key =
      cert_spki_length > 0 ? std::string(reinterpret_cast<const char*>(cert_spki), static_cast<std::size_t>(cert_spki_length))
                           : std::string();
  OPENSSL_free(cert_spki);
  const auto key_spki = public_key_spki_der(key.get());
  if (!key_spki || cert_key.empty() || *key_spki != cert_key) {
    return std::unexpected(stored_ca_unusable("The keychain key does not belong to the stored Root CA"));
  }

  const auto first_day = parse_ca_date(record.not_before);
  const auto last_day = parse_ca_date(record.not_after);
  if (!first_day || !last_day || !is_calendar_date(*first_day) || !is_calendar_date(*last_day)) {
    return std::unexpected(stored_ca_unusable("Bad CA dates"));
  }

  auto ca = std::make_shared<RootCa>();
  ca->signer = CaSigner{std::move(key), root_ca_params(record.id, *first_day, *last_day)};
  ca->leaf_key = CORV_TRY(generate_p256_key());
  ca->leaf_key_der = CORV_TRY(private_key_pkcs8_der(ca->leaf_key.get()));
  ca->cert_pem = record.cert_pem;
  ca->info = ca_info_from_stored(record, ca_dir).value_or(ProxyCaInfo{});
  ca->cert_der = std::move(*der);
  refresh_public_file(ca_dir, record.cert_pem);
  return std::shared_ptr<const RootCa>(std::move(ca));
}

}  // namespace corvanite
