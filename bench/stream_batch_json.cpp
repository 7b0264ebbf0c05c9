// The JSON text of one full live-stream batch (2,000 SSE events, the most a batch holds),
// as the engine writes it for every `onStream` message. Run: cmake --preset bench &&
// cmake --build --preset bench && build/bench/bench_stream_batch_json
#include <benchmark/benchmark.h>

#include <string>

#include "core/http/streaming/stream_json.h"

namespace {

using namespace corvanite;

StreamBatch full_batch() {
  StreamBatch batch;
  batch.events.reserve(2000);
  for (std::uint32_t i = 1; i <= 2000; ++i) {
    StreamEvent e;
    e.seq = i;
    e.kind = StreamEventKind::Sse;
    e.at_ms = 1765000000000.0 + i * 1.25;
    e.elapsed_ms = i * 1.25;
    e.delta_ms = 1.25;
    e.event = "message";
    if (i % 2 == 0) e.id = std::to_string(i);
    if (i == 1) e.retry_ms = 3000;
    e.data = R"({"id":)" + std::to_string(i) +
             R"(,"choices":[{"delta":{"content":"Hello, \"world\"\n"}}],"model":"m-1","object":"chunk"})";
    e.bytes = static_cast<std::uint32_t>(e.data.size() + 16);
    e.is_json = true;
    batch.events.push_back(std::move(e));
  }
  batch.progress.bytes_received = 250'000;
  batch.progress.wire_bytes = 250'000;
  batch.progress.speed_bps = 100'000;
  batch.progress.avg_bps = 99'876.5;
  batch.progress.elapsed_ms = 2500;
  batch.progress.events = 2000;
  batch.progress.chunks = 400;
  return batch;
}

void BM_StreamBatchJson(benchmark::State& state) {
  const StreamMessage message = full_batch();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = stream_message_json(message);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StreamBatchJson)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
