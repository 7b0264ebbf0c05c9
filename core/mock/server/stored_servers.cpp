/*
 * Turns the text of one settings row into a list of server entries and back again. Loading parses
 * the whole text as an array, then passes each element through an upgrade done on the JSON itself
 * and a read into typed records; an element that fails stays in the list as raw text at its own
 * position. Saving joins the list in order, so positions survive a load followed by a save. The
 * functions share no state and work on their arguments and the given storage.
 */
#include "core/mock/server/stored_servers.h"

#include <utility>

#include "core/mock/server/legacy_mock_settings.h"
#include "core/mock/server/route_normalise.h"
#include "core/mock/unreadable_copy.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_table.h"
#include "core/storage/settings.h"
#include "core/util/json_depth.h"

namespace corvanite {

using reader::Presence;
using ordered_json = nlohmann::ordered_json;

const reader::RecordSpec<StoredMockServer>& describe_record(reader::tag<StoredMockServer>) {
  static constexpr std::array kFields{
      CORV_FIELD(StoredMockServer, config, Presence::Required),
      CORV_FIELD(StoredMockServer, routes, Presence::Required),
  };
  static constexpr reader::RecordSpec<StoredMockServer> kSpec{"StoredMockServer", kFields,
                                                              "One mock server as `mock.servers` keeps it."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StoredMockServer)

namespace {

//! The older form's conditions of one response, when they read and are not empty.
std::optional<ordered_json> readable_conditions(const ordered_json& rules) {
  // None makes the caller treat the response as unconditioned, and so as a candidate for the
  // route's default.
  if (!rules.is_array() || rules.empty()) return std::nullopt;
  auto value = reader::value_from_json(rules);
  if (!value) return std::nullopt;
  auto read = reader::read_as<std::vector<MockPredicate>>(*value, reader::ReadMode::Stored);
  if (!read || read->empty()) return std::nullopt;
  ordered_json conditions = ordered_json::array();
  for (const MockPredicate& p : *read) {
    conditions.push_back(ordered_json::parse(reader::to_json_text(p)));
  }
  return conditions;
}

// Rules follow the order of the responses. With responses A (conditions), B and C (none), the
// route gets one rule pointing at A and B as its default; C stays in the list with nothing
// pointing at it.
void upgrade_older_route(ordered_json& route) {
  ordered_json rules = ordered_json::array();
  std::optional<std::string> default_id;
  auto responses = route.find("responses");
  if (responses != route.end() && responses->is_array()) {
    for (ordered_json& response : *responses) {
      if (!response.is_object()) continue;
      const auto id_it = response.find("id");
      const std::string id = id_it != response.end() && id_it->is_string() ? id_it->get<std::string>() : "";
      std::optional<ordered_json> conditions;
      if (auto own = response.find("rules"); own != response.end()) {
        conditions = readable_conditions(*own);
        response.erase(own);
      }
      if (conditions) {
        // Looked up only after the erase above, and the id was copied before it: ordered_json
        // keeps members in a vector, so erasing one invalidates iterators to those behind it.
        const auto name_it = response.find("name");
        ordered_json rule = ordered_json::object();
        rule["id"] = new_mock_id("rl");
        rule["name"] = name_it != response.end() && name_it->is_string() ? name_it->get<std::string>() : "";
        rule["enabled"] = true;
        rule["mode"] = "all";
        rule["conditions"] = std::move(*conditions);
        rule["response_id"] = id;
        rules.push_back(std::move(rule));
      } else if (!default_id) {
        // The optional, not an empty string, marks the default as taken: a first unconditioned
        // response without an id still claims the place with "".
        default_id = id;
      }
    }
  }
  // Set even when there are no responses, because the presence of `rules` is what marks a route as
  // upgraded. Adding a member can move the others, so this waits until the loop over `responses`
  // is over.
  route["rules"] = std::move(rules);
  route["default_response_id"] = default_id.value_or("");
}

}  // namespace

// Running it twice changes nothing more: after the first pass each route object has `script`,
// `rules` and `default_response_id`.
void upgrade_stored_mock_server(ordered_json& entry) {
  if (!entry.is_object()) return;
  auto routes = entry.find("routes");
  if (routes == entry.end() || !routes->is_array()) return;
  for (ordered_json& route : *routes) {
    if (!route.is_object()) continue;
    if (!route.contains("script")) route["script"] = "";
    if (route.contains("rules")) {
      if (!route.contains("default_response_id")) route["default_response_id"] = "";
      continue;
    }
    upgrade_older_route(route);
  }
}

std::optional<StoredMockServer> read_stored_mock_server(ordered_json entry) {
  upgrade_stored_mock_server(entry);
  auto value = reader::value_from_json(entry);
  if (!value) return std::nullopt;
  auto read = reader::read_as<StoredMockServer>(*value, reader::ReadMode::Stored);
  if (!read) return std::nullopt;
  for (MockRoute& route : read->routes) route.hits = 0;
  return std::move(*read);
}

LoadedMockServers load_stored_mock_servers(const Storage& storage) {
  LoadedMockServers loaded;
  if (!storage.db) return loaded;  // a registry without a database keeps what it is given
  auto text = read_setting_text(storage, kMockServersKey);
  if (!text) return loaded;
  // Two levels: `!text` above is a failed read, `!*text` a read that found no row. Only the second
  // sets `absent` and tries the older settings, so a database error does not start a migration.
  if (!*text) {
    loaded.absent = true;
    // The older one-server form, written once in the current form when it gives a server.
    std::vector<StoredMockServer> migrated = migrate_legacy_mock_settings(storage);
    if (migrated.empty()) return loaded;
    for (StoredMockServer& server : migrated) loaded.entries.emplace_back(std::move(server));
    (void)write_setting_text(storage, kMockServersKey, stored_mock_servers_json(loaded.entries));
    return loaded;
  }
  auto read = parse_json_bounded<ordered_json>(**text);
  if (!read || !read->is_array()) {
    // Kept aside before the next save replaces it (a text that is no JSON as a JSON string,
    // its bytes that are no UTF-8 replaced: a damaged file may hold any bytes).
    const bool is_json = read || read.error() == JsonTextFault::TooDeep;
    // For example, `{"a":1}` is JSON but no array and is copied as it stands, while the broken
    // text `[{` is copied as the JSON string `"[{"`.
    const std::string copy =
        is_json ? **text : ordered_json(**text).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    (void)keep_unreadable_copy(storage, kMockServersKey, copy);
    return loaded;
  }
  for (ordered_json& element : *read) {
    // Taken before the element is moved away and upgraded, so an entry that fails to read keeps
    // its form from before the upgrade. The replace handler keeps dump from throwing on invalid
    // UTF-8.
    std::string raw = element.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    if (auto server = read_stored_mock_server(std::move(element))) {
      loaded.entries.emplace_back(std::move(*server));
    } else {
      loaded.entries.emplace_back(UnreadableMockServer{std::move(raw)});
    }
  }
  return loaded;
}

std::string stored_mock_servers_json(const std::vector<StoredMockEntry>& entries) {
  std::string out = "[";
  bool first = true;
  for (const StoredMockEntry& entry : entries) {
    if (!first) out += ',';
    first = false;
    if (const auto* server = std::get_if<StoredMockServer>(&entry)) {
      out += reader::to_json_text(*server);
    } else {
      // Spliced in unparsed, so `json` must hold exactly one valid JSON value, or the whole array
      // becomes unreadable at the next load.
      out += std::get<UnreadableMockServer>(entry).json;
    }
  }
  out += ']';
  return out;
}

// A missing database is an error here, whereas loading without one quietly gives no entries.
Status write_stored_mock_servers(const Storage& storage, const std::vector<StoredMockEntry>& entries) {
  if (!storage.db) return make_error(CoreErrorKind::Internal, "The mock servers have no database to be saved in");
  return write_setting_text(storage, kMockServersKey, stored_mock_servers_json(entries));
}

}  // namespace corvanite
