#pragma once
// The older form of the mock settings, one server in `mock.server` (its settings) and
// `mock.routes` (routes of one response each, with optional conditions), turned into the
// list that `mock.servers` keeps. Routes that share a method and a path become one route:
// conditional ones give rules, plain ones the default response.

#include <vector>

#include "core/mock/server/stored_servers.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kLegacyMockServerKey = "mock.server";
inline constexpr std::string_view kLegacyMockRoutesKey = "mock.routes";
inline constexpr std::uint16_t kLegacyMockDefaultPort = 45126;

//! None when neither older value reads (each is read whole: one bad route loses them
//! all), else the one server. Records may be objects or positional arrays. Writes nothing.
std::vector<StoredMockServer> migrate_legacy_mock_settings(const Storage& storage);

}  // namespace corvanite
