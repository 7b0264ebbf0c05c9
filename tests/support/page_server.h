#pragma once
// A folder of pages served over HTTP on a free loopback port (python3's http.server), as
// another origin for browser tests: a page there that fetches from a local server is a
// cross-origin page.

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/proxy/proxy_peers.h"

namespace corvanite::testing {

//! Serves `folder` until it goes.
class PageServer {
 public:
  explicit PageServer(const std::filesystem::path& folder)
      : process_("python3", {"-c",
                             "import functools, http.server, sys\n"
                             "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
                             "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
                             "print(server.server_address[1], flush=True)\n"
                             "server.serve_forever()\n",
                             folder.string()}) {
    const std::string line = process_.read_line();
    port_ = line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line));
    EXPECT_NE(port_, 0) << "the page server did not report its port";
  }
  std::uint16_t port() const { return port_; }

 private:
  PeerProcess process_;
  std::uint16_t port_ = 0;
};

}  // namespace corvanite::testing
