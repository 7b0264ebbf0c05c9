#include "core/proxy/request_handler.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/proxy/forward/forward_steps.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! The request's handling, step by step; each step may end it.
template <class Stream>
asio::awaitable<Http1Next> forward_run(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                       const ForwardTarget& target) {
  run.facts = read_forward_facts(run.client.request, target);
  auto beginning = begin_forward(forwarding, run, target);
  const std::optional<Http1Next> beginning_end = co_await std::move(beginning);
  if (beginning_end) co_return *beginning_end;

  build_origin_request(run.client.request.get(), run.facts, target, run.origin.request);
  auto opening = open_origin(forwarding, run, target);
  const std::optional<Http1Next> opening_end = co_await std::move(opening);
  if (opening_end) co_return *opening_end;

  auto heading = read_answer_head(run);
  const boost::system::error_code head_error = co_await std::move(heading);
  end_client_watch(run.client);
  if (head_error) {
    auto ending = end_without_answer(forwarding, run, target, head_error);
    co_return co_await std::move(ending);
  }

  const AnswerFraming framing = take_answer_head(forwarding.server, run);
  if (run.answer->get().result_int() == 101 && run.facts.upgrade) {
    auto splicing = splice_switched(forwarding, run);
    co_return co_await std::move(splicing);
  }
  auto answering = answer_body(forwarding, run, framing);
  co_return co_await std::move(answering);
}

//! One forwarded request. Whatever way its handling ends (an unexpected exception too),
//! the client's task, which reads the client and writes the origin, is ended and waited
//! for before the request's state goes; an exception then goes on up and ends the
//! connection.
template <class Stream>
asio::awaitable<Http1Next> forward_to_origin(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                             const ForwardTarget& target, ProxyClientSide<Stream> side) {
  auto run = std::make_unique<ForwardRun<Stream>>(std::move(side), parser);
  Http1Next next = Http1Next::Close;
  std::exception_ptr escaped;
  try {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto forwarded = forward_run(forwarding, *run, target);
    next = co_await std::move(forwarded);
  } catch (...) {
    escaped = std::current_exception();
  }
  ClientReads<Stream>& client = run->client;
  if (client.task && !client.task->ended()) {
    client.head_arrived = true;
    client.cancel_reads();
    run->origin.abort();
    co_await client.task->join();
  }
  if (escaped) std::rethrow_exception(escaped);
  co_return next;
}

}  // namespace

asio::awaitable<Http1Next> proxy_handle_request(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                                const ForwardTarget& target, ProxyClientSide<tcp::socket> client) {
  auto forwarded = forward_to_origin(forwarding, parser, target, std::move(client));
  co_return co_await std::move(forwarded);
}

asio::awaitable<Http1Next> proxy_handle_request(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                                const ForwardTarget& target,
                                                ProxyClientSide<InterceptedTlsStream> client) {
  auto forwarded = forward_to_origin(forwarding, parser, target, std::move(client));
  co_return co_await std::move(forwarded);
}

}  // namespace corvanite
