#pragma once
// The sections of the workbench's activity rail. The engine reads and writes none of them;
// the enumeration is described so that the interface's bindings name them.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/reader/type_tags.h"

namespace corvanite {

enum class ActivitySection : std::uint8_t {
  Collections,
  History,
  Environments,
  Flows,
  Proxy,
  Webhook,
  MockChaos,
  Chaos,
  LoadTest,
  Schedules,
};
inline constexpr std::array<std::string_view, 10> kActivitySectionNames{
    "collections", "history", "environments", "flows", "proxy", "webhook", "mock_chaos", "chaos", "load_test",
    "schedules"};
constexpr reader::EnumSpec describe_enum(reader::tag<ActivitySection>) {
  return {"ActivitySection", kActivitySectionNames, "Left activity rail sections in the Corvanite workbench."};
}

}  // namespace corvanite
