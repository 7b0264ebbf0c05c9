/*
 * Walks a folder tree and records each place where a searched text stands, in ever deeper readings
 * of the same bytes: the entry's name, the raw content, then the content as a SQLite database or
 * as JSON where it is one. All the helpers append to one shared list of finds. What could not be
 * listed or opened as a database is recorded there too, so data_folder_holds_none succeeds only on
 * a scan without such failures.
 */
#include "tests/support/data_folder_scan.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/base64.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

namespace {

// The length is given because the header ends in a NUL byte, which a view made from the bare
// literal would drop.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

//! The words of `text` that a full-text index keeps whole and that are long enough to be
//! told from other words: runs of 8 or more ASCII letters and digits, in lower case.
std::vector<std::string> long_words(std::string_view text) {
  // "Bearer abcdefgh12-xyz" gives just "abcdefgh12": the other runs have 6 and 3 characters. A
  // byte outside ASCII ends a run as punctuation does.
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    if (word.size() >= 8) words.push_back(word);
    word.clear();
  };
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 && c < 0x80) {
      word += static_cast<char>(std::tolower(c));
    } else {
      flush();
    }
  }
  // A run that reaches the end of the text has no separator after it to flush it.
  flush();
  return words;
}

// Adds at most one find per text, however often it occurs in `bytes`. An empty text is skipped,
// since it would match everywhere.
void find_texts(std::vector<DataFolderFind>& finds, const std::string& where, std::string_view bytes,
                const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (!text.empty() && bytes.find(text) != std::string_view::npos) finds.push_back({where, text});
  }
}

//! Nested JSON texts are read this deep at most.
constexpr int kDeepestJsonText = 4;

//! The texts inside a JSON value (its keys too) as they read, a JSON text among them read
//! in turn, and a text that is base64 also as its bytes: the kept writes hold bodies so.
void find_in_json(std::vector<DataFolderFind>& finds, const std::string& where, const nlohmann::json& value,
                  const std::vector<std::string>& texts, int depth) {
  const auto text = [&](const std::string& item) {
    find_texts(finds, where, item, texts);
    // Short strings are not tried as base64, because ordinary words such as "test" decode too.
    if (item.size() >= 8) {
      if (auto bytes = base64_decode(item); bytes && *bytes != item) find_texts(finds, where + " (base64)", *bytes, texts);
    }
    // Depth counts JSON texts held inside strings, not levels of objects and arrays, which pass it
    // on unchanged. Starting from 0, four such layers are parsed; a string in the fourth is still
    // searched, but no longer parsed.
    if (depth < kDeepestJsonText && !item.empty() && (item.front() == '{' || item.front() == '[')) {
      // With exceptions turned off, a string that merely starts like JSON gives a discarded value
      // and is passed over.
      const nlohmann::json inner = nlohmann::json::parse(item, nullptr, false);
      if (!inner.is_discarded()) find_in_json(finds, where, inner, texts, depth + 1);
    }
  };
  if (value.is_string()) {
    text(value.get<std::string>());
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      text(key);
      find_in_json(finds, where, member, texts, depth);
    }
  } else if (value.is_array()) {
    for (const nlohmann::json& item : value) find_in_json(finds, where, item, texts, depth);
  }
}

// Quotes a table name as an SQL identifier, doubling inner quotes: a"b becomes "a""b".
std::string quoted_name(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

//! Every value of every table of the database at `path`, and the terms of its full-text
//! indexes.
void scan_database(std::vector<DataFolderFind>& finds, const std::filesystem::path& path, const std::string& name,
                   const std::vector<std::string>& texts) {
  try {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    std::vector<std::pair<std::string, std::string>> tables;
    // Virtual tables and their inner tables are listed with this type as well. The SQL is kept to
    // recognise the full-text ones below.
    SQLite::Statement list(db, "SELECT name, coalesce(sql, '') FROM sqlite_master WHERE type = 'table'");
    while (list.executeStep()) tables.emplace_back(list.getColumn(0).getString(), list.getColumn(1).getString());
    std::set<std::string> words;
    for (const std::string& text : texts) {
      for (std::string& word : long_words(text)) words.insert(std::move(word));
    }
    int vocabularies = 0;
    for (const auto& [table, sql] : tables) {
      SQLite::Statement rows(db, "SELECT * FROM " + quoted_name(table));
      while (rows.executeStep()) {
        for (int column = 0; column < rows.getColumnCount(); ++column) {
          const SQLite::Column value = rows.getColumn(column);
          if (value.isNull()) continue;
          // Built with an explicit length, so a value holding NUL bytes is searched to its end.
          const std::string bytes(static_cast<const char*>(value.getBlob()), static_cast<std::size_t>(value.getBytes()));
          find_texts(finds, fmt::format("{} {}.{}", name, table, rows.getColumnName(column)), bytes, texts);
        }
      }
      std::string lowered = sql;
      std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lowered.find("using fts5(") == std::string::npos || words.empty()) continue;
      // The vocabulary table lives in the temp schema, which stays writable although the database
      // is opened read-only. The counter gives each index a name of its own.
      const std::string vocabulary = fmt::format("temp.scan_vocabulary_{}", ++vocabularies);
      db.exec(fmt::format("CREATE VIRTUAL TABLE {} USING fts5vocab(main, {}, 'row')", vocabulary, quoted_name(table)));
      SQLite::Statement terms(db, "SELECT term FROM " + vocabulary);
      while (terms.executeStep()) {
        const std::string term = terms.getColumn(0).getString();
        // The term must equal a whole word, so a longer term that contains one does not count.
        if (words.contains(term)) finds.push_back({fmt::format("{} {} term", name, table), term});
      }
    }
  } catch (const std::exception& error) {
    // An unreadable database becomes a find with an empty text, so that it fails the check instead
    // of passing as holding nothing.
    finds.push_back({fmt::format("{} (could not be read: {})", name, error.what()), ""});
  }
}

}  // namespace

std::vector<DataFolderFind> find_in_data_folder(const std::filesystem::path& folder, const std::vector<std::string>& texts) {
  std::vector<DataFolderFind> finds;
  std::error_code ec;
  // The increment sets `ec` anew, so an error from the calls in the body does not end the walk; a
  // failure to list does, and is reported after the loop.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = std::filesystem::relative(it->path(), folder, ec).generic_string();
    find_texts(finds, "the name " + name, name, texts);
    if (!it->is_regular_file(ec)) continue;
    const std::string bytes = read_file_bytes(it->path());
    find_texts(finds, "file " + name, bytes, texts);
    if (bytes.starts_with(kSqliteHeader)) scan_database(finds, it->path(), name, texts);
    // Any file that parses is read as JSON, whatever its name. This finds texts that escaping
    // hides from the raw search: a"b is stored as a\"b.
    if (const nlohmann::json json = nlohmann::json::parse(bytes, nullptr, false); !json.is_discarded()) {
      find_in_json(finds, "file " + name + " (as JSON)", json, texts, 0);
    }
  }
  if (ec) finds.push_back({fmt::format("{} (could not be listed: {})", folder.string(), ec.message()), ""});
  return finds;
}

::testing::AssertionResult data_folder_holds_none(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& texts) {
  const std::vector<DataFolderFind> finds = find_in_data_folder(folder, texts);
  if (finds.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (const DataFolderFind& find : finds) failure << find.where << ": " << find.text << "\n";
  return failure;
}

}  // namespace corvanite::testing
