// The datasets kept for runs: the four newest, each under its own id, shared with the
// previews and runs that hold them; a failed load or paste keeps nothing.

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/data_driven/dataset_commands.h"
#include "core/runner/data_driven/dataset_store.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// The text passed in becomes the single cell, so a test can tell which dataset it got back by
// reading rows[0][0].
Dataset one_row(std::string value) {
  Dataset d;
  d.columns = {"v"};
  d.rows = {{std::move(value)}};
  d.source = "Pasted data";
  return d;
}

TEST(DatasetStore, KeepsTheFourNewestUnderFreshIds) {
  DatasetStore store;
  std::vector<KeptDataset> kept;
  // Five keeps against room for four: the dataset holding "0" must leave when "4" arrives.
  for (int i = 0; i < 5; ++i) kept.push_back(keep_dataset(store, one_row(std::to_string(i))));
  // The shape of a random (version 4) UUID in lowercase: the third group starts with 4, the fourth
  // with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (const auto& k : kept) {
    EXPECT_TRUE(std::regex_match(k.id, uuid)) << k.id;
    ids.insert(k.id);
  }
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(store.find(kept[0].id), nullptr);
  // Comparing vectors checks order too: ids() lists the oldest first.
  EXPECT_EQ(store.ids(), (std::vector<std::string>{kept[1].id, kept[2].id, kept[3].id, kept[4].id}));
  // The share handed out outlives the store's entry.
  EXPECT_EQ(kept[0].dataset->rows[0][0], "0");
  EXPECT_EQ(store.find(kept[4].id).get(), kept[4].dataset.get());
  // One character short of a 36-character id: a prefix must not find the entry.
  EXPECT_EQ(store.find(kept[4].id.substr(0, 35)), nullptr);
}

TEST(DatasetStore, LoadingOneFileTwiceKeepsTwoAndAFailureKeepsNothing) {
  testing::TempDir dir;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // first load.
  std::ofstream(dir / "people.csv", std::ios::binary) << "name\nAda\nGrace\n";
  DatasetStore store;
  auto first = load_and_keep_dataset(store, (dir / "people.csv").string());
  auto second = load_and_keep_dataset(store, (dir / "people.csv").string());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->dataset_id, second->dataset_id);
  EXPECT_EQ(first->source, "people.csv");
  EXPECT_EQ(first->row_count, 2u);
  const auto before = store.ids();
  EXPECT_FALSE(load_and_keep_dataset(store, (dir / "missing.csv").string()));
  EXPECT_FALSE(parse_and_keep_dataset(store, "a,b\n", DatasetFormat::Auto));
  EXPECT_FALSE(parse_and_keep_dataset(store, "{}", DatasetFormat::Json));
  // Equal lists show that the failures neither added an entry nor pushed one out.
  EXPECT_EQ(store.ids(), before);
  auto pasted = parse_and_keep_dataset(store, "[{\"x\":1}]", DatasetFormat::Auto);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->source, "Pasted data");
  EXPECT_EQ(pasted->format, DatasetFormat::Json);
  // Auto took similar text as JSON; a named format wins over detection. The second line supplies a
  // row below the header.
  auto as_csv = parse_and_keep_dataset(store, "[{\"x\":1}]\n2", DatasetFormat::Csv);
  ASSERT_TRUE(as_csv);
  EXPECT_EQ(as_csv->format, DatasetFormat::Csv);
}

TEST(DatasetStore, KeepsFromManyThreadsAtOnce) {
  DatasetStore store;
  std::vector<std::thread> threads;
  // Sized before any thread starts, so each thread writes its own element and the vector never
  // reallocates.
  std::vector<std::string> ids(16);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] { ids[t] = keep_dataset(store, one_row(std::to_string(t))).id; });
  }
  for (auto& th : threads) th.join();
  const auto held = store.ids();
  EXPECT_EQ(held.size(), 4u);
  // Which four remain depends on scheduling, so only membership is checked.
  for (const auto& id : held) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
}

}  // namespace
}  // namespace corvanite
