#pragma once
// The mock servers as the settings store keeps them: `mock.servers` holds one compact
// JSON array, an entry per server with its settings and routes, written whole after
// every change. Reading is forgiving per entry: an older route form (no `script`, or
// responses that carried their own conditions) is upgraded first, and an entry that
// still cannot be read is kept as it was, to be written back in its place, so that a
// hand-damaged entry does not lose its server at the next unrelated save.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/mock/routes/mock_route.h"
#include "core/models/mock_server_records.h"
#include "core/reader/record_reader.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kMockServersKey = "mock.servers";

//! One entry of `mock.servers`: `config`, then `routes` (their `hits` 0).
struct StoredMockServer {
  MockServerConfig config;
  std::vector<MockRoute> routes;
  bool operator==(const StoredMockServer&) const = default;
};
CORV_DECLARE_RECORD(StoredMockServer);

//! An entry that could not be read, as compact JSON text, kept for the next save.
struct UnreadableMockServer {
  std::string json;
  bool operator==(const UnreadableMockServer&) const = default;
};

using StoredMockEntry = std::variant<StoredMockServer, UnreadableMockServer>;

//! Upgrades an older route form in place: a route without `script` gets "", a route with
//! `rules` but no `default_response_id` gets "", and a route without `rules` has each
//! response's own `rules` turned into a rule of the route (the first unconditioned
//! response becomes the default). Entries that are no object with a `routes` array are
//! left alone.
void upgrade_stored_mock_server(nlohmann::ordered_json& entry);

//! One entry upgraded and read, or none when it cannot be read.
std::optional<StoredMockServer> read_stored_mock_server(nlohmann::ordered_json entry);

//! What `mock.servers` holds, read once. No row: `absent`, with the server of the older
//! settings (migrate_legacy_mock_settings, then written as `mock.servers`) or none. A value that
//! is no JSON array: no entries, and its text is copied to the row
//! `mock.servers.unreadable-<time>` first (a failing copy is ignored). A failing
//! database gives no entries.
struct LoadedMockServers {
  std::vector<StoredMockEntry> entries;
  bool absent = false;
};
LoadedMockServers load_stored_mock_servers(const Storage& storage);

//! The document of `entries`, in order: the servers as records, the unreadable entries
//! as they were read.
std::string stored_mock_servers_json(const std::vector<StoredMockEntry>& entries);

//! Writes the document under `mock.servers` (one upsert).
Status write_stored_mock_servers(const Storage& storage, const std::vector<StoredMockEntry>& entries);

}  // namespace corvanite
