#pragma once
// The receiver's answers that no inbox template writes (its description, 400, 404, 413):
// a JSON body with a status.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

namespace corvanite {

//! An HTTP/1.x answer of a local server (the same type the servers' connection loop writes).
using WebhookAnswer = boost::beast::http::response<boost::beast::http::string_body>;

//! `status` with `value` as compact JSON (members in insertion order) and, in this order,
//! `Content-Type: application/json` and `Access-Control-Allow-Origin: *`.
WebhookAnswer json_response(unsigned status, const nlohmann::ordered_json& value);

}  // namespace corvanite
