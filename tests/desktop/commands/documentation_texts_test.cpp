// The documentation texts the interface's bindings carry word for word: each one found by
// the name of its type and field, or of its command, never by position, in the generated
// schema and in the generated TypeScript. A reworded text, one moved to another field or
// one lost fails here; so does a text where there should be none.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/bindings/bindings_writer.h"
#include "desktop/bridge/command_table.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace documentation_texts {
namespace {

using Json = nlohmann::json;

const GeneratedBindings& bindings() {
  static const GeneratedBindings generated = generate_bindings(app_command_table());
  return generated;
}

const Json& schema() {
  static const Json parsed = Json::parse(bindings().schema_json);
  return parsed;
}

//! The text of the doc comment that ends right before `at` in `ts` (its lines joined by
//! line breaks), none when no comment ends there.
std::optional<std::string> doc_before(std::string_view ts, std::size_t at, std::string_view indent) {
  const std::string close = std::string(indent) + " */\n";
  if (at < close.size() || ts.substr(at - close.size(), close.size()) != close) return std::nullopt;
  const std::string open = std::string(indent) + "/**\n";
  const std::size_t start = ts.rfind(open, at - close.size());
  if (start == std::string_view::npos) return std::nullopt;
  std::string text;
  const std::string line_start = std::string(indent) + " * ";
  for (std::size_t line = start + open.size(); line < at - close.size();) {
    const std::size_t end = ts.find('\n', line);
    std::string_view body = ts.substr(line, end - line);
    if (!body.starts_with(line_start)) return std::nullopt;
    body.remove_prefix(line_start.size());
    if (!text.empty()) text += '\n';
    text += body;
    line = end + 1;
  }
  return text;
}

//! A declared type's own doc comment in the TypeScript, none without one; fails the test
//! when the type is not declared.
std::optional<std::string> ts_type_doc(std::string_view ts, const std::string& type) {
  for (const std::string& head : {"export interface " + type + " {\n", "export type " + type + " ="}) {
    const std::size_t at = ts.find("\n" + head);
    if (at != std::string_view::npos) return doc_before(ts, at + 1, "");
  }
  ADD_FAILURE() << type << " is not declared";
  return std::nullopt;
}

//! A field's doc comment inside its interface, none without one; fails the test when the
//! interface has no such field.
std::optional<std::string> ts_field_doc(std::string_view ts, const std::string& type, const std::string& field) {
  const std::size_t start = ts.find("\nexport interface " + type + " {\n");
  const std::size_t end = start == std::string_view::npos ? start : ts.find("\n}\n", start);
  if (end == std::string_view::npos) {
    ADD_FAILURE() << "no interface " << type;
    return std::nullopt;
  }
  for (const std::string& member : {"\n  " + field + ": ", "\n  " + field + "?: "}) {
    const std::size_t at = ts.find(member, start);
    if (at < end) return doc_before(ts, at + 1, "  ");
  }
  ADD_FAILURE() << type << " has no field " << field;
  return std::nullopt;
}

std::optional<std::string> schema_text(const Json& node) {
  if (!node.contains("description")) return std::nullopt;
  return node["description"].get<std::string>();
}

struct TypeText {
  const char* type;
  const char* field;  //!< empty: the type's own text
  const char* text;   //!< null: the type or field has no text
};

TEST(DocumentationTexts, TypesAndFieldsCarryTheirTextsInTheSchemaAndTheTypeScript) {
  const TypeText cases[] = {
      // the error every command can answer (its schema entry is written by hand)
      {"CoreError", "", "Unified typed domain error for `corvanite-core`."},
      // webhook replay
      {"WebhookReplayResult", "", "Result of forwarding a captured hit to another URL."},
      {"WebhookReplayResult", "response_preview", "First 4 KB of the response body."},
      // the OAuth 2.0 sign-in's progress: every stage the type allows, sent or not
      {"OAuth2Progress", "", "Progress of an interactive OAuth 2.0 flow, streamed to the UI."},
      {"OAuth2Progress", "stage", "`open_browser`, `waiting`, `exchanging`, `done` or `error`."},
      {"OAuth2Progress", "message", nullptr},
      {"OAuth2Progress", "url", "Authorization URL to open (stage `open_browser`)."},
      // data runs
      {"DataRunRecord", "", "A finished run as saved in the run history."},
      {"DataRunStats", "tests_truncated",
       "More than [`MAX_TRACKED_TESTS`] distinct tests: the rest are counted on the requests only."},
      {"DatasetPreview", "", "A parsed dataset as the UI previews it."},
      {"DatasetPreview", "rows", "The first [`PREVIEW_ROWS`] rows."},
      // load tests
      {"LoadTestConfig", "timeout_ms", "Per-request timeout (connect + response); 0 = 30 s."},
      {"LoadSample", "body", "Start of the body (\u2264 2 KB)."},
      {"LoadTestReport", "passed", "Every threshold passed."},
  };
  const Json& definitions = schema()["definitions"];
  const std::string_view ts = bindings().commands_ts;
  for (const auto& c : cases) {
    const std::string type = c.type;
    const std::string field = c.field;
    SCOPED_TRACE(field.empty() ? type : type + "." + field);
    const std::optional<std::string> expected = c.text ? std::optional<std::string>(c.text) : std::nullopt;
    ASSERT_TRUE(definitions.contains(type));
    if (field.empty()) {
      EXPECT_EQ(schema_text(definitions[type]), expected);
      // The error's TypeScript type is written by hand beside the bridge (below).
      if (type != "CoreError") {
        EXPECT_EQ(ts_type_doc(ts, type), expected);
      }
      continue;
    }
    ASSERT_TRUE(definitions[type]["properties"].contains(field));
    EXPECT_EQ(schema_text(definitions[type]["properties"][field]), expected);
    EXPECT_EQ(ts_field_doc(ts, type, field), expected);
  }
}

TEST(DocumentationTexts, TheErrorKindsCarryTheirTextsInTheSchemaAndTheHandWrittenType) {
  struct KindText {
    const char* kind;
    const char* text;  //!< null: no text
  };
  const KindText cases[] = {
      {"InvalidConfig", nullptr},      {"StorageError", nullptr},
      {"NetworkError", nullptr},       {"TlsError", nullptr},
      {"Cancelled", nullptr},          {"SerializationError", nullptr},
      {"AuthError", nullptr},          {"SecretVaultError", nullptr},
      {"ScriptError", "A pre-request script failed or skipped the request (QRX-302)."},
      {"NotFound", nullptr},           {"Internal", nullptr},
  };
  const Json& kinds = schema()["definitions"]["CoreError"]["properties"]["kind"]["oneOf"];
  ASSERT_EQ(kinds.size(), std::size(cases));
  const std::string invoke_ts =
      testing::read_file_bytes(std::filesystem::path(CORVANITE_SOURCE_DIR) / "ui/src/bridge/invoke.ts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::optional<std::string> expected = c.text ? std::optional<std::string>(c.text) : std::nullopt;
    const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const Json& k) { return k["const"] == c.kind; });
    ASSERT_NE(found, kinds.end());
    EXPECT_EQ(schema_text(*found), expected);
    const std::size_t at = invoke_ts.find(fmt::format("\n  | \"{}\"", c.kind));
    ASSERT_NE(at, std::string::npos);
    const std::size_t line_start = invoke_ts.rfind('\n', at - 1) + 1;
    const std::string before = invoke_ts.substr(line_start, at - line_start);
    if (c.text) {
      EXPECT_EQ(before, fmt::format("  /** {} */", c.text));
    } else {
      EXPECT_FALSE(before.starts_with("  /**")) << before;
    }
  }
  EXPECT_NE(invoke_ts.find("\n/** Unified typed domain error for `corvanite-core`. */\nexport interface CoreError {\n"),
            std::string::npos);
}

TEST(DocumentationTexts, CommandsCarryTheirTexts) {
  struct CommandText {
    const char* command;
    const char* text;  //!< null: no text
  };
  const CommandText cases[] = {
      {"data_run_history", "Past Collection Runner runs, newest first (of one collection when given)."},
      {"data_run_record", "A saved run (config, iterations, statistics) to reopen its results."},
      {"data_run_cell", "Request, variables, response and test results of one executed request (iteration, step)."},
      {"data_run_export", "Write a saved run as JSON, JUnit XML or a self-contained HTML report."},
      {"data_run_delete", nullptr},
      {"data_run_clear_history", nullptr},
  };
  const Json& commands = schema()["properties"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(commands.contains(c.command));
    // A command's text keeps the blank its comment lines start with.
    const std::optional<std::string> expected = c.text ? std::optional<std::string>(std::string(" ") + c.text) : std::nullopt;
    EXPECT_EQ(schema_text(commands[c.command]), expected);
  }
}

}  // namespace
}  // namespace documentation_texts
}  // namespace corvanite::desktop
