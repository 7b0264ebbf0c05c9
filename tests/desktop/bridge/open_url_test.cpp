// Opening an address with xdg-open: the children are reaped as each ends, one still
// running holding up none of the others. A stand-in xdg-open on PATH notes each address
// and ends, or for a "/wait" address runs until the test lets it go.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop/bridge/call_router.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

namespace fs = std::filesystem;

//! Processes whose parent is this one and whose name is `name`, zombies included.
int children_named(const std::string& name) {
  int found = 0;
  const std::string me = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      std::ifstream in(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;  // a process that ended while being read
    }
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, the last ')' ends it.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    std::string parent;
    rest >> state >> parent;
    if (parent == me && stat.substr(open + 1, close - open - 1) == name) ++found;
  }
  return found;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class OpenUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path script = dir_.path() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "printf '%s\\n' \"$1\" >> \"$here/opened\"\n"
                             "case \"$1\" in */wait)\n"
                             "  i=0\n"
                             "  while [ ! -e \"$here/go\" ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done;;\n"
                             "esac\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    ASSERT_EQ(::setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1), 0);
  }
  void TearDown() override {
    std::ofstream(dir_.path() / "go") << "";
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  corvanite::testing::TempDir dir_;
  std::string saved_path_;
};

TEST_F(OpenUrl, EachChildIsReapedAsItEndsWhileAnotherStillRuns) {
  ASSERT_TRUE(open_url_with_xdg_open("https://a.test/wait"));
  ASSERT_TRUE(open_url_with_xdg_open("https://b.test/"));
  ASSERT_TRUE(open_url_with_xdg_open("https://c.test/"));
  const fs::path opened = dir_.path() / "opened";
  ASSERT_TRUE(corvanite::testing::poll_until([&] {
    const std::string text = read_text(opened);
    return text.find("https://a.test/wait\n") != std::string::npos && text.find("https://b.test/\n") != std::string::npos &&
           text.find("https://c.test/\n") != std::string::npos;
  }));
  // The two that ended are gone, not left as zombies behind the one that runs on.
  EXPECT_TRUE(corvanite::testing::poll_until([] { return children_named("xdg-open") == 1; }))
      << children_named("xdg-open") << " xdg-open children";
  std::ofstream(dir_.path() / "go") << "";
  EXPECT_TRUE(corvanite::testing::poll_until([] { return children_named("xdg-open") == 0; }))
      << children_named("xdg-open") << " xdg-open children";
  // Still reaped after the reaper went idle.
  ASSERT_TRUE(open_url_with_xdg_open("https://d.test/"));
  EXPECT_TRUE(corvanite::testing::poll_until([] { return children_named("xdg-open") == 0; }))
      << children_named("xdg-open") << " xdg-open children";
}

TEST_F(OpenUrl, OnlyWebAddressesReachXdgOpen) {
  for (const char* url : {"file:///etc/passwd", "https://a.test/x y", "javascript:alert(1)", "https://"}) {
    SCOPED_TRACE(url);
    const auto opened = open_url_with_xdg_open(url);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message.rfind("Only http and https addresses can be opened: ", 0), 0u);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "opened"));
}

}  // namespace
}  // namespace corvanite::desktop
