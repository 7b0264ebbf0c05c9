#pragma once
// The receiver's answers that no inbox template writes (its description, 400, 404, 413):
// a JSON body with a status.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

namespace corvanite {

//! An HTTP/1.x answer of a local server (the same type the servers' connection loop writes).
using WebhookAnswer = boost::beast::http::response<boost::beast::http::string_body>;

//! Whether a page of another origin may read the answer.
enum class CrossOriginRead { Allowed, Refused };

//! `status` with `value` as compact JSON (members in insertion order) and, in this order,
//! `Content-Type: application/json` and, unless refused, `Access-Control-Allow-Origin: *`.
WebhookAnswer json_response(unsigned status, const nlohmann::ordered_json& value,
                            CrossOriginRead cross_origin = CrossOriginRead::Allowed);

}  // namespace corvanite
