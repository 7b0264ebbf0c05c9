#pragma once
// Timeline lines of a send: what happens before and after the HTTP exchange (scripts,
// upstream sends, auth notes), told to the caller's event sink. A line carries number 0
// and the time of day in UTC ("09:41:07.250"); the exchange's own events are numbered.

#include <string>
#include <string_view>

#include "core/http/telemetry.h"

namespace corvanite {

//! "HH:MM:SS.mmm" of the current UTC time.
std::string time_of_day_utc();

//! One line with `phase` and `message`; nothing without a sink.
void emit_timeline_line(const EventSink& on_event, std::string_view phase, std::string message);

//! One "Script" line; nothing without a sink.
void emit_timed_progress(const EventSink& on_event, std::string message);

//! A sink that passes every event on to `outer` with "<name>: " before its message; none
//! without an outer sink. Upstream sends report through it, so nested sends nest prefixes.
EventSink relay_sink(const EventSink& outer, std::string name);

}  // namespace corvanite
