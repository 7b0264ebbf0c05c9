/*
 * Turns a live TLS session, its certificates and its failures into plain records and messages.
 * inspect_peer_certificates walks the chain OpenSSL holds, makes a row for each certificate
 * through describe_x509, looks for a local root when the sent chain stops short of one, and then
 * copies the negotiated parameters. describe_certificate builds the same kind of row from DER
 * bytes. The record specs at the top describe both record types to the serializer. For failures,
 * certificate_error_text words a verification error, while tls_handshake_error prefers a rejection
 * held in the VerdictSlot to the OpenSSL error code.
 */
#include "core/http/tls/tls_inspection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/reader/record_table.h"
#include "core/util/hex.h"
#include "core/util/utf8.h"
#include "core/http/tls/tls_trust.h"

namespace corvanite {

using reader::Presence;

// The spec is returned by reference, so it and its field table have static storage and outlive the
// call.
const reader::RecordSpec<CertificateInfo>& describe_record(reader::tag<CertificateInfo>) {
  using C = CertificateInfo;
  // The descriptions repeat literals that describe_x509 and inspect_peer_certificates assign, such
  // as `trust_store` and the limit of 30 days. Change the text together with that code.
  static constexpr std::array kFields{
      CORV_FIELD(C, position, Presence::Defaulted, "`leaf`, `intermediate` or `root`."),
      CORV_FIELD(C, source, Presence::Defaulted,
                 "`server` (sent by the peer) or `trust_store` (root found locally)."),
      CORV_FIELD(C, common_name),
      CORV_FIELD(C, subject),
      CORV_FIELD(C, issuer),
      CORV_FIELD(C, serial_number),
      CORV_FIELD(C, not_before),
      CORV_FIELD(C, not_after),
      CORV_FIELD(C, days_until_expiry),
      CORV_FIELD(C, expiry_status, Presence::Defaulted,
                 "`valid`, `expiring_soon` (< 30 days), `expired` or `not_yet_valid`."),
      CORV_FIELD(C, subject_alt_names),
      CORV_FIELD(C, sha256_fingerprint),
      CORV_FIELD(C, public_key_algorithm),
      CORV_FIELD(C, public_key_bits),
      CORV_FIELD(C, signature_algorithm),
      CORV_FIELD(C, is_ca),
      CORV_FIELD(C, self_signed),
  };
  static constexpr reader::RecordSpec<CertificateInfo> kSpec{"CertificateInfo", kFields,
                                                             "Parsed X.509 certificate in the peer chain."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CertificateInfo)

const reader::RecordSpec<TlsInspection>& describe_record(reader::tag<TlsInspection>) {
  using T = TlsInspection;
  static constexpr std::array kFields{
      CORV_FIELD(T, protocol_version, Presence::Defaulted, "`TLSv1.2` or `TLSv1.3`."),
      CORV_FIELD(T, cipher_suite),
      CORV_FIELD(T, key_exchange_group),
      CORV_FIELD(T, alpn),
      CORV_FIELD(T, sni, Presence::Defaulted, "Server name sent in the TLS SNI extension."),
      CORV_FIELD(T, verified, Presence::Defaulted,
                 "`true` when the chain passed verification against the trust store."),
      CORV_FIELD(T, verification_error, Presence::Defaulted,
                 "Why verification failed (only reachable with \"Allow insecure TLS\" on)."),
      CORV_FIELD(T, insecure_mode),
      CORV_FIELD(T, client_cert_sent),
      CORV_FIELD(T, chain),
  };
  static constexpr reader::RecordSpec<TlsInspection> kSpec{
      "TlsInspection", kFields, "Negotiated TLS session details and the verified (or not) certificate chain."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(TlsInspection)

nlohmann::ordered_json serialize_tls_field(const std::optional<TlsInspection>& tls) {
  // An absent inspection becomes an explicit JSON null. The constructor call gives both branches
  // of the conditional the same type.
  return tls ? reader::to_json(*tls) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json serialize_certificate_chain(const std::vector<CertificateInfo>& chain) {
  return reader::to_json(chain);
}

namespace {

// X509_free drops one reference and destroys the certificate only with the last one. describe_x509
// relies on this when it wraps a certificate that somebody else also holds.
struct CertificateFree {
  void operator()(X509* x) const { X509_free(x); }
};
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

// Returns null when the bytes don't parse. d2i_X509 advances the pointer it is given, hence the
// local copy, and a failed parse leaves entries in the thread's OpenSSL error queue, which are
// cleared here so that a later SSL call isn't blamed for them.
CertificatePtr parse_certificate_der(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  CertificatePtr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  return cert;
}

// A tiny DER walker: the content of one TLV at `pos`, or none when malformed.
struct Tlv {
  unsigned char tag = 0;
  // A view into the buffer given to read_tlv, valid only as long as that buffer.
  std::string_view content;
  std::size_t next = 0;
};
std::optional<Tlv> read_tlv(std::string_view der, std::size_t pos) {
  // A TLV needs at least a tag byte and a length byte.
  if (pos + 2 > der.size()) return std::nullopt;
  Tlv t;
  t.tag = static_cast<unsigned char>(der[pos]);
  std::size_t len = static_cast<unsigned char>(der[pos + 1]);
  std::size_t at = pos + 2;
  if (len & 0x80) {
    // Long form: the low seven bits count the length bytes that follow, most significant first. 82
    // 01 0A gives n = 2 and len = 0x010A = 266. A count of zero is BER's indefinite length, which
    // DER forbids, and more than four bytes is refused too.
    const std::size_t n = len & 0x7F;
    if (n == 0 || n > 4 || at + n > der.size()) return std::nullopt;
    len = 0;
    for (std::size_t i = 0; i < n; ++i) len = (len << 8) | static_cast<unsigned char>(der[at + i]);
    at += n;
  }
  // The content must end inside the buffer, otherwise substr would quietly shorten it and the
  // caller would take a cut value for a whole one.
  if (at + len > der.size()) return std::nullopt;
  t.content = der.substr(at, len);
  t.next = at + len;
  return t;
}

// The registry's name of an identifier ("sha256WithRSAEncryption", the form X.509 text
// dumps use; `short_form` picks the short one, "DSA"), else its dotted form.
std::string object_name(const ASN1_OBJECT* obj, bool short_form = false) {
  const int nid = OBJ_obj2nid(obj);
  if (nid != NID_undef) {
    if (const char* name = short_form ? OBJ_nid2sn(nid) : OBJ_nid2ln(nid)) return name;
  }
  char buf[128];
  // The last argument asks for the dotted form even where a name exists. The result is the full
  // text length, which can exceed the buffer, so the copy is capped at the 127 characters that fit
  // before the terminator.
  const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return n > 0 ? std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1)) : std::string();
}

// Seconds since the Unix epoch, or none when the time is missing or malformed. The null check
// matters because ASN1_TIME_to_tm fills in the current time for a null pointer. timegm reads the
// fields as UTC, whatever the local time zone.
std::optional<std::int64_t> asn1_seconds(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&tm));
}

std::string name_text(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Puts the parts on one line separated by a comma and a space, with short field names such as CN
  // and O, and converts the values to UTF-8.
  const unsigned long flags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT;
  std::string out;
  if (X509_NAME_print_ex(bio, name, 0, flags) >= 0) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied out before BIO_free.
    const long len = BIO_get_mem_data(bio, &data);
    out.assign(data, static_cast<std::size_t>(len));
  } else {
    out = "<X509Error: Invalid X.509 name>";
  }
  BIO_free(bio);
  return out;
}

// Four octets print as IPv4 and sixteen as IPv6. Another length isn't an address inet_ntop can
// print, so its octets come out as plain hex instead of being dropped.
std::string ip_octets_text(const ASN1_OCTET_STRING* ip) {
  const unsigned char* d = ASN1_STRING_get0_data(ip);
  const int n = ASN1_STRING_length(ip);
  char buf[64];
  if (n == 4 && inet_ntop(AF_INET, d, buf, sizeof buf)) return buf;
  if (n == 16 && inet_ntop(AF_INET6, d, buf, sizeof buf)) return buf;
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{:02x}", d[i]);
  return out;
}

// Takes the length from the ASN.1 string and not from a terminator, so a zero byte inside the
// value stays in the text.
std::string asn1_text(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// Subject alternative names, each with a type prefix. The prefixes are a contract inside this
// code: describe_x509 cuts them off for the common name, and certificate_error_text picks the DNS
// and IP entries by them.
std::vector<std::string> alt_names(X509* cert) {
  std::vector<std::string> out;
  int count = 0, last = -1;
  while ((last = X509_get_ext_by_NID(cert, NID_subject_alt_name, last)) >= 0) ++count;
  // A repeated extension is ambiguous, so the list stays empty just as it does when there is none.
  if (count != 1) return out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    switch (g->type) {
      case GEN_EMAIL: out.push_back("email:" + asn1_text(g->d.rfc822Name)); break;
      case GEN_DNS: out.push_back("DNS:" + asn1_text(g->d.dNSName)); break;
      case GEN_URI: out.push_back("URI:" + asn1_text(g->d.uniformResourceIdentifier)); break;
      case GEN_IPADD: out.push_back("IP:" + ip_octets_text(g->d.iPAddress)); break;
      // Other kinds, such as directory names, have no text form here and are left out.
      default: break;
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

// Looks at the first CN only. None is returned when it is missing, has a string type outside the
// four accepted ones, or isn't valid UTF-8; describe_x509 then falls back to another name.
std::optional<std::string> first_common_name(const X509_NAME* subject) {
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return std::nullopt;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  const int type = ASN1_STRING_type(value);
  if (type != V_ASN1_UTF8STRING && type != V_ASN1_NUMERICSTRING && type != V_ASN1_PRINTABLESTRING &&
      type != V_ASN1_IA5STRING) {
    return std::nullopt;
  }
  std::string text = asn1_text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Derives the key size from the encoded key bytes instead of loading the key. The algorithm and
// key pointers are borrowed from the certificate and must not be freed. An RSA key whose structure
// can't be read falls through to the registry name, with the size left as it was.
void describe_public_key(X509* cert, CertificateInfo& info) {
  ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* key = nullptr;
  int key_len = 0;
  if (X509_PUBKEY_get0_param(&algorithm, &key, &key_len, nullptr, X509_get_X509_PUBKEY(cert)) != 1) return;
  const std::string_view bytes(reinterpret_cast<const char*>(key), static_cast<std::size_t>(key_len));
  const int nid = OBJ_obj2nid(algorithm);
  if (nid == NID_rsaEncryption) {
    // RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
    if (auto seq = read_tlv(bytes, 0); seq && seq->tag == 0x30) {
      if (auto modulus = read_tlv(seq->content, 0); modulus && modulus->tag == 0x02 && !modulus->content.empty()) {
        info.public_key_algorithm = "RSA";
        const auto first = static_cast<unsigned char>(modulus->content[0]);
        // A DER INTEGER is signed, so a modulus with its top bit set carries a leading 00 that
        // isn't counted: 257 content bytes give 8 * 256 = 2048 bits. A first byte of 0x80 or more
        // would mean a negative number, and the size is then 0.
        info.public_key_bits = first < 0x80 ? static_cast<std::uint32_t>(8 * (modulus->content.size() - 1)) : 0;
        return;
      }
    }
  } else if (nid == NID_X9_62_id_ecPublicKey) {
    info.public_key_algorithm = "EC";
    if (!bytes.empty()) {
      // The first byte tells the point format. 04 is followed by both coordinates, so 65 bytes
      // give 4 * 64 = 256; 02 and 03 are followed by one coordinate, so 33 bytes give 8 * 32 =
      // 256.
      const auto first = static_cast<unsigned char>(bytes[0]);
      if (first == 0x04) info.public_key_bits = static_cast<std::uint32_t>(4 * (bytes.size() - 1));
      else if (first == 0x02 || first == 0x03) info.public_key_bits = static_cast<std::uint32_t>(8 * (bytes.size() - 1));
    }
    return;
  }
  info.public_key_algorithm = object_name(algorithm, true);
  if (nid == NID_dsa || nid == NID_id_GostR3410_2001) {
    if (X509_get0_pubkey(cert) != nullptr) info.public_key_bits = static_cast<std::uint32_t>(8 * key_len);
  }
  ERR_clear_error();
}

// Rounds towards minus infinity, where C++ division rounds towards zero. A certificate that
// expired one second ago gives -1 / 86400 = 0 with a remainder, corrected to -1, so it doesn't
// show as having 0 days left.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string group_name(int nid) {
  switch (nid) {
    case NID_X25519: return "X25519";
    case NID_X448: return "X448";
    case NID_X9_62_prime256v1: return "secp256r1";
    case NID_secp384r1: return "secp384r1";
    case NID_secp521r1: return "secp521r1";
    case NID_ffdhe2048: return "FFDHE2048";
    case NID_ffdhe3072: return "FFDHE3072";
    case NID_ffdhe4096: return "FFDHE4096";
    case NID_ffdhe6144: return "FFDHE6144";
    case NID_ffdhe8192: return "FFDHE8192";
    default: break;
  }
  const char* sn = OBJ_nid2sn(nid);
  // For a group it has no NID for, OpenSSL reports the wire identifier with a marker bit above the
  // low 16 bits. The mask removes the marker: 0x010011EC prints as Unknown(0x11ec).
  return sn ? sn : fmt::format("Unknown(0x{:04x})", nid & 0xFFFF);
}

// Presented names arrive as "DnsName(\"a.example\")": keep the bare value.
std::string clean_presented_name(std::string text) {
  // A bare name has no parenthesis and comes back unchanged. This is the usual path for
  // certificate_error_text, which has already cut the type prefix.
  const auto paren = text.find('(');
  if (paren == std::string::npos) return text;
  text = text.substr(paren + 1);
  while (!text.empty() && text.back() == ')') text.pop_back();
  while (!text.empty() && text.front() == '"') text.erase(0, 1);
  while (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

}  // namespace

// Always UTC, so 0 gives 1970-01-01T00:00:00+00:00. A time whose year falls outside 0 to 9999
// doesn't fit the four-digit form and is returned as the plain number of seconds.
std::string rfc3339_seconds(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 > 9999 || tm.tm_year + 1900 < 0) return std::to_string(seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {

std::string sha256_fingerprint_of(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &len) != 1) return {};
  return hex_colon(std::string_view(reinterpret_cast<char*>(digest), len));
}

//! The row of a certificate OpenSSL already holds (its fingerprint from its encoding).
std::optional<CertificateInfo> describe_x509(X509* raw, std::string_view position, std::string_view source) {
  if (!raw) return std::nullopt;
  // CertificatePtr will drop a reference when it goes out of scope. Taking one first keeps the
  // caller's own reference intact on every return path; without it the caller's certificate could
  // be freed.
  X509_up_ref(raw);
  CertificatePtr cert(raw);
  CertificateInfo info;
  info.position = position;
  info.source = source;

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const auto not_before = asn1_seconds(X509_get0_notBefore(cert.get()));
  const auto not_after = asn1_seconds(X509_get0_notAfter(cert.get()));
  // A certificate without readable dates gets no row at all, since its expiry could not be stated.
  if (!not_before || !not_after) return std::nullopt;
  info.days_until_expiry = floor_div(*not_after - now, 86'400);
  // The order decides: expired wins over not yet valid, and the day count is looked at last. With
  // 29 days and 23 hours left the count is 29, so expiring_soon; with exactly 30 days left it is
  // valid. In the very second of not_after the certificate still counts as expiring_soon.
  info.expiry_status = *not_after < now               ? "expired"
                       : now < *not_before            ? "not_yet_valid"
                       : info.days_until_expiry < 30 ? "expiring_soon"
                                                      : "valid";
  info.not_before = rfc3339_seconds(*not_before);
  info.not_after = rfc3339_seconds(*not_after);

  info.subject_alt_names = alt_names(cert.get());
  describe_public_key(cert.get(), info);
  info.subject = name_text(X509_get_subject_name(cert.get()));
  info.issuer = name_text(X509_get_issuer_name(cert.get()));

  if (auto cn = first_common_name(X509_get_subject_name(cert.get()))) {
    info.common_name = *cn;
  } else if (!info.subject_alt_names.empty()) {
    const std::string& first = info.subject_alt_names.front();
    // Cuts at the first colon only, so DNS:a.example becomes a.example and an IPv6 address keeps
    // its own colons.
    info.common_name = first.substr(first.find(':') + 1);
  } else {
    info.common_name = info.subject;
  }

  // The serial as DER stores it, a leading 00 included.
  unsigned char* serial_der = nullptr;
  // With a null output pointer OpenSSL allocates the buffer, which is ours to free. The content
  // read below is a view into it, so the hex text must be made before OPENSSL_free.
  const int serial_len = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert.get()), &serial_der);
  if (serial_len > 0) {
    const std::string_view tlv(reinterpret_cast<char*>(serial_der), static_cast<std::size_t>(serial_len));
    if (auto t = read_tlv(tlv, 0)) info.serial_number = hex_colon(t->content);
    OPENSSL_free(serial_der);
  }

  info.sha256_fingerprint = sha256_fingerprint_of(cert.get());
  const X509_ALGOR* signature = nullptr;
  X509_get0_signature(nullptr, &signature, cert.get());
  const ASN1_OBJECT* sig_obj = nullptr;
  X509_ALGOR_get0(&sig_obj, nullptr, nullptr, signature);
  info.signature_algorithm = sig_obj ? object_name(sig_obj) : std::string();

  int constraints = 0, last = -1;
  while ((last = X509_get_ext_by_NID(cert.get(), NID_basic_constraints, last)) >= 0) ++constraints;
  // As with the alternative names, the extension counts only when it appears exactly once;
  // otherwise is_ca keeps its default.
  if (constraints == 1) {
    if (auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert.get(), NID_basic_constraints, nullptr, nullptr))) {
      info.is_ca = bc->ca != 0;
      BASIC_CONSTRAINTS_free(bc);
    }
  }
  // Compares the two names only and checks no signature. inspect_peer_certificates uses this flag
  // to label roots and to decide whether one is still to be looked up.
  info.self_signed = x509_name_der(X509_get_subject_name(cert.get())) == x509_name_der(X509_get_issuer_name(cert.get()));
  // The optional extensions and names above may have queued errors although the row is complete.
  // SSL_get_error consults the same per-thread queue, so leftovers could make a later, unrelated
  // call look failed.
  ERR_clear_error();
  return info;
}

}  // namespace

std::optional<CertificateInfo> describe_certificate(std::string_view der, std::string_view position,
                                                    std::string_view source) {
  CertificatePtr cert = parse_certificate_der(der);
  if (!cert) return std::nullopt;
  return describe_x509(cert.get(), position, source);
}

// name_der has to be in the form x509_name_der produces, because the comparison is exact. A
// certificate that doesn't parse matches nothing.
bool subject_equals(std::string_view name_der, std::string_view certificate_der) {
  CertificatePtr cert = parse_certificate_der(certificate_der);
  return cert && x509_name_der(X509_get_subject_name(cert.get())) == name_der;
}

// Expects a completed handshake, as the version, cipher, group and ALPN choice are settled only
// then. The peer chain is borrowed from the SSL object, and describe_x509 takes its own
// references.
TlsInspection inspect_peer_certificates(SSL* ssl, const TlsClientSetup& setup, std::string_view host) {
  TlsInspection out;
  const auto verdict = setup.verdict ? setup.verdict->read() : std::nullopt;

  // The certificates as OpenSSL holds them: nothing is encoded or parsed again.
  STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
  // OpenSSL gives a null stack when it holds no peer chain; the count of 0 then leaves the chain
  // empty and the remaining fields are still filled.
  const int sent_count = sent ? sk_X509_num(sent) : 0;
  for (int i = 0; i < sent_count; ++i) {
    auto row = describe_x509(sk_X509_value(sent, i), i == 0 ? "leaf" : "intermediate", "server");
    if (!row) continue;
    // The first certificate stays the leaf even when it is self-signed. Only a later one is
    // relabelled as root.
    if (i > 0 && row->self_signed) row->position = "root";
    out.chain.push_back(std::move(*row));
  }
  // A server commonly leaves out the root. For a sent leaf and intermediate, the issuer of the
  // intermediate is looked up and, if found, added as a third row with source trust_store. A chain
  // that already ends in a self-signed certificate gets no addition. A non-empty chain also
  // implies that sent is not null.
  if (!out.chain.empty() && !out.chain.back().self_signed) {
    X509* last = sk_X509_value(sent, sent_count - 1);
    const X509_NAME* issuer = X509_get_issuer_name(last);
    if (x509_name_der(issuer) != x509_name_der(X509_get_subject_name(last))) {
      if (X509* root = find_trusted_issuer(setup, issuer)) {
        if (auto row = describe_x509(root, "root", "trust_store")) out.chain.push_back(std::move(*row));
      }
    }
  }

  const int version = SSL_version(ssl);
  out.protocol_version = version == TLS1_2_VERSION ? "TLSv1.2" : version == TLS1_3_VERSION ? "TLSv1.3"
                         : version == 0            ? "unknown"
                                                   : SSL_get_version(ssl);
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
  const char* suite = cipher ? SSL_CIPHER_standard_name(cipher) : nullptr;
  out.cipher_suite = suite ? suite : "unknown";
  // Without a negotiated group the field stays unset.
  if (const int group = SSL_get_negotiated_group(ssl); group > 0) out.key_exchange_group = group_name(group);
  const unsigned char* alpn = nullptr;
  unsigned int alpn_len = 0;
  SSL_get0_alpn_selected(ssl, &alpn, &alpn_len);
  // The protocol name has a length and no terminator, and it belongs to the SSL object, so it is
  // copied by length.
  if (alpn && alpn_len > 0) out.alpn = std::string(reinterpret_cast<const char*>(alpn), alpn_len);
  out.sni = host;
  // Verification isn't run again here: the chain counts as verified when no rejection is recorded
  // for the connection. In insecure mode the handshake can succeed with one recorded, and its text
  // then becomes verification_error.
  out.verified = !verdict.has_value();
  out.verification_error = verdict;
  out.insecure_mode = setup.insecure_mode;
  out.client_cert_sent = setup.client_cert_sent;
  return out;
}

// Maps the alert numbers of the TLS protocol to names for messages. A number without an entry
// keeps its value, so 200 gives Unknown(200).
std::string tls_alert_name(int alert) {
  switch (alert) {
    case 0: return "CloseNotify";
    case 10: return "UnexpectedMessage";
    case 20: return "BadRecordMac";
    case 21: return "DecryptionFailed";
    case 22: return "RecordOverflow";
    case 30: return "DecompressionFailure";
    case 40: return "HandshakeFailure";
    case 41: return "NoCertificate";
    case 42: return "BadCertificate";
    case 43: return "UnsupportedCertificate";
    case 44: return "CertificateRevoked";
    case 45: return "CertificateExpired";
    case 46: return "CertificateUnknown";
    case 47: return "IllegalParameter";
    case 48: return "UnknownCA";
    case 49: return "AccessDenied";
    case 50: return "DecodeError";
    case 51: return "DecryptError";
    case 60: return "ExportRestriction";
    case 70: return "ProtocolVersion";
    case 71: return "InsufficientSecurity";
    case 80: return "InternalError";
    case 86: return "InappropriateFallback";
    case 90: return "UserCanceled";
    case 100: return "NoRenegotiation";
    case 109: return "MissingExtension";
    case 110: return "UnsupportedExtension";
    case 111: return "CertificateUnobtainable";
    case 112: return "UnrecognisedName";
    case 113: return "BadCertificateStatusResponse";
    case 114: return "BadCertificateHashValue";
    case 115: return "UnknownPSKIdentity";
    case 116: return "CertificateRequired";
    case 120: return "NoApplicationProtocol";
    default: return fmt::format("Unknown({})", alert);
  }
}

std::string tls_error_text(unsigned long code) {
  const int reason = ERR_GET_REASON(code);
  // OpenSSL reports an alert received from the peer as a reason in its SSL library equal to the
  // offset of 1000 plus the alert number. Reason 1048 is alert 48 and reads UnknownCA. The library
  // must match too, since other libraries number their reasons independently.
  if (ERR_GET_LIB(code) == ERR_LIB_SSL && reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
    return fmt::format("Server aborted the TLS handshake with alert {}", tls_alert_name(reason - SSL_AD_REASON_OFFSET));
  }
  const char* text = ERR_reason_error_string(code);
  return fmt::format("TLS error: {}", text ? text : fmt::format("error:{:08X}", code));
}

// Words the error currently set in the store context, so it has to be called while that context is
// still alive. The current certificate can be null; the date cases then fall back to a sentence
// without a date.
std::string certificate_error_text(X509_STORE_CTX* store_ctx) {
  const int error = X509_STORE_CTX_get_error(store_ctx);
  X509* cert = X509_STORE_CTX_get_current_cert(store_ctx);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED: {
      const auto end = cert ? asn1_seconds(X509_get0_notAfter(cert)) : std::nullopt;
      if (!end) return "TLS certificate has EXPIRED";
      // Counts whole days elapsed, so 90000 seconds give 1. The lower bound of 0 prevents a
      // negative count if this clock reading is earlier than the expiry time.
      const std::int64_t days = std::max<std::int64_t>(0, now - *end) / 86'400;
      return fmt::format("TLS certificate has EXPIRED ({} days ago, on {})", days, rfc3339_seconds(*end));
    }
    case X509_V_ERR_CERT_NOT_YET_VALID: {
      const auto start = cert ? asn1_seconds(X509_get0_notBefore(cert)) : std::nullopt;
      if (!start) return "TLS certificate is not valid yet";
      return fmt::format("TLS certificate is not valid yet (valid from {})", rfc3339_seconds(*start));
    }
    case X509_V_ERR_CERT_REVOKED: return "TLS certificate has been revoked";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      // These codes differ in where chain building stopped, but the user can act on them in the
      // same way, so they share one message and its hint.
      return fmt::format("TLS certificate is not trusted: unknown issuer (self-signed or missing intermediate). {}",
                         kSendRoadTrustHint);
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return "TLS certificate has an invalid signature";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: {
      X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store_ctx);
      std::string expected;
      // The expected name comes from the verify parameters: a DNS name is stored as a host, an IP
      // literal as an address. The host string is borrowed, while the address text is a fresh
      // allocation and is freed after the copy.
      if (const char* host = X509_VERIFY_PARAM_get0_host(param, 0)) expected = host;
      if (expected.empty()) {
        if (char* ip = X509_VERIFY_PARAM_get1_ip_asc(param)) {
          expected = ip;
          OPENSSL_free(ip);
        }
      }
      std::vector<std::string> presented;
      if (X509* leaf = X509_STORE_CTX_get0_cert(store_ctx)) {
        for (auto& name : alt_names(leaf)) {
          // Only DNS and IP entries can match a host, so email and URI names would mislead in the
          // list.
          if (name.starts_with("DNS:") || name.starts_with("IP:")) {
            presented.push_back(clean_presented_name(name.substr(name.find(':') + 1)));
          }
        }
      }
      // The detailed sentence needs both sides. A certificate without DNS or IP names gets the
      // general one, which avoids an empty list in the message.
      if (expected.empty() || presented.empty()) return "TLS certificate does not match the host name";
      return fmt::format("TLS certificate does not match host '{}' (certificate is for: {})", expected,
                         fmt::join(presented, ", "));
    }
    default: return fmt::format("TLS certificate rejected: {}", X509_verify_cert_error_string(error));
  }
}

CoreError tls_handshake_error(unsigned long ssl_error_code, std::string_view io_text, const VerdictSlot& verdict,
                              std::string_view host) {
  // A recorded rejection names the actual cause, whereas the OpenSSL code would only say that
  // verification failed, so it is used first.
  if (auto text = verdict.read()) return CoreError{CoreErrorKind::TlsError, fmt::format("{} [{}]", *text, host)};
  // A code of 0 means OpenSSL queued no error, as when the connection drops during the handshake;
  // the caller's I/O text then gives the reason.
  const std::string reason = ssl_error_code != 0 ? tls_error_text(ssl_error_code) : std::string(io_text);
  return CoreError{CoreErrorKind::TlsError, fmt::format("TLS handshake with '{}' failed: {}", host, reason)};
}

}  // namespace corvanite
