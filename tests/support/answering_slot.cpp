/*
 * Wraps an HTTP/1 service with one canned answer in a LocalServer. answering_slot fills in the
 * spec and hands over a factory; calling that factory builds a FixedAnswerService and the
 * connection handler around it. Requests get their answer in answer_at_once, so serve has nothing
 * to produce and just closes.
 */
#include "tests/support/answering_slot.h"

#include "core/servers/http1/http1_connection.h"

namespace corvanite::testing {

namespace {

class FixedAnswerService final : public Http1Service {
 public:
  FixedAnswerService(unsigned status, std::string body) : status_(status), body_(std::move(body)) {}

  Http1Answer refusal(Http1Refusal, std::string_view) override {
    Http1Answer answer{boost::beast::http::status::bad_request, 11};
    answer.keep_alive(false);
    return answer;
  }

  std::optional<Http1Answer> answer_at_once(const Http1Request& request) override {
    Http1Answer answer{static_cast<boost::beast::http::status>(status_), request.version()};
    answer.set(boost::beast::http::field::content_type, "text/plain");
    answer.body() = body_;
    // The client's own keep-alive choice is followed, so several requests can share one
    // connection. prepare_payload comes after the body is set, because it derives Content-Length
    // from it.
    answer.keep_alive(request.keep_alive());
    answer.prepare_payload();
    return answer;
  }

  boost::asio::awaitable<Http1Next> serve(Http1Request, Http1Exchange&) override { co_return Http1Next::Close; }

 private:
  unsigned status_;
  std::string body_;
};

}  // namespace

std::shared_ptr<LocalServer> answering_slot(std::shared_ptr<Runtime> runtime, std::string id, unsigned status,
                                            std::string body) {
  LocalServerSpec spec;
  spec.id = std::move(id);
  spec.name = "Answering Server";
  spec.bind_failure.address_in_use = "Could not listen on {addr}: {err}";
  spec.bind_failure.other = spec.bind_failure.address_in_use;
  // The factory keeps its own copy of the body and copies it into each service, so it can be
  // called again.
  spec.make_service = [status, body = std::move(body)](const ServerStart&) -> Result<ConnectionHandler> {
    return http1_connection_handler(std::make_shared<FixedAnswerService>(status, body), Http1Options{});
  };
  return std::make_shared<LocalServer>(std::move(runtime), std::move(spec));
}

}  // namespace corvanite::testing
