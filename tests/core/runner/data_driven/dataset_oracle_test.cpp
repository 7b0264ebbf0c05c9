// Datasets against reference readers: every record of a corpus of CSV files (Python's
// csv writer in several dialects, plus real files) as Python's csv.reader and Papa Parse
// read it with the same delimiter, and JSON arrays taken from real documents as Python's
// json module reads them under the same text rule.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/data_driven/csv_records.h"
#include "core/runner/data_driven/dataset.h"
#include "core/util/text.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;

const fs::path kOracles = fs::path(CORVANITE_SOURCE_DIR) / "tests" / "oracles";
const fs::path kSharedCorpus = fs::path(CORVANITE_SOURCE_DIR) / ".." / "shared" / "corpus";

std::string delimiter_word(char delimiter) { return std::string(1, delimiter); }

// Splits the text with the reader under test, dropping one leading byte order mark first because
// the mark would otherwise become part of the first field. The delimiter is sniffed from the same
// stripped body, as the CSV comparison below does for the reference readers. The callback returns
// true to ask for the next record. A read error is reported through EXPECT, so the records
// gathered before it are still returned and compared.
Records our_records(const std::string& text) {
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  Records out;
  auto read = read_csv_records(body, csv_delimiter_of(body), [&](CsvRecord&& r) {
    out.push_back(std::move(r));
    return true;
  });
  EXPECT_TRUE(read) << read.error();
  return out;
}

Records records_of(const std::string& json) { return nlohmann::json::parse(json).get<Records>(); }

// Drops the records in which no field has visible text: {"", " "} goes, {"", "x"} stays. A record
// without fields goes too, since the loop finds nothing to keep it for.
Records without_blank_records(Records records) {
  std::erase_if(records, [](const std::vector<std::string>& r) {
    for (const auto& f : r)
      if (!is_blank_text(f)) return false;
    return true;
  });
  return records;
}

class DatasetOracles : public ::testing::Test {
 protected:
  // Builds the corpus anew in this test's own temporary folder, so python3 must be on the path. A
  // missing shared folder is only noted: the script then gets an empty last argument and the tests
  // go on with what it generates.
  void SetUp() override {
    if (!fs::is_directory(kSharedCorpus)) {
      std::cout << "note: " << kSharedCorpus << " is absent; the corpus has the generated files only\n";
    }
    testing::shell_output("python3 " + testing::shell_quote((kOracles / "dataset_corpus.py").string()) + " " +
                          testing::shell_quote(dir.path().string()) + " " +
                          testing::shell_quote(fs::is_directory(kSharedCorpus) ? kSharedCorpus.string() : ""));
  }

  // The extension must match exactly, case included. Directory iteration has no defined order, so
  // the paths are sorted to keep the order of failures the same from run to run.
  std::vector<fs::path> files(std::initializer_list<std::string_view> extensions) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      for (auto ext : extensions)
        if (entry.path().extension() == ext) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempDir dir;
};

TEST_F(DatasetOracles, CsvRecordsEqualPythonsCsvReaderAndPapaParse) {
  const auto corpus = files({".csv", ".tsv"});
  // Without this floor a generator that wrote too little would let the loop below pass after
  // comparing few files or none.
  ASSERT_GE(corpus.size(), 12u);
  for (const auto& file : corpus) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = testing::read_file_bytes(file);
    std::string_view body = text;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    // One sniffed delimiter goes to both reference readers, so a difference below is about how
    // records are split and not about which delimiter was guessed. The guess itself is checked in
    // SniffedDelimitersOfTheCorpus.
    const std::string delimiter = delimiter_word(csv_delimiter_of(body));
    const Records ours = our_records(text);
    const Records python = records_of(testing::shell_output(
        "python3 " + testing::shell_quote((kOracles / "dataset_fields.py").string()) + " csv " +
        testing::shell_quote(file.string()) + " " + testing::shell_quote(delimiter)));
    // Compared whole, blank records included; only the Papa Parse comparison leaves those out.
    EXPECT_EQ(ours, python);
    // Papa Parse gives an empty line as one empty field and guesses one line end per
    // file: records of blanks only are left out of both sides.
    const Records papa = records_of(testing::shell_output(
        "node " + testing::shell_quote((kOracles / "papaparse_fields.mjs").string()) + " " +
        testing::shell_quote(file.string()) + " " + testing::shell_quote(delimiter)));
    EXPECT_EQ(without_blank_records(ours), without_blank_records(papa));
  }
}

TEST_F(DatasetOracles, SniffedDelimitersOfTheCorpus) {
  // These names must be among the files the corpus script writes into the folder.
  for (auto [name, delimiter] : std::vector<std::pair<std::string, char>>{
           {"comma_lf.csv", ','}, {"semicolon.csv", ';'}, {"tabs.tsv", '\t'}, {"no_final_newline.csv", ';'},
           {"bare_quotes.tsv", '\t'}}) {
    EXPECT_EQ(csv_delimiter_of(testing::read_file_bytes(dir / name)), delimiter) << name;
  }
}

TEST_F(DatasetOracles, JsonDatasetsEqualPythonsJsonUnderTheSameTextRule) {
  const auto corpus = files({".json"});
  ASSERT_GE(corpus.size(), 1u);
  for (const auto& file : corpus) {
    SCOPED_TRACE(file.filename().string());
    auto ours = parse_dataset(testing::read_file_bytes(file), DatasetFormat::Json, file.filename().string());
    // Has to be an ASSERT, because the result is dereferenced below.
    ASSERT_TRUE(ours) << ours.error().message;
    const auto python = nlohmann::json::parse(testing::shell_output(
        "python3 " + testing::shell_quote((kOracles / "dataset_fields.py").string()) + " json " +
        testing::shell_quote(file.string())));
    // Vectors compare by position, so the order of the columns has to agree with the reference as
    // well as their names.
    EXPECT_EQ(ours->columns, python["columns"].get<std::vector<std::string>>());
    EXPECT_EQ(ours->rows, python["rows"].get<Records>());
  }
}

}  // namespace
}  // namespace corvanite
