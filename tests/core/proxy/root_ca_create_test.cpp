// A new root CA checked by Debian's tools: openssl reads the certificate it wrote, verifies
// it against itself and prints its fingerprint; python3-cryptography checks the key
// identifier method and the serial number's bits; a set clock fixes the validity.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/ca/ca_text.h"
#include "core/proxy/ca/root_certificate.h"
#include "tests/core/proxy/proxy_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

using testing::ProxyFixture;
using testing::shell_output;
using testing::shell_quote;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RootCaCreation : public ProxyFixture {};

TEST_F(RootCaCreation, TheCertificateIsASelfSignedP256RootWithOnlyItsThreeExtensions) {
  auto ca = load();
  ASSERT_TRUE(ca) << ca.error().display();
  const StoredCa record = stored_record();
  ASSERT_EQ(record.id.size(), 8u);
  EXPECT_EQ(record.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string file = shell_quote(ca_file().string());

  const std::string text = shell_output("openssl x509 -in " + file + " -noout -text");
  const std::string name = "CN = Corvanite Local Root CA " + record.id + ", O = Corvanite, OU = Local HTTPS debugging proxy";
  EXPECT_TRUE(has(text, "Version: 3 (0x2)")) << text;
  EXPECT_TRUE(has(text, "Issuer: " + name + "\n")) << text;
  EXPECT_TRUE(has(text, "Subject: " + name + "\n")) << text;
  EXPECT_TRUE(has(text, "Signature Algorithm: ecdsa-with-SHA256")) << text;
  EXPECT_TRUE(has(text, "ASN1 OID: prime256v1")) << text;
  EXPECT_TRUE(has(text, "X509v3 Basic Constraints: critical\n                CA:TRUE, pathlen:0\n")) << text;
  EXPECT_TRUE(has(text, "X509v3 Key Usage: critical\n                Digital Signature, Certificate Sign, CRL Sign\n"))
      << text;
  EXPECT_TRUE(has(text, "X509v3 Subject Key Identifier: \n")) << text;
  for (const char* absent : {"Authority Key Identifier", "Subject Alternative Name", "Extended Key Usage"}) {
    EXPECT_FALSE(has(text, absent)) << absent;
  }

  const std::string facts =
      shell_output("python3 " + shell_quote(CORVANITE_SOURCE_DIR "/tests/core/proxy/root_ca_facts.py") + " " + file);
  EXPECT_EQ(facts,
            R"({"ca": true, "extensions": [["basicConstraints", true], ["keyUsage", true], )"
            R"(["subjectKeyIdentifier", false]], "not_after": "2035-06-14 00:00:00", )"
            R"("not_before": "2025-06-14 00:00:00", "path_length": 0, "self_issued": true, )"
            R"("serial_positive_in_16_bytes": true, "serial_uuid_variant": 2, "serial_uuid_version": 4, )"
            R"("ski_is_sha256_prefix": true, "usages": ["digital_signature", "key_cert_sign", "crl_sign"]})"
            "\n");

  EXPECT_EQ(shell_output("openssl verify -CAfile " + file + " " + file), ca_file().string() + ": OK\n");
  EXPECT_EQ(shell_output("openssl x509 -in " + file + " -noout -fingerprint -sha256"),
            "sha256 Fingerprint=" + (*ca)->info.fingerprint_sha256 + "\n");
  EXPECT_EQ((*ca)->info.fingerprint_sha256.size(), 95u);
  EXPECT_EQ((*ca)->info.common_name, "Corvanite Local Root CA " + record.id);
  EXPECT_EQ((*ca)->info.not_before, "2025-06-14");
  EXPECT_EQ((*ca)->info.not_after, "2035-06-14");
  EXPECT_EQ((*ca)->info.cert_path, ca_file().string());
  EXPECT_TRUE((*ca)->info.ready);
}

TEST_F(RootCaCreation, TheRecordHoldsCrlfPemAndTheDatesOfTheCertificate) {
  auto ca = load();
  ASSERT_TRUE(ca) << ca.error().display();
  const StoredCa record = stored_record();
  EXPECT_EQ(testing::read_file_bytes(ca_file()), record.cert_pem);
  EXPECT_EQ((*ca)->cert_pem, record.cert_pem);
  EXPECT_TRUE(record.cert_pem.starts_with("-----BEGIN CERTIFICATE-----\r\n"));
  EXPECT_TRUE(record.cert_pem.ends_with("\r\n-----END CERTIFICATE-----\r\n"));
  std::size_t start = record.cert_pem.find("\r\n") + 2;
  const std::size_t body_end = record.cert_pem.rfind("-----END");
  while (start < body_end) {
    const std::size_t end = record.cert_pem.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 64u);
    if (record.cert_pem.find("\r\n", end + 2) < body_end) {
      EXPECT_EQ(end - start, 64u);
    }
    EXPECT_EQ(record.cert_pem.substr(start, end - start).find('\n'), std::string::npos);
    start = end + 2;
  }
  EXPECT_EQ(record.not_before, "2025-06-14");
  EXPECT_EQ(record.not_after, "2035-06-14");
  // The record holds the four texts only; the key is in the keychain, as PKCS#8 PEM.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_settings WHERE key = 'proxy.ca' AND value_json LIKE "
                      "'{\"id\":%,\"cert_pem\":%,\"not_before\":%,\"not_after\":%}'"),
            1);
  const auto key = key_of(record.id);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->starts_with("-----BEGIN PRIVATE KEY-----\r\n"));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_settings WHERE value_json LIKE '%PRIVATE KEY%'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM secret_slot_journal"), 0);
}

TEST(RootCaValidity, StartsTheDayBeforeAndEndsTenYearsLaterWithTheDayCappedAt28) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point now;
    std::string first_day;
    std::string last_day;
  };
  const std::vector<Case> cases{
      {sys_days{year{2025} / March / 31} + hours(12), "2025-03-30", "2035-03-28"},
      {sys_days{year{2024} / March / 1} + minutes(30), "2024-02-29", "2034-02-28"},
      {sys_days{year{2025} / March / 1} + minutes(30), "2025-02-28", "2035-02-28"},
      {sys_days{year{2025} / January / 1} + minutes(1), "2024-12-31", "2034-12-28"},
      {sys_days{year{2025} / June / 15}, "2025-06-14", "2035-06-14"},
      {sys_days{year{2025} / June / 15} - seconds(1), "2025-06-13", "2035-06-13"},
  };
  for (const auto& c : cases) {
    const RootCaValidity validity = root_ca_validity(c.now);
    EXPECT_EQ(ca_date_text(validity.first_day), c.first_day);
    EXPECT_EQ(ca_date_text(validity.last_day), c.last_day);
  }
}

// The set clock reaches the certificate itself: created on 31 March and on 1 March just
// after midnight, the stored dates and the certificate's own agree.
TEST_F(RootCaCreation, ASetClockGivesTheCertificatesValidity) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point now;
    std::string not_before;
    std::string not_after;
  };
  const std::vector<Case> cases{
      {sys_days{year{2025} / March / 31} + hours(9), "2025-03-30", "2035-03-28"},
      {sys_days{year{2024} / March / 1} + minutes(30), "2024-02-29", "2034-02-28"},
  };
  for (const auto& c : cases) {
    auto proxy = restarted_proxy();
    proxy->ca_clock = [now = c.now] { return now; };
    exec_sql("DELETE FROM app_settings WHERE key = 'proxy.ca'");
    auto ca = load(*proxy);
    ASSERT_TRUE(ca) << ca.error().display();
    const StoredCa record = stored_record();
    EXPECT_EQ(record.not_before, c.not_before);
    EXPECT_EQ(record.not_after, c.not_after);
    const std::string dates = shell_output("openssl x509 -in " + shell_quote(ca_file().string()) +
                                           " -noout -startdate -enddate -dateopt iso_8601");
    EXPECT_EQ(dates, "notBefore=" + c.not_before + " 00:00:00Z\nnotAfter=" + c.not_after + " 00:00:00Z\n");
  }
}

TEST(RootCaSerial, IsSixteenUuidBytesWithTheTopBitCleared) {
  for (int i = 0; i < 64; ++i) {
    const std::string serial = new_root_ca_serial();
    ASSERT_EQ(serial.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(serial[0]) & 0x80, 0);
    EXPECT_EQ(static_cast<unsigned char>(serial[6]) >> 4, 4);
    EXPECT_EQ(static_cast<unsigned char>(serial[8]) >> 6, 2);
  }
}

}  // namespace
}  // namespace corvanite
