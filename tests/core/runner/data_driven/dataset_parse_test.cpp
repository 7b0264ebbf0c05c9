// Datasets from pasted or loaded text: the order of the checks, the CSV delimiter, the
// header names, the rows, the JSON shapes and texts, and the two limits.

#include <atomic>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runner/data_driven/csv_records.h"
#include "core/runner/data_driven/dataset.h"

namespace corvanite {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Expected {
  std::vector<std::string> columns;
  Rows rows;
  DatasetFormat format = DatasetFormat::Csv;
};

//! "columns | rows" for a dataset, or the message of its failure.
std::string outcome(std::string_view text, DatasetFormat format = DatasetFormat::Auto) {
  // Turns a parse into one line that the tables can compare: "a,b\n1,2" gives "csv:[a][b] |
  // (1,2)". Each failure seen here must be InvalidConfig, which is why the cancel test calls
  // parse_dataset itself.
  auto dataset = parse_dataset(text, format, "Pasted data");
  if (!dataset) {
    EXPECT_EQ(dataset.error().kind, CoreErrorKind::InvalidConfig);
    return dataset.error().message;
  }
  EXPECT_EQ(dataset->source, "Pasted data");
  std::string out = std::string(reader::name_of(dataset->format)) + ":";
  for (const auto& c : dataset->columns) out += "[" + c + "]";
  out += " |";
  for (const auto& row : dataset->rows) {
    out += " (";
    // Joins the row's own values without padding or quoting. A short row thus prints as "(1)" and
    // one filled up with an empty value as "(1,)", a difference the CSV and JSON tables rely on.
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + row[i];
    out += ")";
  }
  return out;
}

constexpr std::string_view kEmpty = "The data is empty. Paste CSV with a header line, or a JSON array.";
constexpr std::string_view kNoRows = "The data has a header but no rows.";

TEST(ParseDataset, EmptyTextsAndTheByteOrderMark) {
  struct Case {
    std::string_view text;
    DatasetFormat format;
    std::string_view expected;
  };
  // Blank text gives the same message whichever format is asked for, and a byte order mark does
  // not count as content. The mark is also gone before the format is picked, so a marked "[" still
  // leads to the JSON reader.
  const std::vector<Case> cases = {
      {"", DatasetFormat::Auto, kEmpty},
      {"  \n\r\n\t ", DatasetFormat::Csv, kEmpty},
      {"\xE2\x80\x83\xC2\xA0\n", DatasetFormat::Json, kEmpty},  // em space and no-break space
      {"\xEF\xBB\xBF", DatasetFormat::Auto, kEmpty},
      {"\xEF\xBB\xBF\n ", DatasetFormat::Auto, kEmpty},
      {"\xEF\xBB\xBFname\nAda", DatasetFormat::Auto, "csv:[name] | (Ada)"},
      {"\xEF\xBB\xBF[{\"name\":\"Ada\"}]", DatasetFormat::Auto, "json:[name] | (Ada)"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFname\nAda", DatasetFormat::Csv, "csv:[\xEF\xBB\xBFname] | (Ada)"},  // one mark only
  };
  for (const auto& c : cases) {
    // PrintToString shows line ends, tabs and bytes outside ASCII as escapes, which a raw trace
    // would hide.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(outcome(c.text, c.format), c.expected);
  }
}

TEST(ParseDataset, TheFormatPicksTheReader) {
  struct Case {
    std::string_view text;
    DatasetFormat format;
    std::string_view expected;
  };
  // With Auto, the first character after the blanks decides: "[" or "{" means JSON, and other text
  // such as "42" is read as CSV. A format that is named wins over the look of the text, so "[a],b"
  // is a header under Csv but a JSON error at column 2 under Auto.
  const std::vector<Case> cases = {
      {" \n\t[1]", DatasetFormat::Auto, "json:[value] | (1)"},
      {"\t\r\n{\"a\":1}", DatasetFormat::Auto,
       "The JSON is an object; data files are an array with one entry per iteration, e.g. [{\"id\": 1}, {\"id\": 2}]."},
      // Unicode blanks lead to the JSON reader, which takes JSON's own white space only.
      {"\xE2\x80\x83[1]", DatasetFormat::Auto, "The JSON cannot be read: expected value at line 1 column 1"},
      {"42", DatasetFormat::Auto, kNoRows},  // a CSV header without rows
      {"42", DatasetFormat::Json, "The JSON must be an array with one entry per iteration."},
      {"[a],b\n1,2", DatasetFormat::Csv, "csv:[[a]][b] | (1,2)"},
      {"[a],b\n1,2", DatasetFormat::Auto, "The JSON cannot be read: expected value at line 1 column 2"},
      {"id\n1", DatasetFormat::Json, "The JSON cannot be read: expected value at line 1 column 1"},
      {"[{\"id\":1}]\n2", DatasetFormat::Csv, "csv:[[{\"id\":1}]] | (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(outcome(c.text, c.format), c.expected);
  }
}

TEST(CsvDelimiter, FromTheFirstLineOutsideQuotes) {
  struct Case {
    std::string_view text;
    char delimiter;
  };
  // Only the first line counts, and a bare \r ends it too. On equal counts the comma goes before
  // the tab and the tab before the semicolon: "a,b;c" has one of each and takes the comma,
  // "a\t\tb;;c" has two of each and takes the tab. A first line without a candidate outside quotes
  // falls back to the comma, even when the next line is full of semicolons.
  const std::vector<Case> cases = {
      {"a;b\n1;2", ';'},        {"a,b;c", ','},          {"a\tb;c", '\t'},      {"a\tb,c", ','},
      {"x\n1;2;3", ','},        {"\"a,b\";c\n", ';'},    {"\na;b;c\n1;2;3", ','}, {"a;b\r\n1,2,3,4", ';'},
      {"a;b;c\r", ';'},         {"\"x;y\"\t\"z\"", '\t'}, {"", ','},             {"a\t\tb;;c", '\t'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(csv_delimiter_of(c.text), c.delimiter);
  }
}

TEST(ParseDataset, CsvHeadersRowsAndLineNumbers) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"a;b\n1;2", "csv:[a][b] | (1,2)"},
      {"\n\na;b;c\n1;2;3", "csv:[a;b;c] | (1;2;3)"},  // an empty first line takes the comma
      {" id ,,id\n1,2,3", "csv:[id][column_2][id_2] | (1,2,3)"},
      {"a,a,a\nx,y,z", "csv:[a][a_2][a_3] | (x,y,z)"},
      {"a,a_2,a\n1,2,3", "csv:[a][a_2][a_3] | (1,2,3)"},
      {"a,b\n1,2,3\n1", "csv:[a][b][column_3] | (1,2,3) (1)"},
      {"a,b\n1\n1,2,3,4", "csv:[a][b][column_3][column_4] | (1) (1,2,3,4)"},
      {"a,b\n  ,\t\n1,2", "csv:[a][b] | (1,2)"},
      {"a,b\n , \n1,\"2\"x", "CSV line 3: text after the closing quote of a field"},
      {"a,b\n\n\n1,2\n3,\"x\"y", "CSV line 3: text after the closing quote of a field"},
      {"a,b\n1,x\"y\"\n\"\"\"\",\"a\"\"b\"", "csv:[a][b] | (1,x\"y\") (\",a\"b)"},
      {"a,b\n\"1\n2\",3\n4,\"5", "CSV line 3: a quoted field is not closed"},
      {"\"a,b\nc", "The CSV header line cannot be read: a quoted field is not closed"},
      {"a\"b,c\n1,2", "csv:[a\"b][c] | (1,2)"},
      {"\"a\" ,c\n1,2", "The CSV header line cannot be read: text after the closing quote of a field"},
      {"a,b", kNoRows},
      {"a,b\n", kNoRows},
      {"a,b\r\n \r\n\t,  \r\n", kNoRows},
      {"a,b\r\n1,2\r\n", "csv:[a][b] | (1,2)"},
      {"a,b\r1,2\r3,4", "csv:[a][b] | (1,2) (3,4)"},
      {"a,b\n\"x,\"\"y\"\"\r\nz\", w \n", "csv:[a][b] | (x,\"y\"\r\nz, w )"},
      {"a,b\n\"\",\n", kNoRows},  // two empty fields: a blank record
      {"a,b\n\"\",x\n", "csv:[a][b] | (,x)"},
      {"  name  \n  Ada  ", "csv:[name] | (  Ada  )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(outcome(c.text), c.expected);
  }
}

TEST(ParseDataset, JsonShapesAndTexts) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // Columns come in the order their names are first met, and entries that are no objects go under
  // "value". Unlike CSV rows, each row here is filled up to all columns, so [1, {"x":2}] gives
  // (1,) and (,2). Member names are kept as written, blank or empty ones too, and the last of two
  // equal names wins. Null becomes an empty text, a string its content, and a nested value compact
  // JSON. Integers keep their digits beyond 64 bits, while 1e2 is a float and reads 100.0.
  const std::vector<Case> cases = {
      {R"([1, {"x":2}])", "json:[value][x] | (1,) (,2)"},
      {R"([{"a":null,"b":true,"c":[1,2],"d":"s \"q\"","e":{"k":[{}]},"f":false}])",
       "json:[a][b][c][d][e][f] | (,true,[1,2],s \"q\",{\"k\":[{}]},false)"},
      {R"([{"b":1},{"a":2,"b":3},{}])", "json:[b][a] | (1,) (3,2) (,)"},
      {R"([{" id ":1,"":2,"ID":3}])", "json:[ id ][][ID] | (1,2,3)"},
      {R"([{"a":1,"a":2}])", "json:[a] | (2)"},
      {R"([{"n":{"a":1,"a":2,"b":3}}])", "json:[n] | ({\"a\":2,\"b\":3})"},
      {R"([1.50, -0, -7, 12345678901234567890123, 1e2, 2.5e-7, 1e16, 1e15, 0.0001, 0.00001, -0.0])",
       "json:[value] | (1.5) (0) (-7) (12345678901234567890123) (100.0) (2.5e-07) (1e+16) (1000000000000000.0) "
       "(0.0001) (1e-05) (-0.0)"},
      {R"(["a\nb", "\u00e9\u0001", null])", "json:[value] | (a\nb) (\xC3\xA9\x01) ()"},
      {R"([["x\"y",{"t":"\t"}]])", "json:[value] | ([\"x\\\"y\",{\"t\":\"\\t\"}])"},
      {"[]", kNoRows},
      {" [ ] ", kNoRows},
      {"{}", "The JSON is an object; data files are an array with one entry per iteration, e.g. [{\"id\": 1}, {\"id\": 2}]."},
      {"[1,]", "The JSON cannot be read: trailing comma at line 1 column 4"},
      {"[1] 2", "The JSON cannot be read: trailing characters at line 1 column 5"},
      {"[\n{\"a\":", "The JSON cannot be read: EOF while parsing a value at line 2 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(outcome(c.text), c.expected);
  }
}

TEST(ParseDataset, JsonThatIsNoArray) {
  // The format has to be named: under Auto these texts would go to the CSV reader, where "42" is a
  // header without rows.
  for (std::string_view text : {"42", "\"rows\"", "null", "true", " 2.5 "}) {
    EXPECT_EQ(outcome(text, DatasetFormat::Json), "The JSON must be an array with one entry per iteration.") << text;
  }
  EXPECT_EQ(outcome("{}", DatasetFormat::Json),
            "The JSON is an object; data files are an array with one entry per iteration, e.g. [{\"id\": 1}, {\"id\": 2}].");
}

// Writes the header and then the numbers from 0 to rows - 1, each on its own line and followed by
// `between`: ("n", 2, " \n") gives "n\n0\n \n1\n \n". The last value is therefore rows - 1.
std::string numbered_lines(std::string header, std::size_t rows, std::string_view between = "") {
  std::string text = std::move(header);
  text += '\n';
  for (std::size_t i = 0; i < rows; ++i) {
    text += std::to_string(i);
    text += '\n';
    text += between;
  }
  return text;
}

TEST(ParseDataset, RowAndColumnLimits) {
  // Exactly the limit of 100,000 rows, so one more row in the cases below goes over it.
  const std::string full = numbered_lines("n", 100000, " \n");  // blank records between do not count
  auto read = parse_dataset(full, DatasetFormat::Csv, "x");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->rows.size(), 100000u);
  EXPECT_EQ(outcome(full + " \n\t\n"), outcome(full));  // blank records after the last row
  EXPECT_EQ(outcome(full + "100000\n"), "The data has more than 100000 rows.");
  // The rows fail before a malformed record later on, and before the columns.
  EXPECT_EQ(outcome(full + "1,2,3\n\"x\"y"), "The data has more than 100000 rows.");

  std::string json = "[";
  // Empty objects are entries without columns, yet each still counts as a row.
  for (int i = 0; i < 100000; ++i) json += i ? ",{}" : "{}";
  EXPECT_EQ(parse_dataset(json + "]", DatasetFormat::Json, "x")->rows.size(), 100000u);
  EXPECT_EQ(outcome(json + ",{}]"), "The data has more than 100000 rows.");

  std::string header, values;
  // Builds a header c1 to c500 and a row of as many values, which is exactly the column limit. The
  // 501st column then comes once from the header and once from a row that is longer than the
  // header.
  for (int i = 1; i <= 500; ++i) {
    header += (i > 1 ? "," : "") + std::string("c") + std::to_string(i);
    values += (i > 1 ? "," : "") + std::to_string(i);
  }
  EXPECT_EQ(parse_dataset(header + "\n" + values, DatasetFormat::Csv, "x")->columns.size(), 500u);
  EXPECT_EQ(outcome(header + ",c501\n" + values), "The data has more than 500 columns.");
  EXPECT_EQ(outcome(header + "\n" + values + ",501"), "The data has more than 500 columns.");
  EXPECT_EQ(outcome(header + ",c501"), "The data has more than 500 columns.");  // the columns fail before "no rows"

  std::string members = "{";
  for (int i = 1; i <= 500; ++i) members += (i > 1 ? "," : "") + std::string("\"m") + std::to_string(i) + "\":1";
  // The 7 brings in the "value" column on top of the 500 member names, and these 501 columns are
  // accepted. A 501st member name, as in the next case, is refused.
  EXPECT_EQ(parse_dataset("[" + members + "},7]", DatasetFormat::Json, "x")->columns.size(), 501u);
  EXPECT_EQ(outcome("[" + members + "},{\"m501\":1}]"), "The data has more than 500 columns.");
}

//! The header names as they were found before: every try from "_2" on, compared with every
//! name so far.
std::vector<std::string> names_by_every_try(const std::vector<std::string>& fields) {
  std::vector<std::string> names;
  // Holds the finished names, suffixed ones included, so that a header field spelled like an
  // earlier result is seen as a repeat.
  std::set<std::string> taken;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string base = fields[i].empty() ? fmt::format("column_{}", i + 1) : fields[i];
    std::string name = base;
    // The search starts again from 2 for each field, which is slow but plainly right as a
    // reference. For a, a_2, a, a, a_3, a_3 and an empty field it gives a, a_2, a_3, a_4, a_3_2,
    // a_3_3 and column_7.
    for (std::size_t n = 2; taken.contains(name); ++n) name = fmt::format("{}_{}", base, n);
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

TEST(ParseDataset, RepeatedHeaderNamesGetTheirSuffixesInOnePass) {
  const std::vector<std::vector<std::string>> headers = {
      {"a", "a", "a"},
      {"a", "a_2", "a", "a", "a_3", "a_3", ""},
      {"x", "", "x_3", "x", "column_2", "x", "x_2", "x", "x_4_2", "x_4", "x"},
      std::vector<std::string>(500, "id"),
      [] {
        // Mixes plain "n" with names that look like its suffixes: the fields n_2, n, n, n_3, n
        // become n_2, n, n_3, n_3_2, n_4. A suffix search that remembers where it stopped must
        // still step over names that came from the header itself.
        std::vector<std::string> mixed;
        for (int i = 0; i < 250; ++i) mixed.push_back(i % 3 == 0 ? "n_" + std::to_string(i / 3 + 2) : "n");
        return mixed;
      }(),
  };
  for (const auto& fields : headers) {
    SCOPED_TRACE(fields.size());
    std::string text;
    std::string values;
    // The fields hold no comma, quote or line end, so they can be joined unquoted. The row of ones
    // is there because a header alone would fail for want of rows.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      text += (i ? "," : "") + fields[i];
      values += i ? ",1" : "1";
    }
    auto dataset = parse_dataset(text + "\n" + values, DatasetFormat::Csv, "x");
    ASSERT_TRUE(dataset) << dataset.error().message;
    EXPECT_EQ(dataset->columns, names_by_every_try(fields));
  }
}

TEST(ParseDataset, TheColumnLimitIsKeptWhileTheHeaderIsRead) {
  std::string wide_header;
  for (int i = 0; i < 20'000; ++i) wide_header += i ? ",name" : "name";
  // 600 commas make a record of 601 empty fields; the row built next has 601 values in the same
  // way.
  const std::string blanks(600, ',');
  std::string wide_row = "1";
  for (int i = 0; i < 600; ++i) wide_row += ",1";
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  // A header over the limit fails before the records after it are read, so a broken record behind
  // it goes unreported. A row over the limit is reported only once the rest has been read, so
  // there the broken record's message wins. A blank record adds no columns, however many fields it
  // has.
  const std::vector<Case> cases = {
      {"20,000 equal names", wide_header + "\n1", "The data has more than 500 columns."},
      {"a header too wide and a broken record", wide_header + "\n\"x\"y", "The data has more than 500 columns."},
      {"501 names", std::string("a") + std::string(500, ',') + "\n1", "The data has more than 500 columns."},
      {"a blank record of 601 fields is skipped", "a\n" + blanks + "\n1", "csv:[a] | (1)"},
      {"a row of 601 values", "a\n" + wide_row, "The data has more than 500 columns."},
      {"a row of 601 values, then a broken record", "a\n" + wide_row + "\n\"x\"y",
       "CSV line 3: text after the closing quote of a field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.text, DatasetFormat::Csv), c.expected);
  }
  // The rows' limit is still reported before the columns' that a wide row passed.
  std::string many = "a\n" + wide_row + "\n";
  // With the wide row these make 100,001 rows, so the text breaks both limits and the message
  // shows which is reported.
  for (int i = 0; i < 100'000; ++i) many += "1\n";
  EXPECT_EQ(outcome(many, DatasetFormat::Csv), "The data has more than 100000 rows.");
}

TEST(ParseDataset, ASetCancelEndsTheParse) {
  std::string csv = "a,b,c\n";
  // 99,000 rows stay under the row limit, so the flag alone decides between failure and success
  // for both texts.
  for (int i = 0; i < 99'000; ++i) csv += fmt::format("{},{},x\n", i, i * 7);
  std::string json = "[";
  for (int i = 0; i < 99'000; ++i) json += fmt::format("{}{{\"a\":{}}}", i ? "," : "", i);
  json += "]";
  for (const std::string* text : {&csv, &json}) {
    // Set before the call, so the parse must give up although nothing changes while it runs.
    std::atomic<bool> cancel{true};
    auto cancelled = parse_dataset(*text, DatasetFormat::Auto, "x", &cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, CoreErrorKind::Cancelled);
    EXPECT_EQ(cancelled.error().message, "Reading the data was cancelled.");
    // The same text and the same flag, now cleared, must give all the rows: a flag that is passed
    // but not set has no effect on the result.
    cancel = false;
    auto whole = parse_dataset(*text, DatasetFormat::Auto, "x", &cancel);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->rows.size(), 99'000u);
  }
  // Set while one record of millions of fields is being read: the read ends within it.
  std::string wide = "a\n1";
  // The second record has 5,000,001 fields. A reader that looked at the flag only between records
  // would read it to the end and hand it over.
  for (int i = 0; i < 5'000'000; ++i) wide += ",1";
  std::atomic<bool> cancel{false};
  std::size_t records = 0;
  auto read = read_csv_records(
      wide, ',',
      [&](CsvRecord&&, const CsvRecordExcess&) {
        // Called once the header record is complete. Returning true asks for more records, so the
        // flag is the only thing here that can end the read.
        ++records;
        cancel = true;  // the header is in: what comes next reads until it looks at the flag
        return true;
      },
      {kMaxDatasetColumns, &cancel});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kCsvReadCancelled);
  // The header was the one record handed over; the wide record was dropped partway and not passed
  // on cut short.
  EXPECT_EQ(records, 1u);
}

TEST(DatasetPreview, TheFirstTwentyThousandRows) {
  // The cap itself, one row past it, well past it, and a single row. The values count from 0, so
  // 20,001 rows give a preview that ends in 19999, with row_count still 20001 and the truncated
  // mark set; exactly 20,000 rows leave it unset.
  for (std::size_t rows : {20000u, 20001u, 25000u, 1u}) {
    SCOPED_TRACE(rows);
    auto dataset = parse_dataset(numbered_lines("n", rows), DatasetFormat::Csv, "big.csv");
    ASSERT_TRUE(dataset);
    const DatasetPreview preview = build_dataset_preview("id-1", *dataset);
    EXPECT_EQ(preview.rows.size(), std::min<std::size_t>(rows, 20000));
    EXPECT_EQ(preview.row_count, rows);
    EXPECT_EQ(preview.preview_truncated, rows > 20000);
    EXPECT_EQ(preview.rows.back(), std::vector<std::string>{std::to_string(std::min<std::size_t>(rows, 20000) - 1)});
  }
  // A short row keeps its one value in the preview, and the line break inside the quotes stays in
  // its field, written as \n in the JSON. The comparison is of the whole text, so the order of the
  // members is checked too.
  auto small = parse_dataset("a,b\n1\n\"x\ny\",2", DatasetFormat::Csv, "people.csv");
  ASSERT_TRUE(small);
  EXPECT_EQ(reader::to_json_text(build_dataset_preview("d1", *small)),
            R"({"dataset_id":"d1","source":"people.csv","format":"csv","columns":["a","b"],)"
            R"("rows":[["1"],["x\ny","2"]],"row_count":2,"preview_truncated":false})");
}

}  // namespace
}  // namespace corvanite
