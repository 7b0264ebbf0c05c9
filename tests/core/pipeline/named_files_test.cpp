// Files a request or an import names are checked before they are read: sixteen sends whose
// CA bundle is a FIFO and sixteen previews of a Bruno folder whose request file is a FIFO,
// all at once, each fail within the engine's file-read time-out and say why; a send
// without such a file answers right after them; a client certificate named /dev/zero
// fails at once and leaves the memory as it was.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/pipeline/chain_run.h"
#include "core/runtime/file_reads.h"
#include "core/runtime/runtime.h"
#include "core/transfer/import_preview.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"

namespace corvanite::pipeline {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::LoopbackServer;
using corvanite::testing::ServerMode;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kFileReadTimeout = 2s;

//! The resident set of this process, in bytes (from /proc/self/statm).
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

class NamedFiles : public ::testing::Test {
 protected:
  NamedFiles() {
    auto started = new_core_engine({.data_dir = dir / "data",
                                    .credential_store = std::make_shared<MemoryCredentialStore>(),
                                    .runtime = {},
                                    .debug_server_port = 0,
                                    .file_read_timeout = std::chrono::milliseconds(kFileReadTimeout)});
    EXPECT_TRUE(started) << started.error().message;
    engine = std::move(*started);
  }

  Result<HttpExecutionResult> send(RequestTabState tab) {
    return corvanite::testing::run_sync(*engine.runtime,
                                        run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }

  RequestTabState tab_to(const std::string& url) {
    RequestTabState tab = new_request_tab(fmt::format("tab-{}", next_tab_++), "Named files");
    tab.url = url;
    tab.network_inherit = false;
    tab.network.timeout_ms = 30000;
    return tab;
  }

  corvanite::testing::TempDir dir;
  CoreEngine engine;
  int next_tab_ = 0;
};

TEST_F(NamedFiles, FifoCaBundlesAndFifoBrunoFilesFailWithinTheTimeOutAndTheEngineAnswersAfterThem) {
  const fs::path fifo_bundle = dir / "bundle.pem";
  ASSERT_EQ(::mkfifo(fifo_bundle.c_str(), 0600), 0);
  const fs::path bruno = dir / "bruno";
  fs::create_directories(bruno);
  std::ofstream(bruno / "bruno.json") << R"({"name": "Piped"})";
  ASSERT_EQ(::mkfifo((bruno / "piped.bru").c_str(), 0600), 0);
  // Something listens, so that each send reaches its TLS set-up.
  LoopbackServer listener(ServerMode::CloseAtOnce);
  const std::string https_url = fmt::format("https://127.0.0.1:{}/", listener.port());

  std::vector<std::future<std::pair<Result<HttpExecutionResult>, Clock::duration>>> sends;
  std::vector<std::future<std::pair<transfer::ImportPreview, Clock::duration>>> previews;
  const FileReader read = lane_file_reader(engine.runtime);
  for (int i = 0; i < 16; ++i) {
    RequestTabState tab = tab_to(https_url);
    tab.network.ca_bundle_path = fifo_bundle.string();
    sends.push_back(std::async(std::launch::async, [this, tab] {
      const auto started = Clock::now();
      auto result = send(tab);
      return std::pair{std::move(result), Clock::now() - started};
    }));
    previews.push_back(std::async(std::launch::async, [&read, &bruno] {
      const auto started = Clock::now();
      auto preview = transfer::build_import_preview({bruno.string()}, read);
      return std::pair{std::move(preview), Clock::now() - started};
    }));
  }
  for (auto& pending : sends) {
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    auto [result, took] = pending.get();
    EXPECT_LT(took, kFileReadTimeout);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(result.error().message,
              "Cannot read CA bundle '" + fifo_bundle.string() + "': it is a FIFO, not a regular file");
  }
  for (auto& pending : previews) {
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    auto [preview, took] = pending.get();
    EXPECT_LT(took, kFileReadTimeout);
    ASSERT_EQ(preview.sources.size(), 1u);
    EXPECT_EQ(preview.sources[0].error.value_or("<read>"),
              "Storage error: Cannot read '" + (bruno / "piped.bru").string() + "': it is a FIFO, not a regular file");
  }

  LoopbackServer server(ServerMode::Respond, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  const auto started = Clock::now();
  auto plain = send(tab_to(fmt::format("http://127.0.0.1:{}/after", server.port())));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->status_code, 200);
  EXPECT_LT(Clock::now() - started, kFileReadTimeout);
}

TEST_F(NamedFiles, ADeviceAsClientCertificateFailsAtOnceWithoutReadingIt) {
  LoopbackServer listener(ServerMode::CloseAtOnce);
  const fs::path zero_p12 = dir / "zero.p12";  // the PKCS#12 road, through a link
  fs::create_symlink("/dev/zero", zero_p12);
  const fs::path cert = dir / "client.pem";
  std::ofstream(cert) << "-----BEGIN CERTIFICATE-----\nMA==\n-----END CERTIFICATE-----\n";
  const std::string device = "it is a character device, not a regular file";
  struct Case {
    std::string cert, key, message;
  };
  const Case cases[] = {
      {"/dev/zero", "", "Cannot read client certificate '/dev/zero': " + device},
      {zero_p12.string(), "", "Cannot read client certificate '" + zero_p12.string() + "': " + device},
      {cert.string(), "/dev/zero",
       "Cannot read private key from '/dev/zero': " + device +
           ". Encrypted PEM keys are not supported; use a .pfx file instead."},
  };
  const std::size_t before = resident_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    RequestTabState tab = tab_to(fmt::format("https://127.0.0.1:{}/", listener.port()));
    tab.network.client_cert_path = c.cert;
    tab.network.client_key_path = c.key;
    const auto started = Clock::now();
    auto result = send(tab);
    EXPECT_LT(Clock::now() - started, 1s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(result.error().message, c.message);
  }
  // Reading the device would have grown the process by everything read; a few MiB of
  // slack cover the engine's own allocations. A sanitizer's shadow memory and quarantine
  // of freed blocks grow with what passes through the allocator: the figure says something
  // only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(resident_bytes(), before + (32u << 20));
#else
  (void)before;
#endif
}

}  // namespace
}  // namespace corvanite::pipeline
