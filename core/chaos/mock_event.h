#pragma once
// The Mock & Chaos studio's feed: `MockEvent`, tagged by `type`, pushed to the subscribers
// of `mock_subscribe`. New log rows come batched; the other events come from the command
// that caused them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/chaos/chaos_log_types.h"
#include "core/chaos/chaos_policy.h"
#include "core/models/mock_server_records.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! Every mock server after a change (created, removed, started, stopped, settings or routes).
struct MockServersEvent {
  std::vector<MockServerStatus> servers;
  bool operator==(const MockServersEvent&) const = default;
};

//! New log rows, oldest first.
struct MockLogEvent {
  std::vector<ChaosLogEntry> entries;
  bool operator==(const MockLogEvent&) const = default;
};
//! The log was cleared.
struct MockClearedEvent {
  bool operator==(const MockClearedEvent&) const = default;
};
//! The active policy changed.
struct MockPolicyEvent {
  ChaosPolicy policy;
  bool operator==(const MockPolicyEvent&) const = default;
};
//! The shared mock state changed; `keys` is how many it held when stored.
struct MockStateEvent {
  std::uint32_t keys = 0;
  bool operator==(const MockStateEvent&) const = default;
};

CORV_DECLARE_RECORD(MockServersEvent);
CORV_DECLARE_RECORD(MockLogEvent);
CORV_DECLARE_RECORD(MockClearedEvent);
CORV_DECLARE_RECORD(MockPolicyEvent);
CORV_DECLARE_RECORD(MockStateEvent);

//! In the order of kMockEventTypes.
using MockEvent = std::variant<MockServersEvent, MockLogEvent, MockClearedEvent, MockPolicyEvent, MockStateEvent>;
inline constexpr std::array<std::string_view, 5> kMockEventTypes{"servers", "log", "cleared", "policy", "state"};

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(MockEvent);

//! The compact JSON text of one event, as a subscriber's channel carries it.
std::string mock_event_json(const MockEvent& event);

}  // namespace corvanite
