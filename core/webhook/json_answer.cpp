/*
 * Builds a complete JSON reply in memory, with its status, headers and body, ready for a
 * connection to send.
 */
#include "core/webhook/json_answer.h"

#include <boost/beast/http/field.hpp>

#include "core/util/json_text.h"

namespace corvanite {

WebhookAnswer json_response(unsigned status, const nlohmann::ordered_json& value, CrossOriginRead cross_origin) {
  WebhookAnswer answer;
  answer.result(status);
  answer.version(11);
  answer.insert(boost::beast::http::field::content_type, "application/json");
  if (cross_origin == CrossOriginRead::Allowed) {
    answer.insert(boost::beast::http::field::access_control_allow_origin, "*");
  }
  answer.body() = dump_compact(value);
  // Sets Content-Length from the body's size, so it must come after the body is assigned.
  answer.prepare_payload();
  return answer;
}

}  // namespace corvanite
