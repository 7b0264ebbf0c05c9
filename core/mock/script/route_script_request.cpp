/*
 * Copies a mock request into the form a route script is given, settling repeated names and cutting
 * the body, and then writes that copy out as a JSON object whose member order follows the order of
 * the assignments.
 */
#include "core/mock/script/route_script_request.h"

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

RouteScriptRequest build_script_request(const MockRequestView& request, const MockPathParameters& parameters,
                                        std::string_view url, std::string_view client_ip) {
  RouteScriptRequest out;
  out.method = request.method;
  out.path = request.path;
  out.url = url;
  out.ip = client_ip;
  for (const auto& [name, value] : parameters) out.params.insert_or_assign(name, value);
  for (const auto& row : request.query) out.query.try_emplace(row.key, row.value);
  for (const auto& row : request.headers) {
    // Names that differ only in case share one entry: `X-A: 1` followed by `x-a: 2` leaves `x-a`
    // with `1, 2`.
    auto [it, added] = out.headers.try_emplace(ascii_lower(row.key), row.value);
    if (!added) {
      it->second += ", ";
      it->second += row.value;
    }
  }
  // The cut counts bytes and comes before the UTF-8 repair, so a character split at the limit is
  // replaced too.
  out.body = utf8_lossy(request.body.substr(0, std::min(request.body.size(), kRouteScriptBodyBytes)));
  if (request.json != nullptr) out.json = *request.json;
  return out;
}

nlohmann::ordered_json route_script_request_json(const RouteScriptRequest& request) {
  auto text_map = [](const std::map<std::string, std::string>& map) {
    // Starting from an object keeps an empty map as `{}`; a default-made value would be written as
    // null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object;
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["method"] = request.method;
  out["path"] = request.path;
  out["url"] = request.url;
  out["ip"] = request.ip;
  out["params"] = text_map(request.params);
  out["query"] = text_map(request.query);
  out["headers"] = text_map(request.headers);
  out["body"] = request.body;
  out["json"] = request.json;
  return out;
}

}  // namespace corvanite
