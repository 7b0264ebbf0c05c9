// The multipart parser against two independent ones, python3-multipart and busboy, on
// bodies that other programs wrote: curl -F (sent to a loopback capture peer),
// python3-urllib3's encode_multipart_formdata and the multipart requests of the shared
// curl corpus. Every part's name, file name, type, size and SHA-256 must be theirs.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/mime_essence.h"
#include "core/util/base64.h"
#include "core/util/sha256.h"
#include "core/util/text.h"
#include "core/capture/multipart.h"
#include "tests/core/webhook/oracle_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/core/webhook/raw_request_peer.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using OracleJson = nlohmann::json;

//! One multipart request: its Content-Type and its body, kept in a file for the oracles.
struct FormRequest {
  // Label for SCOPED_TRACE and failure messages, such as "curl " plus the form's arguments; no
  // parser sees it.
  std::string what;
  // The header value as the sender wrote it, boundary parameter included. It must stay paired with
  // `body`, because the boundary it names is the one that body was framed with.
  std::string content_type;
  std::string body;
};

// Binary mode matters: the bodies hold CRLF framing and raw bytes whose count and hash are
// compared later. An existing file is overwritten.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

//! What curl -F sends: a field, files named `../x.pdf`, `a b:c.txt` and `Ärger.pdf`, an
//! empty file, a PNG, a typed field and a field read from a file.
std::vector<FormRequest> curl_form_requests(const fs::path& dir) {
  write_file(dir / "x.pdf", "%PDF-1.4\n% a tiny test file\n");
  write_file(dir / "a b:c.txt", "colon and blank\r\nsecond line\n");
  write_file(dir / "\xC3\x84rger.pdf", "%PDF-1.4\n\xE2\x80\x94 umlaut\n");
  write_file(dir / "empty.txt", "");
  write_file(dir / "pixel.png",
             base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==")
                 .value());
  write_file(dir / "notes.txt", "read from a file \xE2\x9C\x93\n");
  testing::RawRequestPeer peer;
  const std::string d = dir.string();
  // The six single forms give one part each, and the seventh gives eight. The test reads that one
  // as requests[6] and lists its file names in this order, so a new form or a moved `-F` must be
  // matched there.
  const std::vector<std::string> forms = {
      "-F 'field=hello world'",
      "-F 'up=@" + d + "/x.pdf;filename=../x.pdf'",
      "-F 'colon=@\"" + d + "/a b:c.txt\"'",
      "-F 'umlaut=@" + d + "/\xC3\x84rger.pdf'",
      "-F 'empty=@" + d + "/empty.txt'",
      "-F 'image=@" + d + "/pixel.png'",
      "-F 'field=hello world' -F 'up=@" + d + "/x.pdf;filename=../x.pdf' -F 'colon=@\"" + d +
          "/a b:c.txt\"' -F 'umlaut=@" + d + "/\xC3\x84rger.pdf' -F 'empty=@" + d + "/empty.txt' -F 'image=@" + d +
          "/pixel.png;type=image/png' -F 'j={\"a\":1};type=application/json' -F 'notes=<" + d + "/notes.txt'",
  };
  // The runs are sequential and the peer stores a request before it answers, so what it keeps is
  // in the order of `forms`. The empty `Expect:` header stops curl from asking for a 100 Continue,
  // which the peer does not send.
  for (const auto& form : forms) {
    testing::shell_output(fmt::format("curl -sS -o /dev/null -H 'Expect:' {} http://127.0.0.1:{}/", form, peer.port()));
  }
  std::vector<FormRequest> requests;
  const auto received = peer.requests();
  // The bound is what arrived, not what was sent: a curl run that failed makes the list shorter
  // than seven, and the caller's size check then stops the test before requests[6] is used.
  for (std::size_t i = 0; i < received.size(); ++i) {
    requests.push_back({"curl " + forms[i], received[i].header("content-type"), received[i].body});
  }
  return requests;
}

// The script gets `dir` and prints a JSON array whose items name a body file and its content type.
// The body is then read from that file in binary, so its bytes never have to fit into JSON text.
std::vector<FormRequest> urllib3_form_requests(const fs::path& dir) {
  std::vector<FormRequest> out;
  const auto made = testing::json_output(
      "/usr/bin/python3 " + testing::shell_quote(testing::oracle_script("urllib3_multipart_bodies.py").string()) + " " +
      testing::shell_quote(dir.string()));
  for (const auto& item : made) {
    std::ifstream in(item["body"].get<std::string>(), std::ios::binary);
    out.push_back({"urllib3 " + item["body"].get<std::string>(), item["content_type"].get<std::string>(),
                   std::string((std::istreambuf_iterator<char>(in)), {})});
  }
  return out;
}

//! The requests of the shared curl corpus whose Content-Type is multipart.
std::vector<FormRequest> corpus_form_requests() {
  std::vector<FormRequest> out;
  const fs::path folder = testing::corpus_folder("curl");
  if (folder.empty()) return out;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the labels and the numbered body files the same
  // from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    const auto capture = OracleJson::parse(in, nullptr, false);
    for (const auto& request : capture.value("requests", OracleJson::array())) {
      std::string content_type;
      for (const auto& header : request["headers"]) {
        // Names are compared in lower case, and the last Content-Type wins if a request has
        // several.
        if (ascii_lower(header[0].get<std::string>()) == "content-type") content_type = header[1].get<std::string>();
      }
      // Other multipart subtypes pass here too, and the test uses them to check the parser's
      // refusal. A request without a Content-Type leaves the string empty and is dropped.
      if (!mime_essence(content_type).starts_with("multipart/")) continue;
      std::string body = request.contains("body_text") ? request["body_text"].get<std::string>() : "";
      // Base64 replaces the text form when a request has both; with neither, the body is empty.
      if (request.contains("body_base64")) body = base64_decode(request["body_base64"].get<std::string>()).value();
      out.push_back({fmt::format("{} request {}", file.filename().string(), request.value("seq", 0)), content_type,
                     std::move(body)});
    }
  }
  return out;
}

//! Our parts in the oracles' terms; `type` is the media type, or `untyped` for a part
//! without a readable Content-Type (busboy reports such a part as text/plain).
OracleJson our_parts(const MultipartParts& parts, const OracleJson& untyped) {
  // `parts` is dereferenced, so callers check first that it holds a value. Starting from array()
  // makes zero parts compare as [] and not as null. An absent file name becomes null while an
  // empty one stays "", and the hash stands in for content that may not be valid JSON text.
  OracleJson out = OracleJson::array();
  for (const auto& [part, content] : *parts) {
    out.push_back({{"name", part.name},
                   {"filename", part.filename ? OracleJson(*part.filename) : OracleJson(nullptr)},
                   {"type", part.content_type ? OracleJson(mime_essence(*part.content_type)) : untyped},
                   {"size", part.size},
                   {"sha256", sha256_hex(content)}});
  }
  return out;
}

TEST(MultipartOracles, PartsEqualPythonMultipartAndBusboy) {
  if (!testing::has_debian_program("curl") || !testing::has_oracle_package("busboy")) {
    GTEST_SKIP() << "curl or the oracles' busboy is missing (scripts/install-deps)";
  }
  const testing::TempDir dir;
  std::vector<FormRequest> requests = curl_form_requests(dir.path());
  // This also guards the index 6 below.
  ASSERT_EQ(requests.size(), 7u) << "curl did not reach the capture peer";
  // The combined form carries each file name as curl sent it.
  const auto combined = parse_multipart_parts(requests[6].content_type, requests[6].body);
  ASSERT_TRUE(combined.has_value()) << combined.error();
  std::vector<std::optional<std::string>> file_names;
  for (const auto& [part, content] : *combined) file_names.push_back(part.filename);
  EXPECT_EQ(file_names, (std::vector<std::optional<std::string>>{std::nullopt, "../x.pdf", "a b:c.txt",
                                                                  "\xC3\x84rger.pdf", "empty.txt", "pixel.png",
                                                                  std::nullopt, std::nullopt}));
  const auto from_urllib3 = urllib3_form_requests(dir.path());
  ASSERT_EQ(from_urllib3.size(), 7u);
  requests.insert(requests.end(), from_urllib3.begin(), from_urllib3.end());
  const auto from_corpus = corpus_form_requests();
  std::size_t corpus_form_data = 0;
  for (const auto& request : from_corpus) {
    const auto parts = parse_multipart_parts(request.content_type, request.body);
    if (mime_essence(request.content_type) != "multipart/form-data") {
      // One command names multipart/related, which this parser refuses, as busboy does.
      EXPECT_EQ(parts.error(), "Invalid multipart Content-Type: Content-Type is not multipart/form-data") << request.what;
      continue;
    }
    ++corpus_form_data;
    requests.push_back(request);
  }
  // Without the corpus the loop above ran zero times, so the count is checked only where the
  // folder exists.
  if (!testing::corpus_folder("curl").empty()) {
    EXPECT_EQ(corpus_form_data, 11u);
  }

  // Both oracles read this one manifest, and their answers are matched by position: entry i is
  // requests[i], stored as request-i.body. `requests` must therefore not change from here on.
  OracleJson manifest = OracleJson::array();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const fs::path body = dir / fmt::format("request-{}.body", i);
    write_file(body, requests[i].body);
    manifest.push_back({{"content_type", requests[i].content_type}, {"body", body.string()}});
  }
  write_file(dir / "manifest.json", manifest.dump());
  const std::string manifest_arg = testing::shell_quote((dir / "manifest.json").string());
  const auto python = testing::json_output(
      "/usr/bin/python3 " + testing::shell_quote(testing::oracle_script("multipart_parts.py").string()) + " " +
      manifest_arg);
  const auto busboy = testing::json_output(
      "node " + testing::shell_quote(testing::oracle_script("busboy_parts.mjs").string()) + " " + manifest_arg);
  // Equal sizes make python[i] and busboy[i] valid in the loop below, and show that neither oracle
  // skipped a request.
  ASSERT_EQ(python.size(), requests.size());
  ASSERT_EQ(busboy.size(), requests.size());

  std::size_t parts_compared = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].what);
    const auto parts = parse_multipart_parts(requests[i].content_type, requests[i].body);
    ASSERT_TRUE(parts.has_value()) << parts.error();
    // Without this, a request in which all three parsers found nothing would count as agreement.
    ASSERT_FALSE(parts->empty());
    // The same parts are rendered twice because the oracles differ on a part without a type: null
    // for python3-multipart, text/plain for busboy.
    EXPECT_EQ(our_parts(parts, nullptr), python[i]["parts"]) << python[i].dump();
    EXPECT_EQ(our_parts(parts, "text/plain"), busboy[i]["parts"]) << busboy[i].dump();
    parts_compared += parts->size();
  }
  // A floor against a run that compares too little. The curl forms account for only 14 parts (6 x
  // 1 + 8), so the other sources must supply at least 37.
  EXPECT_GT(parts_compared, 50u);
}

}  // namespace
}  // namespace corvanite
