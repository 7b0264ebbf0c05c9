// Awkward texts in every text field of a request document, written in both formats, read
// back equal through our readers, through python3-yaml and through Python's tomllib; the
// YAML passes `yamllint -d relaxed`.

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/storage/collections_fs/document_writers.h"
#include "core/storage/collections_fs/request_document_reader.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// The fixture turns each text of this table into one YAML and one TOML file, and each test walks
// the same list of files. A file's entry keeps the index of its text, so a test rebuilds the
// expected document with awkward_document instead of storing it. One test parses in process; the
// other two run command line tools through run_capturing and judge the captured output and exit
// status. A literal split after a hex escape keeps the next letter out of it: `c` is a hex digit,
// so "\x01ctl" in one piece would begin with byte 0x1C.
const std::string kAwkwardTexts[] = {
    "true",
    "~",
    "0x1F",
    "08",
    "",
    " lead",
    "a\r\nb",
    "x\t",
    "'",
    "\\",
    "\"\"\"",
    "é",
    "end\n\n",
    "trail ",
    "two\nlines",
    "a\\b\nc",
    "'''\n\\",
    "\x01"
    "ctl",
    "#hash",
    "- dash",
    "key: value",
    "\xE2\x80\xA8sep",
    "\n",
};

//! A request whose every text, in every section, is `t`, with the sections switched on.
DiskRequestDocument awkward_document(const std::string& t) {
  DiskRequestDocument d;
  d.id = t;
  d.name = t;
  d.url = t;
  d.params = {{t, t, t, t, true}};
  // One row off and one on, so both values of the flag have to survive the trip.
  d.headers = {{t, t, t, t, false}, {t, t, t, t, true}};
  d.body = t;
  // Only one mode can be chosen, yet the form, URL-encoded and GraphQL fields are filled too. The
  // comparisons take in the whole document, so a writer that dropped the sections not in use would
  // fail them.
  d.body_mode = BodyMode::Raw;
  d.form_data = {{t, t, t, true, t, true}};
  d.url_encoded = {{t, t, t, t, true}};
  d.graphql_variables = t;
  d.disabled_json_paths = {t, t};
  d.disabled_variable_paths = {t};
  NetworkSettings n;
  n.resolve_overrides = {{t, t, 0, t, true}};
  n.dns_servers = {t};
  n.ca_bundle_path = n.client_cert_path = n.client_key_path = n.client_cert_passphrase = n.proxy_url = t;
  d.network = n;
  AuthConfig& a = d.auth;
  // The same holds here: one scheme is selected while the settings of the others are filled as
  // well.
  a.type = AuthType::OAuth2;
  a.basic = {t, t};
  a.bearer = {t, t};
  a.api_key = {t, t, ApiKeyLocation::Query};
  a.digest = {t, t};
  a.jwt.secret = a.jwt.payload = a.jwt.extra_headers = a.jwt.header_prefix = a.jwt.query_param = t;
  a.jwt.auto_iat = false;
  a.aws = {t, t, t, t, t};
  a.oauth2.auth_url = a.oauth2.token_url = a.oauth2.client_id = a.oauth2.client_secret = t;
  a.oauth2.scope = a.oauth2.redirect_uri = a.oauth2.username = a.oauth2.password = t;
  a.oauth2.audience = a.oauth2.header_prefix = t;
  a.oauth2.use_pkce = false;
  d.pre_request_script = d.test_script = t;
  d.protocol = RequestProtocol::Grpc;
  auto& ws = d.websocket;
  ws.subprotocols = {t, t};
  ws.templates = {{t, t, WsPayloadFormat::Hex, t}};
  ws.draft = t;
  ws.reconnect = WsReconnect::Always;  // `off` is written plain, which YAML 1.1 reads as false
  ws.disabled_draft_paths = {t};
  auto& g = d.grpc;
  g.proto_files = g.import_paths = g.disabled_message_paths = {t};
  g.service = g.method = g.message = t;
  g.deadline_ms = 5;
  auto& q = d.graphql;
  q.operation_name = q.subscription_url = q.connection_params = q.schema_file = t;
  q.disabled_connection_paths = {t};
  auto& m = d.mqtt;
  m.client_id = m.username = m.will_topic = m.will_payload = m.publish_topic = m.publish_payload = t;
  m.subscriptions = {{t, t, 1, true}};
  m.disabled_publish_paths = {t};
  m.clean_session = false;
  auto& s = d.socketio;
  s.path = s.namespace_ = s.auth_payload = s.event_name = s.payload = t;
  s.listeners = {t};
  s.disabled_payload_paths = s.disabled_auth_paths = {t};
  s.request_ack = true;
  return d;
}

// Gives back what the command prints to standard output; callers add `2>&1` to get its error text
// too. `status` is the raw wait status from pclose, not the exit code, or -1 when the pipe could
// not be opened.
std::string run_capturing(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  // Output longer than the buffer arrives in pieces: 10000 bytes are appended as 4096, 4096 and
  // 1808.
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // Closing waits for the command to end, so it comes after the read loop has reached the end of
  // the output.
  status = ::pclose(pipe);
  return out;
}

class AwkwardTextRoundTrip : public ::testing::Test {
 protected:
  // Runs anew before each test. A failed assertion here returns early, and the test body is then
  // not run.
  void SetUp() override {
    for (std::size_t i = 0; i < std::size(kAwkwardTexts); ++i) {
      for (const bool toml : {false, true}) {
        // The extension matters later: the Python script picks its parser by it, and the index
        // keeps names apart, as in doc-0.yaml and doc-0.toml.
        const auto path = dir_ / fmt::format("doc-{}.{}", i, toml ? "toml" : "yaml");
        auto text = write_request_document(awkward_document(kAwkwardTexts[i]), toml);
        ASSERT_TRUE(text) << text.error().message;
        // Binary mode keeps line ends as written. The unnamed stream is destroyed at the end of
        // the statement, which flushes and closes the file before a test reads it.
        std::ofstream(path, std::ios::binary) << *text;
        files_.push_back({path, i, toml});
      }
    }
  }

  struct File {
    std::filesystem::path path;
    std::size_t text;
    bool toml;
  };
  testing::TempDir dir_;
  std::vector<File> files_;
};

TEST_F(AwkwardTextRoundTrip, OurReadersGiveBackTheSameDocument) {
  for (const auto& file : files_) {
    SCOPED_TRACE(file.path.filename().string() + " holds " + debug_quote(kAwkwardTexts[file.text]));
    const std::string text = testing::read_file_bytes(file.path);
    auto read = parse_request_document(text, file.path, "col-test");
    ASSERT_TRUE(read) << read.error().message << "\n" << text;
    EXPECT_TRUE(*read == awkward_document(kAwkwardTexts[file.text])) << text;
  }
}

TEST_F(AwkwardTextRoundTrip, PythonYamlAndTomllibReadTheSameDocument) {
  const auto script = dir_ / "load.py";
  // json.dumps escapes line breaks inside strings, so each document takes exactly one output line.
  std::ofstream(script) << "import json, sys, tomllib, yaml\n"
                           "for path in sys.argv[1:]:\n"
                           "    with open(path, 'rb') as f:\n"
                           "        data = tomllib.load(f) if path.endswith('.toml') else yaml.safe_load(f)\n"
                           "    print(json.dumps(data))\n";
  std::string command = "python3 " + script.string();
  for (const auto& file : files_) command += " " + file.path.string();
  int status = 0;
  const std::string out = run_capturing(command + " 2>&1", status);
  // An exception in the script gives a nonzero status, and the traceback is then shown from the
  // captured output.
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  // Lines are matched to files by position alone, so this loop must keep the order in which the
  // paths were added to the command.
  for (const auto& file : files_) {
    SCOPED_TRACE(file.path.filename().string() + " holds " + debug_quote(kAwkwardTexts[file.text]));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    auto read = reader::read_json_text<DiskRequestDocument>(line, reader::ReadMode::Stored);
    ASSERT_TRUE(read) << read.error().message << "\n" << line;
    EXPECT_TRUE(*read == awkward_document(kAwkwardTexts[file.text])) << line;
  }
}

TEST_F(AwkwardTextRoundTrip, YamllintRelaxedFindsNoError) {
  std::string command = "yamllint -d relaxed -f parsable";
  for (const auto& file : files_) {
    if (!file.toml) command += " " + file.path.string();
  }
  int status = 0;
  const std::string out = run_capturing(command + " 2>&1", status);
  // Findings at warning level are let through; only those marked as errors fail the test.
  EXPECT_EQ(out.find("[error]"), std::string::npos) << out;
  EXPECT_NE(WEXITSTATUS(status), 1) << out;  // 1: errors found
}

}  // namespace
}  // namespace corvanite
