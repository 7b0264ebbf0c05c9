#pragma once
// Live progress of one HTTP execution: one small event per phase step, numbered from 1
// and stamped with the time since the execution started.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"

namespace corvanite {

struct StreamControl;

struct StreamTelemetryEvent {
  std::uint32_t seq = 0;           //!< position within the execution, from 1
  std::string timestamp_ms;        //!< "+1234.57ms": elapsed since the execution started
  std::string phase;               //!< one name of the phase vocabulary ("DNS Lookup", …)
  std::string message;
  std::uint32_t bytes_transferred = 0;  //!< clamped to 4294967295
};

//! The record the `on_event` channel carries, written and described by this table.
CORV_DECLARE_RECORD(StreamTelemetryEvent);

//! Called on the execution's own task, from any runtime thread; must not block for long.
using EventSink = std::function<void(StreamTelemetryEvent)>;

//! The reporting context of one execution, shared by all of its hops.
struct TelemetryContext {
  std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
  std::shared_ptr<StreamControl> control;
  EventSink on_event;  //!< empty: nothing is emitted and no number is used
  std::atomic<std::uint32_t> seq{0};
};

//! "+" + milliseconds with two decimals + "ms".
std::string format_elapsed_ms(std::chrono::steady_clock::duration elapsed);

void emit_telemetry_event(TelemetryContext& context, std::string_view phase, std::string message,
                          std::uint64_t bytes);

}  // namespace corvanite
