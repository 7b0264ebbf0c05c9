// The real commands through the dispatcher (command_replies_fixture.h): imports and exports.

#include <fstream>

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/secret_vault.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Runs the import and export commands with JSON arguments and checks the JSON replies. Most checks
// are table rows passed to expect_replies, where the expected value is either the full reply or
// just its kind: "ok", "error" or "refused". A refused call never gets past reading its arguments,
// while an error comes from a command that read them and then failed. Each test prepares its own
// state first: an export file on disk for imports, a cached collection with a vault entry for
// exports. Checks on written files come after the tables, because rows in the tables write those
// files.
TEST_F(CommandRepliesTest, ImportPastedRequest) {
  const ReplyCase cases[] = {
      {"import_pasted_request", {{"text", "Please send the report."}}, json({{"ok", nullptr}})},
      {"import_pasted_request", {{"text", "curl -X POST -H 'Authorization: Bearer $TOKEN' --json '{\"a\":1}' h.test"}},
       "ok"},
      {"import_pasted_request", {{"text", "mqtt://b.test/room%201"}}, "ok"},
      {"import_pasted_request", {{"text", "curl 'h.test"}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "The command has an unclosed single quote (')."}}}})},
      {"import_pasted_request", {{"text", 7}}, "refused"},
  };
  expect_replies(cases);
  // The user part splits at its first colon, so the user is `x` and the password is the whole
  // `$keychain:...` text. Pasted text must not be able to point at a stored secret: the auth type
  // survives, but the password comes back empty and the reply carries a warning.
  const json reply = call("import_pasted_request", {{"text", "curl -u 'x:$keychain:auth:collection:c:basic.password' "
                                                             "http://h.test"}});
  const json& ok = reply.at("ok");
  EXPECT_EQ(ok["source"], "curl");
  EXPECT_EQ(ok["source_label"], "cURL");
  EXPECT_EQ(ok["request"]["auth"]["type"], "basic");
  EXPECT_EQ(ok["request"]["auth"]["basic"]["password"], "");
  // \xC2\xB7 is the UTF-8 form of the middle dot. The space after it matters, since a hex escape
  // takes in every hex digit that follows and the B of Basic is one.
  EXPECT_EQ(ok["summary"], "GET http://h.test \xC2\xB7 Basic Auth");
  EXPECT_EQ(ok["warnings"].size(), 1u);
  EXPECT_EQ(ok["variables"], json::array());
}

TEST_F(CommandRepliesTest, ImportCollections) {
  const std::string path = (dir / "export.json").string();
  transfer::Environment dev = transfer::testing::environment("Dev", 1, 0);
  transfer::Collection api;
  api.name = "Imported API";
  // The root folder bears the collection's name and is not counted as a folder: the preview
  // expects 0 folders and 1 request.
  api.root = transfer::testing::folder(api.name, {transfer::testing::request("Get", "https://h.test/")});
  transfer::testing::write_file(path, transfer::testing::native_text({api}, {dev}));
  // An empty list of paths is a valid preview whose reply still has all four lists, each empty.
  const json empty_preview = json::parse(R"({"ok":{"sources":[],"collections":[],"environments":[],"warnings":[]}})");
  const json source = {{"path", path},           {"file_name", "export.json"}, {"format", "corvanite"},
                       {"format_label", "Corvanite export"}, {"error", nullptr}};
  // json::array is spelled out for the one-element lists because nlohmann's json reads a brace
  // list of pairs that start with a string as an object.
  const json preview = {{"ok",
                         {{"sources", json::array({source})},
                          {"collections", json::array({{{"name", "Imported API"}, {"folders", 0}, {"requests", 1},
                                                        {"variables", 0}, {"has_auth", false}}})},
                          {"environments", json::array({{{"name", "Dev"}, {"variables", 1}, {"secrets", 0}}})},
                          {"warnings", json::array()}}}};
  // Never written, so it stands for an unreadable source. The preview still answers ok for it,
  // while the import gives an error.
  const std::string missing = (dir / "missing.json").string();
  // Options may come as an object or as an array in field order: paths, collections, environments,
  // format, variables_as_environment. Format names are case-sensitive, so "TOML" is refused where
  // "toml" passes, and an object without its last three fields is refused too. Only the last row
  // imports anything.
  const ReplyCase cases[] = {
      {"import_collections_preview", {{"paths", json::array()}}, empty_preview},
      {"import_collections_preview", {{"paths", json::array({path})}}, preview},
      {"import_collections_preview", {{"paths", json::array({missing})}}, "ok"},
      {"import_collections_preview", {{"paths", path}}, "refused"},
      {"import_collections_preview", json::object(), "refused"},
      {"import_collections", {{"options", {{"paths", json::array({missing})}, {"collections", {0}},
                                           {"environments", json::array()}, {"format", "yaml"},
                                           {"variables_as_environment", false}}}},
       "error"},
      {"import_collections", {{"options", {{"paths", json::array({path})}, {"collections", {0}}}}}, "refused"},
      {"import_collections", {{"options", json::array({json::array({path}), {0}, {0}, "TOML", false})}}, "refused"},
      {"import_collections", {{"options", json::array({json::array({path}), {0}, {0}, "toml", false})}},
       json::parse(R"({"ok":{"collection_ids":["col-imported-api"],"collection_names":["Imported API"],)"
                   R"("environment_names":["Dev"],"requests":1,"warnings":[]}})")},
  };
  expect_replies(cases);
  const json wrong = call("import_collections_preview", {{"paths", path}});
  EXPECT_EQ(wrong["refused"], "invalid args `paths` for command `import_collections_preview`: invalid type: string \"" +
                                 path + "\", expected a sequence");
  // Folder and file names are lower-case forms of the names, with a dash for the space: "Imported
  // API" becomes imported-api and "Get" becomes get.toml. The collection id in the reply is the
  // same form after `col-`.
  EXPECT_TRUE(std::filesystem::exists(dir / "collections" / "imported-api" / "get.toml"));
}

TEST_F(CommandRepliesTest, ExportCollections) {
  CollectionSummary summary;
  summary.id = "col-export";
  summary.name = "Orders";
  SavedRequestItem request;
  request.id = "req-1";
  request.name = "List";
  request.url = "https://h.test/orders";
  request.auth.type = AuthType::Bearer;
  // Stored as the collection's own entry.
  request.auth.bearer.token =
      set_secret(collection_vault(engine.storage.vault, "col-export"), "auth:req:req-1:bearer.token", "tok-1").value();
  // The list copies the request, so the token has to be set before this line.
  summary.requests = {request};
  // Makes the collection known to the engine under its id. `col-gone` is not added, which is why
  // its export row expects NotFound.
  update_collection_cache(*engine.collections, summary);
  // These options include secrets, so the plan counts the bearer token as 1 secret in plain text;
  // the row with "omit" counts 0. The empty list needs json::array(), as empty braces would not
  // give an empty array.
  const json options = {{"format", "corvanite"},
                        {"collection_ids", {"col-export"}},
                        {"environment_ids", json::array()},
                        {"secrets", "include"}};
  const std::string target = (dir / "exports" / "orders.json").string();
  // An unknown format or a positional array of three instead of four elements is refused while
  // reading. An empty selection reads well and fails in the command as InvalidConfig. The NotFound
  // row names the same target as the last row, but only the last one is a successful export.
  const ReplyCase cases[] = {
      {"export_collections_plan", {{"options", options}},
       json::parse(R"({"ok":{"single_file":true,"file_names":["Orders.corvanite.json"],"extension":"json",)"
                   R"("secrets_in_plain_text":1,"warnings":[]}})")},
      {"export_collections_plan", {{"options", json::array({"corvanite", {"col-export"}, json::array(), "omit"})}},
       json::parse(R"({"ok":{"single_file":true,"file_names":["Orders.corvanite.json"],"extension":"json",)"
                   R"("secrets_in_plain_text":0,"warnings":[]}})")},
      {"export_collections_plan",
       {{"options", {{"format", "corvanite"}, {"collection_ids", json::array()}, {"environment_ids", json::array()},
                     {"secrets", "omit"}}}},
       json({{"error",
              {{"kind", "InvalidConfig"}, {"message", "Choose at least one collection or environment to export"}}}})},
      {"export_collections_plan", {{"options", json::array({"csv", {"col-export"}, json::array(), "omit"})}},
       "refused"},
      {"export_collections_plan", {{"options", json::array({"corvanite", {"col-export"}, json::array()})}},
       "refused"},
      {"export_collections_plan", json::object(), "refused"},
      {"export_collections", {{"options", options}}, "refused"},
      {"export_collections",
       {{"options", {{"format", "corvanite"}, {"collection_ids", {"col-gone"}}, {"environment_ids", json::array()},
                     {"secrets", "omit"}}},
        {"target", target}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Collection 'col-gone' not found"}}}})},
      {"export_collections", {{"options", options}, {"target", target}},
       json({{"ok", {{"files", {target}}, {"collections", 1}, {"environments", 0}, {"requests", 1},
                     {"warnings", json::array()}}}})},
  };
  expect_replies(cases);
  EXPECT_EQ(call("export_collections", {{"options", options}})["refused"],
            "invalid args `target` for command `export_collections`: command export_collections missing required key target");
  // Both arguments are bad here: the options are incomplete and the target is missing. The message
  // names only `options`, which shows that reading follows argument order and stops at the first
  // failure.
  const json bad = call("export_collections", {{"options", {{"format", "Corvanite"}}}});
  EXPECT_NE(bad["refused"].get<std::string>().find("`options`"), std::string::npos) << bad.dump();
  EXPECT_EQ(bad["refused"].get<std::string>().find("target"), std::string::npos) << bad.dump();
  // Reads the file from the last table row. With "include" the export holds the token's own value,
  // not the reference that set_secret returned for the request.
  EXPECT_NE(read_reply_test_file(target).find("\"token\": \"tok-1\""), std::string::npos);
}

}  // namespace
}  // namespace corvanite::desktop
