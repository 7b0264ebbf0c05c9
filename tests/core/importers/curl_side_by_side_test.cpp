// Real curl (/usr/bin/curl) and the engine, side by side, for every data, form, header,
// authentication and URL option the curl importer reads: curl sends each command to a
// loopback capture peer (reached with --connect-to, so the Host stays the command's);
// the same command is pasted, and the imported request goes through the engine's
// ordinary send road to the same peer (a DNS override points the command's host there).
// Version, method, target, the headers the command implies and the body bytes must be
// curl's. A row that differs names the rule that makes it differ; any other difference,
// and a listed row that no longer differs, fails.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/importers/common/ascii_text.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/storage/global_network_settings.h"
#include "core/util/text.h"
#include "tests/core/importers/capture_fixture.h"

namespace corvanite::importers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::replace_all;

//! One command: curl's arguments, with HOST (x.test and the capture port), TLSHOST (the
//! TLS port), PEER (the capture peer's own address, for proxy options) and DIR (a folder
//! of small files) put in before it runs. `differs_because` names the rule when the
//! engine cannot send what curl sends.
struct SideBySideRow {
  std::string_view id;
  std::string_view args;
  std::string_view differs_because = {};
};

constexpr std::string_view kSideReindented = "JSON bodies are re-indented for the editor";
constexpr std::string_view kSideFileNotRead = "a file the command names is not read: a pasted command never reads files";
constexpr std::string_view kSideReencoded = "url-encoded rows are written again by the form serializer (a blank as +)";
constexpr std::string_view kSideS3Signing =
    "AWS signing for the service s3 adds and signs x-amz-content-sha256, which curl 7.88 leaves out";
constexpr std::string_view kSideBlankAsPercent20 =
    "--data-urlencode and --url-query pieces write a blank as %20 and keep the case of %XX, where curl 7.88 writes +";

const SideBySideRow kSideBySideRows[] = {
    // The -d family.
    {"d-form", "-d 'a=1&b=two%20words' http://HOST/d", kSideReencoded},
    {"d-two-pieces", "-d a=1 -d b=2 http://HOST/d"},
    {"d-word", "-d data http://HOST/d"},
    {"d-spaces", "-d ' with spaces ' http://HOST/d"},
    {"d-number", "-d 123 http://HOST/d"},
    {"d-json", "-d '{\"k\":[1,2]}' http://HOST/d", kSideReindented},
    {"d-empty", "-d '' http://HOST/d"},
    {"data", "--data 'x=1' http://HOST/d"},
    {"data-ascii", "--data-ascii 'x y=1' http://HOST/d"},
    {"data-raw-at", "--data-raw '@at@at@' http://HOST/d"},
    {"data-binary", "--data-binary 'a=1' http://HOST/d"},
    {"data-binary-empty", "--data-binary '' http://HOST/d"},
    {"data-binary-file", "--data-binary @DIR/lines.txt http://HOST/d"},
    {"d-file", "-d @DIR/form.txt http://HOST/d"},
    {"d-file-lines", "-d @DIR/lines.txt http://HOST/d",
     "-d @file gives a file body sent as the file is; curl drops its line breaks"},
    {"d-stdin", "-d @- http://HOST/d"},
    {"urlencode-content", "--data-urlencode 'a b&c' http://HOST/d", kSideBlankAsPercent20},
    {"urlencode-equals", "--data-urlencode '=a b' http://HOST/d", kSideBlankAsPercent20},
    {"urlencode-name", "--data-urlencode 'q=a b&c' http://HOST/d"},
    {"urlencode-file", "--data-urlencode name@DIR/form.txt http://HOST/d", kSideFileNotRead},
    {"json", "--json '{\"a\":1}' http://HOST/j", kSideReindented},
    {"json-empty", "--json '' http://HOST/j"},
    {"json-pieces", "--json '[1,' --json '2]' http://HOST/j", kSideReindented},
    {"json-own-type", "--json '{\"a\":1}' -H 'Content-Type: application/vnd.x+json' http://HOST/j", kSideReindented},
    {"d-json-type", "-d '{\"a\":1}' -H 'Content-Type: application/json' http://HOST/d", kSideReindented},
    {"d-text-type", "-d 'a=1' -H 'Content-Type: text/plain' http://HOST/d"},
    {"d-empty-type", "-d a -H 'Content-Type;' http://HOST/d"},
    {"d-type-removed", "-d a -H 'Content-Type:' http://HOST/d",
     "a header written `Name:` (curl's way of leaving out one of its own) is dropped, and the engine always names a "
     "body's Content-Type"},
    {"get-data", "-G -d q=1 --data-urlencode 'r=a b' 'http://HOST/s?x=2#top'", kSideBlankAsPercent20},
    {"head", "-I http://HOST/h"},
    {"head-data", "-I -d a=1 http://HOST/h",
     "-I with -d makes a HEAD with the url-encoded body, where curl refuses two methods and sends nothing"},
    {"method-put", "-X PUT -d a=1 http://HOST/x"},
    {"method-blanks", "-X ' post ' http://HOST/x", "-X is trimmed and upper-cased; curl sends the word as typed"},
    {"method-get-data", "-X GET -d a=1 http://HOST/x"},
    {"method-strange", "-X PURGE http://HOST/x",
     "a method outside the seven becomes the default method, with a warning"},
    {"upload", "-T DIR/upload.bin http://HOST/up",
     "a file body goes with the media type its name implies; curl's -T names none"},
    // Multipart fields.
    {"form-text", "-F a=1 -F 'b=two words' http://HOST/f"},
    {"form-type", "-F 'a=1;type=text/x' http://HOST/f", "-F part parameters (;type=, ;filename=) are dropped"},
    {"form-file", "-F file=@DIR/upload.bin http://HOST/f"},
    {"form-file-text", "-F 'note=<DIR/form.txt' http://HOST/f",
     "-F name=<file becomes a file field, where curl sends the file's text without a file name"},
    {"form-quoted", "-F 'note=\"a;type=b\"' http://HOST/f"},
    {"form-string", "--form-string 'f=@x' http://HOST/f"},
    {"form-and-data", "-F a=1 -d b=2 http://HOST/f",
     "-F with -d keeps the form and leaves the data out, where curl refuses two methods and sends nothing"},
    {"form-bare-type", "-F a=1 -H 'Content-Type: multipart/form-data' http://HOST/f"},
    // Headers.
    {"header", "-H 'X-A: 1' -H 'X-B:two  words' http://HOST/h"},
    {"header-empty", "-H 'X-Empty;' http://HOST/h"},
    {"header-removed", "-H 'Accept:' http://HOST/h"},
    {"header-host", "-H 'Host: other.test' http://HOST/h"},
    {"header-file", "-H @DIR/headers.txt http://HOST/h", kSideFileNotRead},
    {"user-agent", "-A 'agent/1' http://HOST/a"},
    {"referer", "-e 'https://ref.test/;auto' http://HOST/e"},
    {"cookies", "-b 'a=1' -b 'b=2' http://HOST/c", "-b values are joined with \"; \", where curl 7.88 writes \";\""},
    {"cookie-file", "-b DIR/cookies.txt http://HOST/c", kSideFileNotRead},
    {"cookie-after-header", "-H 'Cookie: x=1' -b 'y=2' http://HOST/c",
     "-b joins the first Cookie header, where curl sends the -H header alone"},
    {"range", "-r 0-99 http://HOST/r"},
    {"range-open", "-r 100 http://HOST/r"},
    // Authentication.
    {"user", "-u ann:s3cret http://HOST/u"},
    {"user-no-password", "-u ann http://HOST/u"},
    {"user-colons", "-u 'ann:pa:ss' http://HOST/u"},
    {"user-colon-only", "-u : http://HOST/u", "-u : sets no authentication, where curl sends an empty Basic header"},
    {"digest", "--digest -u ann:pw http://HOST/dg"},
    {"bearer", "--oauth2-bearer tok-1 http://HOST/b"},
    {"bearer-and-user", "--oauth2-bearer tok-1 -u ann:pw http://HOST/b"},
    {"aws-sigv4", "--aws-sigv4 aws:amz:eu-west-1:s3 -u AKID:SECRET http://HOST/aws", kSideS3Signing},
    {"ntlm", "--ntlm -u ann:pw http://HOST/n",
     "NTLM is not supported: the import warns and sends no authentication"},
    {"authorization-bearer", "-H 'Authorization: Bearer abc' http://HOST/ah"},
    {"authorization-basic", "-H 'Authorization: Basic YW5uOnB3' http://HOST/ah"},
    {"proxy", "-x PEER http://HOST/px"},
    {"proxy-user", "-x http://PEER -U pu:pp http://HOST/px"},
    // URLs.
    {"url-credentials", "'http://ann:s3cr%40t%20x@HOST/uc?x=1'"},
    {"url-user-only", "http://ann@HOST/uc"},
    {"url-empty-credentials", "http://@HOST/uc",
     "an empty user name and password give no authentication: the engine sends no empty Basic header"},
    {"url-credentials-not-utf8", "'http://%C3%A9:%FF@HOST/uc'",
     "a user name or password that is not UTF-8 once decoded gets U+FFFD"},
    {"url-credentials-and-user", "-u bob:pw http://ann:x@HOST/uc"},
    {"url-credentials-and-header", "-H 'Authorization: Bearer t' http://ann:x@HOST/uc"},
    {"url-credentials-digest", "--digest http://ann:pw@HOST/uc"},
    {"url-credentials-bearer", "--oauth2-bearer t http://ann:pw@HOST/uc"},
    {"url-credentials-sigv4", "--aws-sigv4 aws:amz:eu-west-1:s3 http://AKID:SECRET@HOST/uc", kSideS3Signing},
    {"url-without-scheme", "'HOST/noscheme?x=1'"},
    {"url-option", "--url http://HOST/opt"},
    {"url-query", "--url-query 'a=b c' --url-query '+d=e%2Bf' http://HOST/q", kSideBlankAsPercent20},
    {"url-query-file", "--url-query @DIR/form.txt http://HOST/q", kSideFileNotRead},
    {"url-fragment", "'http://HOST/f?x=1#frag'"},
    {"url-encoded-path", "'http://HOST/a%20b/c?q=%C3%A9'"},
    // HTTP versions.
    {"http2-plain", "--http2 http://HOST/h2"},
    {"http2-tls", "--http2 --cacert DIR/tls.pem https://TLSHOST/h2"},
    {"http2-prior-knowledge", "--http2-prior-knowledge http://HOST/h2"},
    {"http1.0", "--http1.0 http://HOST/v", "--http1.0 and --http1.1 both select HTTP/1.1"},
    {"http1.1", "--http1.1 http://HOST/v"},
    {"insecure", "-k https://TLSHOST/k"},
    {"compressed", "--compressed http://HOST/z"},
};

//! Headers a client adds of its own accord (curl's and the engine's agent, Accept and
//! framing): compared only when the command gives one.
bool is_client_own_header(std::string_view name) {
  static const std::set<std::string, std::less<>> kNames = {
      "host",       "user-agent", "accept",   "accept-encoding",  "content-length", "transfer-encoding",
      "expect",     "connection", "upgrade",  "http2-settings",   "proxy-connection", "te"};
  return kNames.contains(name);
}

//! An AWS signature's date, time and signature vary by the second: written as DATE, TIME
//! and SIGNATURE.
std::string mask_signing_time(std::string value) {
  for (std::size_t at = 0; at + 8 <= value.size(); ++at) {
    if (std::all_of(value.begin() + static_cast<std::ptrdiff_t>(at), value.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                    [](char c) { return c >= '0' && c <= '9'; })) {
      std::size_t end = at + 8;
      if (end < value.size() && value[end] == 'T') end = std::min(value.size(), end + 8);
      value.replace(at, end - at, "DATE");
    }
  }
  if (const std::size_t at = value.find("Signature="); at != std::string::npos) {
    value.replace(at + 10, std::string::npos, "SIGNATURE");
  }
  return value;
}

//! What the comparison looks at: header names in lower case, in name order (a name's
//! repeats keep theirs), the own headers only where the command gave them, a multipart
//! boundary written as BOUNDARY and AWS signing times masked.
Json comparable_with_curl(const Json& request, const std::set<std::string, std::less<>>& given) {
  std::string body = request["body"].get<std::string>();
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& pair : request["headers"]) {
    const std::string name = ascii_lower(pair[0].get<std::string>());
    if (is_client_own_header(name) && !given.contains(name)) continue;
    std::string value = pair[1].get<std::string>();
    if (name == "content-type") test::mask_multipart_boundary(value, body);
    if ((name == "authorization" && value.starts_with("AWS4-")) || name == "x-amz-date") {
      value = mask_signing_time(std::move(value));
    }
    headers.emplace_back(name, std::move(value));
  }
  std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return {{"version", request["version"]}, {"method", request["method"]}, {"target", request["target"]},
          {"headers", headers},            {"body", body}};
}

//! Differences between what curl and the engine made arrive at the peer; empty when they agree.
std::string describe_against_curl(const std::vector<Json>& ours, const std::vector<Json>& theirs,
                     const std::set<std::string, std::less<>>& given) {
  if (ours.empty() || theirs.empty()) {
    return ours.empty() == theirs.empty() ? std::string()
                                          : fmt::format("\n  requests: ours {}, curl {}", ours.size(), theirs.size());
  }
  const Json a = comparable_with_curl(ours.front(), given);
  const Json b = comparable_with_curl(theirs.front(), given);
  std::string what;
  for (const char* key : {"version", "method", "target", "headers", "body"}) {
    if (a[key] == b[key]) continue;
    what += fmt::format("\n  {}: ours {}\n  {}  curl {}", key, a[key].dump().substr(0, 400),
                        std::string(std::string_view(key).size(), ' '), b[key].dump().substr(0, 400));
  }
  return what;
}

class CurlSideBySide : public test::CaptureFixture {
 protected:
  void SetUp() override {
    if (corvanite::testing::find_program("curl").empty() || corvanite::testing::find_program("openssl").empty()) {
      GTEST_SKIP() << "curl or openssl is not installed";
    }
    // A certificate for x.test that is its own authority: --cacert names it.
    ASSERT_TRUE(corvanite::testing::run_shell(fmt::format(
        "cd '{}' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout tls.key "
        "-out tls.pem -days 2 -subj /CN=x.test -addext subjectAltName=DNS:x.test > openssl.log 2>&1",
        dir.path().string())));
    tls_files_ = {(dir / "tls.pem").string(), (dir / "tls.key").string()};
    std::ofstream(dir / "form.txt") << "a=1&b=2";
    std::ofstream(dir / "lines.txt") << "line one\nline two\r\n";
    std::ofstream(dir / "upload.bin") << std::string("\x01\x02 bytes\n", 9);
    std::ofstream(dir / "headers.txt") << "X-From-File: 1\n";
    std::ofstream(dir / "cookies.txt") << "# Netscape HTTP Cookie File\nx.test\tFALSE\t/\tFALSE\t0\tsid\tabc\n";
    CaptureFixture::SetUp();
    // A request that inherits its network settings takes the global ones.
    NetworkSettings global;
    global.resolve_overrides.push_back(to_peer());
    ASSERT_TRUE(set_global_network_settings(storage(), global));
  }

  DnsOverride to_peer() const { return DnsOverride{"dns-peer", "x.test", 0, "127.0.0.1", true}; }

  std::string with_places(std::string_view args) const {
    std::string text(args);
    replace_all(text, "TLSHOST", fmt::format("x.test:{}", tls_port_));
    replace_all(text, "HOST", fmt::format("x.test:{}", port_));
    replace_all(text, "PEER", fmt::format("127.0.0.1:{}", port_));
    replace_all(text, "DIR", dir.path().string());
    return text;
  }

  //! What curl sends; curl asks for a password on its standard input, which is empty.
  std::vector<Json> run_curl(const std::string& args, bool through_proxy) {
    const std::string connect_to =
        through_proxy ? std::string()
                      : fmt::format("--connect-to x.test:{0}:127.0.0.1:{0} --connect-to x.test:{1}:127.0.0.1:{1} ",
                                    port_, tls_port_);
    corvanite::testing::run_shell(fmt::format("cd '{}' && timeout 30 /usr/bin/curl -s -o /dev/null {}{} < /dev/null "
                                              "> curl.log 2>&1",
                                              dir.path().string(), connect_to, args));
    return take_captured();
  }

  //! What the engine sends of the imported request, through the ordinary send road.
  std::vector<Json> run_engine(RequestTabState request) {
    if (!request.network_inherit) request.network.resolve_overrides.push_back(to_peer());
    auto sent = corvanite::testing::run_sync(*engine.runtime,
                                             run_chained_request(engine, default_exec_scope(), std::move(request), {}));
    if (!sent) last_send_error_ = sent.error().message;
    return take_captured();
  }

  std::string last_send_error_;
};

TEST_F(CurlSideBySide, EachOptionSendsWhatCurlSends) {
  std::set<std::string_view> ids;
  for (const SideBySideRow& row : kSideBySideRows) {
    SCOPED_TRACE(row.id);
    ASSERT_TRUE(ids.insert(row.id).second) << "two rows are named " << row.id;
    const std::string args = with_places(row.args);
    auto answer = tokenize_pasted_command("curl " + args);
    ASSERT_TRUE(answer && *answer) << (answer ? "no result" : answer.error().message);
    const RequestTabState& imported = (*answer)->request;
    std::set<std::string, std::less<>> given;
    for (const auto& header : imported.headers) {
      if (header.enabled) given.insert(ascii_lower(header.key));
    }
    const std::vector<Json> theirs = run_curl(args, imported.network.proxy_mode != ProxyMode::None);
    last_send_error_.clear();
    const std::vector<Json> ours = run_engine(imported);
    const std::string what = describe_against_curl(ours, theirs, given);
    if (row.differs_because.empty()) {
      EXPECT_EQ(what, "") << "warnings: " << fmt::format("{}", fmt::join((*answer)->warnings, " | "))
                          << "\nsend: " << last_send_error_ << "\ncurl: " << test::slurp(dir / "curl.log");
    } else {
      EXPECT_NE(what, "") << "no longer differs (" << row.differs_because << ")";
    }
  }
}

}  // namespace
}  // namespace corvanite::importers
