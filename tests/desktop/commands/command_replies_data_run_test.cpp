// The real commands through the dispatcher (command_replies_fixture.h): datasets loaded
// from a file and parsed from pasted text.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/runner/data_driven/data_run_registry.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, DataRunFamily) {
  const std::string file = (dir / "people.csv").string();
  std::ofstream(file, std::ios::binary) << "id;name\n1;Ada\n2;\"Grace\nHopper\"\n";
  auto loaded = call("data_dataset_load", {{"path", file}});
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump();
  const std::string id = loaded["ok"]["dataset_id"].get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  loaded["ok"]["dataset_id"] = "ID";
  EXPECT_EQ(loaded["ok"], json::parse(R"({"dataset_id":"ID","source":"people.csv","format":"csv",)"
                                      R"("columns":["id","name"],"rows":[["1","Ada"],["2","Grace\nHopper"]],)"
                                      R"("row_count":2,"preview_truncated":false})"));
  auto pasted = call("data_dataset_parse", {{"text", "[{\"a\":1},2]"}, {"format", "auto"}});
  ASSERT_TRUE(pasted.contains("ok")) << pasted.dump();
  EXPECT_EQ(pasted["ok"]["source"], "Pasted data");
  EXPECT_EQ(pasted["ok"]["format"], "json");
  EXPECT_EQ(pasted["ok"]["columns"], json::parse(R"(["a","value"])"));
  EXPECT_EQ(engine.data_runs->datasets.ids().size(), 2u);

  const std::string missing = (dir / "missing.csv").string();
  const ReplyCase cases[] = {
      {"data_dataset_parse", {{"text", "a,b\n"}, {"format", "csv"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"The data has a header but no rows."}})")},
      {"data_dataset_parse", {{"text", "   "}, {"format", "json"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"The data is empty. Paste CSV with a header line, or a JSON array."}})")},
      {"data_dataset_load", {{"path", missing}},
       json({{"error", {{"kind", "StorageError"},
                        {"message", "Could not read '" + missing + "': No such file or directory (os error 2)"}}}})},
      {"data_dataset_parse", {{"text", "a\n1"}, {"format", "CSV"}},
       json({{"refused", "invalid args `format` for command `data_dataset_parse`: unknown variant `CSV`, expected "
                         "one of `auto`, `csv`, `json`"}})},
      {"data_dataset_parse", {{"text", "a\n1"}, {"format", "tsv"}}, "refused"},
      {"data_dataset_parse", {{"text", "a\n1"}, {"format", ""}}, "refused"},
      {"data_dataset_parse", {{"text", "a\n1"}},
       json({{"refused", "invalid args `format` for command `data_dataset_parse`: command data_dataset_parse missing "
                         "required key format"}})},
      {"data_dataset_load", json::object(), "refused"},
  };
  expect_replies(cases);
  // Nothing was kept by the failures and refusals.
  EXPECT_EQ(engine.data_runs->datasets.ids().size(), 2u);
}

}  // namespace
}  // namespace corvanite::desktop
