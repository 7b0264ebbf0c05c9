#pragma once
// The capture log: every exchange of a captured host, kept in memory for the whole run
// (it outlives stopping and starting the proxy), oldest first, bounded by a count of
// exchanges and by the bytes of their kept bodies and heads. A record is inserted when its request
// head arrives and completed in place; every change queues a fresh copy of its summary
// for the interface (exchange_feed.h). The store lock guards the order, the records and
// the byte total together; it is never held across a wait, and always released before
// the feed is touched.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/proxy/store/capturing_body.h"
#include "core/proxy/store/exchange_records.h"

namespace corvanite {

struct ProxyServer;
struct ProxyExchangeNotifier;
struct UtcInstant;

inline constexpr std::size_t kMaxStoredExchanges = 5000;
//! 256 MiB of kept bodies and heads (ProxyExchangeRecord::stored_bytes).
inline constexpr std::uint64_t kMaxStoredExchangeBytes = 268'435'456;
//! The bytes kept of each captured body; the rest is counted and passed on.
inline constexpr std::size_t kExchangeBodyCaptureLimit = 8'388'608;

//! Hashes an exchange id however it is held, so that a lookup needs no string of its own.
struct ExchangeIdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};

//! The store's state inside ProxyServer. Reach it through the functions below.
struct ProxyExchangeStore {
  using Records = std::unordered_map<std::string, ProxyExchangeRecord, ExchangeIdHash, std::equal_to<>>;
  std::mutex mutex;
  Records records;
  //! Every stored record, oldest first, in the order exchanges were begun: the map's own
  //! entries, whose addresses stay put while they are stored.
  std::deque<Records::value_type*> order;
  std::uint64_t stored_bytes = 0;  //!< the stored bytes of every record: bodies and heads

  //! The feed of changed summaries: none until the notifier first starts, then kept for
  //! the rest of the run. Its lock is held only to take the handle.
  std::mutex notifier_mutex;
  std::shared_ptr<ProxyExchangeNotifier> notifier;
};

//! A change applied to a stored record under the store lock: quick, and never failing.
//! It refers to the caller's callable for the one call (nothing is copied or allocated).
class ExchangeChange {
 public:
  template <class Change>
    requires(!std::same_as<std::remove_cvref_t<Change>, ExchangeChange> &&
             std::invocable<std::remove_reference_t<Change>&, ProxyExchangeRecord&>)
  ExchangeChange(Change&& change)
      : target_(const_cast<void*>(static_cast<const void*>(std::addressof(change)))),
        call_([](void* target, ProxyExchangeRecord& record) {
          (*static_cast<std::remove_reference_t<Change>*>(target))(record);
        }) {}
  void operator()(ProxyExchangeRecord& record) const { call_(target_, record); }

 private:
  void* target_;
  void (*call_)(void*, ProxyExchangeRecord&);
};

//! Whole milliseconds from `start` to now, saturating; 0 when the clock reads earlier.
std::uint32_t exchange_elapsed_ms(std::chrono::steady_clock::time_point start);

//! `at` as an exchange's `started_at` shows it, RFC 3339 in UTC with milliseconds
//! ("2024-05-01T08:30:00.123Z").
std::string exchange_started_at_text(UtcInstant at);

//! "px-" and the 32 lower-case hex digits of a random version 4 UUID.
std::string new_exchange_id();

//! The next `seq` of the proxy's counter (1 for the first exchange of the run).
std::uint32_t next_exchange_seq(ProxyServer& server);

//! Inserts a complete new record, prunes, counts it as captured and queues its summary.
//! Returns its id.
std::string begin_exchange(ProxyServer& server, ProxyExchangeRecord record);

//! Inserts the record of an HTTPS CONNECT to `host`:`port` (status 200 "Connection
//! established", pending) and returns its id. An IPv6 host is bracketed in `path` and
//! `url`, never in `host`.
std::string begin_connect_exchange(ProxyServer& server, std::string_view host, std::uint16_t port,
                                   std::string_view client_ip);

//! Applies `change` to the record with that id, keeps the byte total, prunes and queues
//! the new summary. An id no longer stored (pruned, deleted, cleared) changes and sends
//! nothing.
void update_exchange(ProxyServer& server, std::string_view id, const ExchangeChange& change);

//! The same for a change to what the record holds beside its summary (timings, heads,
//! bodies), which leaves the summary as it was: nothing is queued for the feed.
void update_exchange_detail(ProxyServer& server, std::string_view id, const ExchangeChange& change);

//! The exchange failed: state failed, `error` the text, `duration_ms` since `started`;
//! a CONNECT also loses its status.
void fail_exchange(ProxyServer& server, std::string_view id, std::string error,
                   std::chrono::steady_clock::time_point started);

// The completions of the two capturing bodies (capturing_body.h).

//! The kept request bytes and the size on the wire; an error is not recorded. The summary
//! is queued when its size changed.
void store_request_body(ProxyServer& server, std::string_view id, CapturedBody body);
//! The kept response bytes, the size, `total_ms` and `duration_ms` since `started`; the
//! exchange completes, or fails with the body's error.
void store_response_body(ProxyServer& server, std::string_view id, std::chrono::steady_clock::time_point started,
                         CapturedBody body);

//! A copy of the whole record. NotFound "Captured exchange '<id>' is no longer in the
//! capture log" when it is not stored.
Result<ProxyExchangeRecord> get_exchange_record(ProxyServer& server, std::string_view id);

//! The summaries of at most `limit` exchanges, newest first; bodies are never touched.
std::vector<ProxyExchangeSummary> list_exchange_summaries(ProxyServer& server, std::uint32_t limit);

//! Removes one exchange and its bytes; false when it is not stored. Sends nothing.
bool delete_exchange(ProxyServer& server, std::string_view id);

//! Empties the store, then sends the `cleared` event to the subscribers directly. The
//! counters go on: the next exchange continues the numbering.
void clear_exchanges(ProxyServer& server);

//! The store's counts, for tests and diagnostics.
struct ExchangeStoreTotals {
  std::size_t exchanges = 0;
  std::uint64_t stored_bytes = 0;  //!< bodies and heads
};
ExchangeStoreTotals exchange_store_totals(ProxyServer& server);

}  // namespace corvanite
