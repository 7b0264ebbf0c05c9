// What the history costs a send: the same small request to the built-in test server,
// through the whole road of one request (preparation, the send, history with its pruning),
// from three engines whose histories hold no entries, 1,000 entries and the 5,000 that are
// kept. The three run in interleaved blocks of sends, so that all see the same load; each
// block's figure is its mean time per send. Before every block the empty history is
// emptied again and the 1,000 are cut back to 1,000 (untimed); the 5,000 stay 5,000 by
// pruning, which every send there does.
//
// The entries are written straight into the table, one transaction each, as copies of a
// recorded send of the same request (so that the entries pruned are like the ones added),
// every 40th with an offloaded body (a 4 KB snippet and a body file name).
//
//   bench_history_insert [blocks=15] [sends per block=20]

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "bench/interleaved.h"
#include "core/engine.h"
#include "core/models/exec_scope.h"
#include "core/pipeline/execute.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;

//! One engine and the history size its blocks start from.
struct HistorySide {
  std::string name;
  std::filesystem::path dir;
  std::int64_t entries = 0;
  CoreEngine engine;
};

void exec_sql(const CoreEngine& engine, const std::string& sql) {
  auto guard = lock_db(engine.storage).value();
  guard.db().exec(sql);
}

//! `count` entries of the default workspace, copies of the newest one (a recorded send of
//! the bench's request) under their own ids and URLs, every 40th with an offloaded body (a
//! 4 KB snippet and a body file name). Each is its own transaction, as each send's is, so
//! that the full-text index has the shape that sends give it.
void fill_history(const CoreEngine& engine, std::int64_t count) {
  auto guard = lock_db(engine.storage).value();
  auto& db = guard.db();
  const std::int64_t model = db.execAndGet("SELECT max(rowid) FROM history_entries").getInt64();
  SQLite::Statement insert(
      db,
      "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, request_headers_json, "
      "request_body, response_headers_json, response_snippet, offloaded_body_path, offloaded_size_bytes, "
      "offloaded_sha256, created_at) SELECT ?1, workspace_id, method, url || ?2, status_code, duration_ms, "
      "request_headers_json, request_body, response_headers_json, coalesce(?3, response_snippet), ?4, "
      "coalesce(?5, offloaded_size_bytes), ?6, created_at FROM history_entries WHERE rowid = ?7");
  std::string record;
  while (record.size() < 4096) record += R"({"id":12345,"name":"customer","status":"active"},)";
  record.resize(4096);
  for (std::int64_t i = 0; i < count; ++i) {
    const bool offloaded = i % 40 == 39;
    const std::string digest = fmt::format("{:064x}", i + 1);
    insert.bind(1, fmt::format("bench-{:08}-0000-4000-8000-000000000000", i));
    insert.bind(2, fmt::format("?copy={}", i));
    if (offloaded) {
      insert.bind(3, record);
      insert.bind(4, (engine.storage.responses_dir / (digest + ".bin")).string());
      insert.bind(5, static_cast<std::int64_t>(300'000 + i));
      insert.bind(6, digest);
    } else {
      insert.bind(3);
      insert.bind(4);
      insert.bind(5);
      insert.bind(6);
    }
    insert.bind(7, model);
    insert.exec();
    insert.reset();
  }
}

//! Back to `entries` entries: the newest ones stay.
void trim_history(const CoreEngine& engine, std::int64_t entries) {
  if (entries == 0) {
    exec_sql(engine, "DELETE FROM history_entries");
    return;
  }
  exec_sql(engine, fmt::format("DELETE FROM history_entries WHERE rowid <= (SELECT rowid FROM history_entries "
                               "ORDER BY rowid DESC LIMIT 1 OFFSET {})",
                               entries - 1));
}

//! One send of `url` through the whole road, on a send lane as the send command runs it.
bool send_once(const CoreEngine& engine, const std::string& url) {
  RequestTabState tab = new_request_tab("bench-history", "history cost");
  tab.url = url;
  auto result = boost::asio::co_spawn(engine.runtime->send_lane(),
                                      pipeline::run_request_boxed(engine, default_exec_scope(), std::move(tab)),
                                      boost::asio::use_future)
                    .get();
  if (!result) std::fprintf(stderr, "send: %s\n", result.error().message.c_str());
  return result.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const int blocks = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const int per_block = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

  auto runtime = std::make_shared<Runtime>(2, 2);
  std::vector<std::unique_ptr<HistorySide>> sides;
  for (const std::int64_t entries : {std::int64_t{5'000}, std::int64_t{1'000}, std::int64_t{0}}) {
    auto side = std::make_unique<HistorySide>();
    side->name = entries == 0 ? "empty history" : fmt::format("{} entries", entries);
    side->entries = entries;
    side->dir = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-history-{}-{}", ::getpid(), entries);
    auto engine = new_core_engine({.data_dir = side->dir,
                                   .credential_store = std::make_shared<MemoryCredentialStore>(),
                                   .runtime = runtime,
                                   .debug_server_port = 0});
    if (!engine) {
      std::fprintf(stderr, "engine: %s\n", engine.error().message.c_str());
      return 1;
    }
    side->engine = std::move(*engine);
    sides.push_back(std::move(side));
  }
  // Every engine sends to the first one's test server. The first send of each is the
  // model of its history's entries.
  auto port = start_test_server_on_first_use(sides.front()->engine);
  if (!port) {
    std::fprintf(stderr, "test server: %s\n", port.error().message.c_str());
    return 1;
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", *port);
  for (const auto& side : sides) {
    exec_sql(side->engine, "DELETE FROM history_entries");
    if (!send_once(side->engine, url)) return 1;
    fill_history(side->engine, side->entries);
  }

  std::vector<bench::Side> rounds;
  for (const auto& side : sides) {
    rounds.push_back({side->name, [&side = *side, &url, per_block] {
                        if (side.entries < 5'000) trim_history(side.engine, side.entries);
                        const auto started = Clock::now();
                        for (int i = 0; i < per_block; ++i) {
                          if (!send_once(side.engine, url)) return -1.0;
                        }
                        return std::chrono::duration<double, std::micro>(Clock::now() - started).count() / per_block;
                      }});
  }
  const auto comparison = bench::compare_interleaved(
      fmt::format("a send with history of each size ({} sends per block)", per_block), "us per send", blocks, rounds);

  for (const auto& side : sides) {
    const std::int64_t kept = [&] {
      auto guard = lock_db(side->engine.storage).value();
      return guard.db().execAndGet("SELECT count(*) FROM history_entries").getInt64();
    }();
    std::printf("  %-16s holds %lld entries after the run\n", side->name.c_str(), static_cast<long long>(kept));
  }
  runtime->shutdown();
  for (const auto& side : sides) {
    std::error_code ignored;
    std::filesystem::remove_all(side->dir, ignored);
  }
  return comparison.ok ? 0 : 1;
}
