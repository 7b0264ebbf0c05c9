// The data-run types as the generated bindings see them: each named type held once, the
// optional fields of the run configuration, the nullable fields that are always present,
// and the documentation taken from the field tables.

#include <algorithm>
#include <map>
#include <stdexcept>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/runner/data_driven/data_run_event.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/runner/data_driven/dataset.h"
#include "desktop/bindings/type_collection.h"
#include "desktop/bindings/typed_command_list.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {
namespace {

//! Every named type of the collection with how often `add` was asked for it.
std::set<std::string> names_of(const TypeCollection& types) {
  // Keeps the name and drops the rest of the key, so two keys that share a name would show up here
  // as one. The set also sorts, which makes the order of adding irrelevant to the comparisons.
  std::set<std::string> out;
  for (const auto& [key, type] : types.types()) out.insert(key.name);
  return out;
}

TEST(DataRunTypes, ARecordAddsEveryTypeItNestsOnce) {
  TypeCollection types;
  // Adding the record alone has to bring in everything it reaches, directly or through other
  // types; no nested type is added by hand.
  types.add(reader::type_info<DataRunRecord>());
  EXPECT_EQ(names_of(types), (std::set<std::string>{"CellOutcome", "DataRunCell", "DataRunColumn", "DataRunConfig",
                                                     "DataRunProgress", "DataRunRecord", "DataRunRow",
                                                     "DataRunStats", "DataRunStatus", "DataRunSummary",
                                                     "NextRequest", "RequestStat", "ScriptTestResult", "TestStat"}));
  // A later record that nests the same outcome (a schedule's request result) finds it held.
  const std::size_t before = types.size();
  // Held by reference because its address is compared after the later adds: an entry that was
  // replaced or stored again elsewhere would fail there, even with equal contents.
  const auto& held = types.types().at(TypeKey{"CellOutcome", type_id_of("CellOutcome")});
  types.add(reader::type_info<CellOutcome>());
  types.add(reader::type_info<DataRunCellDetail>());
  types.add(reader::type_info<DataRunListItem>());
  EXPECT_EQ(&types.types().at(TypeKey{"CellOutcome", type_id_of("CellOutcome")}), &held);
  // The 14 names listed above plus 6 new ones make 20. CellOutcome, added again on its own, must
  // not raise the count.
  EXPECT_EQ(names_of(types).size(), before + 6);  // the detail, its variable, rows, console and phase; the list item
  for (const char* name : {"DataRunCellDetail", "DataVariable", "KeyValueRow", "ScriptConsoleEntry", "ScriptPhase",
                           "DataRunListItem"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
}

TEST(DataRunTypes, TheEventNestsItsVariantsFieldsOnly) {
  TypeCollection types;
  types.add(reader::Codec<DataRunEvent>::type());
  const auto event = reader::Codec<DataRunEvent>::type();
  EXPECT_EQ(event.kind, reader::TypeKind::Union);
  EXPECT_EQ(event.tag, "type");
  // Stops the test on a wrong count, since the indexing below would otherwise read past the end of
  // the variants.
  ASSERT_EQ(event.variants.size(), 3u);
  EXPECT_EQ(event.variants[0], "started");
  EXPECT_EQ(event.variants[2], "finished");
  // The union is held under its own name, and so are the records its variants' fields refer to;
  // only the variant structs leave no entry.
  EXPECT_TRUE(types.contains("DataRunEvent"));
  for (const char* name : {"DataRunColumn", "DataRunRow", "DataRunProgress", "DataRunStats", "DataRunSummary"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
  EXPECT_FALSE(types.contains("DataRunStartedEvent"));  // the variants' fields stand inline
}

TEST(DataRunTypes, OnlyTheConfigurationHasOptionalFieldsAndDocsComeFromTheTables) {
  // Keyed by field name, so the checks do not depend on the order in which the configuration
  // declares its fields.
  std::map<std::string, reader::Presence> config;
  for (const auto& f : reader::type_info<DataRunConfig>().fields()) config[std::string(f.name)] = f.presence;
  EXPECT_EQ(config.at("collection_id"), reader::Presence::Required);
  for (const char* name : {"folder_path", "request_ids", "dataset_id", "iterations", "environment_id", "delay_ms",
                           "stop_on_failure"}) {
    // at() throws for a name the table lacks, so a renamed or removed field fails the test instead
    // of reading as a default presence.
    EXPECT_EQ(config.at(name), reader::Presence::MayBeAbsent) << name;
  }
  for (const auto& type : {reader::type_info<DataRunCell>(), reader::type_info<DataRunRow>(),
                           reader::type_info<DataRunSummary>(), reader::type_info<TestStat>(),
                           reader::type_info<RequestStat>(), reader::type_info<DataRunColumn>(),
                           reader::type_info<DataRunCellDetail>(), reader::type_info<DataRunRecord>(),
                           reader::type_info<DataRunListItem>()}) {
    for (const auto& f : type.fields()) {
      // Rules out one presence instead of demanding Required, so a field that is always sent but
      // may be null still passes.
      EXPECT_NE(f.presence, reader::Presence::MayBeAbsent) << type.name << "." << f.name;
    }
  }
  // The record's and the stats' texts are held with the others (documentation_texts_test.cpp).
  EXPECT_EQ(reader::type_info<DataRunCell>().doc, "One executed request of an iteration (a \"step\").");
}

TEST(DataRunTypes, TheDatasetCommandsInTheTypedList) {
  TypeCollection types;
  // Building the list also fills `types` with what the commands' arguments and results name; the
  // contains checks further down depend on this call.
  const auto list = command_type_list(app_command_table(), types);
  auto find = [&](std::string_view name) {
    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    // Throws because a gtest ASSERT needs a function returning void, and this lambda returns the
    // entry. The exception fails the test before a missing entry can be dereferenced.
    if (entry == list.end()) throw std::runtime_error("not listed");
    return *entry;
  };
  const auto load = find("data_dataset_load");
  ASSERT_EQ(load.arguments.size(), 1u);
  EXPECT_EQ(load.arguments[0].key, "path");
  EXPECT_EQ(load.arguments[0].type.kind, reader::TypeKind::Text);
  EXPECT_EQ(load.result->name, "DatasetPreview");
  // The text keeps the blank that follows the comment marks, so the expected string starts with a
  // space.
  EXPECT_EQ(load.documentation, " Parse a `.csv` / `.json` data file in C++ and keep it for a run. Returns the preview.");
  const auto parse = find("data_dataset_parse");
  ASSERT_EQ(parse.arguments.size(), 2u);
  EXPECT_EQ(parse.arguments[0].key, "text");
  EXPECT_EQ(parse.arguments[1].key, "format");
  // The format is a closed set of values and not free text, which is why it has a type name of its
  // own that must also be found in the collection.
  EXPECT_EQ(parse.arguments[1].type.kind, reader::TypeKind::Enum);
  EXPECT_EQ(parse.arguments[1].type.name, "DatasetFormat");
  EXPECT_EQ(parse.result->name, "DatasetPreview");
  EXPECT_EQ(parse.documentation, " Parse pasted CSV / JSON text and keep it for a run.");
  EXPECT_TRUE(types.contains("DatasetPreview"));
  EXPECT_TRUE(types.contains("DatasetFormat"));
  const auto preview = reader::type_info<DatasetPreview>();
  // Kept in a variable so that begin, end and the iterator found between them all belong to the
  // same range.
  const auto fields = preview.fields();
  const auto rows = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.name == "rows"; });
  // Has to stop here when the field is missing, because the next check dereferences the iterator.
  ASSERT_NE(rows, fields.end());
  // The field is itself a list, so an element of kind List means a list of lists: a row arrives as
  // ["1", "a"], its cells told apart by position and not by column name.
  EXPECT_EQ(rows->type().element().kind, reader::TypeKind::List);  // rows of texts, not records
}

}  // namespace
}  // namespace corvanite::desktop
