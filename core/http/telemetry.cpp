/*
 * Describes the telemetry record and hands one numbered, time-stamped event per call to the sink
 * in the execution's TelemetryContext.
 */
#include "core/http/telemetry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<StreamTelemetryEvent>& describe_record(reader::tag<StreamTelemetryEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(StreamTelemetryEvent, seq),
      CORV_FIELD(StreamTelemetryEvent, timestamp_ms),
      CORV_FIELD(StreamTelemetryEvent, phase),
      CORV_FIELD(StreamTelemetryEvent, message),
      CORV_FIELD(StreamTelemetryEvent, bytes_transferred),
  };
  static constexpr reader::RecordSpec<StreamTelemetryEvent> kSpec{"StreamTelemetryEvent", kFields,
                                                                 "One live phase event of an HTTP execution."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StreamTelemetryEvent)

std::string format_elapsed_ms(std::chrono::steady_clock::duration elapsed) {
  // A negative span becomes zero, so the fixed plus sign stays true; 1234567 microseconds print as
  // "+1234.57ms".
  if (elapsed < std::chrono::steady_clock::duration::zero()) elapsed = {};
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  return fmt::format("+{:.2f}ms", ms);
}

void emit_telemetry_event(TelemetryContext& context, std::string_view phase, std::string message,
                          std::uint64_t bytes) {
  if (!context.on_event) return;
  StreamTelemetryEvent event;
  // fetch_add returns the old value, so the first event gets 1. Relaxed order is enough to keep
  // the numbers distinct across threads, as no other data is published through the counter.
  event.seq = context.seq.fetch_add(1, std::memory_order_relaxed) + 1;
  event.timestamp_ms = format_elapsed_ms(std::chrono::steady_clock::now() - context.started_at);
  event.phase = std::string(phase);
  event.message = std::move(message);
  // Clamping avoids wrap-around: 5000000000 bytes are reported as 4294967295, not as 705032704.
  event.bytes_transferred =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
  context.on_event(std::move(event));
}

}  // namespace corvanite
