/*
 * Builds one mock server from two older settings, one with the server's options and one with a
 * flat list of routes. Each setting is parsed to a Value, read strictly into a Legacy struct, and
 * then converted; a setting that cannot be read whole counts as absent. Older routes held one
 * response each, so those with the same method and path are merged into one route with rules and
 * several responses. The storage is only read here, so keeping the result is up to the caller.
 */
#include "core/mock/server/legacy_mock_settings.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/mock/routes/response_choice.h"
#include "core/mock/routes/route_path.h"
#include "core/mock/server/route_normalise.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_reader.h"
#include "core/storage/settings.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using reader::Value;
using reader::ValueKind;

//! One older record, given as an object (by key, the last of a repeated key) or as an
//! array of its values in table order.
class LegacyRecord {
 public:
  // The record points into `v`, which must outlive it. The names are copied to a vector because
  // the list's own array ends with the call; the texts they view must last as well, as the
  // literals passed here do.
  static std::optional<LegacyRecord> of(const Value& v, std::initializer_list<std::string_view> names) {
    if (!v.is_object() && !v.is_array()) return std::nullopt;
    return LegacyRecord(v, names);
  }
  const Value* at(std::string_view name) const {
    if (value_->is_object()) return value_->find(name);
    // In the array form a value is found by its name's place in the table, so the order of the
    // names given to of() is part of the stored format. With the settings table, `[8080, true]`
    // gives port and listen_all, while cors and autostart are past the end and count as missing.
    const auto i = static_cast<std::size_t>(std::find(names_.begin(), names_.end(), name) - names_.begin());
    return i < value_->items.size() ? &value_->items[i] : nullptr;
  }

 private:
  LegacyRecord(const Value& v, std::initializer_list<std::string_view> names) : value_(&v), names_(names) {}
  const Value* value_;
  std::vector<std::string_view> names_;
};

// Strict readers: a missing value gives the default, a present one of another type fails.
bool legacy_bool(const Value* v, bool fallback, bool& ok) {
  // On a wrong type the value is still returned and only `ok` tells of it. The readers never set
  // `ok` back to true, so a caller can read a whole record with one flag and test it once, before
  // using the result.
  if (!v) return fallback;
  if (v->kind != ValueKind::Bool) ok = false;
  return v->boolean;
}
std::string legacy_text(const Value* v, bool& ok) {
  if (!v) return {};
  // A JSON null is a present value and no text, so it fails here; a member that may be null has to
  // be tested before the call.
  if (!v->is_string()) ok = false;
  return v->text;
}
std::uint64_t legacy_uint(const Value* v, std::uint64_t max, bool& ok) {
  if (!v) return 0;
  // The caller's cast relies on this bound: a port of 70000 would be narrowed to 4464, but `ok` is
  // false by then and the record is dropped.
  if (v->kind != ValueKind::UInt || v->uint > max) ok = false;
  return v->uint;
}

// The fallbacks in read_legacy_settings and in migrate_legacy_mock_settings repeat these defaults,
// so a change to one belongs in all three places.
struct LegacySettings {
  std::uint16_t port = 0;
  bool listen_all = false;
  bool cors = true;
  bool autostart = false;
};

// One older route: a single response, given when the predicates match, or a plain answer when
// there are none.
struct LegacyRoute {
  std::string id, name;
  bool enabled = true;
  std::string method, path;
  std::vector<MockPredicate> predicates;
  MockResponse response;
  MockRouteOrigin origin = MockRouteOrigin::Manual;
  std::string origin_label;
  std::optional<std::string> origin_id;
};

std::optional<LegacySettings> read_legacy_settings(const Value& v) {
  const auto record = LegacyRecord::of(v, {"port", "listen_all", "cors", "autostart"});
  // The port is the one member that must be present; without it the value is not taken for server
  // settings.
  if (!record || !record->at("port")) return std::nullopt;
  bool ok = true;
  LegacySettings s;
  s.port = static_cast<std::uint16_t>(legacy_uint(record->at("port"), 65535, ok));
  s.listen_all = legacy_bool(record->at("listen_all"), false, ok);
  s.cors = legacy_bool(record->at("cors"), true, ok);
  s.autostart = legacy_bool(record->at("autostart"), false, ok);
  if (!ok) return std::nullopt;
  return s;
}

std::optional<MockResponse> read_legacy_response(const Value& v) {
  const auto record = LegacyRecord::of(v, {"status", "headers", "body", "delay_ms"});
  if (!record || !record->at("status")) return std::nullopt;
  bool ok = true;
  MockResponse r;
  r.status = static_cast<std::uint16_t>(legacy_uint(record->at("status"), 65535, ok));
  if (const Value* headers = record->at("headers")) {
    // Missing headers are fine, but headers of another type, or one unreadable row, fail the
    // response and with it the route.
    if (!headers->is_array()) return std::nullopt;
    for (const Value& item : headers->items) {
      auto row = reader::read_as<KeyValueRow>(item, reader::ReadMode::Stored);
      if (!row) return std::nullopt;
      r.headers.push_back(std::move(*row));
    }
  }
  r.body = legacy_text(record->at("body"), ok);
  r.delay_ms = static_cast<std::uint32_t>(legacy_uint(record->at("delay_ms"), 0xFFFFFFFFu, ok));
  if (!ok) return std::nullopt;
  return r;
}

std::optional<LegacyRoute> read_legacy_route(const Value& v) {
  const auto record = LegacyRecord::of(v, {"id", "name", "enabled", "method", "path", "predicates", "response",
                                          "origin", "origin_label", "origin_id"});
  if (!record || !record->at("method") || !record->at("path") || !record->at("response")) return std::nullopt;
  bool ok = true;
  LegacyRoute route;
  route.id = legacy_text(record->at("id"), ok);
  route.name = legacy_text(record->at("name"), ok);
  route.enabled = legacy_bool(record->at("enabled"), true, ok);
  route.method = legacy_text(record->at("method"), ok);
  route.path = legacy_text(record->at("path"), ok);
  if (const Value* predicates = record->at("predicates")) {
    if (!predicates->is_array()) return std::nullopt;
    for (const Value& item : predicates->items) {
      auto predicate = reader::read_as<MockPredicate>(item, reader::ReadMode::Stored);
      if (!predicate) return std::nullopt;
      route.predicates.push_back(std::move(*predicate));
    }
  }
  auto response = read_legacy_response(*record->at("response"));
  if (!response) return std::nullopt;
  route.response = std::move(*response);
  if (const Value* origin = record->at("origin")) {
    if (!origin->is_string()) return std::nullopt;
    const auto named = std::find(kMockRouteOriginNames.begin(), kMockRouteOriginNames.end(), origin->text);
    if (named == kMockRouteOriginNames.end()) return std::nullopt;
    // The name's position becomes the enum value, so kMockRouteOriginNames must keep the order of
    // MockRouteOrigin.
    route.origin = static_cast<MockRouteOrigin>(named - kMockRouteOriginNames.begin());
  }
  route.origin_label = legacy_text(record->at("origin_label"), ok);
  // Null means no origin id, the same as a missing member.
  if (const Value* origin_id = record->at("origin_id"); origin_id && !origin_id->is_null()) {
    route.origin_id = legacy_text(origin_id, ok);
  }
  if (!ok) return std::nullopt;
  return route;
}

//! The parsed value of a key; none for no row, a failed read or text that is no JSON.
std::optional<Value> legacy_value(const Storage& storage, std::string_view key) {
  auto text = read_setting_text(storage, key);
  if (!text || !*text) return std::nullopt;
  auto value = reader::parse_json_value(**text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The form in which methods are compared and stored: trimmed, with ASCII letters in upper case, so
// ` get ` and `GET` fall into one route.
std::string legacy_method_key(std::string_view method) {
  std::string key(trim_unicode_whitespace(method));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// Merges routes in list order. Three older routes for GET /a, the first with predicates and then
// plain A and plain B, become one route: a rule that points to the first response, A as the
// default, and the responses in the order first, A, B.
std::vector<MockRoute> grouped_legacy_routes(const std::vector<LegacyRoute>& legacy) {
  std::vector<MockRoute> routes;
  // Grows in step with `routes`, so one index serves both.
  std::vector<std::vector<MockResponse>> plain;  // per route of `routes`
  for (const LegacyRoute& old : legacy) {
    const std::string method = legacy_method_key(old.method);
    const std::string path = normalize_route_path(old.path);
    MockResponse response = old.response;
    response.id = new_mock_id("rs");
    response.name = old.predicates.empty() ? http_status_label(response.status) : old.name;
    auto same = std::find_if(routes.begin(), routes.end(), [&](const MockRoute& r) {
      // The route keeps its path as it was written, so the path is normalized again for each
      // comparison.
      return r.method == method && normalize_route_path(r.path) == path;
    });
    if (same == routes.end()) {
      MockRoute route;
      route.id = !old.id.empty() ? old.id : new_mock_id("rt");
      route.name = old.name;
      route.enabled = old.enabled;
      route.method = method;
      route.path = old.path;
      // Drops whatever responses a new MockRoute may start with, so that the list holds just the
      // migrated ones.
      route.responses.clear();
      route.origin = old.origin;
      route.origin_label = old.origin_label;
      route.origin_id = old.origin_id;
      routes.push_back(std::move(route));
      plain.emplace_back();
      // `same` was the end iterator and push_back may move the storage, so it is taken anew.
      same = routes.end() - 1;
    }
    const auto index = static_cast<std::size_t>(same - routes.begin());
    if (!old.predicates.empty()) {
      // The rule copies the response's id, so it has to be made before the response is moved away
      // on the next line.
      same->rules.push_back(MockRule{new_mock_id("rl"), old.name, true, MockMatchMode::All, old.predicates, response.id});
      same->responses.push_back(std::move(response));
    } else {
      // The first plain route names the merged one, even if a route with predicates created it.
      if (plain[index].empty()) same->name = old.name;
      plain[index].push_back(std::move(response));
    }
  }
  // Plain responses wait until all the rules are grouped, so they follow the rules' responses. The
  // default's id is read before the responses are moved out; a route with rules only gets no
  // default set here.
  for (std::size_t i = 0; i < routes.size(); ++i) {
    if (plain[i].empty()) continue;
    routes[i].default_response_id = plain[i].front().id;
    for (MockResponse& r : plain[i]) routes[i].responses.push_back(std::move(r));
  }
  return routes;
}

}  // namespace

std::vector<StoredMockServer> migrate_legacy_mock_settings(const Storage& storage) {
  std::optional<LegacySettings> settings;
  if (auto value = legacy_value(storage, kLegacyMockServerKey)) settings = read_legacy_settings(*value);
  std::optional<std::vector<LegacyRoute>> routes;
  // The list is taken whole or not at all: one unreadable route discards the others too. An empty
  // array still counts as read and is enough for a server without routes.
  if (auto value = legacy_value(storage, kLegacyMockRoutesKey); value && value->is_array()) {
    std::vector<LegacyRoute> read;
    bool whole = true;
    for (const Value& item : value->items) {
      auto route = read_legacy_route(item);
      if (!route) {
        whole = false;
        break;
      }
      read.push_back(std::move(*route));
    }
    if (whole) routes = std::move(read);
  }
  // Either setting alone is enough for a server; the defaults below stand in for the other one.
  if (!settings && !routes) return {};
  StoredMockServer server;
  server.config.id = new_mock_id("ms");
  server.config.name = "My mock server";
  // A stored port of 0 is replaced by the default, just as missing settings are.
  server.config.port = settings && settings->port != 0 ? settings->port : kLegacyMockDefaultPort;
  server.config.listen_all = settings ? settings->listen_all : false;
  server.config.cors = settings ? settings->cors : true;
  server.config.autostart = settings ? settings->autostart : false;
  server.config.delay_ms = 0;
  if (routes) server.routes = grouped_legacy_routes(*routes);
  return {std::move(server)};
}

}  // namespace corvanite
