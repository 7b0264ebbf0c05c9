// Real curl command lines (shared/corpus/curl, with what curl 7.88.1 actually sent): each
// imports without a crash, and each request is sent by the real engine to a loopback
// capture peer, which must see the method, target, the headers the command gave (name,
// value, order) and the body of curl's first request. Where the request cannot be the
// same, a table names the rule that makes it differ; a new difference fails.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/chaining/chain_run.h"
#include "core/importers/paste/paste_dispatch.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::importers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using corvanite::testing::EngineFixture;
using corvanite::testing::PeerProcess;

const fs::path kCorpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/curl";

//! Appends one JSON line per request (method, target, headers in order, body) to the file
//! named second, before answering; binds port 0 and writes the port to the file named first.
constexpr const char* kCapturePeer = R"PY(
import http.server, json, sys
class Capture(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def handle_any(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    break
                body += self.rfile.read(size)
                self.rfile.readline()
        else:
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        with open(sys.argv[2], "a") as f:
            f.write(json.dumps({"method": self.command, "target": self.path,
                                "headers": [[k, v] for k, v in self.headers.items()],
                                "body": body.decode("utf-8", "replace")}) + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        if self.command != "HEAD": self.wfile.write(b"ok")
    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Capture)
with open(sys.argv[1], "w") as f: f.write(str(server.server_address[1]))
server.serve_forever()
)PY";

//! Headers either side adds of its own accord: left out of the comparison.
bool is_client_header(std::string_view name) {
  static const std::set<std::string, std::less<>> kNames = {"host",           "user-agent", "accept",
                                                             "content-length", "expect",     "accept-encoding",
                                                             "connection"};
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kNames.contains(lower);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

//! What the comparison looks at of one captured request: header names without case (the
//! engine writes them in lower case), a multipart boundary written as BOUNDARY.
Json comparable(const Json& request) {
  Json headers = Json::array();
  std::string body = request.contains("body_text") ? request["body_text"].get<std::string>() : request["body"].get<std::string>();
  for (const auto& pair : request["headers"]) {
    const std::string name = lower(pair[0].get<std::string>());
    if (is_client_header(name)) continue;
    std::string value = pair[1].get<std::string>();
    if (const std::size_t at = value.find("boundary="); name == "content-type" && at != std::string::npos) {
      const std::string boundary = value.substr(at + 9);
      replace_all(body, boundary, "BOUNDARY");
      value = value.substr(0, at + 9) + "BOUNDARY";
    }
    headers.push_back({name, value});
  }
  return {{"method", request["method"]}, {"target", request["target"]}, {"headers", headers}, {"body", body}};
}

//! The commands whose imported request cannot be curl's, with the rule that makes it so.
//! Any other difference, and any listed case that no longer differs, fails the test.
const std::map<std::string, std::string, std::less<>>& expected_differences() {
  static const std::map<std::string, std::string, std::less<>> kDifferences = {
      {"curlconverter-bash-redirect",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-bash-redirect-heredoc",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-bash-redirect-herestring",
       "a body read from standard input is not imported; -u or an Authorization header becomes authentication, whose header the engine sends after the rows"},
      {"curlconverter-broken-cookie",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-commented-json-with-session",
       "a body, form, query or cookie file the command names is not read; a JSON body is re-indented and sent as application/json"},
      {"curlconverter-form-quotes",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-get-cookies-from-file",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-get-header-with-quotes",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-get-http2-warning",
       "--http2 on plain HTTP: curl adds its own h2c upgrade headers"},
      {"curlconverter-get-insecure-short",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-get-proxy",
       "the proxy is left out of the comparison (curl sent the absolute form to it)"},
      {"curlconverter-get-proxy-with-auth",
       "the proxy is left out of the comparison (curl sent the absolute form to it)"},
      {"curlconverter-get-referer",
       "curl sends -e's Referer before the -H headers; the importer keeps the command's order"},
      {"curlconverter-get-with-env-var",
       "a shell variable becomes a {{DO_API_TOKEN}} reference"},
      {"curlconverter-j-patch-array",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-j-patch-file-only",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-j-patch-file-with-data",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-multipart-post",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-multipart-with-headers",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-multiple-commands",
       "line breaks do not end a command: the later commands become extra arguments and -T - a file body"},
      {"curlconverter-multiple-d-post",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-no-location-with-full-cookie-jar",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-patch",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-pipelines",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-post-binary-file",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-post-data-binary-with-equals",
       "a JSON body is re-indented and sent as application/json"},
      {"curlconverter-post-empty",
       "empty data gives no body, so no form Content-Type"},
      {"curlconverter-post-escaped-double-quotes-in-single-quotes",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-escaped-single-quotes-in-double-quotes",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-image",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-post-json",
       "a JSON body is re-indented and sent as application/json"},
      {"curlconverter-post-json-multiple-headers",
       "a JSON body is re-indented and sent as application/json"},
      {"curlconverter-post-number",
       "a body that is not name=value pairs is raw text (text/plain)"},
      {"curlconverter-post-quotes-inside-data",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-with-data-binary",
       "a JSON body is re-indented and sent as application/json"},
      {"curlconverter-post-with-data-raw",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-with-data-with-percent-sign",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-with-double-quotes-inside-single-quotes",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-with-escaped-double-quotes",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-with-extra-whitespace",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-post-with-quotes-anywhere",
       "form rows are re-encoded by the url-encoded serializer; -u or an Authorization header becomes authentication, whose header the engine sends after the rows"},
      {"curlconverter-post-with-single-quotes-inside-double-quotes",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-xpost",
       "a JSON body is re-indented and sent as application/json"},
      {"curlconverter-put-basic-auth-json-data",
       "a JSON body is re-indented and sent as application/json"},
      {"curlconverter-put-with-file",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-put-xput",
       "a JSON body is re-indented and sent as application/json"},
      {"curlconverter-read-cookies-and-mixed-auth",
       "a body, form, query or cookie file the command names is not read; -u or an Authorization header becomes authentication, whose header the engine sends after the rows"},
      {"curlconverter-read-stdin",
       "a body read from standard input is not imported"},
      {"curlconverter-redirect-command-data",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-redirect-command-url-query",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-redirect-variable-and-string-data",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-redirect-variable-data",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-strange-http-method",
       "a method outside the seven becomes the default method, with a warning"},
      {"curlconverter-upload-file",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
      {"curlconverter-url-query-reads-file",
       "a body, form, query or cookie file the command names is not read"},
  };
  return kDifferences;
}

class CurlCorpus : public EngineFixture {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    if (testing::find_program("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    std::ofstream(dir / "capture.py") << kCapturePeer;
    const auto port_file = dir / "capture.port";
    peer_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{testing::find_program("python3"), (dir / "capture.py").string(), port_file.string(),
                                 (dir / "captured.jsonl").string()},
        (dir / "capture.log").string());
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::ifstream in(port_file);
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_NE(port_, 0) << "the capture peer did not start";
  }

  //! The requests captured since the last call.
  std::vector<Json> take_captured() {
    std::vector<Json> out;
    std::ifstream in(dir / "captured.jsonl");
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
      if (i >= seen_) out.push_back(Json::parse(line));
    }
    seen_ += out.size();
    return out;
  }

  //! The request sent to the capture peer: scheme and authority replaced, as curl's
  //! --connect-to did for the recording; no proxy, no cookie jar, no redirects.
  Result<HttpExecutionResult> send(RequestTabState request) {
    const std::size_t scheme = request.url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = request.url.find_first_of("/?#", start);
    std::string rest = end == std::string::npos ? std::string() : request.url.substr(end);
    if (!rest.starts_with('/')) rest.insert(0, "/");
    request.url = fmt::format("http://127.0.0.1:{}{}", port_, rest);
    request.network_inherit = false;
    request.network.proxy_mode = ProxyMode::None;
    request.network.use_cookie_jar = false;
    request.network.follow_redirects = false;
    request.network.resolve_overrides.clear();
    request.network.dns_servers.clear();
    request.network.timeout_ms = 10000;
    request.network.allow_insecure_tls = false;
    request.network.ca_bundle_path.clear();
    request.network.client_cert_path.clear();
    request.network.client_key_path.clear();
    request.network.http_version = HttpVersionPref::Http1;
    return corvanite::testing::run_sync(*engine.runtime,
                                        run_chained_request(engine, default_exec_scope(), std::move(request), {}));
  }

  std::unique_ptr<PeerProcess> peer_;
  std::uint16_t port_ = 0;
  std::size_t seen_ = 0;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CurlCorpus, EachCommandSendsWhatCurlSent) {
  // The commands' relative file names resolve in a folder that holds none of them: a
  // pasted command never reads a local file.
  std::map<std::string, std::string, std::less<>> differences;
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() != ".sh") continue;
    const std::string id = entry.path().stem().string();
    SCOPED_TRACE(id);
    const auto answer = tokenize_pasted_command(slurp(entry.path()));
    const fs::path capture = entry.path().parent_path() / (id + ".json");
    const Json recorded = fs::exists(capture) ? Json::parse(slurp(capture)) : Json::object();
    const bool curl_sent = recorded.contains("requests") && !recorded["requests"].empty();
    if (!answer) {
      // Only the Parts' texts end an import.
      EXPECT_TRUE(answer.error().message == "The curl command has no URL." ||
                  answer.error().message.starts_with("The command has an unclosed"))
          << answer.error().message;
      if (curl_sent) differences[id] = "error: " + answer.error().message;
      continue;
    }
    if (!*answer) {
      if (curl_sent) differences[id] = "no result";
      continue;
    }
    if (!curl_sent) continue;
    auto sent = send((*answer)->request);
    const std::vector<Json> captured = take_captured();
    if (!sent || captured.empty()) {
      differences[id] = sent ? "nothing captured" : "send failed: " + sent.error().message;
      continue;
    }
    ++compared;
    const Json ours = comparable(captured.front());
    const Json theirs = comparable(recorded["requests"][0]);
    if (ours != theirs) {
      std::string what;
      for (const auto& key : {"method", "target", "headers", "body"}) {
        if (ours[key] != theirs[key]) {
          what += fmt::format("\n  {}: ours {}\n  {}  curl {}", key, ours[key].dump().substr(0, 400), std::string(std::strlen(key), ' '),
                              theirs[key].dump().substr(0, 400));
        }
      }
      differences[id] = what;
    }
  }
  EXPECT_GT(compared, 50u);
  for (const auto& [id, what] : differences) {
    EXPECT_TRUE(expected_differences().contains(id)) << "new difference " << id << ": " << what;
  }
  for (const auto& [id, rule] : expected_differences()) {
    EXPECT_TRUE(differences.contains(id)) << id << " no longer differs (" << rule << ")";
  }
}

}  // namespace
}  // namespace corvanite::importers
