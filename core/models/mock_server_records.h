#pragma once
// The records that describe a mock server to the interface and the settings store: its
// settings (`MockServerConfig`, stored with its routes under `mock.servers`), its counters
// since it started (`MockStats`) and its live status (`MockServerStatus`). Compact JSON
// with every field written in declared order and absent values as null; on read every
// field is required but the nullable `collection_id` and `error`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

struct MockServerConfig {
  std::string id;
  std::string name;
  std::uint16_t port = 0;
  bool listen_all = false;
  bool cors = true;
  std::uint32_t delay_ms = 0;
  bool autostart = false;
  std::optional<std::string> collection_id;
  bool operator==(const MockServerConfig&) const = default;
};

struct MockStats {
  std::uint32_t requests = 0;
  std::uint32_t matched = 0;
  std::uint32_t unmatched = 0;
  bool operator==(const MockStats&) const = default;
};

struct MockServerStatus {
  MockServerConfig config;  //!< its `port` is the effective one: the bound port while running
  bool running = false;
  std::string base_url;  //!< on the loopback address, also for a server listening on every interface
  std::optional<std::string> error;
  MockStats stats;
  std::uint32_t route_count = 0;
  std::uint32_t enabled_route_count = 0;
  std::uint32_t active_connections = 0;
  bool operator==(const MockServerStatus&) const = default;
};

CORV_DECLARE_RECORD(MockServerConfig);
CORV_DECLARE_RECORD(MockStats);
CORV_DECLARE_RECORD(MockServerStatus);

CORV_DEFINE_READERS(MockServerConfig, mock_server_config)

//! Appends the status as one compact JSON object.
void json_write_mock_server_status(reader::JsonWriter& w, const MockServerStatus& status);

//! The status as compact JSON text, written into a buffer that starts at 128 bytes.
std::string mock_server_status_json(const MockServerStatus& status);

}  // namespace corvanite
