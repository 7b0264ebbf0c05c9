// Building views: formatting, folds, the line index, binary bodies, the store's bounds
// and its files.

#include <sys/stat.h>

#include <thread>

#include "core/processing/large_body/view_store.h"
#include "tests/core/processing/large_body/view_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::build_view;
using testing::read_file;
using testing::rows_of;

// Holds one empty object written with a space and one without. Both must print as `{}` on a single
// line and give no fold.
constexpr std::string_view kExample = R"({"a":1,"b":[true,{ }],"c":{}})";

TEST(ResponseViewBuildTest, TheEightLineExampleWithItsFolds) {
  testing::TempDir tmp;
  const ResponseView view = build_view(tmp.path(), kExample, "application/json");
  EXPECT_EQ(view.info.kind, ViewKind::Json);
  EXPECT_EQ(read_file(view.file->path()), "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    {}\n  ],\n  \"c\": {}\n}");
  EXPECT_EQ(view.info.line_count, 8u);
  EXPECT_EQ(view.info.fold_count, 2u);
  EXPECT_EQ(view.folds, (std::vector<ViewFold>{{0, 7}, {2, 5}}));
  // Two different sizes: source_bytes is the length of the body as received, byte_size that of the
  // formatted file.
  EXPECT_EQ(view.info.source_bytes, kExample.size());
  EXPECT_EQ(view.info.byte_size, read_file(view.file->path()).size());
  EXPECT_TRUE(view.info.notes.empty());
}

TEST(ResponseViewBuildTest, KindsTextsAndNotes) {
  struct Case {
    std::string body;
    std::string content_type;
    ViewKind kind;
    std::string text;  // the view file
    std::string note;  // empty: none
  };
  // The content type and the body's first bytes decide together. Without a type, a body starting
  // with `{` or `[` is tried as JSON, and one starting exactly with `<?xml` as XML. Under
  // text/plain a body with a byte order mark stays as it is, mark included; under a JSON type the
  // mark is dropped. When formatting fails, the raw text is kept and a note says why.
  const Case cases[] = {
      {"", "", ViewKind::Text, "", ""},
      {"", "application/json", ViewKind::Text, "", "Not valid JSON (line 1, column 0: EOF while parsing a value); showing the raw text."},
      {"[ ]", "", ViewKind::Json, "[]", ""},
      {"{ \n\r\t }", "", ViewKind::Json, "{}", ""},
      {R"(["a\"b\\",",{"])", "", ViewKind::Json, "[\n  \"a\\\"b\\\\\",\n  \",{\"\n]", ""},
      {"\xEF\xBB\xBF{\"a\":1}", "text/plain", ViewKind::Text, "\xEF\xBB\xBF{\"a\":1}", ""},
      {"\xEF\xBB\xBF{\"a\":1}", "application/JSON", ViewKind::Json, "{\n  \"a\": 1\n}", ""},
      {"  <?xml version=\"1.0\"?><a/>", "", ViewKind::Text, "  <?xml version=\"1.0\"?><a/>", ""},
      {"{\"a\":\n tru}", "", ViewKind::Text, "{\"a\":\n tru}",
       "Not valid JSON (line 2, column 2: expected value); showing the raw text."},
      {"<?xml version=\"1.0\"?><a><b>x</b></a>", "", ViewKind::Xml, "<?xml version=\"1.0\"?>\n<a>\n  <b>x</b>\n</a>", ""},
      {"<a><b></c></a>", "text/xml", ViewKind::Text, "<a><b></c></a>", "Could not pretty-print the XML ("},
  };
  testing::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ResponseView view = build_view(tmp.path(), c.body, c.content_type);
    EXPECT_EQ(view.info.kind, c.kind);
    EXPECT_EQ(read_file(view.file->path()), c.text);
    if (c.note.empty()) {
      EXPECT_TRUE(view.info.notes.empty());
    } else {
      ASSERT_EQ(view.info.notes.size(), 1u);
      // The note is matched by its start, which lets the XML case leave out the parser's own words
      // after the parenthesis.
      EXPECT_EQ(view.info.notes[0].substr(0, c.note.size()), c.note);
    }
  }
  const ResponseView empty = build_view(tmp.path(), "");
  EXPECT_EQ(empty.info.line_count, 1u);
  EXPECT_EQ(empty.info.byte_size, 0u);
  EXPECT_EQ(empty.info.fold_count, 0u);
}

// Indenting costs the square of the depth. At two spaces a level, 30,000 elements would need about
// 1.8 GB of spaces for a body of 210 kB, so deep XML has to fall back to its raw text.
TEST(ResponseViewBuildTest, DeeplyNestedXmlIsShownRawWithItsFileNearTheBodysSize) {
  struct Case {
    std::size_t depth;  //!< of `<a>` elements around one text
    ViewKind kind;
  };
  const Case cases[] = {{10, ViewKind::Xml}, {1'000, ViewKind::Text}, {30'000, ViewKind::Text}, {1'000'000, ViewKind::Text}};
  testing::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    std::string body;
    for (std::size_t i = 0; i < c.depth; ++i) body += "<a>";
    body += "x";
    for (std::size_t i = 0; i < c.depth; ++i) body += "</a>";
    // The charset parameter on the second type must not change how the body is recognized.
    for (const char* type : {"application/xml", "text/xml; charset=utf-8"}) {
      const ResponseView view = build_view(tmp.path(), body, type, "deep-" + std::to_string(c.depth));
      EXPECT_EQ(view.info.kind, c.kind);
      const std::uint64_t file_bytes = std::filesystem::file_size(view.file->path());
      EXPECT_EQ(view.info.byte_size, file_bytes);
      if (c.kind == ViewKind::Xml) {
        EXPECT_TRUE(view.info.notes.empty());
        // The innermost element stays on one line with its text. At depth 10 that is 9 opening
        // lines, 1 line for `<a>x</a>` and 9 closing lines, 19 in all, with 9 folds.
        EXPECT_EQ(view.info.line_count, 2 * c.depth - 1);
        EXPECT_EQ(view.info.fold_count, c.depth - 1);
        // At depth 10 the body has 71 bytes. Its formatted text adds 162 spaces and 18 line
        // breaks, 251 bytes in all, within the bound of 284.
        EXPECT_LE(file_bytes, 4 * body.size());
        continue;
      }
      EXPECT_EQ(view.info.notes, std::vector<std::string>{"Nested too deeply to show formatted; showing the raw text."});
      EXPECT_EQ(read_file(view.file->path()), body);
      EXPECT_EQ(view.info.line_count, 1u);
      EXPECT_TRUE(view.folds.empty());
    }
  }
}

TEST(ResponseViewBuildTest, BinaryBodiesAreRefusedWithoutAFile) {
  testing::TempDir tmp;
  // The length 4 is passed because a plain literal would end at the NUL. In the second text 0xC3
  // announces a two-byte character but `(` cannot continue it. In the third the bad byte is number
  // 8192, the last one looked at.
  const std::string binary_texts[] = {std::string("ab\0c", 4), "caf\xC3(", std::string(8191, 'a') + "\xFF"};
  for (const auto& body : binary_texts) {
    auto built = format_view_text(tmp.path(), "bin", body, "application/json");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(built.error().message, "This response is binary. Open Raw Wire \xE2\x86\x92 Hex + ASCII to inspect it.");
  }
  // Has to be checked before the accepted texts below, which do write files into this folder.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  // A NUL at byte 8193, and a character cut by the 8192-byte window, are not looked at.
  std::string late_nul(8192, 'a');
  late_nul += '\0';
  EXPECT_TRUE(format_view_text(tmp.path(), "t1", late_nul, ""));
  // 0xC3 is byte 8192 and its second half, 0xA9, is byte 8193. A character cut by the window's
  // edge must not count as invalid.
  std::string cut(8191, 'a');
  cut += "\xC3\xA9tail";
  EXPECT_TRUE(format_view_text(tmp.path(), "t2", cut, ""));
}

TEST(ResponseViewBuildTest, LineIndexEveryThirtyTwoLines) {
  testing::TempDir tmp;
  std::string lines32;
  for (int i = 0; i < 32; ++i) lines32 += "line " + std::to_string(i) + "\n";
  const ResponseView v32 = build_view(tmp.path(), lines32, "", "a");
  EXPECT_EQ(v32.info.line_count, 32u);
  EXPECT_EQ(v32.line_index, (std::vector<std::uint64_t>{0, lines32.size()}));
  const std::string lines33 = lines32 + "line 32\n";
  const ResponseView v33 = build_view(tmp.path(), lines33, "", "b");
  EXPECT_EQ(v33.info.line_count, 33u);
  EXPECT_EQ(v33.line_index, (std::vector<std::uint64_t>{0, lines32.size()}));
  // Line 33 of a 100-line view: a seek to line 32 and one skipped line.
  std::string lines100;
  for (int i = 0; i < 100; ++i) lines100 += "row " + std::to_string(i) + "\n";
  const ResponseView v100 = build_view(tmp.path(), lines100, "", "c");
  auto rows = rows_of(v100, 33, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "row 33");
  // The JSON pretty printer keeps the same index.
  std::string array = "[";
  for (int i = 0; i < 200; ++i) array += std::to_string(i) + (i < 199 ? "," : "]");
  const ResponseView json = build_view(tmp.path(), array, "", "d");
  const std::string text = read_file(json.file->path());
  // Entry 0 is skipped because the search below starts at the beginning of the text anyway.
  for (std::size_t k = 1; k < json.line_index.size(); ++k) {
    std::size_t offset = 0;
    // Finds the expected offset independently of the index, by stepping over 32 * k line breaks.
    // After each step `offset` is the start of the next line.
    for (std::size_t l = 0; l < 32 * k; ++l) offset = text.find('\n', offset) + 1;
    EXPECT_EQ(json.line_index[k], offset);
  }
  EXPECT_EQ(rows_of(json, 150, 1)[0].text, "  149,");
}

TEST(ResponseViewRowsTest, FoldsTakeTheirLinesOut) {
  testing::TempDir tmp;
  const ResponseView view = build_view(tmp.path(), kExample, "application/json");
  auto lines = [](const std::vector<testing::Row>& rows) {
    std::vector<std::uint32_t> out;
    for (const auto& r : rows) out.push_back(r.line);
    return out;
  };
  const auto folded2 = rows_of(view, 0, 10, {2});
  EXPECT_EQ(lines(folded2), (std::vector<std::uint32_t>{0, 1, 2, 6, 7}));
  // The fold's end is reported for an open fold too, and 0xFFFFFFFF marks a line where no fold
  // starts.
  EXPECT_EQ(folded2[0].fold_end, 7u);
  EXPECT_EQ(folded2[2].fold_end, 5u);
  EXPECT_EQ(folded2[1].fold_end, 0xFFFFFFFFu);
  EXPECT_EQ(folded2[2].text, "  \"b\": [");
  EXPECT_EQ(rows_of(view, 3, 10, {2})[0].line, 6u);
  EXPECT_EQ(lines(rows_of(view, 0, 10, {0, 2})), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(lines(rows_of(view, 0, 10, {1})).size(), 8u);
  EXPECT_EQ(read_view_rows(view, 0, 0, {}).value(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // With that fold closed only rows 0 to 4 exist, so a start of 5 is past the end and gives an
  // empty result, not an error.
  EXPECT_TRUE(rows_of(view, 5, 10, {2}).empty());
  EXPECT_TRUE(rows_of(view, 8, 10).empty());
}

TEST(ResponseViewRowsTest, LongLinesLineEndsAndBadBytes) {
  testing::TempDir tmp;
  // The line lengths sit around the 16384-byte limit for a row: one well over, one exactly on it,
  // which is not cut, and one whose last character begins within the limit and ends past it.
  const std::string body = std::string(20000, 'x') + "\n" + std::string(16384, 'y') + "\nwin\r\nbad\xFFz\n" +
                           std::string(16383, 'e') + "\xC3\xA9" + "\n";
  const ResponseView view = build_view(tmp.path(), body);
  auto rows = rows_of(view, 0, 5000);
  ASSERT_EQ(rows.size(), 5u);  // the text ends with LF: no empty line after it
  EXPECT_EQ(rows[0].text.size(), 16384u);
  EXPECT_TRUE(rows[0].truncated);
  EXPECT_EQ(rows[1].text.size(), 16384u);
  EXPECT_FALSE(rows[1].truncated);
  // The carriage return of a CRLF line end is not part of the row's text.
  EXPECT_EQ(rows[2].text, "win");
  // The invalid byte is replaced by U+FFFD, three bytes in UTF-8, when the row is read.
  EXPECT_EQ(rows[3].text, "bad\xEF\xBF\xBDz");
  EXPECT_EQ(rows[4].text, std::string(16383, 'e'));  // the cut character goes whole
  EXPECT_TRUE(rows[4].truncated);
  const ResponseView empty = build_view(tmp.path(), "", "", "e");
  auto one = rows_of(empty, 0, 10);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, "");
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "r\n";
  // One read returns at most 2000 rows, however many are asked for, so a reader of a longer view
  // has to continue from where the last read ended.
  EXPECT_EQ(rows_of(build_view(tmp.path(), many, "", "m"), 0, 5000).size(), 2000u);
}

TEST(ResponseViewStoreTest, TheThirteenthViewEvictsTheFirstWhoseFileGoesWithItsLastReader) {
  testing::TempDir tmp;
  ResponseViewStore store = open_view_store(tmp.path() / "views");
  std::shared_ptr<const ResponseView> first;
  for (int i = 0; i < 13; ++i) {
    auto view = register_response_view(store, build_view(store.folder, "x", "", "exec-" + std::to_string(i)));
    // This extra pointer plays the reader: it keeps exec-0 alive after the store has dropped it.
    if (i == 0) first = view;
  }
  auto gone = get_response_view(store, "exec-0");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(gone.error().message, "Response view 'exec-0' was closed to save memory. Send the request again.");
  EXPECT_TRUE(get_response_view(store, "exec-12"));
  // A copy of the path, since the view that owns it is gone by the time the file is looked for
  // again.
  const auto path = first->file->path();
  EXPECT_TRUE(std::filesystem::exists(path));  // a reader still holds it
  // Releases the last owner, which deletes the file. Eviction alone only takes the view out of the
  // store.
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(path.filename(), "exec-0.view");
}

TEST(ResponseViewStoreTest, ARebuiltViewOfTheSameIdKeepsEachFileApart) {
  testing::TempDir tmp;
  ResponseViewStore store = open_view_store(tmp.path() / "views");
  auto old_view = register_response_view(store, build_view(store.folder, "old text", "", "exec:1"));
  auto new_view = register_response_view(store, build_view(store.folder, "new text", "", "exec:1"));
  // Both views name the same path, because the file name comes from the id alone, with the colon
  // turned into an underscore.
  EXPECT_EQ(old_view->file->path(), new_view->file->path());
  EXPECT_EQ(new_view->file->path().filename(), "exec_1.view");
  // The old view's reader still reads its own text; its release leaves the new file.
  EXPECT_EQ(rows_of(*old_view, 0, 1)[0].text, "old text");
  // Releasing the old view must not delete by path without care, as that path now belongs to the
  // new view's file.
  old_view.reset();
  EXPECT_TRUE(std::filesystem::exists(new_view->file->path()));
  EXPECT_EQ(rows_of(*new_view, 0, 1)[0].text, "new text");
  struct stat st {};
  ASSERT_EQ(::stat(new_view->file->path().c_str(), &st), 0);
  // The mask keeps only the permission bits: the owner may read and write, and others have no
  // access to the response text.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the view's own file is in the folder: no building leftovers.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(store.folder)) ++files;
  EXPECT_EQ(files, 1u);
  // Start-up clears the folder.
  new_view.reset();
  // Like the next one, this unnamed stream closes its file at the end of the statement, so both
  // files are on disk before the store is opened again.
  std::ofstream(store.folder / "stale.view") << "x";
  std::ofstream(store.folder / "keep.txt") << "x";
  // Opening clears only files with the view extension; other files in the folder are left alone.
  open_view_store(store.folder);
  EXPECT_FALSE(std::filesystem::exists(store.folder / "stale.view"));
  EXPECT_TRUE(std::filesystem::exists(store.folder / "keep.txt"));
}

TEST(ResponseViewBuildTest, FileNamesOfIds) {
  EXPECT_EQ(view_file_name("abc-1"), "abc-1.view");
  EXPECT_EQ(view_file_name("a~jp1"), "a_jp1.view");
  // The two bytes of the accented letter give one underscore, so the replacement goes by character
  // and not by byte. The slash and both dots give one each, which keeps the result a single file
  // name.
  EXPECT_EQ(view_file_name("x\xC3\xA9y/.."), "x_y___.view");
}

}  // namespace
}  // namespace corvanite
