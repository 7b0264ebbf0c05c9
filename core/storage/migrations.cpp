#include "core/storage/migrations.h"

#include <array>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include "core/storage/database.h"

namespace corvanite {

namespace {

constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS environments (
  id TEXT PRIMARY KEY NOT NULL,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 0,
  variables_json TEXT NOT NULL DEFAULT '[]',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS collections_registry (
  id TEXT PRIMARY KEY NOT NULL,
  workspace_id TEXT NOT NULL,
  name TEXT NOT NULL,
  directory_path TEXT NOT NULL UNIQUE,
  format TEXT NOT NULL DEFAULT 'yaml',
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS history_entries (
  id TEXT PRIMARY KEY NOT NULL,
  workspace_id TEXT NOT NULL,
  method TEXT NOT NULL,
  url TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  request_headers_json TEXT NOT NULL DEFAULT '[]',
  request_body TEXT NOT NULL DEFAULT '',
  response_headers_json TEXT NOT NULL DEFAULT '[]',
  response_snippet TEXT NOT NULL DEFAULT '',
  offloaded_body_path TEXT,
  offloaded_size_bytes INTEGER NOT NULL DEFAULT 0,
  offloaded_sha256 TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_history_entries_created_at ON history_entries(created_at DESC);
CREATE TABLE IF NOT EXISTS scheduled_jobs (
  id TEXT PRIMARY KEY NOT NULL,
  workspace_id TEXT NOT NULL,
  name TEXT NOT NULL,
  collection_id TEXT NOT NULL,
  cron_expr TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  last_run_at TEXT,
  last_status TEXT,
  created_at TEXT NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS history_fts USING fts5(
  entry_id UNINDEXED,
  url,
  method,
  status,
  headers,
  response_snippet,
  tokenize = 'unicode61 remove_diacritics 1'
);
CREATE TRIGGER IF NOT EXISTS trg_history_entries_ai AFTER INSERT ON history_entries BEGIN
  INSERT INTO history_fts (entry_id, url, method, status, headers, response_snippet)
  VALUES (new.id, new.url, new.method, CAST(new.status_code AS TEXT), new.response_headers_json, new.response_snippet);
END;
CREATE TRIGGER IF NOT EXISTS trg_history_entries_ad AFTER DELETE ON history_entries BEGIN
  DELETE FROM history_fts WHERE entry_id = old.id;
END;
)sql";

constexpr std::string_view kMigration2 = R"sql(
ALTER TABLE environments ADD COLUMN color TEXT;
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY NOT NULL,
  value_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

constexpr std::string_view kMigration3 = R"sql(
CREATE TABLE IF NOT EXISTS chain_responses (
  request_id TEXT PRIMARY KEY NOT NULL,
  recorded_at TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  headers_json TEXT NOT NULL,
  cookies_json TEXT NOT NULL,
  body BLOB NOT NULL,
  body_dropped INTEGER NOT NULL DEFAULT 0
);
)sql";

// The full-text rows are re-keyed on the history rows' own rowids, so that the
// delete trigger finds its row by rowid instead of scanning entry_id.
constexpr std::string_view kMigration4 = R"sql(
DROP TRIGGER IF EXISTS trg_history_entries_ai;
DROP TRIGGER IF EXISTS trg_history_entries_ad;
DELETE FROM history_fts;
INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet)
  SELECT rowid, id, url, method, CAST(status_code AS TEXT), response_headers_json, response_snippet
  FROM history_entries;
CREATE TRIGGER trg_history_entries_ai AFTER INSERT ON history_entries BEGIN
  INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet)
  VALUES (new.rowid, new.id, new.url, new.method, CAST(new.status_code AS TEXT), new.response_headers_json, new.response_snippet);
END;
CREATE TRIGGER trg_history_entries_ad AFTER DELETE ON history_entries BEGIN
  DELETE FROM history_fts WHERE rowid = old.rowid;
END;
)sql";

constexpr std::string_view kMigration5 = R"sql(
CREATE TABLE IF NOT EXISTS webhook_inboxes (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  config_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS webhook_hits (
  id TEXT PRIMARY KEY NOT NULL,
  inbox_id TEXT NOT NULL REFERENCES webhook_inboxes(id) ON DELETE CASCADE,
  received_at TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  summary_json TEXT NOT NULL,
  body BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_webhook_hits_inbox ON webhook_hits(inbox_id, received_at DESC);
)sql";

constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE IF NOT EXISTS flows (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  document_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS flow_runs (
  id TEXT PRIMARY KEY NOT NULL,
  flow_id TEXT NOT NULL REFERENCES flows(id) ON DELETE CASCADE,
  started_at TEXT NOT NULL,
  status TEXT NOT NULL,
  trigger TEXT NOT NULL,
  duration_ms REAL NOT NULL,
  summary_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_flow_runs_flow ON flow_runs(flow_id, started_at DESC);
)sql";

constexpr std::string_view kMigration7 = R"sql(
CREATE TABLE IF NOT EXISTS schedules (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  schedule_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS schedule_runs (
  id TEXT PRIMARY KEY NOT NULL,
  schedule_id TEXT NOT NULL,
  started_at TEXT NOT NULL,
  status TEXT NOT NULL,
  duration_ms REAL NOT NULL,
  avg_ms REAL NOT NULL,
  run_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_schedule_runs_schedule ON schedule_runs(schedule_id, started_at DESC);
)sql";

constexpr std::string_view kMigration8 = R"sql(
CREATE TABLE IF NOT EXISTS load_test_runs (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  started_at TEXT NOT NULL,
  status TEXT NOT NULL,
  summary_json TEXT NOT NULL,
  report_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_load_test_runs_started ON load_test_runs(started_at DESC);
)sql";

constexpr std::string_view kMigration9 = R"sql(
CREATE TABLE IF NOT EXISTS collection_runs (
  id TEXT PRIMARY KEY NOT NULL,
  collection_id TEXT NOT NULL,
  started_at TEXT NOT NULL,
  status TEXT NOT NULL,
  summary_json TEXT NOT NULL,
  record_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_collection_runs_started ON collection_runs(started_at DESC);
)sql";

// The full-text table gains prefix indexes: a search is a prefix search of every word
// typed, and a short prefix (one to four characters, what a user has typed after a few
// keys) would otherwise gather thousands of distinct words at each keystroke. FTS5 takes
// the option only when the table is made, so the table is made again and refilled.
constexpr std::string_view kMigration10 = R"sql(
DROP TRIGGER IF EXISTS trg_history_entries_ai;
DROP TRIGGER IF EXISTS trg_history_entries_ad;
DROP TABLE IF EXISTS history_fts;
CREATE VIRTUAL TABLE history_fts USING fts5(
  entry_id UNINDEXED,
  url,
  method,
  status,
  headers,
  response_snippet,
  tokenize = 'unicode61 remove_diacritics 1',
  prefix = '1 2 3 4'
);
INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet)
  SELECT rowid, id, url, method, CAST(status_code AS TEXT), response_headers_json, response_snippet
  FROM history_entries;
CREATE TRIGGER trg_history_entries_ai AFTER INSERT ON history_entries BEGIN
  INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet)
  VALUES (new.rowid, new.id, new.url, new.method, CAST(new.status_code AS TEXT), new.response_headers_json, new.response_snippet);
END;
CREATE TRIGGER trg_history_entries_ad AFTER DELETE ON history_entries BEGIN
  DELETE FROM history_fts WHERE rowid = old.rowid;
END;
)sql";

// Keychain slots that a save wrote before its row committed, or that a committed row no
// longer names; the start-up sweep deletes what is left here.
constexpr std::string_view kMigration11 = R"sql(
CREATE TABLE IF NOT EXISTS secret_slot_journal (
  slot_id TEXT PRIMARY KEY NOT NULL,
  state TEXT NOT NULL,
  noted_at TEXT NOT NULL
);
)sql";

// The prefix indexes reach twelve characters: a word typed key by key is answered from an
// index at every key up to its twelfth. A longer prefix not in an index gathers every word
// that starts with it into one list, at each search and for each word typed, which for a
// word found in most entries costs more than the rest of the search. The table is made
// again and refilled; the triggers on history_entries that keep it in step stay as they
// are, since they name it only when they run.
constexpr std::string_view kMigration12 = R"sql(
DROP TABLE history_fts;
CREATE VIRTUAL TABLE history_fts USING fts5(
  entry_id UNINDEXED,
  url,
  method,
  status,
  headers,
  response_snippet,
  tokenize = 'unicode61 remove_diacritics 1',
  prefix = '1 2 3 4 5 6 7 8 9 10 11 12'
);
INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet)
  SELECT rowid, id, url, method, CAST(status_code AS TEXT), response_headers_json, response_snippet
  FROM history_entries;
)sql";

// What pruning after each insert needs, without reading the kept entries: each
// workspace's entry count and offloaded bytes, kept by the triggers (the delete trigger
// and a new update trigger undo what the insert trigger added); the entries of a
// workspace in insertion order (the count rule and its range delete); the entries with a
// body file in insertion order (the size rule: an index whose key is the same for every
// such entry keeps them in rowid order); and the entries that name a given body file
// (whether the file may go). A size below zero counts as none, as pruning counts it.
constexpr std::string_view kMigration13 = R"sql(
CREATE INDEX IF NOT EXISTS idx_history_entries_workspace ON history_entries(workspace_id);
CREATE INDEX IF NOT EXISTS idx_history_entries_offloaded ON history_entries((offloaded_body_path IS NOT NULL))
  WHERE offloaded_body_path IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_history_entries_body_path ON history_entries(offloaded_body_path)
  WHERE offloaded_body_path IS NOT NULL;
CREATE TABLE IF NOT EXISTS history_tallies (
  workspace_id TEXT PRIMARY KEY NOT NULL,
  entry_count INTEGER NOT NULL DEFAULT 0,
  offloaded_bytes INTEGER NOT NULL DEFAULT 0
);
DELETE FROM history_tallies;
INSERT INTO history_tallies (workspace_id, entry_count, offloaded_bytes)
  SELECT workspace_id, count(*),
         CAST(total(CASE WHEN offloaded_body_path IS NULL THEN 0
                         ELSE max(CAST(offloaded_size_bytes AS INTEGER), 0) END) AS INTEGER)
  FROM history_entries GROUP BY workspace_id;
DROP TRIGGER IF EXISTS trg_history_entries_ai;
DROP TRIGGER IF EXISTS trg_history_entries_ad;
DROP TRIGGER IF EXISTS trg_history_entries_au;
CREATE TRIGGER trg_history_entries_ai AFTER INSERT ON history_entries BEGIN
  INSERT INTO history_fts (rowid, entry_id, url, method, status, headers, response_snippet)
  VALUES (new.rowid, new.id, new.url, new.method, CAST(new.status_code AS TEXT), new.response_headers_json, new.response_snippet);
  INSERT INTO history_tallies (workspace_id, entry_count, offloaded_bytes)
  VALUES (new.workspace_id, 1, CASE WHEN new.offloaded_body_path IS NULL THEN 0
                                    ELSE max(CAST(new.offloaded_size_bytes AS INTEGER), 0) END)
  ON CONFLICT (workspace_id) DO UPDATE SET entry_count = entry_count + 1,
                                           offloaded_bytes = offloaded_bytes + excluded.offloaded_bytes;
END;
CREATE TRIGGER trg_history_entries_ad AFTER DELETE ON history_entries BEGIN
  DELETE FROM history_fts WHERE rowid = old.rowid;
  UPDATE history_tallies
  SET entry_count = entry_count - 1,
      offloaded_bytes = offloaded_bytes - CASE WHEN old.offloaded_body_path IS NULL THEN 0
                                               ELSE max(CAST(old.offloaded_size_bytes AS INTEGER), 0) END
  WHERE workspace_id = old.workspace_id;
END;
CREATE TRIGGER trg_history_entries_au AFTER UPDATE OF workspace_id, offloaded_body_path, offloaded_size_bytes
ON history_entries BEGIN
  UPDATE history_tallies
  SET entry_count = entry_count - 1,
      offloaded_bytes = offloaded_bytes - CASE WHEN old.offloaded_body_path IS NULL THEN 0
                                               ELSE max(CAST(old.offloaded_size_bytes AS INTEGER), 0) END
  WHERE workspace_id = old.workspace_id;
  INSERT INTO history_tallies (workspace_id, entry_count, offloaded_bytes)
  VALUES (new.workspace_id, 1, CASE WHEN new.offloaded_body_path IS NULL THEN 0
                                    ELSE max(CAST(new.offloaded_size_bytes AS INTEGER), 0) END)
  ON CONFLICT (workspace_id) DO UPDATE SET entry_count = entry_count + 1,
                                           offloaded_bytes = offloaded_bytes + excluded.offloaded_bytes;
END;
)sql";

// A recorded send no longer writes the full-text index in its own commit: each commit
// that touches the index writes a new segment into each of its thirteen indexes (the
// words and their twelve prefix lengths), whatever the number of rows. The index step
// (history_index.h) adds the rows the index lacks, in one statement for every send
// recorded since its last run; the delete trigger still removes an entry's index row.
constexpr std::string_view kMigration14 = R"sql(
DROP TRIGGER IF EXISTS trg_history_entries_ai;
CREATE TRIGGER trg_history_entries_ai AFTER INSERT ON history_entries BEGIN
  INSERT INTO history_tallies (workspace_id, entry_count, offloaded_bytes)
  VALUES (new.workspace_id, 1, CASE WHEN new.offloaded_body_path IS NULL THEN 0
                                    ELSE max(CAST(new.offloaded_size_bytes AS INTEGER), 0) END)
  ON CONFLICT (workspace_id) DO UPDATE SET entry_count = entry_count + 1,
                                           offloaded_bytes = offloaded_bytes + excluded.offloaded_bytes;
END;
)sql";

// A stored data run keeps its iterations apart from its record, one row each by position,
// so that the results screen reads them a page at a time; deleting the run deletes them.
constexpr std::string_view kMigration15 = R"sql(
CREATE TABLE IF NOT EXISTS collection_run_rows (
  run_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  row_json TEXT NOT NULL,
  PRIMARY KEY (run_id, position)
);
CREATE TRIGGER IF NOT EXISTS trg_collection_runs_ad AFTER DELETE ON collection_runs BEGIN
  DELETE FROM collection_run_rows WHERE run_id = old.id;
END;
)sql";

// The history's index on workspace_id, a page written by every recorded send and by every
// deletion: its key is the same for every entry this system writes, so that it only
// repeated the table's own rowid order (the count rule now walks the table from its oldest
// row).
constexpr std::string_view kMigration16 = R"sql(
DROP INDEX IF EXISTS idx_history_entries_workspace;
)sql";

// A stored data run's record holds its iterations again. Runs whose iterations were kept
// apart, one row each by position, get them back into their record in position order:
// each only when its record and every one of its rows read as JSON and its record holds no
// iterations of its own. Any other run keeps what it has, its rows apart included; the step
// after this script reports those and drops the rows table once nothing is left in it.
constexpr std::string_view kMigration17 = R"sql(
CREATE TEMP TABLE data_runs_taking_rows_back AS
  SELECT rows_apart.run_id AS id FROM collection_run_rows AS rows_apart
    JOIN collection_runs AS runs ON runs.id = rows_apart.run_id
   GROUP BY rows_apart.run_id
  HAVING min(json_valid(rows_apart.row_json)) = 1
     AND max(CASE WHEN NOT json_valid(runs.record_json) THEN 0
                  WHEN json_type(runs.record_json, '$.rows') IS NOT 'array' THEN 0
                  WHEN json_array_length(runs.record_json, '$.rows') = 0 THEN 1 ELSE 0 END) = 1;
UPDATE collection_runs
   SET record_json = json_set(record_json, '$.rows', json((
         SELECT json_group_array(json(row_json))
           FROM (SELECT row_json FROM collection_run_rows
                  WHERE run_id = collection_runs.id ORDER BY position))))
 WHERE id IN (SELECT id FROM temp.data_runs_taking_rows_back);
DELETE FROM collection_run_rows WHERE run_id IN (SELECT id FROM temp.data_runs_taking_rows_back);
DROP TABLE temp.data_runs_taking_rows_back;
)sql";

// Which file of a collection holds each of its request ids, remembered across starts so
// that a copy made beside a file never takes its id (request_id_files.h); which collection
// each collection secret of the keychain was stored for, while the keychain recorded no
// owners (read once more, by the adoption after migration 21: keychain_adoption.h); and a
// latest response kept per collection, so that one collection never chains another's
// answer. Rows kept before have no collection ('').
constexpr std::string_view kMigration18 = R"sql(
CREATE TABLE IF NOT EXISTS request_id_files (
  collection_id TEXT NOT NULL,
  request_id TEXT NOT NULL,
  file_path TEXT NOT NULL,
  PRIMARY KEY (collection_id, request_id)
);
CREATE TABLE IF NOT EXISTS keychain_owners (
  secret_id TEXT PRIMARY KEY NOT NULL,
  collection_id TEXT NOT NULL,
  owner_scope TEXT NOT NULL
);
CREATE TABLE chain_responses_by_collection (
  collection_id TEXT NOT NULL DEFAULT '',
  request_id TEXT NOT NULL,
  recorded_at TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  headers_json TEXT NOT NULL,
  cookies_json TEXT NOT NULL,
  body BLOB NOT NULL,
  body_dropped INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (collection_id, request_id)
);
INSERT INTO chain_responses_by_collection (collection_id, request_id, recorded_at, status_code, headers_json,
                                           cookies_json, body, body_dropped)
  SELECT '', request_id, recorded_at, status_code, headers_json, cookies_json, body, body_dropped FROM chain_responses;
DROP TABLE chain_responses;
ALTER TABLE chain_responses_by_collection RENAME TO chain_responses;
)sql";

// A remembered request file that stands where another stood: the path, below its
// collection's folder, of the file the engine followed it from when it was renamed or moved
// (request_id_files.h); empty for a file that stands at its own path.
constexpr std::string_view kMigration19 = R"sql(
ALTER TABLE request_id_files ADD COLUMN ranks_as TEXT NOT NULL DEFAULT '';
)sql";

// Whose each keychain entry is, the keychain keeps with the entry (secret_vault.h). The
// table of owners that recorded it here stays until the entries stored without an owner
// were copied to the owners it names (migration 21): a database at this version that still
// has it keeps it, and one that lost it to an earlier form of this migration has none.
constexpr std::string_view kMigration20 = R"sql(
SELECT 1;
)sql";

// The entries the keychain holds that record no owner were stored by a version before
// owners were recorded: the first start after the upgrade copies them, once, to the owner
// this data folder knew, and the row of `keychain_adoption` says it is still to do (added
// only to a database that was there before: keychain_adoption.h). The data folder's own id,
// kept beside its file so that a deleted file comes back (data_folder_identity.h).
constexpr std::string_view kMigration21 = R"sql(
CREATE TABLE keychain_adoption (
  pending INTEGER NOT NULL
);
CREATE TABLE data_folder_identity (
  id TEXT NOT NULL,
  made_in TEXT NOT NULL
);
)sql";

// Which folder each collection id was first registered at, kept when the collection is
// taken off the list, so that another folder naming the id later opens under an id of its
// own (collection_id_folders.h). The collections registered now are their ids' folders.
constexpr std::string_view kMigration22 = R"sql(
CREATE TABLE IF NOT EXISTS collection_id_folders (
  collection_id TEXT PRIMARY KEY NOT NULL,
  directory_path TEXT NOT NULL
);
INSERT OR IGNORE INTO collection_id_folders (collection_id, directory_path)
  SELECT id, directory_path FROM collections_registry;
)sql";

//! After migration 17: every run whose iterations are still apart is named in the log (they
//! stay where they are, and deleting the run still deletes them); with none left, the rows
//! table and its trigger go.
void finish_data_run_rows_back(SQLite::Database& db) {
  SQLite::Statement left(db,
                         "SELECT run_id, count(*) FROM collection_run_rows GROUP BY run_id ORDER BY run_id");
  bool any = false;
  while (left.executeStep()) {
    any = true;
    spdlog::warn("run history: the {} iterations of run {} could not be put back into its record and stay apart",
                 left.getColumn(1).getInt64(), left.getColumn(0).getString());
  }
  left.reset();
  if (any) return;
  db.exec("DROP TRIGGER IF EXISTS trg_collection_runs_ad; DROP TABLE IF EXISTS collection_run_rows;");
}

//! After migration 21: on a database that was there before (`from` above 0), its keychain
//! entries that record no owner are still to be taken by their owners; a database made new
//! has nothing to take, and no table of owners to keep.
void note_keychain_adoption(SQLite::Database& db, int from) {
  if (from > 0) {
    db.exec("INSERT INTO keychain_adoption (pending) VALUES (1)");
  } else {
    db.exec("DROP TABLE IF EXISTS keychain_owners");
  }
}

//! What runs after a migration's script, in the same transaction, given the version the
//! database had before any of this run's migrations; none for most.
using MigrationStep = void (*)(SQLite::Database&, int from);
constexpr std::array<std::pair<int, MigrationStep>, 2> kMigrationSteps{
    {{17, [](SQLite::Database& db, int) { finish_data_run_rows_back(db); }}, {21, &note_keychain_adoption}}};

constexpr std::array<std::string_view, kSchemaVersion> kMigrations{
    kMigration1, kMigration2, kMigration3, kMigration4,  kMigration5,  kMigration6,
    kMigration7, kMigration8, kMigration9, kMigration10, kMigration11, kMigration12, kMigration13,
    kMigration14, kMigration15, kMigration16, kMigration17, kMigration18, kMigration19,
    kMigration20, kMigration21, kMigration22};

CoreError migration_error(std::string description) {
  return CoreError{CoreErrorKind::StorageError, fmt::format("SQLite migration failed: {}", description)};
}

}  // namespace

std::span<const std::string_view> migration_scripts() { return kMigrations; }

Result<int> schema_version(SQLite::Database& db) {
  try {
    return db.execAndGet("PRAGMA user_version").getInt();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

namespace {

//! Refuses a version this build cannot run on.
Status check_version(int version) {
  if (version > kSchemaVersion) {
    return std::unexpected(migration_error(fmt::format(
        "the database is at schema version {}, too far ahead of this build, which knows versions up to {}", version,
        kSchemaVersion)));
  }
  if (version < 0) return std::unexpected(migration_error(fmt::format("the database reports schema version {}", version)));
  return {};
}

}  // namespace

Status run_migrations(SQLite::Database& db) {
  // The version is read first, without a transaction: a file that is up to date needs no
  // write lock, so the engine starts while another program holds that lock (the sqlite3
  // shell, a backup tool, another engine on the same data folder).
  {
    auto current = schema_version(db);
    if (!current) return std::unexpected(migration_error(current.error().message));
    if (*current == kSchemaVersion) return {};
    CORV_TRY(check_version(*current));
  }
  // Another process may find the same file out of date at the same moment (the window and
  // a `serve` on one data folder). The version is read again under the write lock, so the
  // second one waits for the first's migrations and then finds nothing left to run.
  try {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    auto current = schema_version(db);
    if (!current) return std::unexpected(migration_error(current.error().message));
    const int from = *current;
    if (from == kSchemaVersion) return {};
    CORV_TRY(check_version(from));
    for (int index = from; index < kSchemaVersion; ++index) {
      try {
        db.exec(std::string(kMigrations[static_cast<std::size_t>(index)]));
        for (const auto& [number, step] : kMigrationSteps) {
          if (number == index + 1) step(db, from);
        }
      } catch (const std::exception& e) {
        return std::unexpected(migration_error(fmt::format("migration {}: {}", index + 1, e.what())));
      }
    }
    db.exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion));
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(migration_error(e.what()));
  }
  return {};
}

}  // namespace corvanite
