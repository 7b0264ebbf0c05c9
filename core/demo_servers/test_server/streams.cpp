/*
 * Produces the bodies of the streamed endpoints and the generated JSON document. Each endpoint
 * goes through start_stream, which creates a response joined to a ChunkSender, spawns a producer
 * coroutine that owns the sender, and returns the response while the producer runs. The producers
 * share one pattern: wait for the pace, send a chunk, stop at once when a tick or send reports
 * false, and call finish() only after the full count or size. generate_huge_json stands apart and
 * builds its text synchronously in one string.
 */
#include "core/demo_servers/test_server/streams.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <iterator>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/demo_servers/test_server/periodic_timer.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string now_rfc3339_millis_z() {
  const auto now = std::chrono::system_clock::now();
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
  // The seconds were truncated from the same reading, so the remainder is 0 to 999 and fits the
  // three digits.
  const auto millis = std::chrono::duration_cast<milliseconds>(now - secs).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  // gmtime_r writes to the local struct, not to static storage shared between threads.
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

namespace {

constexpr std::array<std::string_view, 3> kSymbols{"QRX", "RST", "SLD"};

// The number picks the kind: multiples of 5 give a status, remainders 1 and 3 a price, 2 and 4 an
// unnamed event, which browsers deliver as "message". The blank line at the end of each text
// completes the event.
std::string sse_event(std::uint64_t n, std::uint64_t interval_ms) {
  const std::string ts = now_rfc3339_millis_z();
  switch (n % 5) {
    case 0:
      return fmt::format(
          "id: {0}\nevent: status\ndata: {{\"seq\":{0},\"ts\":\"{1}\",\"status\":\"healthy\",\"uptime_s\":{2}}}\n\n", n,
          ts, static_cast<unsigned __int128>(n) * interval_ms / 1000 > UINT64_MAX
                  ? UINT64_MAX
                  : static_cast<std::uint64_t>(static_cast<unsigned __int128>(n) * interval_ms / 1000));
    case 1:
    case 3:
      return fmt::format(
          "id: {0}\nevent: price\ndata: {{\"seq\":{0},\"ts\":\"{1}\",\"symbol\":\"{2}\",\"price\":{3}.{4:02}}}\n\n", n,
          ts, kSymbols[n % 3], 100 + (37 * (n % 50)) % 50, (13 * (n % 100)) % 100);
    default:
      return fmt::format("id: {0}\ndata: {{\"seq\":{0},\"ts\":\"{1}\",\"message\":\"tick {0}\"}}\n\n", n, ts);
  }
}

asio::awaitable<void> sse_stream(ChunkSender tx, milliseconds interval, std::uint64_t count) {
  // A line starting with a colon is an SSE comment that clients ignore; retry asks them to wait
  // 3000 ms before reconnecting.
  if (!co_await tx.send_chunk(": connected to the Corvanite test SSE stream\nretry: 3000\n\n")) co_return;
  PeriodicTimer timer(co_await asio::this_coro::executor, interval);
  // Uses up one tick, so event 1 waits for the second.
  co_await timer.tick();
  for (std::uint64_t n = 1; count == 0 || n <= count; ++n) {
    if (!co_await timer.tick()) co_return;
    if (!co_await tx.send_chunk(sse_event(n, static_cast<std::uint64_t>(interval.count())))) co_return;
  }
  co_await tx.finish();
}

void append_ndjson_line(std::string& batch, std::uint64_t n) {
  static constexpr std::array<std::string_view, 4> kLevels{"info", "info", "warn", "error"};
  fmt::format_to(std::back_inserter(batch),
                 "{{\"seq\":{0},\"ts\":\"{1}\",\"level\":\"{2}\",\"service\":\"api-{3}\",\"msg\":\"request {0} "
                 "handled\",\"latency_ms\":{4}}}\n",
                 n, now_rfc3339_millis_z(), kLevels[n % 4], n % 7, (31 * (n % 250)) % 250);
}

asio::awaitable<void> ndjson_stream(ChunkSender tx, std::uint64_t rate, std::uint64_t count) {
  // Rates above 1000 tick every millisecond and send several lines at once; slower ones tick at
  // most 20 ms apart. A rate of 10 gives 20 ms and 0.2 lines per tick, so a line about every fifth
  // tick.
  const std::uint64_t period_ms = rate > 1000 ? 1 : std::min<std::uint64_t>(1000 / rate, 20);
  const double per_tick = static_cast<double>(rate) * static_cast<double>(period_ms) / 1000.0;
  double budget = 0.0;
  std::uint64_t n = 0;
  PeriodicTimer timer(co_await asio::this_coro::executor, milliseconds(period_ms));
  for (;;) {
    if (!co_await timer.tick()) co_return;
    // The fraction left over is carried to the next tick, which keeps the average right: 1500
    // lines per second alternates between one and two lines per millisecond.
    budget += per_tick;
    std::string batch;
    while (budget >= 1.0) {
      budget -= 1.0;
      ++n;
      append_ndjson_line(batch, n);
      // Leaves only the inner loop, so the last batch is still sent before the same test below
      // ends the stream.
      if (count != 0 && n >= count) break;
    }
    if (!batch.empty() && !co_await tx.send_chunk(std::move(batch))) co_return;
    if (count != 0 && n >= count) break;
  }
  co_await tx.finish();
}

asio::awaitable<void> chunked_text_stream(ChunkSender tx, milliseconds interval, std::uint64_t count) {
  PeriodicTimer timer(co_await asio::this_coro::executor, interval);
  for (std::uint64_t n = 1; count == 0 || n <= count; ++n) {
    if (!co_await timer.tick()) co_return;
    std::string chunk = fmt::format("chunk {} at {}: ", n, now_rfc3339_millis_z());
    // Adds one to four repeats, so chunk lengths vary: chunk 1 has two, chunk 4 has one.
    for (std::uint64_t i = 0; i < n % 4 + 1; ++i) chunk += "lorem ipsum ";
    chunk += '\n';
    if (!co_await tx.send_chunk(std::move(chunk))) co_return;
  }
  co_await tx.finish();
}

constexpr std::size_t kPatternSize = 65536;

asio::awaitable<void> download_stream(ChunkSender tx, std::uint64_t size, std::uint64_t rate) {
  std::string pattern(kPatternSize, '\0');
  for (std::size_t i = 0; i < kPatternSize; ++i) pattern[i] = static_cast<char>((31 * i) % 251);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto start = steady_clock::now();
  std::uint64_t sent = 0;
  while (sent < size) {
    // The last chunk is cut to what remains, as the bytes sent must add up to the length announced
    // in the response.
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(size - sent, kPatternSize));
    if (!co_await tx.send_chunk(pattern.substr(0, k))) co_return;
    sent += k;
    if (rate != 0) {
      if (co_await task_cancelled()) co_return;
      // The deadline is counted from the start and the total sent, not from the previous chunk, so
      // delays do not add up. At 20971520 bytes per second the first chunk is due at 3.125 ms;
      // after a slow send the deadline is already past and the stream catches up.
      const std::chrono::duration<double> due(static_cast<double>(sent) / static_cast<double>(rate));
      timer.expires_at(start + std::chrono::duration_cast<steady_clock::duration>(due));
      auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
    }
  }
  co_await tx.finish();
}

// The arguments are copied into the producer's coroutine frame, which outlives this call. A
// producer must therefore take its parameters by value.
template <class Producer, class... Args>
DebugResponse start_stream(TaskGroup& tasks, const asio::any_io_executor& ex, std::string_view content_type,
                           std::optional<std::uint64_t> length, Producer producer, Args... args) {
  auto [response, sender] = streaming_response(ex, content_type, length);
  tasks.spawn(ex, producer(std::move(sender), args...));
  // response is a structured binding, which is not moved implicitly on return, so the move is
  // spelled out.
  return std::move(response);
}

}  // namespace

DebugResponse sse_endpoint(TaskGroup& tasks, const asio::any_io_executor& ex, milliseconds interval, std::uint64_t count) {
  return start_stream(tasks, ex, "text/event-stream; charset=utf-8", std::nullopt, sse_stream, interval, count);
}

DebugResponse ndjson_endpoint(TaskGroup& tasks, const asio::any_io_executor& ex, std::uint64_t rate, std::uint64_t count) {
  return start_stream(tasks, ex, "application/x-ndjson", std::nullopt, ndjson_stream, rate, count);
}

DebugResponse chunked_text_endpoint(TaskGroup& tasks, const asio::any_io_executor& ex, milliseconds interval, std::uint64_t count) {
  return start_stream(tasks, ex, "text/plain; charset=utf-8", std::nullopt, chunked_text_stream, interval, count);
}

DebugResponse download_endpoint(TaskGroup& tasks, const asio::any_io_executor& ex, std::uint64_t size, std::uint64_t rate) {
  // The size is passed twice, as the announced length and as the amount to produce; the two must
  // be equal.
  DebugResponse response = start_stream(tasks, ex, "application/octet-stream", size, download_stream, size, rate);
  response.message.set(http::field::content_disposition, "attachment; filename=\"corvanite-test.bin\"");
  return response;
}

std::string generate_huge_json(std::uint64_t target) {
  static constexpr std::array<std::string_view, 6> kTags{"alpha", "beta", "gamma", "delta", "omega", "sigma"};
  static constexpr std::array<std::string_view, 8> kCities{"Kathmandu", "Berlin", "Lisbon", "Osaka",
                                                           "Austin",    "Nairobi", "Lima",  "Oslo"};
  std::string out;
  // Reserves room beyond the target so that the text does not have to be reallocated and copied
  // while it grows.
  out.reserve(static_cast<std::size_t>(target) + 4096);
  auto sink = std::back_inserter(out);
  fmt::format_to(sink, R"({{"generator":"Corvanite built-in test server","target_bytes":{},"generated_at":"{}","records":[)",
                 target, now_rfc3339_utc());
  std::uint64_t e = 0;
  for (;; ++e) {
    if (e != 0) out.push_back(',');
    fmt::format_to(sink,
                   R"({{"record_id":{0},"uuid":"{1:08x}-0000-4000-8000-{0:012x}","name":"User {0}","email":"user{0}@example.com",)"
                   R"("active":{2},"score":{3}.{4},"price":{5}.{6:02},"tags":["{7}","{8}"],)"
                   R"("address":{{"city":"{9}","zip":"{10}"}},"created_at":"2026-01-{11:02}T{12:02}:00:00Z"}})",
                   e, static_cast<std::uint32_t>(e), e % 3 != 0, e % 100, e % 10, e % 50, e % 100, kTags[e % 6],
                   kTags[(e / 6) % 6], kCities[e % 8], (e % 90000) * 7919 % 90000 + 10000, e % 28 + 1, e % 24);
    // Tested after each record, so even the smallest target gets one. The 256 bytes are held back
    // for the closing summary.
    if (out.size() + 256 >= target) break;
  }
  // The loop breaks before incrementing, so e is the index of the last record and the count is one
  // more.
  fmt::format_to(sink, R"(],"summary":{{"count":{}}}}})", e + 1);
  return out;
}

}  // namespace corvanite
