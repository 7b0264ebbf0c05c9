/*
 * Exercises the life of a history entry against a SQLite database: recording, search, loading of
 * bodies, pruning, deletion and clearing. Most tests insert through record() and then compare
 * three views of the same entry: the returned record, the row read by direct SQL, and the body
 * file on disk. Rows that need a special shape, such as thousands of old entries or made-up body
 * sizes, go in by plain SQL. Such inserts prune nothing themselves; the record() call that follows
 * them is what applies the bounds. Insertion order stands for age throughout, because the plain
 * inserts give the same created_at text to all their rows.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "core/storage/history_pruning.h"
#include "core/util/json_text.h"
#include "core/util/sha256.h"
#include "core/util/utf8.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

struct History : testing::EngineFixture {
  // Several tests count rows without a filter or expect an exact number of hits, so each starts
  // from an empty table.
  void SetUp() override { exec_sql("DELETE FROM history_entries"); }

  // Records one POST entry and returns it as the insert reports it. The search tests lean on these
  // fixed values: POST matches each recorded entry, and the response's Content-Type is searchable
  // while the request's X-Trace is not.
  HistoryEntryRecord record(std::string body, std::string url = "http://api.test/items", int status = 200) {
    HistoryInsert insert;
    insert.method = HttpMethod::Post;
    insert.url = std::move(url);
    insert.status_code = static_cast<std::uint16_t>(status);
    insert.duration_ms = 12;
    KeyValueRow header;
    header.id = "h";
    header.key = "X-Trace";
    header.value = "abc";
    insert.request_headers = {header};
    insert.request_body = "{}";
    KeyValueRow content_type;
    content_type.key = "Content-Type";
    content_type.value = "application/json";
    insert.response_headers = {content_type};
    insert.response_body = body;
    auto entry = insert_history_entry(storage(), insert);
    // The helper returns a value, so it cannot use ASSERT macros. Throwing ends the calling test
    // as failed instead of letting it go on with an empty record.
    if (!entry) throw std::runtime_error(entry.error().display());
    return *entry;
  }

  //! Rows with offloaded sizes (no real files), oldest first.
  void add_offloaded_rows(const std::vector<long long>& sizes) {
    // The position in the list becomes the id, so big-0 is the oldest row and the highest number
    // the newest.
    int n = 0;
    for (long long size : sizes) {
      // The paths name files that do not exist, so pruning these rows also shows that a body file
      // which is already missing does not make the next insert fail. All rows share one
      // created_at, which leaves the insertion order as their only age.
      exec_sql(fmt::format("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
                           "offloaded_body_path, offloaded_size_bytes, offloaded_sha256, created_at) VALUES "
                           "('big-{0}', 'ws-default', 'GET', 'u', 200, 1, '/nonexistent/{0}.bin', {1}, NULL, 't')",
                           n++, size));
    }
  }

  // An empty query lists entries of all workspaces, newest first, up to the 500 that a search
  // returns at most.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    const auto result = search_history(storage(), "", 500).value();
    for (const auto& e : result.entries) out.push_back(e.id);
    return out;
  }

  // Waits up to two seconds for a removal that need not be finished when the clearing call
  // returns. The answer comes from the second look, so a file that goes at the very end of the
  // wait still counts as gone.
  static bool wait_until_gone(const fs::path& path) {
    corvanite::testing::poll_until([&] { return !fs::exists(path); }, std::chrono::seconds(2));
    return !fs::exists(path);
  }
};

TEST_F(History, BodiesUpToTheThresholdStayInTheRowLongerOnesGoToAFile) {
  // 262,144 bytes is 256 KiB, the largest UTF-8 body that stays in its row; one byte more sends
  // the body to a file. The size column is filled in both cases, so it does not tell whether a
  // file exists.
  const std::string at_limit(262'144, 'a');
  auto small = record(at_limit);
  EXPECT_FALSE(small.is_offloaded);
  EXPECT_EQ(small.offloaded_body_path, std::nullopt);
  EXPECT_EQ(small.offloaded_size_bytes, 262'144u);
  EXPECT_EQ(small.response_snippet.size(), 262'144u);

  const std::string over(262'145, 'b');
  auto big = record(over);
  ASSERT_TRUE(big.is_offloaded);
  // The file is named after the digest of its content, so equal bodies share one file. Deletion
  // has to respect that: see the test of pruned body files below.
  const std::string digest = sha256_hex(over);
  EXPECT_EQ(big.offloaded_sha256, digest);
  EXPECT_EQ(big.offloaded_body_path, (storage().responses_dir / (digest + ".bin")).string());
  EXPECT_EQ(big.offloaded_body_path->find('\\'), std::string::npos);
  EXPECT_EQ(testing::read_file_bytes(*big.offloaded_body_path), over);
  EXPECT_EQ(big.response_snippet, std::string(4096, 'b'));
  // The file may be read and written by its owner alone. The mask drops bits outside the ordinary
  // permissions, such as set-uid, before the comparison.
  EXPECT_EQ(fs::status(*big.offloaded_body_path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(query_int("SELECT offloaded_size_bytes FROM history_entries WHERE id = '" + big.id + "'"), 262'145);
  // The id is a UUID in text form: 36 characters with hyphens, where index 14 opens the third
  // group and holds the version, here 4.
  EXPECT_EQ(big.id.size(), 36u);
  EXPECT_EQ(big.id[14], '4');
}

TEST_F(History, SnippetsAreValidUtf8) {
  // The byte 0xFF can never occur in UTF-8, so it is replaced by U+FFFD, which takes the three
  // bytes EF BF BD.
  EXPECT_EQ(record("ok \xFF end").response_snippet, "ok \xEF\xBF\xBD end");
  // A three-byte character cut at byte 4,096 of an offloaded body ends the snippet with U+FFFD.
  std::string body(4094, 'x');
  // The euro sign takes bytes 4,094 to 4,096, counted from zero. A cut after 4,096 bytes keeps its
  // first two, and these become one U+FFFD, so the snippet ends up 4,097 bytes long. The resize to
  // 300,000 bytes is what makes the body go to a file.
  body += "\xE2\x82\xAC";
  body.resize(300'000, 'y');
  auto entry = record(body);
  EXPECT_EQ(entry.response_snippet, std::string(4094, 'x') + "\xEF\xBF\xBD");
}

// An answer that is not UTF-8 is kept in a body file, byte-equal, whatever its size, and
// reads back as it came; its row keeps its lossy text for search and preview, whole as a
// UTF-8 answer of its size would be. A UTF-8 answer of the same size stays in its row.
TEST_F(History, AnAnswerThatIsNotUtf8IsKeptByteEqualInABodyFile) {
  // The first byte, 0x89, is a continuation byte with no character before it, which already makes
  // the body invalid UTF-8. As 131 is odd, the fill runs through all 256 byte values before it
  // repeats, NUL included.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  for (std::size_t i = 0; png.size() < 10'240; ++i) png.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  const std::string latin1 = "Caf\xe9 cr\xe8me, 5 \x80, na\xefve \x93ok\x94!! end";  // windows-1252
  // A hex escape swallows any hex digits that follow it, so a small edit of the literal can
  // silently change its bytes. The size check catches that.
  ASSERT_EQ(latin1.size(), 33u);
  // These bodies are far below the 262,144-byte threshold, so in_file depends on whether the bytes
  // are valid UTF-8 and not on their number.
  struct Case {
    const char* name;
    std::string body;
    bool in_file;
  };
  // NUL is a valid UTF-8 character, so that text stays in its row. Its length of 9 is passed
  // explicitly, because a string built from the bare literal would end at the NUL after 5 bytes.
  for (const Case& c : {Case{"a 10 KB image", png, true}, Case{"a windows-1252 text", latin1, true},
                        Case{"UTF-8 text with a NUL", std::string("caf\xc3\xa9\0end", 9), false},
                        Case{"a UTF-8 text of the image's size", std::string(10'240, 't'), false}}) {
    SCOPED_TRACE(c.name);
    const HistoryEntryRecord entry = record(c.body);
    const std::string where = "FROM history_entries WHERE id = '" + entry.id + "'";
    // The column holds the size of the answer as it came, not of the text in the row, which can be
    // longer because one replaced byte becomes three.
    EXPECT_EQ(query_int("SELECT offloaded_size_bytes " + where), static_cast<long long>(c.body.size()));
    // Comparing inside EXPECT_TRUE keeps a failure from printing kilobytes of binary data.
    EXPECT_TRUE(query_text("SELECT response_snippet " + where) == utf8_lossy(c.body));
    EXPECT_EQ(entry.is_offloaded, c.in_file);
    EXPECT_EQ(query_int("SELECT offloaded_body_path IS NOT NULL " + where), c.in_file ? 1 : 0);
    if (c.in_file) {
      EXPECT_EQ(query_text("SELECT offloaded_sha256 " + where), sha256_hex(c.body));
      EXPECT_TRUE(testing::read_file_bytes(query_text("SELECT offloaded_body_path " + where)) == c.body);
    }
    auto loaded = load_history_entry_body(storage(), entry.id);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->body.size(), c.body.size());
    EXPECT_TRUE(loaded->body == c.body);
    // Rows of the earlier cases are still in the table; a limit of 1 with newest first picks the
    // entry just recorded.
    auto found = search_history(storage(), "", 1);
    ASSERT_TRUE(found && !found->entries.empty());
    EXPECT_EQ(found->entries[0].offloaded_size_bytes, c.body.size());
  }
}

// The row's text of an answer that is not UTF-8 is its whole lossy text up to the row's
// size, as for any answer, and only past it the first 4,096 bytes: a word deep in a Latin-1
// answer is found, and its body file stays byte-equal.
TEST_F(History, AnAnswerThatIsNotUtf8IsSearchedInWholeUpToTheRowsSize) {
  // Builds exactly size bytes of Latin-1 text, with the searched word starting at offset word_at.
  // The replacement overwrites 10 bytes with 10, so the size holds, and its spaces make the word
  // stand alone for the index. For the word at the end, word_at is 262,135: the overwrite starts
  // at 262,134 and stops exactly at 262,144.
  const auto latin1 = [](std::size_t size, std::size_t word_at) {
    std::string body;
    for (std::size_t i = 0; body.size() < size; ++i) body += i % 7 == 0 ? "caf\xe9 " : "cr\xe8me ";
    body.resize(size);
    body.replace(word_at - 1, 10, " zanzibar ");
    return body;
  };
  const struct {
    const char* name;
    std::string body;
    bool found;
  } cases[] = {
      {"10,000 bytes, the word at byte 8,000", latin1(10'000, 8'000), true},
      {"262,144 bytes, the word at its end", latin1(262'144, 262'144 - 9), true},
      {"262,145 bytes, the word past the first 4,096", latin1(262'145, 8'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the word from an earlier case would still be found, and the last case expects
    // no hit.
    exec_sql("DELETE FROM history_entries");
    const HistoryEntryRecord entry = record(c.body);
    // Even the 10,000-byte body must be in a file, since it is not UTF-8; the cases differ just in
    // how much text the row keeps.
    ASSERT_TRUE(entry.is_offloaded);
    // The cut comes before the repair: 4,096 bytes of the original are taken and then made valid,
    // so the resulting text may be longer than 4,096 bytes.
    const std::string snippet = c.found ? utf8_lossy(c.body) : utf8_lossy(c.body.substr(0, kHistorySnippetBytes));
    EXPECT_TRUE(entry.response_snippet == snippet);
    EXPECT_TRUE(query_text("SELECT response_snippet FROM history_entries WHERE id = '" + entry.id + "'") == snippet);
    EXPECT_TRUE(testing::read_file_bytes(*entry.offloaded_body_path) == c.body);
    const auto found = search_history(storage(), "zanzibar", 10);
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ(found->entries.size(), c.found ? 1u : 0u);
    if (c.found) {
      EXPECT_EQ(found->entries[0].id, entry.id);
      EXPECT_TRUE(found->entries[0].response_snippet == snippet);
    }
    auto loaded = load_history_entry_body(storage(), entry.id);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(loaded->body == c.body);
  }
}

TEST_F(History, TheFiveThousandAndFirstEntryPushesOutTheOldest) {
  // The recursion yields 1 to 5,000, which fills the default workspace exactly to its bound, with
  // old-1 as the oldest row.
  exec_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
           "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
           "SELECT 'old-' || i, 'ws-default', 'GET', 'u', 200, 1, 't' FROM n");
  exec_sql("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
           "VALUES ('other-ws', 'ws-other', 'GET', 'u', 200, 1, 't')");
  // This makes 5,001 default entries, so one has to go. The row of the other workspace neither
  // counts towards the bound nor is taken, and the pruned entry must leave the search index as
  // well.
  record("new");
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE workspace_id = 'ws-default'"), 5000);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id = 'old-1'"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id = 'old-2'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id = 'other-ws'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_fts WHERE entry_id = 'old-1'"), 0);
}

// The count rule walks the table from its oldest row: entries of another workspace that
// come before and between the oldest default ones are passed over and stay.
TEST_F(History, TheCountRuleTakesTheOldestDefaultEntriesPastOtherWorkspaces) {
  const auto add = [&](const std::string& id, const std::string& workspace) {
    exec_sql(fmt::format("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
                         "created_at) VALUES ('{}', '{}', 'GET', 'u', 200, 1, 't')",
                         id, workspace));
  };
  add("other-1", "ws-other");
  add("old-1", "ws-default");
  add("other-2", "ws-other");
  add("old-2", "ws-default");
  add("old-3", "ws-default");
  // Starting at 4 adds 4,997 rows to the three default ones above, which makes 5,000. Each of the
  // two records below then pushes out one entry: first old-1, then old-2, passing over the other
  // workspace's rows.
  exec_sql("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
           "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
           "SELECT 'old-' || i, 'ws-default', 'GET', 'u', 200, 1, 't' FROM n");
  record("first new");
  record("second new");
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE workspace_id = 'ws-default'"), 5000);
  // The tally has to follow plain inserts and pruning alike, because the look at the bounds goes
  // by the tallies and not by a count of the rows.
  EXPECT_EQ(query_int("SELECT entry_count FROM history_tallies WHERE workspace_id = 'ws-default'"), 5000);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id IN ('old-1', 'old-2')"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id IN ('old-3', 'other-1', 'other-2')"), 3);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_fts WHERE entry_id IN ('old-1', 'old-2')"), 0);
}

// The header lists are stored as the compact JSON text of their rows: every escape and
// every repair of bytes that are not UTF-8 as the document writer makes them.
TEST_F(History, HeaderRowsAreStoredAsTheCompactTextOfTheirDocument) {
  const std::vector<std::string> values{
      "plain",          "quote \" and backslash \\", "control \x01\x1f and tab \t", "non-ASCII \xC3\xBC \xE2\x82\xAC",
      "invalid \xFF\xFE", "cut \xE2\x82", "", "slash / and DEL \x7f"};
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    HistoryInsert insert;
    insert.url = "http://api.test/headers";
    KeyValueRow row;
    // Each value goes into all four text members, so a member that was escaped differently from
    // the others would show.
    row.id = "r-" + value;
    row.key = "X-" + value;
    row.value = value;
    row.description = value;
    insert.request_headers = {row};
    // The response list gets two disabled rows, so the text between rows and a false flag are
    // compared too.
    row.enabled = false;
    insert.response_headers = {row, row};
    insert.response_body = "ok";
    const auto entry = insert_history_entry(storage(), insert);
    ASSERT_TRUE(entry) << entry.error().display();
    // The expected text comes from the general document writer. The stored text must stay equal to
    // it byte for byte, so a change of escaping on one side has to be made on the other.
    EXPECT_EQ(query_text("SELECT request_headers_json FROM history_entries WHERE id = '" + entry->id + "'"),
              dump_compact(reader::to_json(insert.request_headers)));
    EXPECT_EQ(query_text("SELECT response_headers_json FROM history_entries WHERE id = '" + entry->id + "'"),
              dump_compact(reader::to_json(insert.response_headers)));
  }
}

TEST_F(History, OffloadBudgetKeepsTheNewestBodies) {
  // Counted from the newest, the sizes add up to 500, 900 and then 1,200 million bytes. The third
  // sum is past the budget, so the oldest row, big-0, goes and two remain.
  add_offloaded_rows({300'000'000, 400'000'000, 500'000'000});  // oldest first
  record("small");
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id LIKE 'big-%'"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id = 'big-0'"), 0);

  exec_sql("DELETE FROM history_entries");
  // The newest body is kept even when it is over the budget by itself. It leaves no room for older
  // ones, so big-0 and big-1 go although they are tiny.
  add_offloaded_rows({100, 200, 2'000'000'000});  // the newest alone is over the budget
  record("small");
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id LIKE 'big-%'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE id = 'big-2'"), 1);
}

// The look every recorded send takes at the bounds, over tallies set as each case says:
// the count rule holds for the default workspace only, the bytes of every workspace count
// together (none below zero), and a sum past 64 bits stays over the budget.
TEST_F(History, TheBoundsLookReadsTheCountOfTheDefaultWorkspaceAndTheBytesOfAll) {
  struct Tally {
    const char* workspace;
    long long entries;
    long long bytes;
  };
  const long long budget = static_cast<long long>(kHistoryOffloadBudget);
  const long long kept = kHistoryEntriesKept;
  // For the two workspaces, budget - 10 plus 11 is one byte over. In the last case two of the
  // values add up to 2^64 - 2, and the third passes 64 bits; SQLite's own sum() would fail there
  // with an integer overflow.
  const struct {
    const char* name;
    std::vector<Tally> tallies;
    bool over;
  } cases[] = {
      {"no tallies", {}, false},
      {"the default workspace at the count", {{"ws-default", kept, 0}}, false},
      {"the default workspace one past the count", {{"ws-default", kept + 1, 0}}, true},
      {"another workspace past the count", {{"ws-default", 3, 0}, {"ws-other", kept + 50, 0}}, false},
      {"the bytes at the budget", {{"ws-default", 3, budget}}, false},
      {"the bytes of two workspaces past the budget", {{"ws-default", 3, budget - 10}, {"ws-other", 1, 11}}, true},
      {"bytes below zero count as none", {{"ws-default", 3, budget}, {"ws-other", 1, -5}}, false},
      {"a sum past 64 bits stays past the budget",
       {{"ws-a", 1, std::numeric_limits<long long>::max()}, {"ws-b", 1, std::numeric_limits<long long>::max()},
        {"ws-c", 1, std::numeric_limits<long long>::max()}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tallies are written by hand and match no rows, so each case must start without those of
    // the one before.
    exec_sql("DELETE FROM history_tallies");
    for (const auto& t : c.tallies) {
      exec_sql(fmt::format("INSERT INTO history_tallies (workspace_id, entry_count, offloaded_bytes) "
                           "VALUES ('{}', {}, {})",
                           t.workspace, t.entries, t.bytes));
    }
    // The guard is declared inside the loop, so it is released before the next case writes its
    // tallies.
    auto guard = lock_db(storage()).value();
    EXPECT_EQ(history_over_bounds(guard), c.over);
  }
  exec_sql("DELETE FROM history_tallies");
}

TEST_F(History, PrunedBodyFilesGoUnlessAnotherEntryStillNamesThem) {
  const std::string shared(300'000, 's');
  auto first = record(shared);
  auto second = record(shared);  // same body, same file
  // If the two entries had separate files, the checks below would not show anything about sharing.
  ASSERT_EQ(first.offloaded_body_path, second.offloaded_body_path);
  const fs::path file = *first.offloaded_body_path;

  // The result tells whether a row was deleted, so the same id gives true once and false
  // afterwards. The file outlives the first entry because the second still names it, and goes
  // together with that last one.
  EXPECT_TRUE(delete_history_entry(storage(), first.id).value());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(load_history_entry_body(storage(), second.id));
  EXPECT_FALSE(delete_history_entry(storage(), first.id).value());
  EXPECT_TRUE(delete_history_entry(storage(), second.id).value());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(delete_history_entry(storage(), "never-existed").value());
}

TEST_F(History, LoadingChecksTheOffloadedBodyAgainstItsDigest) {
  const std::string body(300'000, 'z');
  auto entry = record(body);
  EXPECT_EQ(load_history_entry_body(storage(), entry.id).value().body, body);

  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the load reads it.
  std::ofstream(*entry.offloaded_body_path, std::ios::binary | std::ios::trunc) << "tampered";
  auto tampered = load_history_entry_body(storage(), entry.id);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message,
            fmt::format("SHA-256 integrity mismatch for offloaded response '{}': expected {}, got {}",
                        *entry.offloaded_body_path, sha256_hex(body), sha256_hex("tampered")));

  // An entry without a digest has nothing to be checked against, so whatever the file holds is
  // returned, here the replaced text.
  exec_sql("UPDATE history_entries SET offloaded_sha256 = NULL");
  EXPECT_EQ(load_history_entry_body(storage(), entry.id).value().body, "tampered");
  auto small = record("inline body");
  EXPECT_EQ(load_history_entry_body(storage(), small.id).value().body, "inline body");
  EXPECT_EQ(load_history_entry_body(storage(), "nope").error(),
            (CoreError{CoreErrorKind::NotFound, "History entry 'nope' not found"}));
  fs::remove(*entry.offloaded_body_path);
  // Just the start of the message is compared; a missing file is an error and does not fall back
  // to the snippet in the row.
  EXPECT_TRUE(load_history_entry_body(storage(), entry.id).error().message.starts_with(
      "Failed to read offloaded response file '"));
}

TEST_F(History, UnwritableBodyFileFailsAndRecordsNothing) {
  std::ofstream(dir / "not-a-folder") << "x";
  Storage broken = storage();
  // An ordinary file stands where the folder should be, so no body file can be created below it,
  // even for a user whom permissions would not stop. The change is made to a copy, and the
  // fixture's own storage keeps its folder.
  broken.responses_dir = dir / "not-a-folder";
  HistoryInsert insert;
  const std::string body(300'000, 'q');
  insert.url = "http://x";
  insert.response_body = body;
  auto failed = insert_history_entry(broken, insert);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Failed to write offloaded response payload '"));
  // A body that could not be stored must leave no row behind, as that row would name a file that
  // does not exist.
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries"), 0);
}

TEST_F(History, RowsWithUnreadableHeadersOrUnknownMethodsStillRead) {
  exec_sql("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
           "request_headers_json, created_at) VALUES ('odd', 'ws-default', 'brew', 'u', 70000, 1, 'not json', 't')");
  // One odd column must not hide the entry: an unknown method reads as GET and unreadable headers
  // as an empty list. The status is narrowed to 16 bits, so 70,000 comes back as 70,000 - 65,536 =
  // 4,464.
  auto entry = search_history(storage(), "", 1).value().entries.at(0);
  EXPECT_EQ(entry.method, HttpMethod::Get);
  EXPECT_TRUE(entry.request_headers.empty());
  EXPECT_EQ(entry.status_code, static_cast<std::uint16_t>(70000));
}

TEST_F(History, SearchNeverFailsOnUserText) {
  record("{\"user\":\"Ren\u00e9e\"}", "http://api.test/users/42?sort=desc", 404);
  record("plain", "http://api.test/orders", 200);
  // What is typed is taken as words, not as query syntax. OR, AND and NOT are looked for literally
  // and url: is no column filter, so these find nothing, while quotes, brackets and the star are
  // dropped. Words also match by their beginning (use finds users) and without accents (renee).
  // Text with no searchable word, like the emoji, acts as an empty query and lists both entries.
  struct Case {
    std::string query;
    std::size_t found;
  } cases[] = {
      {"users", 1},        {"USERS", 1},         {"renee", 1},           {"use", 1},
      {"404", 1},          {"POST", 2},          {"api", 2},             {"users OR orders", 0},
      {"\"users\"", 1},    {"(users)", 1},       {"url:users", 0},       {"users*", 1},
      {"AND", 0},          {"NOT", 0},           {"🔑", 2},              {"", 2},
      {"  --!  ", 2},      {"content-type", 2},  {"x-trace", 0},
  };
  for (const auto& c : cases) {
    auto result = search_history(storage(), c.query, 50);
    ASSERT_TRUE(result) << c.query << ": " << result.error().message;
    EXPECT_EQ(result->entries.size(), c.found) << c.query;
    // The total counts the indexed entries, not the hits, so it stays 2 even where a query finds
    // nothing.
    EXPECT_EQ(result->total_indexed, 2u);
  }
}

TEST_F(History, SearchLimitsAndOrder) {
  for (int i = 0; i < 3; ++i) record("body " + std::to_string(i));
  // A limit of 0 is raised to 1, both for the empty query and for a word search.
  EXPECT_EQ(search_history(storage(), "", 0).value().entries.size(), 1u);
  EXPECT_EQ(search_history(storage(), "body", 0).value().entries.size(), 1u);
  auto all = search_history(storage(), "", 10'000).value();
  ASSERT_EQ(all.entries.size(), 3u);
  EXPECT_EQ(all.entries[0].response_snippet, "body 2");  // newest first
  // Together with the three recorded entries this makes 603 rows, and 600 of them match GET, so
  // both forms of search have more to give than the upper limit of 500.
  exec_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
           "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
           "SELECT 'bulk-' || i, 'ws-default', 'GET', 'u', 200, 1, 't' FROM n");
  EXPECT_EQ(search_history(storage(), "", 10'000).value().entries.size(), 500u);
  EXPECT_EQ(search_history(storage(), "GET", 10'000).value().entries.size(), 500u);
}

TEST_F(History, SearchResultJsonKeepsTheMemberOrder) {
  auto entry = record("x");
  auto json = to_json(search_history(storage(), "", 5).value());
  std::vector<std::string> keys;
  // The members are read in the order in which the document holds them, so the comparison fails on
  // a reordering as well as on a missing or added name.
  for (auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"entries", "total_indexed", "elapsed_us"}));
  keys.clear();
  for (auto& [key, value] : json["entries"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "workspace_id", "method", "url", "status_code", "duration_ms",
                                            "request_headers", "request_body", "response_headers", "response_snippet",
                                            "is_offloaded", "offloaded_body_path", "offloaded_size_bytes",
                                            "offloaded_sha256", "created_at"}));
  EXPECT_EQ(json["entries"][0]["method"], "POST");
  // An entry without a body file still has the member, with null as its value.
  EXPECT_TRUE(json["entries"][0]["offloaded_body_path"].is_null());
  EXPECT_EQ(json["entries"][0]["request_headers"].dump(),
            R"([{"id":"h","key":"X-Trace","value":"abc","description":"","enabled":true}])");
}

TEST_F(History, ClearRemovesTheDefaultWorkspaceOnly) {
  // Clearing an empty history succeeds and reports 0 entries.
  EXPECT_EQ(clear_history_entries(storage()).value(), 0u);
  auto big = record(std::string(300'000, 'c'));
  record("small");
  exec_sql("INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, created_at) "
           "VALUES ('elsewhere', 'ws-other', 'GET', 'http://other.test/keep', 200, 1, 't')");
  // The count covers the default workspace's two entries and leaves out the row of the other one.
  EXPECT_EQ(clear_history_entries(storage()).value(), 2u);
  EXPECT_TRUE(wait_until_gone(*big.offloaded_body_path));
  EXPECT_EQ(ids(), std::vector<std::string>{"elsewhere"});
  // The surviving entry must still be found by a word, which shows that clearing took just the
  // removed entries out of the search index.
  EXPECT_EQ(search_history(storage(), "other", 5).value().entries.size(), 1u);
}

}  // namespace
}  // namespace corvanite
