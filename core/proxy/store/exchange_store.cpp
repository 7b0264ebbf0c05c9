#include "core/proxy/store/exchange_store.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/store/exchange_feed.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

//! `stored_bytes` less `bytes`, never below 0.
void subtract_store_bytes(ProxyExchangeStore& store, std::uint64_t bytes) {
  store.stored_bytes = store.stored_bytes > bytes ? store.stored_bytes - bytes : 0;
}

//! Evicts the oldest exchanges while more than the limit are stored, or while at least
//! two are and their bodies and heads pass the byte limit. Called with the store lock held.
void prune_exchange_store(ProxyExchangeStore& store) {
  while (store.order.size() > kMaxStoredExchanges ||
         (store.order.size() >= 2 && store.stored_bytes > kMaxStoredExchangeBytes)) {
    const auto found = store.records.find(store.order.front()->first);
    store.order.pop_front();
    if (found != store.records.end()) {
      subtract_store_bytes(store, found->second.stored_bytes());
      store.records.erase(found);
    }
  }
}

//! Applies `change` (which tells whether it changed the summary) to the record with that
//! id, keeps the byte total and prunes; the summary to queue, when there is one.
template <class Change>
std::optional<ProxyExchangeSummary> change_stored_exchange(ProxyExchangeStore& store, std::string_view id,
                                                           const Change& change) {
  std::lock_guard lock(store.mutex);
  auto found = store.records.find(id);
  if (found == store.records.end()) return std::nullopt;
  ProxyExchangeRecord& record = found->second;
  const std::uint64_t before = record.stored_bytes();
  const bool summary_changed = change(record);
  store.stored_bytes += record.stored_bytes();
  subtract_store_bytes(store, before);
  // Only a record that grew can make the store pass its byte limit.
  if (store.stored_bytes > kMaxStoredExchangeBytes) {
    prune_exchange_store(store);
    // The change may have made this very record the one to evict: then nothing is sent.
    found = store.records.find(id);
    if (found == store.records.end()) return std::nullopt;
  }
  if (!summary_changed) return std::nullopt;
  return found->second.summary;
}

//! The authority of a CONNECT: an IPv6 literal goes in brackets.
std::string connect_authority(std::string_view host, std::uint16_t port) {
  const bool bare_ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  return bare_ipv6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

}  // namespace

std::uint32_t exchange_elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed.count() <= 0) return 0;
  return saturated_u32(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

std::string exchange_started_at_text(UtcInstant at) { return iso_timestamp_text(at); }

std::string new_exchange_id() {
  return thread_prefixed_uuid_v4_hex("px-");
}

std::uint32_t next_exchange_seq(ProxyServer& server) {
  return server.exchange_seq.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string begin_exchange(ProxyServer& server, ProxyExchangeRecord record) {
  ProxyExchangeSummary summary = record.summary;
  std::string id = summary.id;
  {
    ProxyExchangeStore& store = server.exchanges;
    std::lock_guard lock(store.mutex);
    const std::uint64_t bytes = record.stored_bytes();
    // Ids are random: one already stored is replaced in place and keeps its turn.
    const auto [at, inserted] = store.records.try_emplace(id);
    if (inserted) {
      store.order.push_back(&*at);
    } else {
      subtract_store_bytes(store, at->second.stored_bytes());
    }
    at->second = std::move(record);
    store.stored_bytes += bytes;
    prune_exchange_store(store);
  }
  server.captured.fetch_add(1, std::memory_order_relaxed);
  notify_exchange(server, std::move(summary));
  return id;
}

std::string begin_connect_exchange(ProxyServer& server, std::string_view host, std::uint16_t port,
                                   std::string_view client_ip) {
  ProxyExchangeRecord record;
  const std::string authority = connect_authority(host, port);
  ProxyExchangeSummary& s = record.summary;
  s.id = new_exchange_id();
  s.seq = next_exchange_seq(server);
  s.started_at = exchange_started_at_text(utc_now());
  s.method = "CONNECT";
  s.scheme = "https";
  s.host = std::string(host);
  s.port = port;
  s.path = authority;
  s.url = "https://" + authority;
  s.state = ProxyExchangeState::Pending;
  s.status = 200;
  s.client_ip = std::string(client_ip);
  record.http_version = "HTTP/1.1";
  record.response_status_text = "Connection established";
  return begin_exchange(server, std::move(record));
}

void update_exchange(ProxyServer& server, std::string_view id, const ExchangeChange& change) {
  auto summary = change_stored_exchange(server.exchanges, id, [&change](ProxyExchangeRecord& record) {
    change(record);
    return true;
  });
  if (summary) notify_exchange(server, std::move(*summary));
}

void update_exchange_detail(ProxyServer& server, std::string_view id, const ExchangeChange& change) {
  (void)change_stored_exchange(server.exchanges, id, [&change](ProxyExchangeRecord& record) {
    change(record);
    return false;
  });
}

void fail_exchange(ProxyServer& server, std::string_view id, std::string error,
                   std::chrono::steady_clock::time_point started) {
  update_exchange(server, id, [&error, started](ProxyExchangeRecord& record) {
    ProxyExchangeSummary& s = record.summary;
    s.state = ProxyExchangeState::Failed;
    s.error = std::move(error);
    s.duration_ms = exchange_elapsed_ms(started);
    if (s.method == "CONNECT") s.status.reset();
  });
}

void store_request_body(ProxyServer& server, std::string_view id, CapturedBody body) {
  auto summary = change_stored_exchange(server.exchanges, id, [&body](ProxyExchangeRecord& record) {
    record.request_body = std::move(body.kept);
    const std::uint32_t size = saturated_u32(body.total);
    const bool resized = record.summary.request_size != size;
    record.summary.request_size = size;
    return resized;
  });
  if (summary) notify_exchange(server, std::move(*summary));
}

void store_response_body(ProxyServer& server, std::string_view id, std::chrono::steady_clock::time_point started,
                         CapturedBody body) {
  update_exchange(server, id, [&body, started](ProxyExchangeRecord& record) {
    const std::uint32_t elapsed = exchange_elapsed_ms(started);
    record.response_body = std::move(body.kept);
    record.timing.total_ms = elapsed;
    ProxyExchangeSummary& s = record.summary;
    s.duration_ms = elapsed;
    s.response_size = saturated_u32(body.total);
    if (body.error) {
      s.state = ProxyExchangeState::Failed;
      s.error = std::move(body.error);
    } else {
      s.state = ProxyExchangeState::Complete;
    }
  });
}

Result<ProxyExchangeRecord> get_exchange_record(ProxyServer& server, std::string_view id) {
  ProxyExchangeStore& store = server.exchanges;
  std::lock_guard lock(store.mutex);
  const auto found = store.records.find(id);
  if (found == store.records.end()) {
    return std::unexpected(
        CoreError{CoreErrorKind::NotFound, fmt::format("Captured exchange '{}' is no longer in the capture log", id)});
  }
  return found->second;
}

std::vector<ProxyExchangeSummary> list_exchange_summaries(ProxyServer& server, std::uint32_t limit) {
  std::vector<ProxyExchangeSummary> out;
  ProxyExchangeStore& store = server.exchanges;
  std::lock_guard lock(store.mutex);
  out.reserve(std::min<std::size_t>(limit, store.order.size()));
  for (auto it = store.order.rbegin(); it != store.order.rend() && out.size() < limit; ++it) {
    out.push_back((*it)->second.summary);
  }
  return out;
}

bool delete_exchange(ProxyServer& server, std::string_view id) {
  ProxyExchangeStore& store = server.exchanges;
  std::lock_guard lock(store.mutex);
  const auto found = store.records.find(id);
  if (found == store.records.end()) return false;
  const auto in_order = std::find(store.order.begin(), store.order.end(), &*found);
  if (in_order != store.order.end()) store.order.erase(in_order);
  subtract_store_bytes(store, found->second.stored_bytes());
  store.records.erase(found);
  return true;
}

void clear_exchanges(ProxyServer& server) {
  {
    ProxyExchangeStore& store = server.exchanges;
    std::lock_guard lock(store.mutex);
    store.order.clear();
    store.records.clear();
    store.stored_bytes = 0;
  }
  broadcast_proxy_event(server, ProxyClearedEvent{});
}

ExchangeStoreTotals exchange_store_totals(ProxyServer& server) {
  ProxyExchangeStore& store = server.exchanges;
  std::lock_guard lock(store.mutex);
  return {store.order.size(), store.stored_bytes};
}

}  // namespace corvanite
