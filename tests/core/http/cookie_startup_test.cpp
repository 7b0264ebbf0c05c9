// The engine loads cookies.json from its data directory at start-up and saves there.

#include <gtest/gtest.h>

#include <fstream>

#include "core/http/cookies/cookie_store.h"
#include "core/platform/memory_credential_store.h"
#include "core/engine.h"
#include "core/runtime/runtime.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// Starts an engine on a temporary folder, lets it end, and starts another on the same folder to
// see which cookies survive. Each engine gets its own runtime and an in-memory credential store,
// so the folder is the only state they share.
CoreEngine start(const testing::TempDir& dir) {
  EngineConfig config;
  config.data_dir = dir.path();
  config.credential_store = std::make_shared<MemoryCredentialStore>();
  config.runtime = std::make_shared<Runtime>(1, 1);
  auto engine = new_core_engine(config);
  EXPECT_TRUE(engine) << engine.error().message;
  return std::move(*engine);
}

TEST(CookieStartup, SavedJarComesBackAndUnreadableFileStartsEmpty) {
  testing::TempDir dir;
  const auto file = dir / "cookies.json";
  {
    CoreEngine engine = start(dir);
    EXPECT_EQ(engine.http.cookies->file, file);
    store_set_cookies(*engine.http.cookies, *url::parse_url("http://127.0.0.1:1/"), {"kept=1; Max-Age=3600", "gone=2"},
                      true);
  }
  {
    CoreEngine engine = start(dir);
    const auto listed = list_cookies(*engine.http.cookies);
    ASSERT_EQ(listed.size(), 1u);  // the session cookie ended with the first engine
    EXPECT_EQ(listed[0].name, "kept");
  }
  // Written while no engine is running, so only the next start reads it. Damaged content must
  // neither stop the engine nor bring back the earlier cookies.
  std::ofstream(file, std::ios::trunc) << "{ not json";
  CoreEngine engine = start(dir);
  EXPECT_TRUE(list_cookies(*engine.http.cookies).empty());
}

}  // namespace
}  // namespace corvanite
