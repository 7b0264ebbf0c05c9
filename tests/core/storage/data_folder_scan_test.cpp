// The scan that tests of stored secrets rely on finds a text wherever a data folder can
// hold it: a file's bytes and name, a JSON file's texts (escaped, inside a JSON text, in
// base64), a column of any table of a database, and a full-text index's terms; and
// finds nothing in a folder that holds none of it.

#include <algorithm>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core/util/base64.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/data_folder_scan.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

std::vector<std::string> places(const std::vector<testing::DataFolderFind>& finds) {
  std::vector<std::string> out;
  for (const testing::DataFolderFind& find : finds) out.push_back(find.where);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(DataFolderScan, FindsATextWhereverTheFolderHoldsIt) {
  const std::string secret = "Zq8vLm3pXw7rTk2n";
  struct Case {
    const char* name;
    std::string file;      //!< under the folder
    std::string contents;  //!< "" for a database made by `sql`
    std::string sql;
    std::vector<std::string> places;
  };
  const std::vector<Case> cases{
      {"a file's bytes", "responses/ab.bin", "xx" + secret + "yy", "", {"file responses/ab.bin"}},
      {"a file's name", "kept-" + secret, "nothing", "", {"the name kept-" + secret}},
      {"a body in base64 in a JSON file", "waiting-writes.json",
       R"({"entries":[{"body":")" + base64_encode("<" + secret + ">") + R"("}]})", "",
       {"file waiting-writes.json (as JSON) (base64)"}},
      {"a JSON text inside a JSON string", "kept.json", R"({"rows":"[{\"v\":\"a\\\\)" + secret + R"(\"}]"})", "",
       {"file kept.json", "file kept.json (as JSON)"}},
      {"a column of a table", "data.db", "", "CREATE TABLE t (a TEXT, b BLOB); INSERT INTO t VALUES ('x', 'k=" + secret + "');",
       {"data.db t.b", "file data.db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (c.sql.empty()) {
      testing::write_file(dir.path() / c.file, c.contents);
    } else {
      SQLite::Database db((dir.path() / c.file).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      db.exec(c.sql);
    }
    EXPECT_EQ(places(testing::find_in_data_folder(dir.path(), {secret, "absent-text-1"})), c.places);
  }
  // A word of a full-text index that keeps no copy of its rows.
  testing::TempDir dir;
  {
    SQLite::Database db((dir.path() / "index.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE VIRTUAL TABLE f USING fts5(t, content='')");
    db.exec("INSERT INTO f (rowid, t) VALUES (1, 'tok " + secret + " end')");
  }
  const std::vector<std::string> found = places(testing::find_in_data_folder(dir.path(), {"pre-" + secret}));
  EXPECT_TRUE(std::find(found.begin(), found.end(), "index.db f term") != found.end()) << ::testing::PrintToString(found);
  EXPECT_TRUE(testing::data_folder_holds_none(dir.path(), {"nowhere-at-all"}));
}

}  // namespace
}  // namespace corvanite
