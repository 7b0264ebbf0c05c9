// Data files read for a run: the size limit before and while reading, the text check, the
// format from the name, the source label, and the system's word when a file cannot be read.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/data_driven/dataset_file.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(DataFileNames, TheExtensionGivesTheFormatAndTheNameTheSource) {
  struct Case {
    std::string path;
    DatasetFormat format;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"/home/u/DATA.CSV", DatasetFormat::Csv, "DATA.CSV"},
      {"people.tsv", DatasetFormat::Csv, "people.tsv"},
      {"dir/list.txt", DatasetFormat::Csv, "list.txt"},
      {"rows.JSON", DatasetFormat::Json, "rows.JSON"},
      {"/tmp/data", DatasetFormat::Auto, "data"},
      {"/tmp/.csv", DatasetFormat::Auto, ".csv"},
      {"export.xlsx", DatasetFormat::Auto, "export.xlsx"},
      {"archive.csv.gz", DatasetFormat::Auto, "archive.csv.gz"},
      {"trailing.", DatasetFormat::Auto, "trailing."},
      {"/tmp/sub/", DatasetFormat::Auto, "sub"},
      {"/tmp/sub/.", DatasetFormat::Auto, "sub"},
      {"/tmp/..", DatasetFormat::Auto, ""},
      {"/", DatasetFormat::Auto, ""},
      {"/tmp/n\xFF.csv", DatasetFormat::Csv, "n\xEF\xBF\xBD.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string label = dataset_source_label(c.path);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(dataset_format_for_file_name(label), c.format);
  }
}

std::string message_of(const Result<Dataset>& read) { return read ? "read" : read.error().message; }

TEST(DataFiles, FormatsBySuffixAndTheLabelIsTheFileName) {
  testing::TempDir dir;
  const std::string json_array = R"([{"id":1},{"id":2}])";
  struct Case {
    std::string name;
    std::string content;
    DatasetFormat format;
    std::size_t columns;
  };
  const std::vector<Case> cases = {
      {"DATA.CSV", "id;name\n1;Ada", DatasetFormat::Csv, 2},
      {"people.tsv", "id\tname\n1\tAda", DatasetFormat::Csv, 2},
      {"list.txt", "[x],y\n1,2", DatasetFormat::Csv, 2},  // csv by name, though it starts like JSON
      {"rows.JSON", json_array, DatasetFormat::Json, 1},
      {"data", json_array, DatasetFormat::Json, 1},
      {".csv", json_array, DatasetFormat::Json, 1},
      {"export.xlsx", json_array, DatasetFormat::Json, 1},
      {"export2.xlsx", "a,b\n1,2", DatasetFormat::Csv, 2},
      {"bom.csv", "\xEF\xBB\xBFname\nAda", DatasetFormat::Csv, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / c.name, c.content);
    auto read = load_dataset_file((dir / c.name).string());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->format, c.format);
    EXPECT_EQ(read->source, c.name);
    EXPECT_EQ(read->columns.size(), c.columns);
  }
}

TEST(DataFiles, SizeTextAndSystemFailures) {
  testing::TempDir dir;
  // Exactly the limit reads; one byte more is refused from its size.
  std::string exact = "n,pad\n";
  for (int i = 0; i < 100000; ++i) exact += std::to_string(i) + "," + std::string(500, 'x') + "\n";
  exact.insert(exact.size() - 1, kMaxDataFileBytes - exact.size(), 'y');  // the last row takes the rest
  ASSERT_EQ(exact.size(), 52428800u);
  write_file(dir / "exact.csv", exact);
  auto read = load_dataset_file((dir / "exact.csv").string());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->rows.size(), 100000u);
  EXPECT_EQ(read->rows.back()[1].back(), 'y');
  const std::string over = (dir / "over.csv").string();
  write_file(over, exact + "x");
  auto refused = load_dataset_file(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message, "'" + over + "' is 50.0 MB; data files can be up to 50 MB.");
  fs::resize_file(over, 78643200);
  EXPECT_EQ(message_of(load_dataset_file(over)), "'" + over + "' is 75.0 MB; data files can be up to 50 MB.");

  // A device says it is empty and never ends: the read stops one byte past the limit.
  auto zero = load_dataset_file("/dev/zero");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "'/dev/zero' is 50.0 MB; data files can be up to 50 MB.");

  const std::string latin1 = (dir / "latin1.csv").string();
  write_file(latin1, "name\nJos\xE9\n");
  EXPECT_EQ(message_of(load_dataset_file(latin1)), "'" + latin1 + "' is not UTF-8 text.");

  const std::string missing = (dir / "missing.csv").string();
  auto absent = load_dataset_file(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(absent.error().message, "Could not read '" + missing + "': No such file or directory (os error 2)");
  EXPECT_EQ(message_of(load_dataset_file(dir.path().string())),
            "Could not read '" + dir.path().string() + "': Is a directory (os error 21)");

  // A FIFO without a writer does not hold the reader: it reads as an empty text.
  const std::string fifo = (dir / "pipe.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(message_of(load_dataset_file(fifo)), "The data is empty. Paste CSV with a header line, or a JSON array.");

  // A link is followed to its file.
  write_file(dir / "target.csv", "a\n1");
  fs::create_symlink(dir / "target.csv", dir / "link.csv");
  auto linked = load_dataset_file((dir / "link.csv").string());
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(linked->source, "link.csv");
}

}  // namespace
}  // namespace corvanite
