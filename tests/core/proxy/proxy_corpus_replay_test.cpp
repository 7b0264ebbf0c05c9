// Every request that curl sent in the shared corpus of recorded curl commands, replayed
// through the capture proxy in absolute form to a raw loopback origin: each arrives with
// its method, its target in origin form, its body, and its headers less the hop-by-hop
// set (names in lower case).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/text.h"
#include "tests/core/proxy/origin_peers.h"
#include "tests/core/proxy/proxy_listening_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

const fs::path kCurlCorpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/curl";

//! What an origin must receive of `sent`: the hop-by-hop headers and the names that a
//! Connection value lists left out, names in lower case, the Host of the absolute-form
//! target (`authority`) in place of the client's, an Upgrade kept with Connection
//! "upgrade", and the framing header of a chunked body again.
Headers expected_at_origin(const Headers& sent, bool chunked, const std::string& authority) {
  std::vector<std::string> listed;
  std::optional<std::string> upgrade;
  for (const auto& [name, value] : sent) {
    const std::string lower = ascii_lower(name);
    if (lower == "upgrade" && !upgrade) upgrade = value;
    if (lower != "connection") continue;
    for (std::string_view rest = value; !rest.empty();) {
      const auto comma = rest.find(',');
      const std::string token = ascii_lower(trim_ascii_whitespace(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (!token.empty() && token != "close" && token != "keep-alive" && token != "upgrade") listed.push_back(token);
    }
  }
  const std::vector<std::string> always{"connection", "proxy-connection", "keep-alive", "proxy-authenticate",
                                        "proxy-authorization", "te", "trailer", "transfer-encoding", "upgrade"};
  Headers out;
  for (const auto& [name, value] : sent) {
    const std::string lower = ascii_lower(name);
    const auto in = [&](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), lower) != names.end();
    };
    if (in(always) || in(listed) || lower == "host") continue;
    out.emplace_back(lower, value);
  }
  out.emplace_back("host", authority);
  if (upgrade) {
    out.emplace_back("upgrade", *upgrade);
    out.emplace_back("connection", "upgrade");
  }
  if (chunked) out.emplace_back("transfer-encoding", "chunked");
  std::sort(out.begin(), out.end());
  return out;
}

class ProxyCorpusReplay : public testing::ProxyListeningFixture {};

TEST_F(ProxyCorpusReplay, EveryRecordedCurlRequestReachesTheOriginAsSentLessItsHopByHopHeaders) {
  auto started = start();
  ASSERT_TRUE(started) << started.error().display();
  const std::uint16_t port = bound_port();
  testing::RecordingOrigin origin;
  const std::string origin_authority = "127.0.0.1:" + std::to_string(origin.port());

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kCurlCorpus)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::size_t replayed = 0;
  for (const fs::path& file : files) {
    const auto json = nlohmann::json::parse(std::ifstream(file));
    for (const auto& request : json.value("requests", nlohmann::json::array())) {
      SCOPED_TRACE(file.filename().string() + " #" + std::to_string(request.value("seq", 0)));
      const nlohmann::json text = request.value("body_text", nlohmann::json());
      const std::size_t length = request.value("body_length", 0);
      // A body recorded only by its length cannot be sent again.
      if (text.is_null() && length > 0) continue;
      const std::string body = text.is_null() ? std::string() : text.get<std::string>();
      if (body.size() != length) continue;
      const bool chunked = request.value("chunked", false);
      Headers sent;
      for (const auto& pair : request["headers"]) sent.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());

      // The target in absolute form, pointed at the raw origin.
      const std::string target = request["target"].get<std::string>();
      std::string origin_form = target;
      if (!target.starts_with('/')) {
        const auto authority_start = target.find("://") + 3;
        const auto path_start = target.find('/', authority_start);
        origin_form = path_start == std::string::npos ? "/" : target.substr(path_start);
      }
      std::string raw = fmt::format("{} http://{}{} HTTP/1.1\r\n", request["method"].get<std::string>(),
                                    origin_authority, origin_form);
      for (const auto& [name, value] : sent) raw += name + ": " + value + "\r\n";
      raw += "\r\n";
      if (chunked) {
        if (!body.empty()) raw += fmt::format("{:x}\r\n{}\r\n", body.size(), body);
        raw += "0\r\n\r\n";
      } else {
        raw += body;
      }
      const std::size_t before = origin.received().size();
      testing::RawClient client("127.0.0.1", port);
      ASSERT_TRUE(client.send(raw));
      ASSERT_TRUE(client.read_until("\r\n\r\n"));
      EXPECT_TRUE(client.received.starts_with("HTTP/1.1 200 OK\r\n")) << client.received;
      ASSERT_TRUE(origin.wait_for(before + 1));
      const auto got = origin.received().back();
      EXPECT_EQ(got.method, request["method"].get<std::string>());
      EXPECT_EQ(got.target, origin_form);
      EXPECT_EQ(got.body, body);
      EXPECT_EQ(got.chunked, chunked);
      Headers arrived = got.headers;
      std::sort(arrived.begin(), arrived.end());
      EXPECT_EQ(arrived, expected_at_origin(sent, chunked, origin_authority));
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace corvanite
