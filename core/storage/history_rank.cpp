#include "core/storage/history_rank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <fmt/core.h>
#include <sqlite3.h>

#include "core/storage/database.h"
#include "core/storage/history_row_sizes.h"

namespace corvanite {

namespace {

//! One query's constants and the row cursor into the sizes.
struct QueryData {
  std::vector<double> idf;   //!< per phrase
  std::vector<double> freq;  //!< per phrase, for the current row
  sqlite3_int64 rows = 0;    //!< rows of the table
  double avgdl = 0;          //!< mean tokens per row
  bool use_sizes = false;    //!< token counts from HistoryRowSizes rather than per-row look-ups
  std::size_t cursor = 0;
};

//! One row that holds every phrase: its token count once the passes are over, its score after.
struct Match {
  sqlite3_int64 rowid = 0;
  double value = 0;
};

//! The connection's ranking state: the row sizes, and the buffers a search fills, kept
//! between searches (under the database lock) so that a broad search does not allocate
//! and fault in fresh pages for every match each time.
struct RankState {
  HistoryRowSizes sizes;
  std::vector<Match> matches;  //!< ascending rowid order
  std::vector<double> freqs;   //!< instance count per phrase, row after row
};

//! What `history_collect` gathers: the table's row count and mean row length, each
//! phrase's count of matching rows, and in the connection's buffers the rows that hold
//! every phrase.
struct Collected {
  RankState* state = nullptr;  //!< set, and its buffers filled, by the one call
  sqlite3_int64 rows = 0;
  double avgdl = 0;
  std::vector<sqlite3_int64> hits;  //!< per phrase
};

constexpr const char* kCollectedPointer = "corvanite_history_collected";

// A copy of every row's size pays off when at least this share of the rows will be
// scored; below it, a stale copy is left alone and rows are looked up one by one.
constexpr sqlite3_int64 kReloadShareDivisor = 16;

//! bm25's inverse document frequency, with its floor for phrases in over half the rows.
double inverse_frequency(sqlite3_int64 rows, sqlite3_int64 hits) {
  const double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

// The arithmetic is bm25's own, operation for operation, so that the doubles compare
// equal and ties fall the same way.
double bm25_value(const std::vector<double>& idf, const double* freq, double D, double avgdl) {
  constexpr double k1 = 1.2;
  constexpr double b = 0.75;
  double score = 0.0;
  for (std::size_t i = 0; i < idf.size(); ++i) {
    score += idf[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * D / avgdl)));
  }
  return -1.0 * score;
}

int count_rows(const Fts5ExtensionApi*, Fts5Context*, void* counter) {
  ++*static_cast<sqlite3_int64*>(counter);
  return SQLITE_OK;
}

//! Whether every row's size is at hand in the copy (`at_hand`): it is brought up to date,
//! or read whole again when the rarest phrase is in a fair share of the `rows` rows.
int sizes_at_hand(sqlite3* db, HistoryRowSizes& sizes, sqlite3_int64 rows, sqlite3_int64 fewest_hits, bool& at_hand) {
  int rc = refresh_row_sizes(db, sizes, rows, at_hand);
  if (rc == SQLITE_OK && !at_hand && fewest_hits * kReloadShareDivisor >= rows) {
    rc = reload_row_sizes(db, sizes);
    at_hand = rc == SQLITE_OK;
  }
  return rc;
}

//! The table's row count and its mean row length in tokens.
int table_size(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_int64& rows, double& avgdl) {
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  return rc;
}

//! The query's constants: mean row length, each phrase's inverse document frequency
//! (one pass over its rows per phrase) and where row lengths come from.
int set_up_query(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, HistoryRowSizes& sizes, QueryData& data) {
  const int phrases = api->xPhraseCount(fts);
  data.freq.assign(static_cast<std::size_t>(phrases), 0.0);
  int rc = table_size(api, fts, data.rows, data.avgdl);
  if (rc != SQLITE_OK) return rc;
  data.idf.assign(static_cast<std::size_t>(phrases), 0.0);
  sqlite3_int64 fewest_hits = data.rows;
  for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_rows);
    if (rc != SQLITE_OK) break;
    data.idf[static_cast<std::size_t>(i)] = inverse_frequency(data.rows, hits);
    fewest_hits = std::min(fewest_hits, hits);
  }
  if (rc == SQLITE_OK) rc = sizes_at_hand(db, sizes, data.rows, fewest_hits, data.use_sizes);
  return rc;
}

int query_data(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, HistoryRowSizes& sizes, QueryData*& out) {
  out = static_cast<QueryData*>(api->xGetAuxdata(fts, 0));
  if (out != nullptr) return SQLITE_OK;
  auto* data = new QueryData;
  int rc = set_up_query(api, fts, db, sizes, *data);
  if (rc == SQLITE_OK)
    rc = api->xSetAuxdata(fts, data, [](void* p) { delete static_cast<QueryData*>(p); });
  else
    delete data;
  if (rc != SQLITE_OK) return rc;
  out = data;
  return SQLITE_OK;
}

int row_tokens(const Fts5ExtensionApi* api, Fts5Context* fts, const HistoryRowSizes& sizes, QueryData& data,
               int& tokens) {
  if (data.use_sizes && sizes.find(api->xRowid(fts), data.cursor, tokens)) return SQLITE_OK;
  return api->xColumnSize(fts, -1, &tokens);
}

//! The current row's instance count per phrase into `freq`, and its token count.
int row_counts(const Fts5ExtensionApi* api, Fts5Context* fts, const HistoryRowSizes& sizes, QueryData& data,
               double* freq, double& D) {
  std::fill(freq, freq + data.freq.size(), 0.0);
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) freq[phrase] += 1.0;
  }
  if (rc != SQLITE_OK) return rc;
  int tokens = 0;
  rc = row_tokens(api, fts, sizes, data, tokens);
  D = static_cast<double>(tokens);
  return rc;
}

void history_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int, sqlite3_value**) {
  auto& sizes = static_cast<RankState*>(api->xUserData(fts))->sizes;
  QueryData* data = nullptr;
  int rc = query_data(api, fts, sqlite3_context_db_handle(result), sizes, data);
  double D = 0.0;
  if (rc == SQLITE_OK) rc = row_counts(api, fts, sizes, *data, data->freq.data(), D);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  sqlite3_result_double(result, bm25_value(data->idf, data->freq.data(), D, data->avgdl));
}

//! How often the single phrase of a phrase query's row occurs in it.
int phrase_positions(const Fts5ExtensionApi* api, Fts5Context* row, int& count) {
  Fts5PhraseIter positions;
  int column = -1, offset = 0;
  count = 0;
  const int rc = api->xPhraseFirst(row, 0, &positions, &column, &offset);
  if (rc != SQLITE_OK) return rc;
  for (; column >= 0; api->xPhraseNext(row, &positions, &column, &offset)) ++count;
  return SQLITE_OK;
}

//! One phrase's pass over its rows (FTS5 visits them by ascending rowid). The first
//! phrase's rows become the matches; each later phrase keeps, in place, the matches it
//! also occurs in, so after the last pass the matches are the rows of the whole query.
struct PhrasePass {
  RankState& state;
  std::size_t phrase = 0;
  std::size_t phrases = 1;
  std::size_t read = 0;  //!< first match not yet compared with this phrase's rows
  std::size_t kept = 0;  //!< matches kept so far by this phrase
  sqlite3_int64 hits = 0;
};

int visit_phrase_row(const Fts5ExtensionApi* api, Fts5Context* row, void* user) {
  auto& pass = *static_cast<PhrasePass*>(user);
  auto& matches = pass.state.matches;
  auto& freqs = pass.state.freqs;
  ++pass.hits;
  const sqlite3_int64 rowid = api->xRowid(row);
  int count = 0;
  if (pass.phrase == 0) {
    const int rc = phrase_positions(api, row, count);
    if (rc != SQLITE_OK) return rc;
    matches.push_back({rowid, 0});
    freqs.push_back(static_cast<double>(count));
    freqs.insert(freqs.end(), pass.phrases - 1, 0.0);
    return SQLITE_OK;
  }
  while (pass.read < matches.size() && matches[pass.read].rowid < rowid) ++pass.read;
  if (pass.read == matches.size() || matches[pass.read].rowid != rowid) return SQLITE_OK;
  const int rc = phrase_positions(api, row, count);
  if (rc != SQLITE_OK) return rc;
  matches[pass.kept] = matches[pass.read];
  std::copy_n(freqs.begin() + static_cast<std::ptrdiff_t>(pass.read * pass.phrases), pass.phrases,
              freqs.begin() + static_cast<std::ptrdiff_t>(pass.kept * pass.phrases));
  freqs[pass.kept * pass.phrases + pass.phrase] = static_cast<double>(count);
  ++pass.kept;
  ++pass.read;
  return SQLITE_OK;
}

//! Each match's token count into its value: from the copy of the rows' sizes when it is
//! current or worth reading again (the rarest phrase is in a fair share of the rows),
//! otherwise looked up row by row.
int resolve_lengths(sqlite3* db, HistoryRowSizes& sizes, std::vector<Match>& matches, const Collected& collected) {
  const sqlite3_int64 fewest_hits =
      collected.hits.empty() ? 0 : *std::min_element(collected.hits.begin(), collected.hits.end());
  bool at_hand = false;
  if (const int rc = sizes_at_hand(db, sizes, collected.rows, fewest_hits, at_hand); rc != SQLITE_OK) return rc;
  std::size_t cursor = 0;
  std::optional<RowSizeLookup> lookup;
  for (auto& match : matches) {
    int tokens = 0;
    if (!at_hand || !sizes.find(match.rowid, cursor, tokens)) {
      if (!lookup) lookup.emplace(db);
      lookup->read(match.rowid, tokens);
      if (lookup->rc() != SQLITE_OK) return lookup->rc();
    }
    match.value = static_cast<double>(tokens);
  }
  return SQLITE_OK;
}

//! `history_collect(history_fts, collected)`, called on one row of the query: runs each
//! phrase of the query as its own query (FTS5's phrase queries, whose rows are visited
//! inside FTS5 rather than one statement step each), and leaves the rows that hold every
//! phrase, with each phrase's count in them and their token counts, in the `Collected`
//! bound as a pointer.
void history_collect(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                     sqlite3_value** argv) {
  auto& state = *static_cast<RankState*>(api->xUserData(fts));
  auto* collected = argc == 1 ? static_cast<Collected*>(sqlite3_value_pointer(argv[0], kCollectedPointer)) : nullptr;
  if (collected == nullptr) {
    sqlite3_result_error(result, "history_collect needs its collection", -1);
    return;
  }
  if (collected->state != nullptr) {
    sqlite3_result_int(result, 0);
    return;
  }
  collected->state = &state;
  state.matches.clear();
  state.freqs.clear();
  const auto phrases = static_cast<std::size_t>(api->xPhraseCount(fts));
  int rc = table_size(api, fts, collected->rows, collected->avgdl);
  for (std::size_t i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    PhrasePass pass{.state = state, .phrase = i, .phrases = phrases};
    rc = api->xQueryPhrase(fts, static_cast<int>(i), &pass, visit_phrase_row);
    if (rc != SQLITE_OK) break;
    collected->hits.push_back(pass.hits);
    if (i > 0) {
      state.matches.resize(pass.kept);
      state.freqs.resize(pass.kept * phrases);
    }
  }
  // Within the statement's read transaction, so that the look-ups do not each begin one.
  if (rc == SQLITE_OK) rc = resolve_lengths(sqlite3_context_db_handle(result), state.sizes, state.matches, *collected);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  sqlite3_result_int(result, 0);
}

}  // namespace

Status register_history_rank(sqlite3* db) {
  fts5_api* fts5 = nullptr;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&fts5), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
  }
  sqlite3_finalize(statement);
  if (fts5 == nullptr) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Failed to register history_rank: FTS5 unavailable ({})", sqlite3_errmsg(db)));
  }
  auto* state = new RankState;
  watch_row_sizes(db, state->sizes);
  rc = fts5->xCreateFunction(fts5, "history_rank", state, history_rank,
                             [](void* p) { delete static_cast<RankState*>(p); });
  // Both functions share the one state, owned by history_rank's entry.
  if (rc == SQLITE_OK) rc = fts5->xCreateFunction(fts5, "history_collect", state, history_collect, nullptr);
  if (rc != SQLITE_OK) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Failed to register history_rank: {}", sqlite3_errstr(rc)));
  }
  return {};
}

Result<std::vector<std::int64_t>> best_history_matches(sqlite3* db, const std::string& fts_query, std::int64_t limit) {
  // The statement stops at the first row: history_collect, called there, visits the rows.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT history_collect(history_fts, ?2) FROM history_fts WHERE history_fts MATCH ?1 "
                         "LIMIT 1",
                         -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return make_error(CoreErrorKind::StorageError, fmt::format("FTS5 prepare error: {}", sqlite3_errmsg(db)));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  Collected collected;
  if (sqlite3_bind_text(raw, 1, fts_query.data(), static_cast<int>(fts_query.size()), SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_bind_pointer(raw, 2, &collected, kCollectedPointer, nullptr) != SQLITE_OK) {
    return make_error(CoreErrorKind::StorageError, fmt::format("FTS5 query error: {}", sqlite3_errmsg(db)));
  }
  int rc = sqlite3_step(raw);
  while (rc == SQLITE_ROW) rc = sqlite3_step(raw);
  if (rc != SQLITE_DONE) return std::unexpected(storage_error_from_sqlite(SQLite::Exception(db, rc)));
  statement.reset();

  if (collected.state == nullptr) return std::vector<std::int64_t>{};
  auto& matches = collected.state->matches;
  std::vector<double> idf;
  for (const sqlite3_int64 hits : collected.hits) idf.push_back(inverse_frequency(collected.rows, hits));
  const double* freq = collected.state->freqs.data();
  for (auto& match : matches) {
    match.value = bm25_value(idf, freq, match.value, collected.avgdl);
    freq += idf.size();
  }
  // Best score first; equal scores keep the rowid order, as SQLite's bounded sorter does.
  const auto kept =
      static_cast<std::ptrdiff_t>(std::min(matches.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))));
  std::partial_sort(matches.begin(), matches.begin() + kept, matches.end(), [](const Match& a, const Match& b) {
    return a.value < b.value || (a.value == b.value && a.rowid < b.rowid);
  });
  std::vector<std::int64_t> best;
  best.reserve(static_cast<std::size_t>(kept));
  for (std::ptrdiff_t i = 0; i < kept; ++i) best.push_back(matches[static_cast<std::size_t>(i)].rowid);
  return best;
}

}  // namespace corvanite
