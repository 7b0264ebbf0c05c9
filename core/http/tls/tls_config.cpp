/*
 * Builds OpenSSL client contexts from TlsClientOptions and shares them between connections. The
 * options become trimmed paths and a cache key; on a miss build_shared_context sets up roots,
 * verification, client identity and ALPN, and setup_from_shared then adds a fresh verdict and
 * verifier for the caller. attach_tls_verifier has to run on an SSL before its handshake, because
 * verify_callback reads the insecure flag and records the rejection reason through it. The system
 * roots are loaded once per process, and the caches for contexts and combined stores have their
 * own mutexes.
 */
#include "core/http/tls/tls_config.h"
#include "core/http/tls/tls_session_store.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/http/dns.h"
#include "core/http/tls/pem_sections.h"
#include "core/http/tls/tls_inspection.h"
#include "core/http/tls/tls_trust.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! The newest OpenSSL error of this thread as text (and the queue cleared).
std::string openssl_error_text() {
  unsigned long code = ERR_peek_last_error();
  std::string text;
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    text = reason ? reason : fmt::format("error:{:08X}", code);
  } else {
    text = "unknown error";
  }
  // The reason is copied first; entries left behind could be read as the cause of a later,
  // unrelated failure on this thread.
  ERR_clear_error();
  return text;
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// d2i_X509 advances the pointer it is given, hence the local copy. Malformed input gives null,
// which the callers test, and bytes after the certificate are ignored.
X509Ptr parse_der(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

//! Certificates by subject name (DER bytes), the first of each name in list order.
struct TlsTrustIndex {
  // The map borrows its pointers from owned, which keeps one reference per added certificate,
  // later ones of a repeated subject included; the destructor therefore frees from owned and not
  // from the map.
  std::unordered_map<std::string, X509*> by_subject;  //!< first certificate of each subject name
  std::vector<X509*> owned;                           //!< references this index holds

  TlsTrustIndex() = default;
  TlsTrustIndex(const TlsTrustIndex&) = delete;
  TlsTrustIndex& operator=(const TlsTrustIndex&) = delete;
  ~TlsTrustIndex() {
    for (X509* cert : owned) X509_free(cert);
  }
  //! Takes the reference `cert` carries.
  void add(X509* cert) {
    owned.push_back(cert);
    by_subject.try_emplace(x509_name_der(X509_get_subject_name(cert)), cert);
  }
  X509* find(const std::string& subject) const {
    const auto it = by_subject.find(subject);
    return it == by_subject.end() ? nullptr : it->second;
  }
};

// The system roots: one list per process, read on first use.
struct SystemTrust {
  std::vector<DerCertificate> der;  //!< each distinct certificate once, in load order
  std::vector<X509*> parsed;        //!< the same roots parsed once; copied stores take references
  X509_STORE* store = nullptr;      //!< shared by every connection without a CA bundle
  TlsTrustIndex index;              //!< the parsed roots by subject
};

void add_pem_file(const std::string& path, std::vector<DerCertificate>& out) {
  // parse_pem_text returns all sections or an error, so a file with one malformed section adds
  // nothing, while the other files still count.
  auto text = read_checked_file(path, kCaBundleFile);
  if (!text) return;  // loader errors are ignored; what was read is used
  auto sections = parse_pem_text(*text);
  if (!sections) return;
  for (auto& s : *sections) {
    // OpenSSL's own second label marks a certificate followed by trust settings; parse_der reads
    // the certificate and ignores the rest.
    if (s.label == "CERTIFICATE" || s.label == "TRUSTED CERTIFICATE") out.push_back(std::move(s.der));
  }
}

// Lives until the process ends and is never destroyed (connections may still be closing
// on other threads while static objects go away).
const SystemTrust& system_trust() {
  static SystemTrust& trust = *new SystemTrust;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    // Setting either variable replaces the default file altogether: with SSL_CERT_DIR alone, the
    // built-in path is not read.
    if (file || dir) {
      if (file) add_pem_file(file, trust.der);
      if (dir) {
        std::string dirs(dir);
        std::size_t start = 0;
        // SSL_CERT_DIR may list several folders: "/a:/b" gives "/a" and then "/b". A folder that
        // cannot be opened sets ec and yields no entries.
        while (start <= dirs.size()) {
          const std::size_t colon = dirs.find(':', start);
          const std::string one = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
          std::error_code ec;
          std::vector<std::filesystem::path> files;
          for (const auto& entry : std::filesystem::directory_iterator(one, ec)) {
            if (entry.is_regular_file(ec)) files.push_back(entry.path());
          }
          // Directory order is unspecified; sorting fixes the load order, which decides the
          // certificate the index keeps for a repeated subject.
          std::sort(files.begin(), files.end());
          for (const auto& f : files) add_pem_file(f.string(), trust.der);
          if (colon == std::string::npos) break;
          start = colon + 1;
        }
      }
    } else {
      add_pem_file(X509_get_default_cert_file(), trust.der);
    }
    // A store read from a folder lists most roots several times (the bundle file, the
    // single files, their hashed links): each distinct certificate is kept once.
    std::unordered_set<std::string> seen;
    std::erase_if(trust.der, [&seen](const DerCertificate& der) { return !seen.insert(der).second; });
    trust.store = X509_STORE_new();
    for (const auto& der : trust.der) {
      if (auto cert = parse_der(der)) {
        // Three holders share the certificate: the store takes its own reference, X509_up_ref
        // makes one for the index, and the one from parse_der passes to parsed.
        X509_STORE_add_cert(trust.store, cert.get());
        X509_up_ref(cert.get());
        trust.index.add(cert.get());
        trust.parsed.push_back(cert.release());
      }
    }
    ERR_clear_error();
  });
  return trust;
}

std::size_t store_size(X509_STORE* store) {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  return objects ? static_cast<std::size_t>(sk_X509_OBJECT_num(objects)) : 0;
}

// Legacy PKCS#12 files (RC2, 3DES) need OpenSSL 3's legacy provider next to the default.
void load_providers_once() {
  static std::once_flag once;
  static OSSL_PROVIDER* legacy = nullptr;
  static OSSL_PROVIDER* fallback = nullptr;
  // Loading a provider by hand switches off OpenSSL's automatic loading of the default one, so
  // both are loaded here. If the legacy module is absent its pointer stays null, and files with
  // current algorithms can still be opened.
  std::call_once(once, [] {
    legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    fallback = OSSL_PROVIDER_load(nullptr, "default");
    ERR_clear_error();
    // Unloaded at exit, before OpenSSL's own clean-up (registered earlier, so run later).
    std::atexit([] {
      if (legacy) OSSL_PROVIDER_unload(legacy);
      if (fallback) OSSL_PROVIDER_unload(fallback);
    });
  });
}

// The system roots plus a bundle. Copying ~150 roots costs more than a handshake, so the
// last combined store is kept and shared while the bundle's certificates stay the same
// (the system roots never change within a process). Returns a new reference, or null
// when nothing usable is left.
X509_STORE* bundle_store(const SystemTrust& system, const std::vector<DerCertificate>& bundle) {
  static std::mutex mutex;
  static std::vector<DerCertificate>& cached_bundle = *new std::vector<DerCertificate>;  // never destroyed
  static X509_STORE* cached = nullptr;
  std::lock_guard lock(mutex);
  // The comparison is by certificate bytes and order, so a bundle file rewritten with the same
  // certificates still hits. The lock is held through the build, which keeps two threads from
  // copying the roots at once.
  if (cached && cached_bundle == bundle) {
    X509_STORE_up_ref(cached);
    return cached;
  }
  X509_STORE* store = X509_STORE_new();
  for (X509* cert : system.parsed) X509_STORE_add_cert(store, cert);
  bool skipped = false;
  for (const auto& der : bundle) {
    auto cert = parse_der(der);
    if (!cert || X509_STORE_add_cert(store, cert.get()) != 1) skipped = true;
  }
  ERR_clear_error();
  // Unusable bundle entries are passed over as long as the store holds something; null is returned
  // only when entries were skipped and neither the bundle nor the system gave a root.
  if (skipped && store_size(store) == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  if (cached) X509_STORE_free(cached);
  cached = store;
  cached_bundle = bundle;
  // The reference from X509_STORE_new stays with the cache and this one goes to the caller.
  // Freeing the previous store above drops just the cache's share; contexts using it keep theirs.
  X509_STORE_up_ref(store);
  return store;
}

// The verifier of a connection travels with its SSL object: a shared_ptr on the heap,
// released with the object.
void free_verifier(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::shared_ptr<TlsVerifierState>*>(pointer);
}

int verifier_index() {
  // Registered once, on first use; OpenSSL then runs free_verifier for the slot when an SSL is
  // freed, and deleting the null pointer of an SSL without a verifier does nothing.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_verifier);
  return index;
}

// Records why a certificate was rejected; insecure mode accepts it all the same. A
// connection without a verifier rejects every certificate it would have to judge.
int verify_callback(int preverify_ok, X509_STORE_CTX* store_ctx) {
  if (preverify_ok == 1) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* held = ssl ? static_cast<std::shared_ptr<TlsVerifierState>*>(SSL_get_ex_data(ssl, verifier_index())) : nullptr;
  TlsVerifierState* state = held ? held->get() : nullptr;
  if (!state) return 0;
  std::string text = state->store_empty
                         ? std::string("TLS error: unexpected error: no trusted root certificates are available")
                         : certificate_error_text(store_ctx);
  state->verdict->record(std::move(text));
  // Returning 1 makes OpenSSL carry on as if the check had passed, so in insecure mode the
  // callback can run again for further errors of the same chain.
  return state->insecure ? 1 : 0;
}

std::string extension_of(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name == ".." ) return {};
  const auto dot = name.rfind('.');
  // A leading dot is part of the name: "Client.PFX" gives "pfx", while ".pfx" and "client" give an
  // empty string, which build_shared_context treats as PEM.
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

Result<void> install_pkcs12(SSL_CTX* ctx, const std::string& path, const std::string& passphrase) {
  load_providers_once();
  auto bytes = read_checked_file(path, kClientCertificateFile);
  if (!bytes) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Cannot read client certificate '{}': {}", path, bytes.error().text));
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes->data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes->size()));
  auto wrong = [&](std::string reason) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Cannot open PKCS#12 bundle '{}' (wrong passphrase?): {}", path, reason));
  };
  if (!p12) return wrong(openssl_error_text());
  // Checking the MAC first gives a plain reason for a wrong passphrase; a bundle without a MAC
  // goes straight to PKCS12_parse. The length -1 tells OpenSSL to measure the string itself.
  if (PKCS12_mac_present(p12) && PKCS12_verify_mac(p12, passphrase.c_str(), -1) != 1) {
    PKCS12_free(p12);
    ERR_clear_error();
    return wrong("MAC verification failed");
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* extra = nullptr;
  const int parsed = PKCS12_parse(p12, passphrase.c_str(), &key, &cert, &extra);
  PKCS12_free(p12);
  if (parsed != 1) return wrong(openssl_error_text());
  // The three free functions accept null, so this serves the early exits as well as the end. The
  // context takes its own references to the leaf and the key, so freeing ours leaves it intact.
  auto release = [&] {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(extra, X509_free);
  };
  if (!key) {
    release();
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("No private key found in '{}'", path));
  }
  if (!cert) {
    release();
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("No certificate found in '{}'", path));
  }
  bool ok = SSL_CTX_use_certificate(ctx, cert) == 1;
  for (int i = 0; ok && extra && i < sk_X509_num(extra); ++i) {
    X509* c = sk_X509_value(extra, i);
    // SSL_CTX_add_extra_chain_cert takes over the reference it gets, while release later frees the
    // whole stack; the extra reference keeps the certificate alive for the context.
    X509_up_ref(c);
    ok = SSL_CTX_add_extra_chain_cert(ctx, c) == 1;
  }
  ok = ok && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
  release();
  if (!ok) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Client certificate and key do not match: {}", openssl_error_text()));
  }
  return {};
}

Result<void> install_pem_identity(SSL_CTX* ctx, const std::string& cert_path, const std::string& key_path) {
  auto chain = CORV_TRY(load_pem_certificates(cert_path, "client certificate"));
  auto key_error = [&](std::string_view reason) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Cannot read private key from '{}': {}. Encrypted PEM keys are not supported; use "
                                  "a .pfx file instead.",
                                  key_path, reason));
  };
  auto key_text = read_checked_file(key_path, kClientKeyFile);
  if (!key_text) return key_error(pem_read_fault_text(key_text.error()));
  auto sections = parse_pem_text(*key_text);
  if (!sections) return key_error(sections.error().message);
  EVP_PKEY* key = nullptr;
  bool found = false;
  for (const auto& s : *sections) {
    // The older labels name the algorithm; a plain PRIVATE KEY is PKCS#8, so type stays 0 and
    // d2i_AutoPrivateKey works it out from the data. The first key section is used, and other
    // labels, such as certificates in a combined file, are skipped.
    int type = 0;
    if (s.label == "RSA PRIVATE KEY") type = EVP_PKEY_RSA;
    else if (s.label == "EC PRIVATE KEY") type = EVP_PKEY_EC;
    else if (s.label != "PRIVATE KEY") continue;
    found = true;
    const auto* p = reinterpret_cast<const unsigned char*>(s.der.data());
    key = type == 0 ? d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(s.der.size()))
                    : d2i_PrivateKey(type, nullptr, &p, static_cast<long>(s.der.size()));
    break;
  }
  if (!found) return key_error("no private key section found");
  if (!key) return key_error(fmt::format("malformed private key: {}", openssl_error_text()));

  bool ok = true;
  for (std::size_t i = 0; ok && i < chain.size(); ++i) {
    X509Ptr cert = parse_der(chain[i]);
    if (!cert) {
      ok = false;
      break;
    }
    // The first certificate of the file must be the client's own, followed by its issuers.
    // SSL_CTX_use_certificate adds a reference, so X509Ptr still frees ours; the chain call takes
    // ours over, hence the release.
    if (i == 0) {
      ok = SSL_CTX_use_certificate(ctx, cert.get()) == 1;
    } else {
      ok = SSL_CTX_add_extra_chain_cert(ctx, cert.get()) == 1;
      if (ok) (void)cert.release();  // the context owns it now
    }
  }
  ok = ok && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
  EVP_PKEY_free(key);
  if (!ok) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Client certificate and key do not match: {}", openssl_error_text()));
  }
  return {};
}

}  // namespace

const std::vector<DerCertificate>& system_trust_certificates() { return system_trust().der; }

Result<std::vector<DerCertificate>> load_pem_certificates(const std::string& path, std::string_view label) {
  const FileKind& limits = label == kClientCertificateFile.noun ? kClientCertificateFile : kCaBundleFile;
  const FileKind kind{label, limits.max_bytes, limits.links};
  auto text = read_checked_file(path, kind);
  if (!text) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Cannot read {} '{}': {}", label, path, pem_read_fault_text(text.error())));
  }
  auto sections = parse_pem_text(*text);
  if (!sections) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Invalid PEM in {} '{}': {}", label, path, sections.error().message));
  }
  std::vector<DerCertificate> out;
  for (auto& s : *sections) {
    // The bytes are not parsed yet: a bundle entry that is no certificate is skipped later, while
    // one in a client chain makes install_pem_identity fail.
    if (s.label == "CERTIFICATE") out.push_back(std::move(s.der));
  }
  if (out.empty()) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("No certificates found in {} '{}'", label, path));
  }
  return out;
}

Result<TlsServerName> tls_server_name(std::string_view host) {
  if (auto ip = parse_ip_literal(host)) return TlsServerName{ip->to_string(), true};
  auto invalid = [&] {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is not a valid TLS server name", host));
  };
  std::string_view name = host;
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return invalid();
  std::size_t label = 0;
  // Running one step past the end lets the last label be checked like the others. For
  // "my-host.test" the dot at 7 closes a label of 7 characters that starts at 0; in "a..b" the
  // second dot finds length 0 and the name is refused.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (label == 0 || label > 63) return invalid();
      const char first = name[i - label];
      const char last = name[i - 1];
      if (first == '-' || last == '-') return invalid();
      label = 0;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '-' && c != '_') return invalid();
    ++label;
  }
  return TlsServerName{std::string(host), false};
}

bool apply_tls_server_name(void* raw, const TlsServerName& name) {
  SSL* ssl = static_cast<SSL*>(raw);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (name.is_ip) return X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str()) == 1;
  // SNI carries DNS names only (RFC 6066).
  if (SSL_set_tlsext_host_name(ssl, name.text.c_str()) != 1) return false;
  // With this flag "*.example.com" can still match, but "w*.example.com" cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(ssl, name.text.c_str()) == 1;
}

namespace {

int bundle_index_slot() {
  // No free callback is given: the context borrows the index, and SharedTlsContext owns it and
  // clears the slot.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

//! What one TLS configuration builds once and every connection with it shares. The
//! bundle's index rides in the context's ex data, where the inspection finds it.
struct SharedTlsContext {
  std::shared_ptr<SSL_CTX> ctx;
  std::vector<DerCertificate> ca_bundle_certificates;
  std::shared_ptr<const TlsTrustIndex> ca_bundle_index;
  bool client_cert_sent = false;
  bool store_empty = false;

  SharedTlsContext() = default;
  SharedTlsContext(const SharedTlsContext&) = delete;
  SharedTlsContext& operator=(const SharedTlsContext&) = delete;
  // Connections may still hold the context; the index goes with this record.
  ~SharedTlsContext() {
    if (ctx) SSL_CTX_set_ex_data(ctx.get(), bundle_index_slot(), nullptr);
  }
};

//! A file as the cache sees it: the same path with another size, time or inode is
//! another file. Empty for a path that cannot be looked at (the build then reports it).
std::string file_stamp(const std::string& path) {
  // A dash stands for a path that is not configured, to keep it apart from the empty failure
  // result. Device 1, inode 42, size 900 and time 50 s 7 ns give "1:42:900:50.7".
  if (path.empty()) return "-";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return fmt::format("{}:{}:{}:{}.{}", info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec);
}

//! The cache key of a configuration, or none when one of its files cannot be looked at.
//! The passphrase enters only as its digest.
std::optional<std::string> tls_config_key(const std::string& bundle_path, const std::string& cert_path,
                                          const std::string& key_path, const TlsClientOptions& options) {
  // NUL separates paths and stamps because a path cannot contain it, so two configurations do not
  // run together into one key. allow_insecure_tls is absent since it acts through the verifier of
  // a setup and not through the shared context.
  std::string key;
  for (const std::string* path : {&bundle_path, &cert_path, &key_path}) {
    const std::string stamp = file_stamp(*path);
    if (stamp.empty()) return std::nullopt;
    key += *path;
    key += '\0';
    key += stamp;
    key += '\0';
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(options.client_cert_passphrase.data(), options.client_cert_passphrase.size(), digest, &length,
             EVP_sha256(), nullptr);
  key.append(reinterpret_cast<const char*>(digest), length);
  for (const auto& protocol : options.alpn_protocols) {
    key += '\0';
    key += protocol;
  }
  return key;
}

//! The contexts built so far, the oldest dropped past a few dozen configurations.
class TlsContextCache {
 public:
  std::shared_ptr<const SharedTlsContext> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }
  void store(const std::string& key, std::shared_ptr<const SharedTlsContext> context) {
    std::lock_guard lock(mutex_);
    // Replacing an entry keeps its place, so order_ holds a key once and matches the map. The
    // oldest insertion goes first, used lately or not; connections holding a dropped context keep
    // it alive.
    if (entries_.insert_or_assign(key, std::move(context)).second) order_.push_back(key);
    while (order_.size() > kMaxEntries) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  static constexpr std::size_t kMaxEntries = 32;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const SharedTlsContext>> entries_;
  std::deque<std::string> order_;
};

// Never destroyed: connections may still be closing on other threads at exit.
TlsContextCache& tls_context_cache() {
  static TlsContextCache& cache = *new TlsContextCache;
  return cache;
}

Result<std::shared_ptr<const SharedTlsContext>> build_shared_context(const TlsClientOptions& options,
                                                                    const std::string& bundle_path,
                                                                    const std::string& cert_path) {
  const SystemTrust& system = system_trust();
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) return make_error(CoreErrorKind::Internal, fmt::format("TLS setup failed: {}", openssl_error_text()));
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set1_groups_list(ctx.get(), "X25519:P-256:P-384") != 1) {
    return make_error(CoreErrorKind::Internal, fmt::format("TLS setup failed: {}", openssl_error_text()));
  }

  auto shared = std::make_shared<SharedTlsContext>();

  // Trust: the shared system store as it is, or a copy of it plus the bundle.
  X509_STORE* store = system.store;
  if (!bundle_path.empty()) {
    shared->ca_bundle_certificates = CORV_TRY(load_pem_certificates(bundle_path, "CA bundle"));
    store = bundle_store(system, shared->ca_bundle_certificates);
    if (!store) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("CA bundle '{}' contains no usable certificates", options.ca_bundle_path));
    }
    SSL_CTX_set1_cert_store(ctx.get(), store);
    X509_STORE_free(store);  // our reference; the context holds its own
    auto index = std::make_shared<TlsTrustIndex>();
    for (const auto& der : shared->ca_bundle_certificates) {
      if (X509Ptr cert = parse_der(der)) index->add(cert.release());
    }
    ERR_clear_error();
    SSL_CTX_set_ex_data(ctx.get(), bundle_index_slot(), const_cast<TlsTrustIndex*>(index.get()));
    shared->ca_bundle_index = std::move(index);
  } else {
    SSL_CTX_set1_cert_store(ctx.get(), store);  // shared, reference counted
  }
  shared->store_empty = store_size(store) == 0;
  // Verification stays on in insecure mode too: the callback decides by connection, so one context
  // serves both modes and the reason is still recorded.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, verify_callback);
  enable_tls_session_hook(ctx.get());

  // Client identity.
  if (!cert_path.empty()) {
    const std::string ext = extension_of(cert_path);
    if (ext == "pfx" || ext == "p12") {
      CORV_TRY(install_pkcs12(ctx.get(), cert_path, options.client_cert_passphrase));
    } else {
      std::string key_path(trim_ascii_whitespace(options.client_key_path));
      if (key_path.empty()) key_path = cert_path;
      CORV_TRY(install_pem_identity(ctx.get(), cert_path, key_path));
    }
    shared->client_cert_sent = true;
  }

  if (!options.alpn_protocols.empty()) {
    std::string wire;
    for (const auto& p : options.alpn_protocols) {
      // ALPN's wire form puts a length byte before a name: "h2" and "http/1.1" become 2, h2, 8,
      // http/1.1, 12 bytes together. Unlike the other context calls here, SSL_CTX_set_alpn_protos
      // returns 0 on success.
      wire.push_back(static_cast<char>(p.size()));
      wire.append(p);
    }
    if (SSL_CTX_set_alpn_protos(ctx.get(), reinterpret_cast<const unsigned char*>(wire.data()),
                                static_cast<unsigned>(wire.size())) != 0) {
      return make_error(CoreErrorKind::Internal, fmt::format("TLS setup failed: {}", openssl_error_text()));
    }
  }
  shared->ctx = std::move(ctx);
  return std::shared_ptr<const SharedTlsContext>(std::move(shared));
}

//! The trimmed paths of a configuration and its cache key (none when a file cannot be
//! looked at).
struct TlsConfigFiles {
  std::string bundle_path;
  std::string cert_path;
  std::optional<std::string> key;
};

TlsConfigFiles tls_config_files(const TlsClientOptions& options) {
  TlsConfigFiles files;
  files.bundle_path = std::string(trim_ascii_whitespace(options.ca_bundle_path));
  files.cert_path = std::string(trim_ascii_whitespace(options.client_cert_path));
  // A key path without a certificate is ignored, so a leftover one cannot change the cache key or
  // stop caching.
  const std::string key_path =
      files.cert_path.empty() ? std::string() : std::string(trim_ascii_whitespace(options.client_key_path));
  files.key = tls_config_key(files.bundle_path, files.cert_path, key_path, options);
  return files;
}

TlsClientSetup setup_from_shared(const TlsClientOptions& options, std::shared_ptr<const SharedTlsContext> shared) {
  TlsClientSetup setup;
  setup.ca_bundle_certificates = shared->ca_bundle_certificates;
  // This pointer leads to the SSL_CTX but shares ownership of the whole SharedTlsContext, so the
  // bundle index in the ex data lives as long as client_config is held.
  setup.client_config = std::shared_ptr<SSL_CTX>(shared, shared->ctx.get());
  setup.client_cert_sent = shared->client_cert_sent;
  setup.insecure_mode = options.allow_insecure_tls;
  // Fresh for this setup: setups that share a context must not see one another's rejection reasons
  // or insecure flag.
  setup.verdict = std::make_shared<VerdictSlot>();
  setup.verifier = std::make_shared<TlsVerifierState>(
      TlsVerifierState{setup.verdict, options.allow_insecure_tls, shared->store_empty});
  return setup;
}

}  // namespace

std::optional<TlsClientSetup> cached_tls_client_config(const TlsClientOptions& options) {
  const TlsConfigFiles files = tls_config_files(options);
  // Nothing is built here: an empty result means a miss or a file that could not be looked at, and
  // the caller can turn to build_tls_client_config, which may read files.
  std::shared_ptr<const SharedTlsContext> shared = files.key ? tls_context_cache().find(*files.key) : nullptr;
  if (!shared) return std::nullopt;
  return setup_from_shared(options, std::move(shared));
}

Result<TlsClientSetup> build_tls_client_config(const TlsClientOptions& options) {
  const TlsConfigFiles files = tls_config_files(options);
  std::shared_ptr<const SharedTlsContext> shared = files.key ? tls_context_cache().find(*files.key) : nullptr;
  if (!shared) {
    // A failed build returns here and is not cached, so the next call tries again. Two threads may
    // build the same configuration at once, since the cache lock is not held; the later store
    // replaces the earlier entry.
    shared = CORV_TRY(build_shared_context(options, files.bundle_path, files.cert_path));
    if (files.key) tls_context_cache().store(*files.key, shared);
  }
  return setup_from_shared(options, std::move(shared));
}

bool attach_tls_verifier(void* raw, const TlsClientSetup& setup) {
  SSL* ssl = static_cast<SSL*>(raw);
  // The SSL gets its own heap copy of the shared_ptr, so the verifier can outlive the setup. Once
  // stored, free_verifier deletes it; after a failure it is still ours to delete. Call once per
  // SSL, as setting the slot again does not free the old value.
  auto* held = new std::shared_ptr<TlsVerifierState>(setup.verifier);
  if (SSL_set_ex_data(ssl, verifier_index(), held) != 1) {
    delete held;
    return false;
  }
  return true;
}

X509* find_trusted_issuer(const TlsClientSetup& setup, const X509_NAME* issuer) {
  const std::string name = x509_name_der(issuer);
  const auto* bundle = setup.client_config
                           ? static_cast<const TlsTrustIndex*>(SSL_CTX_get_ex_data(setup.client_config.get(),
                                                                                   bundle_index_slot()))
                           : nullptr;
  // The configured bundle goes before the system roots, so its certificate is returned when both
  // have the subject. The match is by name alone and the pointer is lent: a bundle entry lives
  // while client_config is held.
  if (bundle) {
    if (X509* found = bundle->find(name)) return found;
  }
  return system_trust().index.find(name);
}

std::string x509_name_der(const X509_NAME* name) {
  // With a null output pointer OpenSSL allocates the buffer, which has to go back through
  // OPENSSL_free. A failed encoding gives an empty string. TlsTrustIndex uses these bytes as its
  // key, so lookups and inserts must both come through this function.
  unsigned char* out = nullptr;
  const int len = i2d_X509_NAME(name, &out);
  if (len <= 0) return {};
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
  OPENSSL_free(out);
  return der;
}

}  // namespace corvanite
