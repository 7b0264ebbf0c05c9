// Real HTTPie command lines (shared/corpus/httpie, with the request httpie 3.2.1 printed
// offline), and further commands run through Debian's `http --offline`: each imports
// without a crash, and the imported request, sent by the real engine to a loopback
// capture peer, carries the method, target, the headers the command gave and the body of
// the reference request. Headers the tool adds by itself are left out, header order is
// not compared, and JSON bodies are compared as values (the importer re-indents them).
// Where the request cannot be the same, a table names the rule; a new difference fails.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/mime_essence.h"
#include "core/importers/common/ascii_text.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/importers/paste/paste_dispatch.h"
#include "tests/core/importers/capture_fixture.h"

namespace corvanite::importers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::slurp;

const fs::path kHttpieCorpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/httpie";

//! A request as httpie prints it offline: request line, header lines, a blank line, the
//! body (as long as Content-Length says, when it says).
Json parse_printed_request(std::string_view text) {
  Json request = {{"headers", Json::array()}, {"body", ""}};
  std::size_t at = 0;
  auto next_line = [&] {
    const std::size_t end = text.find('\n', at);
    std::string line(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (line.ends_with('\r')) line.pop_back();
    return line;
  };
  const std::string first = next_line();
  const std::size_t space = first.find(' ');
  request["method"] = first.substr(0, space);
  request["target"] = first.substr(space + 1, first.rfind(' ') - space - 1);
  std::optional<std::size_t> length;
  for (std::string line = next_line(); !line.empty() && at <= text.size(); line = next_line()) {
    const std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.erase(0, 1);
    request["headers"].push_back({line.substr(0, colon), value});
    if (equals_ascii_ci(line.substr(0, colon), "content-length")) length = std::stoul(value);
    if (at >= text.size()) break;
  }
  std::string body(text.substr(std::min(at, text.size())));
  if (length && *length <= body.size()) {
    body.resize(*length);
  } else {
    while (body.ends_with('\n')) body.pop_back();
  }
  request["body"] = body;
  return request;
}

//! Headers the tool or the engine add by themselves: compared only when the command gave one.
const std::set<std::string, std::less<>> kHttpieOwnHeaders = {"host",         "user-agent",     "accept",
                                                        "content-length", "accept-encoding", "connection",
                                                        "content-type"};

//! What the comparison looks at: header names in lower case and sorted, the tool's own
//! headers dropped unless the command gave them, a multipart boundary written as
//! BOUNDARY, and a JSON body as its value.
Json comparable_httpie(const Json& request, const RequestTabState& imported) {
  std::set<std::string> given;
  for (const auto& row : imported.headers) {
    if (row.enabled) given.insert(ascii_lower(row.key));
  }
  std::string body = utf8_lossy(request["body"].get<std::string>());
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& pair : request["headers"]) {
    const std::string name = ascii_lower(pair[0].get<std::string>());
    std::string value = pair[1].get<std::string>();
    if (name == "content-type") test::mask_multipart_boundary(value, body);
    // A body's media type counts even where the command names none; its parameters
    // (charset=utf-8) are the sender's own.
    if (name == "content-type" && !given.contains(name)) value = mime_essence(value);
    else if (kHttpieOwnHeaders.contains(name) && !given.contains(name)) continue;
    headers.emplace_back(name, value);
  }
  std::sort(headers.begin(), headers.end());
  Json parsed = Json::parse(body, nullptr, false);
  return {{"method", request["method"]},
          {"target", request["target"]},
          {"headers", headers},
          {"body", parsed.is_discarded() || body.empty() ? Json(body) : parsed}};
}

//! The corpus commands whose imported request cannot be httpie's, with the rule that
//! makes it so. Any other difference, and any listed case that no longer differs, fails.
const std::map<std::string, std::string, std::less<>>& httpie_differences() {
  static const std::map<std::string, std::string, std::less<>> kDifferences = {
      {"httpie-docs-007",
       "a body read from standard input is not imported"},
      {"httpie-docs-014",
       "a method word outside the seven is taken for the URL, which does not look like one: no result"},
      {"httpie-docs-023",
       "the localhost shorthand reads ://host as localhost with the path //host"},
      {"httpie-docs-024",
       "the localhost shorthand reads ://host as localhost with the path //host"},
      {"httpie-docs-026",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-032",
       "the engine resolves dot segments of the path; --path-as-is has no equivalent"},
      {"httpie-docs-036",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-037",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-038",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-039",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-040",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-041",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-042",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-043",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-044",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-045",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-046",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-049",
       "HTTPie's nested JSON keys (a[b], a[], [0]) are sent as flat keys of one object"},
      {"httpie-docs-050",
       "a body read from standard input is not imported"},
      {"httpie-docs-052",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-053",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-056",
       "a multipart Content-Type the command gives is sent as given, without the boundary httpie adds"},
      {"httpie-docs-058",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-059",
       "a header item with an empty value is sent empty, where httpie leaves the header out"},
      {"httpie-docs-063",
       "a method word outside the seven is taken for the URL, which does not look like one: no result"},
      {"httpie-docs-097",
       "a body read from standard input is not imported"},
      {"httpie-docs-098",
       "a body read from standard input is not imported"},
      {"httpie-docs-101",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-102",
       "--chunked has no equivalent: the engine sends a Content-Length"},
      {"httpie-docs-103",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-104",
       "--chunked has no equivalent: the engine sends a Content-Length"},
      {"httpie-docs-105",
       "a value, header or body that httpie reads from a file is not read: the import keeps the file name"},
      {"httpie-docs-106",
       "--compress has no equivalent: the body is sent as it is"},
  };
  return kDifferences;
}

class HttpieCorpus : public test::CaptureFixture {
 protected:
  //! The difference between the imported request as sent and the reference, or empty.
  std::string compare(const RequestTabState& imported, const Json& reference) {
    auto sent = send(imported);
    const std::vector<Json> captured = take_captured();
    if (!sent) return "send failed: " + sent.error().message;
    if (captured.empty()) return "nothing captured";
    const Json ours = comparable_httpie(captured.front(), imported);
    const Json theirs = comparable_httpie(reference, imported);
    return test::describe_differences(ours, theirs, "httpie");
  }
};

TEST_F(HttpieCorpus, EachCommandSendsWhatHttpieSent) {
  if (!fs::is_directory(kHttpieCorpus)) GTEST_SKIP() << "no corpus at " << kHttpieCorpus;
  std::map<std::string, std::string, std::less<>> differences;
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(kHttpieCorpus)) {
    if (entry.path().extension() != ".sh") continue;
    const std::string id = entry.path().stem().string();
    SCOPED_TRACE(id);
    const auto answer = tokenize_pasted_command(slurp(entry.path()));
    const fs::path reference_file = entry.path().parent_path() / (id + ".offline.txt");
    // An empty reference: httpie refused the command and sent nothing.
    const bool has_reference = fs::exists(reference_file) && fs::file_size(reference_file) > 0;
    if (!answer) {
      EXPECT_EQ(answer.error().message, "The HTTPie command has no URL.");
      if (has_reference) differences[id] = "error: " + answer.error().message;
      continue;
    }
    if (!*answer) {
      if (has_reference) differences[id] = "no result";
      continue;
    }
    if (!has_reference) continue;
    ++compared;
    const std::string what = compare((*answer)->request, parse_printed_request(slurp(reference_file)));
    if (!what.empty()) differences[id] = what;
  }
  EXPECT_GT(compared, 100u);
  test::expect_known_differences(differences, httpie_differences());
}

//! The words after the program, as the shell would hand them to Debian's http.
TEST_F(HttpieCorpus, DebianHttpieAgreesOnFurtherCommands) {
  if (corvanite::testing::find_program("http").empty()) GTEST_SKIP() << "httpie is not installed";
  const char* commands[] = {
      "http PUT example.test/items/1 name=Ann age:=31 'tags:=[\"a\", 2]' X-Trace:1 page==2",
      "http -f POST example.test/form name=Ann 'note=a b&c' X-A:1",
      "http example.test/q 'q==a b' 'r==\xC3\xA9' 'X-Empty;' 'sp==x+y'",
      "http -a ann:pw example.test/basic",
      "http -A digest -a ann:pw example.test/digest",
      "http -A bearer -a t0k example.test/bearer",
      "http --raw 'a=1&b=2' example.test/raw Content-Type:application/x-www-form-urlencoded",
      "http --raw '{\"x\": [1, 2]}' example.test/raw",
      "https example.test:8443/s",
      "http DELETE example.test/d Accept:text/csv",
      "http :/local x=1",
      "http example.test/n n:=null 'b:=true' 'o:={\"k\": \"v\"}'",
      "http OPTIONS example.test/o",
      "http --form example.test/empty",
      "http example.test/h 'Authorization: Bearer abc' User-Agent:me/1",
      "http 'http://ann:p%40w@example.test/creds'",
      "http http://ann@example.test/creds",
      "http -a bob:pw http://ann:x@example.test/creds",
      "http -A bearer -a tok http://ann:x@example.test/creds",
      "http --raw 'plain text' example.test/raw",
      "http --raw 'a=1&b=2' example.test/raw",
      "http -f --raw 'a=1&b=2' example.test/raw",
      "http --raw '{\"x\": 1}' example.test/raw Content-Type:text/plain",
  };
  // Commands whose imported request cannot be the tool's, with the rule.
  const std::map<std::string, std::string, std::less<>> known = {
      {"http example.test/q 'q==a b' 'r==\xC3\xA9' 'X-Empty;' 'sp==x+y'",
       "a query item is percent-encoded byte by byte: a blank is %20 where httpie writes +"},
      {"http --form example.test/empty",
       "a form without fields has no body, so the engine names no Content-Type, where httpie names the form type"},
  };
  const std::string http = corvanite::testing::find_program("http");
  for (const std::string command : commands) {
    SCOPED_TRACE(command);
    const std::size_t space = command.find(' ');
    const std::string program = command.substr(0, space);
    const fs::path out = dir / "offline.txt";
    const std::string shell = fmt::format("{} --offline --print=HB --pretty=none --ignore-stdin {} > '{}' 2>&1",
                                          (fs::path(http).parent_path() / program).string(), command.substr(space + 1),
                                          out.string());
    ASSERT_TRUE(corvanite::testing::run_shell(shell)) << slurp(out);
    const auto answer = tokenize_pasted_command(command);
    ASSERT_TRUE(answer && *answer) << (answer ? "no result" : answer.error().message);
    const std::string what = compare((*answer)->request, parse_printed_request(slurp(out)));
    if (known.contains(command)) {
      EXPECT_NE(what, "") << "no longer differs: " << known.at(command);
    } else {
      EXPECT_EQ(what, "");
    }
  }
}

}  // namespace
}  // namespace corvanite::importers
