#pragma once
// When CORVANITE_SCHEDULE_EVENT_DUMP names a file, every schedule event the tests' own
// subscribers receive is appended to it, one JSON text a line, for the interface's schema
// test (tests/schema/schedule_events.test.mjs).

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace corvanite::testing {

inline void dump_schedule_event_for_schema(const std::string& event_json) {
  const char* path = std::getenv("CORVANITE_SCHEDULE_EVENT_DUMP");
  if (path == nullptr || *path == '\0') return;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream(path, std::ios::app) << event_json << '\n';
}

}  // namespace corvanite::testing
