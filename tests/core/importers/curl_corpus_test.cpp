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

#include "core/importers/paste/paste_dispatch.h"
#include "tests/core/importers/capture_fixture.h"

namespace corvanite::importers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::slurp;

const fs::path kCorpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/curl";

//! Headers either side adds of its own accord: left out of the comparison.
bool is_client_header(std::string_view name) {
  static const std::set<std::string, std::less<>> kNames = {
      "host",       "user-agent", "accept",  "content-length", "expect", "accept-encoding",
      "connection", "upgrade",    "http2-settings"};
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kNames.contains(lower);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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
    if (name == "content-type") test::mask_multipart_boundary(value, body);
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
       "a body, form, query or cookie file the command names is not read; a JSON body is re-indented for the editor"},
      {"curlconverter-form-quotes",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-get-cookies-from-file",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-get-header-with-quotes",
       "the text starts with a comment line or another program: its first word is no curl, so no result"},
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
       "a JSON body is re-indented for the editor"},
      {"curlconverter-post-escaped-double-quotes-in-single-quotes",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-escaped-single-quotes-in-double-quotes",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-image",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-post-json",
       "a JSON body is re-indented for the editor"},
      {"curlconverter-post-json-multiple-headers",
       "a JSON body is re-indented for the editor"},
      {"curlconverter-post-quotes-inside-data",
       "form rows are re-encoded by the url-encoded serializer"},
      {"curlconverter-post-with-data-binary",
       "a JSON body is re-indented for the editor"},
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
       "a JSON body is re-indented for the editor"},
      {"curlconverter-put-basic-auth-json-data",
       "a JSON body is re-indented for the editor; -u or an Authorization header becomes authentication, whose header the engine sends after the rows"},
      {"curlconverter-put-with-file",
       "a body, form, query or cookie file the command names is not read"},
      {"curlconverter-put-xput",
       "a JSON body is re-indented for the editor"},
      {"curlconverter-read-cookies-and-mixed-auth",
       "a body, form, query or cookie file the command names is not read; -u or an Authorization header becomes authentication, whose header the engine sends after the rows"},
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

class CurlCorpus : public test::CaptureFixture {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    CaptureFixture::SetUp();
  }
};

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
    if (ours != theirs) differences[id] = test::describe_differences(ours, theirs, "curl");
  }
  EXPECT_GT(compared, 50u);
  test::expect_known_differences(differences, expected_differences());
}

}  // namespace
}  // namespace corvanite::importers
