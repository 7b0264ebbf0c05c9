// What the webhook hit store costs: 100,000 hits (50 inboxes of 2,000, each a 1 KiB JSON
// body) stored in batches of 500, each batch spread over every inbox as a busy receiver
// would fill it; then batches into the full store, where every batch prunes each inbox
// back to its newest 2,000, and smaller batches into the full store (10 hits, and a
// single hit, as a receiver under light load hands them over). Then the listings beside the same SELECTs run by the sqlite3
// tool on the same file: an inbox's 2,000 and 50 newest hits (the engine also reads each
// summary back), and the inbox list with its counts, in interleaved rounds.
//
//   bench_webhook_store [rounds=15]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bench/interleaved.h"
#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/webhook/hit_store.h"
#include "core/webhook/inbox_commands.h"
#include "core/webhook/inbox_store.h"
#include "core/webhook/receiver.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;

constexpr int kInboxes = 50;
constexpr int kBatch = 500;

double micros_since(Clock::time_point started) {
  return std::chrono::duration<double, std::micro>(Clock::now() - started).count();
}

//! A 1 KiB JSON body.
std::string kib_json_body() {
  std::string body = R"({"type":"invoice.paid","data":{"items":[)";
  while (body.size() < 1000) body += R"({"id":12345,"qty":1},)";
  body.pop_back();
  body += "]}}";
  body.resize(1023, ' ');
  body += '\n';
  return body;
}

//! One batch: `size` hits spread over every inbox, ids numbered from `first`.
std::vector<CapturedHit> spread_batch(long first, const std::shared_ptr<const std::string>& body, int size = kBatch) {
  std::vector<CapturedHit> hits;
  hits.reserve(static_cast<std::size_t>(size));
  for (long n = first; n < first + size; ++n) {
    CapturedHit captured;
    WebhookHitSummary& s = captured.hit.summary;
    s.id = fmt::format("wh-{:032x}", n);
    s.inbox_id = fmt::format("inbox-{}", n % kInboxes);
    s.received_at = "2026-12-28T03:00:00.000Z";
    s.method = "POST";
    s.path = "/";
    s.client_ip = "127.0.0.1";
    s.content_type = "application/json";
    s.body_size = static_cast<std::uint32_t>(body->size());
    s.body_kind = WebhookBodyKind::Json;
    s.response_status = 200;
    s.header_count = 3;
    s.event = "invoice.paid";
    s.source = "Stripe";
    captured.hit.url = "http://127.0.0.1:45125/wh/" + s.inbox_id;
    captured.hit.http_version = "HTTP/1.1";
    captured.hit.headers = {{"", "Content-Type", "application/json", "", true},
                            {"", "User-Agent", "Stripe/1.0 (+https://stripe.com/docs/webhooks)", "", true},
                            {"", "Stripe-Signature", "t=1700000000,v1=5257a869e7ecebeda32affa62cdca3fa51cad7e77a0e56ff", "", true}};
    captured.hit.timing = {40, 120, 0};
    captured.hit.response_headers = {{"", "Content-Type", "application/json", "", true}};
    captured.hit.response_body = R"({"received": true})";
    captured.body = body;
    hits.push_back(std::move(captured));
  }
  return hits;
}

//! The time of one run of `sql` by the sqlite3 tool on the database, or -1 when it failed.
double sqlite3_round(const std::filesystem::path& db, const std::string& sql) {
  const std::string command = fmt::format("sqlite3 -readonly '{}' \"{}\" > /dev/null", db.string(), sql);
  const auto started = Clock::now();
  if (std::system(command.c_str()) != 0) return -1.0;
  return micros_since(started);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-webhook-{}", ::getpid());
  auto runtime = std::make_shared<Runtime>(2, 2);
  auto started_engine = new_core_engine(
      {.data_dir = dir, .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = runtime,
       .debug_server_port = 0});
  if (!started_engine) {
    std::fprintf(stderr, "engine: %s\n", started_engine.error().message.c_str());
    return 1;
  }
  CoreEngine engine = std::move(*started_engine);
  WebhookServer& receiver = *engine.webhook;
  for (int i = 0; i < kInboxes; ++i) {
    auto created = webhook_create_inbox(receiver, fmt::format("Inbox {}", i), fmt::format("inbox-{}", i), std::nullopt);
    if (!created) {
      std::fprintf(stderr, "inbox: %s\n", created.error().message.c_str());
      return 1;
    }
  }
  const auto body = std::make_shared<const std::string>(kib_json_body());

  // Filling: 200 batches up to 2,000 hits per inbox, then 40 batches that prune.
  long next_id = 0;
  auto store_batches = [&](int count, std::vector<double>& figures, int size = kBatch) {
    for (int b = 0; b < count; ++b) {
      auto batch = spread_batch(next_id, body, size);
      next_id += size;
      const auto started = Clock::now();
      auto stored = store_webhook_hits(receiver.hit_writer, std::move(batch));
      if (!stored) {
        std::fprintf(stderr, "store: %s\n", stored.error().message.c_str());
        return false;
      }
      figures.push_back(micros_since(started) / 1000.0);
    }
    return true;
  };
  std::vector<double> filling;
  std::vector<double> pruning;
  std::vector<double> pruning_10;
  std::vector<double> pruning_1;
  if (!store_batches(kInboxes * 2000 / kBatch, filling) || !store_batches(40, pruning) ||
      !store_batches(200, pruning_10, 10) || !store_batches(200, pruning_1, 1)) {
    return 1;
  }
  for (const auto& [size, name, figures] : {std::tuple{kBatch, "filling (to 100,000 hits)", filling},
                                            std::tuple{kBatch, "into the full store (pruning)", pruning},
                                            std::tuple{10, "into the full store (pruning)", pruning_10},
                                            std::tuple{1, "into the full store (pruning)", pruning_1}}) {
    const auto s = bench::spread_of(figures);
    std::printf("== batch of %d hits over %d inboxes, %s: %zu batches; ms per batch: min %.2f / median %.2f / max %.2f\n",
                size, std::min(size, kInboxes), name, figures.size(), s.min, s.median, s.max);
  }

  const auto db = dir / "corvanite.db";
  bool ok = true;
  for (const std::uint32_t limit : {2000u, 50u}) {
    const std::string sql = fmt::format(
        "SELECT summary_json FROM webhook_hits WHERE inbox_id = 'inbox-7' ORDER BY rowid DESC LIMIT {}", limit);
    const auto comparison = bench::compare_interleaved(
        fmt::format("webhook_list_hits of {} (sqlite3: the same SELECT, without reading the summaries)", limit),
        "us per listing", rounds,
        {{"engine", [&] {
            const auto started = Clock::now();
            auto hits = list_webhook_hits(engine.storage, "inbox-7", limit);
            if (!hits || hits->size() != limit) return -1.0;
            return micros_since(started);
          }},
         {"sqlite3 tool", [&] { return sqlite3_round(db, sql); }}});
    ok = ok && comparison.ok;
  }
  const auto inboxes = bench::compare_interleaved(
      "webhook_list_inboxes (sqlite3: the same SELECT with its counts)", "us per listing", rounds,
      {{"engine", [&] {
          const auto started = Clock::now();
          auto listed = webhook_list_inboxes(receiver);
          if (!listed || listed->size() != kInboxes + 1) return -1.0;  // and the default inbox
          return micros_since(started);
        }},
       {"sqlite3 tool", [&] {
          return sqlite3_round(db,
                               "SELECT i.id, i.name, i.config_json, i.created_at, (SELECT COUNT(*) FROM webhook_hits h "
                               "WHERE h.inbox_id = i.id), (SELECT MAX(h.received_at) FROM webhook_hits h WHERE "
                               "h.inbox_id = i.id) FROM webhook_inboxes i ORDER BY i.created_at ASC, i.rowid ASC");
        }}});
  ok = ok && inboxes.ok;

  runtime->shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ok ? 0 : 1;
}
