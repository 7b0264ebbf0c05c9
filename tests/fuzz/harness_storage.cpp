// Stored texts read back at start: the mock servers' document and the shared mock state,
// each as a row of a real database that the input fills, and a value typed into the
// State tab; and the file of writes kept aside at the last stop, written back into that
// database by each kind's store.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/mock/server/stored_servers.h"
#include "core/pipeline/kept_send_records.h"
#include "core/loadtest/kept_load_test.h"
#include "core/mock/state/kept_mock_state.h"
#include "core/oauth/kept_token_record.h"
#include "core/runner/cron/kept_schedule_run.h"
#include "core/runner/data_driven/kept_data_run.h"
#include "core/runner/flow/kept_flow_run.h"
#include "core/storage/kept_writes.h"
#include "core/webhook/kept_hits.h"
#include "core/mock/state/mock_state.h"
#include "core/storage/database.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/migrations.h"
#include "core/storage/settings.h"
#include "core/storage/storage.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;

[[noreturn]] void give_up(const char* what, const std::string& why) {
  std::fprintf(stderr, "the fuzz database cannot be %s: %s\n", what, why.c_str());
  std::abort();
}

//! One database for the process, in a folder of its own that the process removes when
//! it exits.
const Storage& fuzz_storage() {
  static const Storage storage = [] {
    namespace fs = std::filesystem;
    static const fs::path folder = fs::temp_directory_path() / ("corvanite-fuzz-storage-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) give_up("made", ec.message());
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    });
    Storage made;
    made.db_path = folder / "corvanite.db";
    made.responses_dir = folder / "responses";
    auto db = open_database(made.db_path);
    if (!db) give_up("opened", db.error().message);
    made.db = std::move(*db);
    auto guard = lock_db(made);
    if (!guard) give_up("locked", guard.error().message);
    if (auto migrated = run_migrations(guard->db()); !migrated) give_up("migrated", migrated.error().message);
    // Nothing here must outlive the process: writes need not wait for the disk.
    guard->db().exec("PRAGMA synchronous=OFF");
    return made;
  }();
  return storage;
}

//! Every row the last input left, so that each input starts from an empty table. With a
//! WHERE clause, so that SQLite deletes row by row and tells the read cache of each row.
void clear_settings(const Storage& storage) {
  auto guard = lock_db(storage);
  if (!guard) give_up("locked", guard.error().message);
  guard->db().exec("DELETE FROM app_settings WHERE key IS NOT NULL");
}

//! The rows a write-back of the last input left, and an inbox for the kept hits to land in.
void clear_kept_rows(const Storage& storage) {
  auto guard = lock_db(storage);
  if (!guard) give_up("locked", guard.error().message);
  guard->db().exec(
      "DELETE FROM history_entries WHERE id IS NOT NULL; DELETE FROM chain_responses WHERE request_id IS NOT NULL; "
      "DELETE FROM webhook_hits WHERE id IS NOT NULL; DELETE FROM collection_runs WHERE id IS NOT NULL; "
      "DELETE FROM flow_runs WHERE id IS NOT NULL; DELETE FROM schedule_runs WHERE id IS NOT NULL; "
      "DELETE FROM load_test_runs WHERE id IS NOT NULL; "
      "DELETE FROM app_settings WHERE key IN ('mock.state', 'oauth2.tokens'); "
      "INSERT OR IGNORE INTO webhook_inboxes (id, name, config_json, created_at) "
      "VALUES ('default', 'Default', '{}', '2026-01-01T00:00:00+00:00')");
}

//! The bound of the fuzzed file: small, so that inputs reach past it.
constexpr std::uint64_t kFuzzKeptFileBound = 64 * 1024;

//! The body files an input's entries may name, made afresh for each input: one whole
//! ("a kept body"), one whose bytes are not those its name says, and a link to the whole one.
void make_body_files(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const auto write = [&](const std::string& name, std::string_view bytes) {
    std::FILE* out = std::fopen((folder / name).c_str(), "wb");
    if (out == nullptr) give_up("written", name);
    (void)std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  };
  write("988205fd5b583d813ea239e319b150e9796c02f0571722b2d8f3fb25ff3879ed.bin", "a kept body");
  // Named for "not the kept body", of the same length.
  write("9249a5623d7fa75aea4ae478cf9cb44449b9bbd7f1ca0c08759502f3fc867b7e.bin", "the kept body, no");
  // Named for "hit body".
  fs::create_symlink(folder / "988205fd5b583d813ea239e319b150e9796c02f0571722b2d8f3fb25ff3879ed.bin",
                     folder / "440127786b919e7aa5a09d5088dc4f18cd6f6c6221378fbd3dc0a50ec961dbc6.bin", ec);
}

//! The notes a start makes of each entry while it stays in the file (its latest response
//! for readers, holds on its body files), made with an upkeep of their own; what a note
//! does once its entry is written (a sweep on the upkeep's lane) is left out, so that each
//! input finds the body files as they were made.
KeptWriteNoters fuzz_noters(const Storage& storage, const std::shared_ptr<KeptMockStates>& states) {
  static const std::shared_ptr<HistoryUpkeep> upkeep = std::make_shared<HistoryUpkeep>();
  Storage noted = clone_storage(storage);
  noted.history_upkeep = upkeep;
  const auto without_sweep = [noted](KeptWriteNote (*note)(const Storage&, const nlohmann::json&)) -> KeptWriteNoter {
    return [noted, note](const nlohmann::json& entry) {
      KeptWriteNote made = note(noted, entry);
      made.when_written = nullptr;
      return made;
    };
  };
  return {{std::string(pipeline::kKeptSendRecordsKind), without_sweep(&pipeline::note_kept_send_records)},
          {std::string(kKeptHitsKind), without_sweep(&note_kept_hits)},
          {std::string(kKeptOAuth2TokenKind), without_sweep(&note_kept_oauth2_token)},
          {std::string(kKeptMockStateKind), [states](const nlohmann::json& entry) { return states->note(entry); }}};
}

}  // namespace

// The file as the next start finds it: read as an outside file within its bound, each
// entry handed to its kind's store, and whatever stands at its name set aside.
CORVANITE_FUZZ_TARGET(kept_writes, 128 * 1024) {
  namespace fs = std::filesystem;
  const Storage& storage = fuzz_storage();
  clear_kept_rows(storage);
  const fs::path folder = storage.db_path.parent_path() / "kept";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const fs::path file = folder / kKeptWritesFileName;
  make_body_files(storage.responses_dir);
  const auto states = std::make_shared<KeptMockStates>();
  {
    const std::string text = fuzz::expand_nesting(input);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) give_up("written", "the kept file");
    (void)std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  const KeptWriteReaders readers{
      {std::string(pipeline::kKeptSendRecordsKind),
       [&storage](const nlohmann::json& entry) { return pipeline::write_kept_send_records(storage, entry); }},
      {std::string(kKeptHitsKind), [&storage](const nlohmann::json& entry) { return write_kept_hits(storage, entry); }},
      {std::string(kKeptDataRunKind),
       [&storage](const nlohmann::json& entry) { return write_kept_data_run(storage, entry); }},
      {std::string(kKeptFlowRunKind),
       [&storage](const nlohmann::json& entry) { return write_kept_flow_run(storage, entry); }},
      {std::string(kKeptLoadTestKind),
       [&storage](const nlohmann::json& entry) { return write_kept_load_test(storage, entry); }},
      {std::string(kKeptScheduleRunKind),
       [&storage](const nlohmann::json& entry) { return write_kept_schedule_run(storage, entry); }},
      {std::string(kKeptMockStateKind),
       [&storage, &states](const nlohmann::json& entry) { return write_kept_mock_state(storage, entry, states.get()); }},
      {std::string(kKeptOAuth2TokenKind),
       [&storage](const nlohmann::json& entry) { return write_kept_oauth2_token(storage, entry); }},
  };
  const auto kept = KeptWritesFile::make(file, kFuzzKeptFileBound);
  kept->set_noters(fuzz_noters(storage, states));
  (void)kept->write_back(readers);
  // The state as it loads from what was kept, or from the row written from it.
  {
    const auto state = new_mock_state(clone_storage(storage), nullptr, nullptr);
    state->kept = states;
    (void)list_mock_state_entries(*state);
  }
  // Once more, as a start after a crash midway would: nothing is written twice.
  (void)kept->write_back(readers);
}

CORVANITE_FUZZ_TARGET(stored_mock, 1 << 20) {
  const Storage& storage = fuzz_storage();
  clear_settings(storage);
  const std::string text = fuzz::expand_nesting(input);
  // The servers' document, and what a save after the load would write.
  if (write_setting_text(storage, kMockServersKey, text)) {
    const LoadedMockServers loaded = load_stored_mock_servers(storage);
    (void)stored_mock_servers_json(loaded.entries);
  }
  // The state as the first route that reads it loads it, then listed and copied.
  if (write_setting_text(storage, kMockStateKey, text)) {
    const auto state = new_mock_state(clone_storage(storage), nullptr, nullptr);
    (void)list_mock_state_entries(*state);
    (void)mock_state_snapshot(*state).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // The same text typed as a value in the State tab, on top of that state.
    (void)set_mock_state_value(*state, "fuzz", text);
  }
}
