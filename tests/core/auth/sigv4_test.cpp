// Signature V4 against botocore (Debian's python3-botocore, its clock frozen to the time
// given to ours) over a table of requests, then the checks, texts and header handling.

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/sigv4.h"
#include "tests/support/temp_dir.h"

namespace corvanite::auth {
namespace {

using std::chrono::system_clock;

// Handed to the signer as its clock. It must be the same instant as in the Python script's
// `utcnow` and in the `x-amz-date` value expected further down, or the signatures will not agree.
system_clock::time_point fixed_time() {
  using namespace std::chrono;
  return sys_days{year{2026} / 12 / 17} + hours{10} + minutes{11} + seconds{12};
}

// Matches names exactly, including case, and returns the first hit. The `<absent>` text lets a
// missing header be compared like a value, so that both signers leaving a header out counts as
// agreement.
std::string value_of(const SigV4Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return "<absent>";
}

// Fills the fields by position: access key, secret key, session token, region, service. Only the
// service and the session token vary between the cases.
AwsSigV4Auth section(std::string service, std::string session_token = "") {
  return {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::move(session_token), "us-east-1",
          std::move(service)};
}

// botocore signs every header it is given; it gets exactly the ones ours signs.
constexpr std::string_view kBotocoreScript = R"PY(
import datetime, json, sys
import botocore.auth as auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

class Frozen(datetime.datetime):
    @classmethod
    def utcnow(cls):
        return datetime.datetime(2026, 12, 17, 10, 11, 12)

class FrozenModule:
    datetime = Frozen

auth.datetime = FrozenModule
out = []
for case in json.load(open(sys.argv[1])):
    credentials = Credentials(case["access_key"], case["secret_key"], case["session_token"] or None)
    signer_type = auth.S3SigV4Auth if case["s3"] else auth.SigV4Auth
    signer = signer_type(credentials, case["service"], case["region"])
    request = AWSRequest(method=case["method"], url=case["url"], data=case["body"].encode("utf-8"))
    for name, value in case["headers"]:
        request.headers[name] = value
    signer.add_auth(request)
    out.append({name: request.headers.get(name) for name in
                ["Authorization", "X-Amz-Date", "X-Amz-Security-Token", "X-Amz-Content-SHA256"]})
json.dump(out, open(sys.argv[2], "w"))
)PY";

// Signs each row with the project's signer, collects the same requests in a JSON file, lets one
// Python process sign them all with botocore, and compares the resulting headers row by row.
TEST(SigV4Test, EqualsBotocoreOverATableOfRequests) {
  // Probes the same interpreter that runs the script later, because another Python on the path may
  // lack the Debian package.
  if (std::system("/usr/bin/python3 -c 'import botocore' 2>/dev/null") != 0) GTEST_SKIP() << "python3-botocore missing";
  struct Case {
    std::string what;
    AwsSigV4Auth aws;
    std::string method;
    std::string url;   //!< as the send step hands it over (fragment included here)
    std::string host;
    SigV4Headers headers;
    std::string body;
  };
  // Outside S3 the path is encoded a second time, so `%20` is signed as `%2520`; the S3 rows keep
  // their path as sent, with `..` and double slashes. In the first row the query has to be sorted
  // by name and then by value: `a=%20x`, `a=1`, `b=2`, and `flag` with an empty value. The last
  // row carries an old date and authorization, which the signer must replace instead of signing.
  const std::vector<Case> cases = {
      {"encoded query, repeated name", section("execute-api"), "GET",
       "https://abc.execute-api.us-east-1.amazonaws.com/prod/items?b=2&a=%20x&a=1&flag",
       "abc.execute-api.us-east-1.amazonaws.com", {{"accept", "*/*"}}, ""},
      {"spaced path and dot segments, general form", section("execute-api"), "GET",
       "https://api.example.com/my%20docs/./a/../b//file%2Btxt", "api.example.com", {}, ""},
      {"spaced path, S3 form", section("s3"), "GET", "https://bucket.s3.amazonaws.com/my%20docs/a/../file.txt",
       "bucket.s3.amazonaws.com", {}, ""},
      {"POST body", section("execute-api"), "POST", "https://api.example.com/orders",
       "api.example.com", {{"content-type", "application/json"}}, "{\"qty\": 2, \"name\": \"caf\xc3\xa9\"}"},
      {"empty body, S3 PUT", section("s3"), "PUT", "https://bucket.s3.amazonaws.com/empty", "bucket.s3.amazonaws.com",
       {}, ""},
      {"session token", section("execute-api", "FwoGZXIvYXdzEJr//////////wEaDEXAMPLE"), "GET",
       "https://api.example.com/", "api.example.com", {}, ""},
      {"session token, S3", section("s3", "token-s3"), "DELETE", "https://bucket.s3.amazonaws.com/k",
       "bucket.s3.amazonaws.com", {}, ""},
      {"non-default port", section("execute-api"), "GET", "http://127.0.0.1:8080/x?y=1", "127.0.0.1:8080", {}, ""},
      // The canonical path of every service but S3: dot segments and empty segments
      // removed, then every byte but the unreserved ones and '/' encoded (again).
      {"reserved and encoded characters, general form", section("execute-api"), "GET",
       "https://api.example.com/a:b@c/%7Euser/~x/caf%C3%A9/%2F/+=;,$&!*'()", "api.example.com", {}, ""},
      {"trailing dot segments, general form", section("execute-api"), "GET", "https://api.example.com/a/b/..",
       "api.example.com", {}, ""},
      {"a trailing slash after a dot segment, general form", section("execute-api"), "GET",
       "https://api.example.com/a/./", "api.example.com", {}, ""},
      {"only slashes, general form", section("execute-api"), "GET", "https://api.example.com///", "api.example.com", {},
       ""},
      {"no path, general form", section("lambda"), "POST", "https://lambda.us-east-1.amazonaws.com",
       "lambda.us-east-1.amazonaws.com", {}, "{}"},
      {"dot segments up past the root, general form", section("execute-api"), "GET",
       "https://api.example.com/../../x/..//y", "api.example.com", {}, ""},
      {"reserved characters, S3 form", section("s3"), "GET", "https://bucket.s3.amazonaws.com/a:b/%7Ek/caf%C3%A9//x/",
       "bucket.s3.amazonaws.com", {}, ""},
      {"fragment", section("s3"), "GET", "https://bucket.s3.amazonaws.com/p?q=1#section-2", "bucket.s3.amazonaws.com",
       {}, ""},
      {"user x-amz headers, one repeated, spaces inside", section("execute-api"), "GET", "https://api.example.com/h",
       "api.example.com",
       {{"x-amz-meta-b", "  two   words "}, {"x-amz-target", "Svc.Op"}, {"x-amz-meta-b", "again"},
        {"x-amz-date", "19700101T000000Z"}, {"authorization", "stale"}},
       ""},
  };

  // Inside this namespace `testing` means corvanite::testing, where TempDir is a type.
  // GoogleTest's own `testing::TempDir` is a function.
  testing::TempDir dir;
  nlohmann::json input = nlohmann::json::array();
  std::vector<SigV4Headers> ours;
  for (const auto& c : cases) {
    // The signer changes the list it is given, so it works on a copy; the row's own headers are
    // still needed for botocore's input.
    SigV4Headers headers = c.headers;
    auto note = sign_aws_sigv4(c.aws, c.method, c.url, c.host, headers, c.body, fixed_time);
    ASSERT_TRUE(note) << c.what << ": " << note.error().message;
    ours.push_back(headers);
    // botocore gets what ours signs: host and the remaining x-amz-* headers, trimmed.
    nlohmann::json signed_headers = nlohmann::json::array({{"host", c.host}});
    for (const auto& [name, value] : c.headers) {
      // Headers such as `accept`, `content-type` and the old `authorization` are left out because
      // botocore would sign them and get another signature. It sets `x-amz-date` from its own
      // frozen clock.
      if (name.starts_with("x-amz-") && name != "x-amz-date") signed_headers.push_back({name, value});
    }
    // The `s3` flag makes the script choose botocore's S3 signer. The fragment is cut from the
    // URL; without a `#`, find returns npos and substr keeps the whole text.
    input.push_back({{"access_key", c.aws.access_key},
                     {"secret_key", c.aws.secret_key},
                     {"session_token", c.aws.session_token},
                     {"region", c.aws.region},
                     {"service", c.aws.service},
                     {"s3", c.aws.service == "s3"},
                     {"method", c.method},
                     {"url", c.url.substr(0, c.url.find('#'))},
                     {"headers", signed_headers},
                     {"body", c.body}});
  }
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before Python opens it. The same goes for the next line.
  std::ofstream(dir / "script.py") << kBotocoreScript;
  std::ofstream(dir / "cases.json") << input.dump();
  const std::string command = "/usr/bin/python3 " + (dir / "script.py").string() + " " +
                              (dir / "cases.json").string() + " " + (dir / "out.json").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir / "out.json");
  const auto reference = nlohmann::json::parse(in);
  // Rows are paired by index below, so both lists must have the same length.
  ASSERT_EQ(reference.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Python writes a header that was not set as null, which is turned into the same text that
    // value_of returns for a missing one.
    const auto expect = [&](const char* botocore_name, std::string_view our_name) {
      const auto& theirs = reference[i][botocore_name];
      EXPECT_EQ(value_of(ours[i], our_name), theirs.is_null() ? "<absent>" : theirs.get<std::string>()) << our_name;
    };
    // The strictest of the four: it contains the scope, the list of signed headers and the
    // signature, so any difference in the canonical request shows up here. The other three help to
    // find which input caused it.
    expect("Authorization", "authorization");
    expect("X-Amz-Date", "x-amz-date");
    expect("X-Amz-Security-Token", "x-amz-security-token");
    expect("X-Amz-Content-SHA256", "x-amz-content-sha256");
  }
}

// The settings are checked before the headers are touched. Each row breaks at least one setting,
// and the last part breaks the URL instead.
TEST(SigV4Test, ChecksComeFirstWithTheirTexts) {
  struct Case {
    AwsSigV4Auth aws;
    std::string message;
  };
  // Values made of spaces count as missing. The second row lacks both the secret key and the
  // region, and the message about the keys shows that they are checked first.
  const Case cases[] = {
      {{"   ", "secret", "", "us-east-1", "s3"}, "enter the Access Key and Secret Key"},
      {{"AKID", "", "", "", "s3"}, "enter the Access Key and Secret Key"},
      {{"AKID", "secret", "", " ", "s3"}, "enter the Region (e.g. us-east-1) and Service (e.g. s3)"},
      {{"AKID", "secret", "", "us-east-1", ""}, "enter the Region (e.g. us-east-1) and Service (e.g. s3)"},
  };
  for (const auto& c : cases) {
    // Successful signing would replace this header, so finding it unchanged shows that a refused
    // request was left alone.
    SigV4Headers headers = {{"authorization", "kept"}};
    auto note = sign_aws_sigv4(c.aws, "GET", "https://h/", "h", headers, "", fixed_time);
    ASSERT_FALSE(note);
    EXPECT_EQ(note.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(note.error().message, "AWS Signature: " + c.message);
    EXPECT_EQ(headers, (SigV4Headers{{"authorization", "kept"}}));  // untouched
  }
  SigV4Headers headers;
  // The settings are complete here, so the error comes from building the canonical request.
  auto bad = sign_aws_sigv4(section("s3"), "GET", "not a url", "h", headers, "", fixed_time);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "AWS Signature: cannot sign this URL: failed to create canonical request");
}

// Checks what signing does to the header list, and the text that is returned to the user. The
// signature's value is left to the comparison with botocore.
TEST(SigV4Test, HeaderListAndNote) {
  struct Case {
    std::string service;
    std::string session_token;
    // Whether the service is treated as S3, which adds the header with the body's hash.
    bool s3_form;
    std::string note;
  };
  // The service is trimmed and compared with `s3` regardless of case, but as a whole word, so
  // `s3x` takes the general form. The note shows the trimmed name in the user's own spelling. A
  // session token of spaces counts as none and is not mentioned.
  const Case cases[] = {
      {"S3", "", true, "Signed with AWS4-HMAC-SHA256 for S3 / us-east-1"},
      {" s3 ", "  ", true, "Signed with AWS4-HMAC-SHA256 for s3 / us-east-1"},
      {"s3x", "", false, "Signed with AWS4-HMAC-SHA256 for s3x / us-east-1"},
      {"execute-api", " tok ", false, "Signed with AWS4-HMAC-SHA256 for execute-api / us-east-1 (with session token)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    // The old values of the headers the signer writes are spelled in mixed case, to show that they
    // are found and removed whatever their case. If one stayed, the request would carry two values
    // for one header.
    SigV4Headers headers = {{"Accept", "*/*"},
                            {"X-Amz-Date", "old"},
                            {"Authorization", "old"},
                            {"X-Amz-Meta-Tag", " a b "},
                            {"Host", "elsewhere.example"},
                            {"x-amz-security-token", "old"},
                            {"X-AMZ-CONTENT-SHA256", "old"}};
    auto note = sign_aws_sigv4(section(c.service, c.session_token), "GET", "https://h.example:8443/p", "h.example:8443",
                               headers, "", fixed_time);
    ASSERT_TRUE(note) << note.error().message;
    EXPECT_EQ(*note, c.note);
    // The user's other headers stay as written, in order; the signer's follow.
    SigV4Headers expected = {{"Accept", "*/*"}, {"X-Amz-Meta-Tag", " a b "}, {"Host", "elsewhere.example"},
                             {"x-amz-date", "20261217T101112Z"}};
    // The token is sent without its outer spaces: ` tok ` becomes `tok`.
    if (c.session_token.find_first_not_of(' ') != std::string::npos) expected.emplace_back("x-amz-security-token", "tok");
    if (c.s3_form) {
      // The SHA-256 of an empty input, because the body passed above is empty.
      expected.emplace_back("x-amz-content-sha256",
                            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
    // One more than expected for `authorization`, which comes last and is checked separately
    // because its signature is not written out here.
    ASSERT_EQ(headers.size(), expected.size() + 1);
    // Leaves out the last header and compares the rest, including order and the spaces inside the
    // user's values.
    EXPECT_EQ(SigV4Headers(headers.begin(), headers.end() - 1), expected);
    const std::string authorization = headers.back().second;
    EXPECT_EQ(headers.back().first, "authorization");
    EXPECT_EQ(authorization.rfind("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20261217/us-east-1/", 0), 0u);
    // The semicolon shows that `host` comes first and that other headers are signed after it.
    EXPECT_NE(authorization.find("SignedHeaders=host;"), std::string::npos) << authorization;
    // Headers outside `host` and the `x-amz-` group stay unsigned, so changing `accept` on the way
    // does not invalidate the request.
    EXPECT_EQ(authorization.find("accept"), std::string::npos);
    EXPECT_EQ(authorization.find("content-type"), std::string::npos);
    EXPECT_NE(authorization.find("x-amz-meta-tag"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvanite::auth
