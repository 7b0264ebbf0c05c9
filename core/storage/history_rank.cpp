#include "core/storage/history_rank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/core.h>
#include <sqlite3.h>

namespace corvanite {

namespace {

//! Every row's total token count, by rowid, as `history_fts_docsize` held it when the
//! connection's change count and the file's data version had the values kept here.
struct RowSizes {
  std::vector<sqlite3_int64> rowids;  //!< ascending
  std::vector<int> tokens;            //!< beside rowids
  sqlite3_int64 changes = -1;         //!< sqlite3_total_changes64 at the read
  unsigned data_version = 0;          //!< SQLITE_FCNTL_DATA_VERSION at the read
  bool loaded = false;
};

//! One query's constants and the row cursor into the sizes (FTS5 visits rows by
//! ascending rowid, so the cursor only moves forward).
struct QueryData {
  std::vector<double> idf;   //!< per phrase
  std::vector<double> freq;  //!< per phrase, for the current row
  double avgdl = 0;          //!< mean tokens per row
  bool use_sizes = false;    //!< token counts from RowSizes rather than per-row look-ups
  std::size_t cursor = 0;
};

// A copy of every row's size pays off when at least this share of the rows will be
// scored; below it, a stale copy is left alone and rows are looked up one by one.
constexpr sqlite3_int64 kReloadShareDivisor = 16;

int count_rows(const Fts5ExtensionApi*, Fts5Context*, void* counter) {
  ++*static_cast<sqlite3_int64*>(counter);
  return SQLITE_OK;
}

bool current(const RowSizes& sizes, sqlite3* db, unsigned data_version) {
  return sizes.loaded && sizes.changes == sqlite3_total_changes64(db) && sizes.data_version == data_version;
}

unsigned file_data_version(sqlite3* db) {
  unsigned version = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return 0;
  return version;
}

//! Sum of the per-column varints of one size record.
int total_tokens(const unsigned char* data, int size) {
  int total = 0;
  unsigned value = 0;
  int shift = 0;
  for (int i = 0; i < size; ++i) {
    value |= static_cast<unsigned>(data[i] & 0x7f) << shift;
    if ((data[i] & 0x80) != 0) {
      shift += 7;
      continue;
    }
    total += static_cast<int>(value);
    value = 0;
    shift = 0;
  }
  return total;
}

int reload(RowSizes& sizes, sqlite3* db, unsigned data_version) {
  sizes.loaded = false;
  sizes.rowids.clear();
  sizes.tokens.clear();
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT id, sz FROM history_fts_docsize ORDER BY id", -1, &statement, nullptr);
  while (rc == SQLITE_OK) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      rc = step;
      break;
    }
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 1));
    sizes.rowids.push_back(sqlite3_column_int64(statement, 0));
    sizes.tokens.push_back(total_tokens(blob, sqlite3_column_bytes(statement, 1)));
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_OK) return rc;
  sizes.changes = sqlite3_total_changes64(db);
  sizes.data_version = data_version;
  sizes.loaded = true;
  return SQLITE_OK;
}

int query_data(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, RowSizes& sizes, QueryData*& out) {
  out = static_cast<QueryData*>(api->xGetAuxdata(fts, 0));
  if (out != nullptr) return SQLITE_OK;
  auto* data = new QueryData;
  const int phrases = api->xPhraseCount(fts);
  data->idf.assign(static_cast<std::size_t>(phrases), 0.0);
  data->freq.assign(static_cast<std::size_t>(phrases), 0.0);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  sqlite3_int64 fewest_hits = rows;
  for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_rows);
    if (rc != SQLITE_OK) break;
    // bm25's inverse document frequency, with its floor for phrases in over half the rows.
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    data->idf[static_cast<std::size_t>(i)] = idf;
    fewest_hits = std::min(fewest_hits, hits);
  }
  if (rc == SQLITE_OK) {
    const unsigned version = file_data_version(db);
    if (current(sizes, db, version)) {
      data->use_sizes = true;
    } else if (fewest_hits * kReloadShareDivisor >= rows) {
      rc = reload(sizes, db, version);
      data->use_sizes = rc == SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK) rc = api->xSetAuxdata(fts, data, [](void* p) { delete static_cast<QueryData*>(p); });
  else delete data;
  if (rc != SQLITE_OK) return rc;
  out = data;
  return SQLITE_OK;
}

int row_tokens(const Fts5ExtensionApi* api, Fts5Context* fts, const RowSizes& sizes, QueryData& data, int& tokens) {
  if (data.use_sizes) {
    const sqlite3_int64 rowid = api->xRowid(fts);
    if (data.cursor >= sizes.rowids.size() || sizes.rowids[data.cursor] > rowid) {
      data.cursor = static_cast<std::size_t>(
          std::lower_bound(sizes.rowids.begin(), sizes.rowids.end(), rowid) - sizes.rowids.begin());
    }
    while (data.cursor < sizes.rowids.size() && sizes.rowids[data.cursor] < rowid) ++data.cursor;
    if (data.cursor < sizes.rowids.size() && sizes.rowids[data.cursor] == rowid) {
      tokens = sizes.tokens[data.cursor];
      return SQLITE_OK;
    }
  }
  return api->xColumnSize(fts, -1, &tokens);
}

// The arithmetic is bm25's own, operation for operation, so that the doubles compare
// equal and ties fall the same way.
void history_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int, sqlite3_value**) {
  constexpr double k1 = 1.2;
  constexpr double b = 0.75;
  auto& sizes = *static_cast<RowSizes*>(api->xUserData(fts));
  sqlite3* db = sqlite3_context_db_handle(result);
  QueryData* data = nullptr;
  int rc = query_data(api, fts, db, sizes, data);
  int instances = 0;
  if (rc == SQLITE_OK) {
    std::fill(data->freq.begin(), data->freq.end(), 0.0);
    rc = api->xInstCount(fts, &instances);
  }
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) data->freq[static_cast<std::size_t>(phrase)] += 1.0;
  }
  double D = 0.0;
  if (rc == SQLITE_OK) {
    int tokens = 0;
    rc = row_tokens(api, fts, sizes, *data, tokens);
    D = static_cast<double>(tokens);
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  double score = 0.0;
  for (std::size_t i = 0; i < data->idf.size(); ++i) {
    score += data->idf[i] * ((data->freq[i] * (k1 + 1.0)) / (data->freq[i] + k1 * (1 - b + b * D / data->avgdl)));
  }
  sqlite3_result_double(result, -1.0 * score);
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
  auto* sizes = new RowSizes;
  rc = fts5->xCreateFunction(fts5, "history_rank", sizes, history_rank,
                             [](void* p) { delete static_cast<RowSizes*>(p); });
  if (rc != SQLITE_OK) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Failed to register history_rank: {}", sqlite3_errstr(rc)));
  }
  return {};
}

}  // namespace corvanite
