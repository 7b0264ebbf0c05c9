#pragma once
// `RouteScriptRequest`: the request as a route script sees it (`req`), built from what the
// mock server holds of one request.

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mock/routes/condition_match.h"
#include "core/mock/routes/route_match.h"

namespace corvanite {

//! `body` holds at most this much of the request body.
inline constexpr std::size_t kRouteScriptBodyBytes = 1u << 20;

struct RouteScriptRequest {
  std::string method;
  std::string path;  //!< without the query
  std::string url;   //!< as the template variable request.url
  std::string ip;    //!< the client's address, without the port
  std::map<std::string, std::string> params;
  std::map<std::string, std::string> query;    //!< the first value of a repeated key
  std::map<std::string, std::string> headers;  //!< lower-case names; repeated values joined with ", "
  std::string body;  //!< the first 1 MiB, invalid UTF-8 replaced
  nlohmann::ordered_json json;  //!< the parsed body, or null
};

RouteScriptRequest build_script_request(const MockRequestView& request, const MockPathParameters& parameters,
                                        std::string_view url, std::string_view client_ip);

//! Members in the order method, path, url, ip, params, query, headers, body, json.
nlohmann::ordered_json route_script_request_json(const RouteScriptRequest& request);

}  // namespace corvanite
