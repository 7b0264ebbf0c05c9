/*
 * Builds mock routes from one saved collection by walking its requests once, in their stored
 * order. A request's URL is first reduced to a path template, which together with the method keeps
 * later duplicates out; only then is its recorded response looked up in storage. A usable
 * recording supplies the status, body and filtered headers; otherwise the template's parameter
 * names feed a generated JSON body. Requests that give no route leave a note or add to a count,
 * and the counts become notes after the loop.
 */
#include "core/mock/import/collection_routes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "core/chaining/recorded_responses.h"
#include "core/mock/routes/response_choice.h"
#include "core/mock/routes/route_path.h"
#include "core/reader/pretty_json_writer.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

// The limit is inclusive: a body of exactly 1,048,576 bytes is still copied, and one byte more
// leads to the placeholder.
constexpr std::size_t kMaxRecordedBodyBytes = 1024 * 1024;

//! Recorded headers a mock answer must not repeat: the connection's and the origin's own.
constexpr std::array<std::string_view, 12> kDroppedRecordedHeaders{
    "date",           "server",           "alt-svc",           "connection",
    "keep-alive",     "set-cookie",       "content-length",    "content-encoding",
    "transfer-encoding", "strict-transport-security", "x-corvanite-chaos", "x-corvanite-mock-route"};

// The name is lowered before the search, so `Set-Cookie` matches too; entries added to the table
// must therefore be in lower case.
bool dropped_recorded_header(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return std::find(kDroppedRecordedHeaders.begin(), kDroppedRecordedHeaders.end(), lower) !=
         kDroppedRecordedHeaders.end();
}

//! From the first "/" of the text to its end, or "/".
std::string_view from_first_slash(std::string_view text) {
  const auto slash = text.find('/');
  return slash == std::string_view::npos ? std::string_view("/") : text.substr(slash);
}

// Drops scheme and host, or a leading variable that stands for them: `{{host}}:8080/users` leaves
// `:8080/users` after the braces and gives `/users`, while `{{baseUrl}}` alone gives `/`. The
// scheme test comes first, so `{{scheme}}://host/a` is read as a full URL. The result is a view of
// the argument or of a literal, so the caller must keep the text alive.
std::optional<std::string_view> url_path_part(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    return from_first_slash(url.substr(scheme + 3));
  }
  if (url.size() >= 2 && url.starts_with("{{")) {
    const auto close = url.find("}}", 2);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = url.substr(close + 2);
    if (after.empty() || !after.starts_with('/')) return from_first_slash(after);
    return after;
  }
  if (url.starts_with('/')) return url;
  return from_first_slash(url);
}

//! {"mock": true, "request": <name>, "method", "path", then each path parameter}, pretty;
//! a parameter named like a key before it takes that key's value in its place.
std::string placeholder_body(std::string_view request_name, const std::vector<std::string>& params) {
  struct PlaceholderMember {
    std::string key;
    std::optional<std::string> text;  //!< none: the boolean true
  };
  std::vector<PlaceholderMember> members{{"mock", std::nullopt},
                                         {"request", std::string(request_name)},
                                         {"method", "{{request.method}}"},
                                         {"path", "{{request.path}}"}};
  for (const std::string& name : params) {
    std::string value = "{{request.path." + name + "}}";
    auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.key == name; });
    // Overwriting in place keeps the keys unique: for `/files/:path` the `path` member becomes
    // `{{request.path.path}}` and no second `path` is written.
    if (same != members.end()) same->text = std::move(value);
    else members.push_back({name, std::move(value)});
  }
  reader::PrettyJsonWriter w(256);
  w.begin_object();
  for (const auto& m : members) {
    w.key(m.key);  // parameter names hold only letters, digits, "-" and "_"
    if (m.text) w.text(*m.text);
    else w.boolean(true);
  }
  w.end_object();
  return w.take();
}

}  // namespace

// Empty segments vanish, so `{{baseUrl}}//users/{{id}}/` becomes `/users/:id`. A variable inside a
// longer segment, as in `v{{n}}`, is copied as written.
std::optional<std::string> route_template_of_url(std::string_view url) {
  url = trim_unicode_whitespace(url);
  // Cutting the query and fragment first keeps a `://` inside a query value from being taken for
  // the scheme.
  url = url.substr(0, url.find_first_of("?#"));
  const auto path = url_path_part(url);
  if (!path) return std::nullopt;
  std::string out;
  std::size_t at = 0;
  while (at <= path->size()) {
    const auto slash = path->find('/', at);
    const std::string_view segment = path->substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!segment.empty()) {
      out += '/';
      if (segment.size() >= 4 && segment.starts_with("{{") && segment.ends_with("}}")) {
        out += ':';
        out += path_variable_name(segment.substr(2, segment.size() - 4));
      } else {
        out += segment;
      }
    }
    // After a trailing slash `at` equals the size, where `substr` is still valid and gives an
    // empty segment; this break then ends the loop.
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return out.empty() ? std::string("/") : out;
}

// Repeated names are kept, and an unclosed `{` ends the search of its own segment only.
// `/a/:b/{c}.{d}` gives b, c, d.
std::vector<std::string> route_template_params(std::string_view path_template) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= path_template.size()) {
    const auto slash = path_template.find('/', at);
    const std::string_view segment =
        path_template.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (segment.starts_with(':')) names.push_back(path_variable_name(segment.substr(1)));
    for (std::size_t from = 0;;) {
      const auto open = segment.find('{', from);
      if (open == std::string_view::npos) break;
      const auto close = segment.find('}', open + 1);
      if (close == std::string_view::npos) break;
      names.push_back(path_variable_name(segment.substr(open + 1, close - open - 1)));
      from = close + 1;
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return names;
}

Result<ImportedRoutes> routes_from_collection(const CollectionStore& collections, const Storage& storage,
                                              std::string_view collection_id) {
  // `found` points into this copy, so the list has to outlive the loop below.
  const std::vector<CollectionSummary> list = clone_collection_list(collections);
  const auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == collection_id; });
  if (found == list.end()) {
    return make_error(CoreErrorKind::NotFound, fmt::format("Collection '{}' is not loaded", collection_id));
  }
  ImportedRoutes out;
  out.source_label = found->name;
  std::set<std::pair<std::string, std::string>> taken;
  std::size_t placeholders = 0;
  std::size_t skipped = 0;
  for (const SavedRequestItem& request : found->requests) {
    if (request.protocol != RequestProtocol::Http && request.protocol != RequestProtocol::Graphql) {
      ++skipped;
      continue;
    }
    const std::string_view url = trim_unicode_whitespace(request.url);
    const std::optional<std::string> path = url.empty() ? std::nullopt : route_template_of_url(url);
    if (!path) {
      out.notes.push_back(fmt::format("'{}' has no URL and was skipped.", request.name));
      continue;
    }
    // The enum value is used as an index, so the name table must keep the enum's order.
    const std::string method(kHttpMethodNames[static_cast<std::size_t>(request.method)]);
    // The first request wins: `{{baseUrl}}/users?page=1` and `{{baseUrl}}/users?page=2` both give
    // `/users`, so with the same method the second is passed over before its recording is loaded.
    if (!taken.emplace(method, *path).second) {
      out.notes.push_back(
          fmt::format("'{}' ({} {}) duplicates an earlier request and was skipped.", request.name, method, *path));
      continue;
    }
    MockRoute route;
    route.name = request.name;
    route.method = method;
    route.path = *path;
    route.origin = MockRouteOrigin::Collection;
    route.origin_label = found->name;
    route.origin_id = found->id;
    MockResponse response;
    auto recorded = load_chain_response(storage, found->id, request.id,
                                        earlier_response_row_usable(&collections, request.id));
    // A failed load counts as no recording, so one unreadable row costs that request its real
    // answer but does not end the import.
    const std::optional<RecordedResponse> recording = recorded ? std::move(*recorded) : std::nullopt;
    // The recording is used whole or not at all: a dropped, oversized or non-UTF-8 body also
    // discards its status and headers.
    if (recording && !recording->body_dropped && recording->body.size() <= kMaxRecordedBodyBytes &&
        is_valid_utf8(recording->body)) {
      response.status = recording->status_code;
      response.name = "Recorded " + http_status_label(recording->status_code);
      response.body = recording->body;
      for (const KeyValueRow& row : recording->headers) {
        if (!dropped_recorded_header(row.key)) response.headers.push_back(KeyValueRow{"", row.key, row.value, "", true});
      }
    } else {
      if (recording) {
        out.notes.push_back(fmt::format(
            "'{}': the recorded response is binary or larger than 1 MB; a placeholder is used.", request.name));
      }
      ++placeholders;
      response.status = method == "POST" ? 201 : 200;
      response.name = http_status_label(response.status);
      response.headers.push_back(KeyValueRow{"", "Content-Type", "application/json", "", true});
      // The names come from the converted path, not the URL, so the body refers to the same
      // parameters that the route declares.
      response.body = placeholder_body(request.name, route_template_params(*path));
    }
    route.responses.push_back(std::move(response));
    out.routes.push_back(std::move(route));
  }
  if (placeholders > 0) {
    out.notes.push_back(fmt::format("{} request(s) were never sent, so they answer a placeholder JSON. Send them once "
                                    "against the real API and sync again to mock their real responses.",
                                    placeholders));
  }
  if (skipped > 0) out.notes.push_back(fmt::format("{} WebSocket / gRPC / MQTT / Socket.IO request(s) were skipped.", skipped));
  // Shown only when nothing else explains the empty result; a collection of WebSocket requests
  // alone already has the note about skipped ones.
  if (out.routes.empty() && out.notes.empty()) out.notes.emplace_back("The collection has no HTTP requests.");
  return out;
}

}  // namespace corvanite
