// The Root CA saved to files a device imports, checked by openssl, and replaced by a new
// one: the form chosen by the extension, folders made, the failure texts, no event for
// an export, a status event for a renewal.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/ca/root_ca.h"
#include "core/proxy/root_ca_commands.h"
#include "core/util/text.h"
#include "tests/core/proxy/proxy_listening_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

TEST(RootCaExport, TheExtensionChoosesDer) {
  struct Case {
    std::string path;
    bool der;
  };
  const std::vector<Case> cases{
      {"x.DER", true},    {"y.Cer", true},      {"/tmp/a/b.der", true}, {"a.pem", false},     {"b.crt", false},
      {"noext", false},   {".der", false},      {"..", false},          {"dir.der/x", false}, {"x.der.pem", false},
      {"x.pem.cer", true}, {"/tmp/.cer", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wants_der_certificate(c.path), c.der) << c.path;
}

class RootCaExportTest : public testing::ProxyListeningFixture {
 protected:
  Result<std::string> export_to(const std::string& path) {
    return testing::run_sync(*engine.runtime, proxy_export_ca(*engine.proxy, pool(), path));
  }
  std::string openssl_fingerprint(const fs::path& der_file) {
    std::string out = testing::shell_output("openssl x509 -inform DER -noout -fingerprint -sha256 -in " +
                                            testing::shell_quote(der_file.string()));
    // "sha256 Fingerprint=AB:CD:…"
    out = out.substr(out.find('=') + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
};

TEST_F(RootCaExportTest, FilesInBothFormsAndTheFailureTexts) {
  // The first export makes the CA; an export sends no event.
  const fs::path der = dir.path() / "out" / "deeper" / "x.DER";
  auto written = export_to("  " + der.string() + " ");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, der.string());
  const ProxyStatus now = status();
  ASSERT_TRUE(now.ca.ready);
  EXPECT_EQ(openssl_fingerprint(der), now.ca.fingerprint_sha256);
  ASSERT_TRUE(export_to((dir.path() / "y.Cer").string()));
  EXPECT_EQ(openssl_fingerprint(dir.path() / "y.Cer"), now.ca.fingerprint_sha256);
  const std::string pem = (*load())->cert_pem;
  for (const std::string name : {"a.pem", "b.crt", "noext", ".der"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(export_to((dir.path() / name).string()));
    EXPECT_EQ(testing::read_file_bytes(dir.path() / name), pem);
  }
  EXPECT_TRUE(events().empty());

  auto blank = export_to("   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(blank.error().message, "Choose where to save the certificate");
  std::ofstream(dir.path() / "plain") << "a file";
  auto under_file = export_to((dir.path() / "plain" / "ca.pem").string());
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(under_file.error().message, "Not a directory");
}

TEST_F(RootCaExportTest, TargetsThatAreNoRegularFileAndRelativePathsAreRefused) {
  fs::create_directories(dir.path() / "folder.pem");
  const fs::path fifo = dir.path() / "fifo.pem";
  ASSERT_EQ(testing::shell_output("mkfifo " + testing::shell_quote(fifo.string()) + " && echo made"), "made\n");
  fs::create_symlink(fifo, dir.path() / "link-to-fifo.pem");
  const std::string fifo_refused = "Cannot write '" + fifo.string() + "': it is a FIFO, which an export never replaces";
  struct Case {
    std::string path;
    CoreErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {fifo.string(), CoreErrorKind::StorageError, fifo_refused},
      {(dir.path() / "link-to-fifo.pem").string(), CoreErrorKind::StorageError,
       "Cannot write '" + (dir.path() / "link-to-fifo.pem").string() + "': it is a FIFO, which an export never replaces"},
      {"/dev/null", CoreErrorKind::StorageError,
       "Cannot write '/dev/null': it is a character device, which an export never replaces"},
      {(dir.path() / "folder.pem").string(), CoreErrorKind::StorageError,
       "Cannot write '" + (dir.path() / "folder.pem").string() + "': it is a directory, which an export never replaces"},
      {"ca.pem", CoreErrorKind::InvalidConfig, "Choose a full path to save the certificate to; 'ca.pem' is relative"},
      {"./out/ca.der", CoreErrorKind::InvalidConfig,
       "Choose a full path to save the certificate to; './out/ca.der' is relative"},
      {"~/ca.pem", CoreErrorKind::InvalidConfig, "Choose a full path to save the certificate to; '~/ca.pem' is relative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto refused = export_to(c.path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, c.kind);
    EXPECT_EQ(refused.error().message, c.message);
  }
  // Nothing was put in their places: the FIFO is still one, the folder still empty, and
  // no relative file appeared where the engine runs.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder.pem"));
  EXPECT_FALSE(fs::exists("ca.pem"));
  EXPECT_FALSE(fs::exists("out"));
}

TEST_F(RootCaExportTest, ARenewalGivesANewCaAndTellsTheSubscribers) {
  ASSERT_TRUE(load());
  const ProxyCaInfo before = status().ca;
  auto renewed = testing::run_sync(*engine.runtime, proxy_regenerate_ca(*engine.proxy, pool()));
  ASSERT_TRUE(renewed) << renewed.error().message;
  EXPECT_TRUE(renewed->ca.ready);
  EXPECT_NE(renewed->ca.fingerprint_sha256, before.fingerprint_sha256);
  EXPECT_NE(renewed->ca.common_name, before.common_name);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0]["status"]["ca"]["fingerprint_sha256"], renewed->ca.fingerprint_sha256);
  // Exports from now on carry the new certificate.
  ASSERT_TRUE(testing::run_sync(*engine.runtime, proxy_export_ca(*engine.proxy, pool(), (dir.path() / "n.der").string())));
  EXPECT_EQ(openssl_fingerprint(dir.path() / "n.der"), renewed->ca.fingerprint_sha256);
}

}  // namespace
}  // namespace corvanite
