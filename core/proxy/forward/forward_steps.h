#pragma once
// The steps of a forwarded request (request_handler.cpp runs them in order), each in
// the file of its part: the facts and the origin's request (request_facts.cpp), the
// faults before forwarding and the origin's connection up to its answer's head
// (origin_exchange.cpp), the client's task (client_side.cpp), the answer relayed
// (answer_relay.cpp), and the answers written whole (whole_answers.cpp). The templates
// are instantiated in their files for the two client streams, a plain socket and a
// decrypted one. Asio-heavy: include only in those files.

#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "core/proxy/forward/forward_run.h"
#include "core/proxy/store/exchange_store.h"

namespace corvanite {

// request_facts.cpp

//! The request's facts, read from its head (a body still to read when the parser has not
//! reached its end).
ForwardFacts read_forward_facts(const StreamedRequestParser& request, const ForwardTarget& target);
//! The exchange as it begins: pending, with the request's head as it came.
ProxyExchangeRecord new_forward_record(ProxyServer& server, const StreamedRequest& head, const ForwardTarget& target,
                                       const std::string& url, const std::string& client_ip);
//! The request as the origin gets it, into `out`: origin form, HTTP/1.1, the hop-by-hop
//! headers out, the names in lower case, a Host when it has none, the body framed anew.
//! An absolute-form target (every request that was not decrypted) names the origin, and
//! its host replaces the client's Host, so that the origin never reads another host than
//! the one the proxy connected to.
void build_origin_request(const StreamedRequest& head, const ForwardFacts& facts, const ForwardTarget& target,
                          StreamedRequest& out);
//! The Content-Type value when it is visible ASCII and tabs only, else "".
std::string printable_content_type(const http::fields& head);

//! Ends the exchange, when recorded, with `text`.
template <class Stream>
void fail_forward(ProxyServer& server, const ForwardRun<Stream>& run, const std::string& text) {
  if (run.id) fail_exchange(server, *run.id, text, run.facts.started);
}

//! Whether the connection may serve a next request once the client's task has ended: the
//! whole body reached the origin and the proxy is not stopping.
template <class Stream>
bool keep_after_pump(const ProxyForwarding& forwarding, const ForwardRun<Stream>& run) {
  return run.facts.client_keep_alive && run.client.body_passed && !(forwarding.stop && forwarding.stop->is_raised());
}

// whole_answers.cpp

//! An answer written whole: the proxy's own, or one chaos gives in the origin's place.
//! Whether it was written.
template <class Stream>
boost::asio::awaitable<bool> write_whole_answer(Stream& stream, Http1Answer answer, bool keep_alive, bool head_only);
//! The proxy's own answer "Corvanite proxy: <text>" in the origin's place.
template <class Stream>
boost::asio::awaitable<Http1Next> answer_in_origins_place(ForwardRun<Stream>& run, unsigned status,
                                                          const std::string& text, bool keep);

// client_side.cpp

//! Starts the client's task on `executor` (the connection's strand) for a request with a
//! body: the body passed on, then, once it has passed and while the answer's head has not
//! come, the watch of the client, which keeps bytes of a next request for the connection
//! and cuts the origin's connection short when the client ends. A request without a body
//! has no task yet.
template <class Stream>
void start_client_task(ClientReads<Stream>& client, OriginLink& origin, bool has_body,
                       const boost::asio::any_io_executor& executor);
//! The answer is about to be waited for: the watch of the client of a request without a
//! body starts, once, as the client's task (when its client is watched).
template <class Stream>
void watch_client_while_waiting(ClientReads<Stream>& client, OriginLink& origin,
                                const boost::asio::any_io_executor& executor);
//! The answer's head is in: a watch under way ends. The body, if still passing, goes on.
template <class Stream>
void end_client_watch(ClientReads<Stream>& client);
//! Ends the client's task where it stands (a client still sending, or watched) and waits
//! for it.
template <class Stream>
boost::asio::awaitable<void> finish_client_task(ClientReads<Stream>& client);

// origin_exchange.cpp

//! Chaos Mode's plan, drawn whether the request is recorded or not; the exchange begun
//! when its host is captured; then the faults that come before forwarding: a drop ends
//! the connection without an answer, an injected error answers in the origin's place
//! (the request body is never read). An end of the request when one of them ends it.
template <class Stream>
boost::asio::awaitable<std::optional<Http1Next>> begin_forward(const ProxyForwarding& forwarding,
                                                               ForwardRun<Stream>& run, const ForwardTarget& target);
//! A new connection to the origin, the request's head written to it and the client's task
//! started (for a request with a body); an end of the request (the proxy's own answer)
//! when the origin cannot be reached or does not take the head.
template <class Stream>
boost::asio::awaitable<std::optional<Http1Next>> open_origin(const ProxyForwarding& forwarding,
                                                             ForwardRun<Stream>& run, const ForwardTarget& target);
//! The origin's final answer head into `run.answer`, the interim answers (100 Continue,
//! 102, 103) passed on to the client as they come; the error that ended the wait. A head
//! the origin had sent by then is taken without a wait; the client is watched from the
//! first wait on.
template <class Stream>
boost::asio::awaitable<boost::system::error_code> read_answer_head(ForwardRun<Stream>& run);
//! No answer head came: the client went away (or the proxy stopped); the client's body
//! did not parse, which cut the origin short and which the proxy's 400 tells the client;
//! or the origin did not answer, which the proxy's 502 tells it.
template <class Stream>
boost::asio::awaitable<Http1Next> end_without_answer(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                                     const ForwardTarget& target,
                                                     boost::system::error_code head_error);

// answer_relay.cpp

//! How the client's answer is framed.
struct AnswerFraming {
  bool bodyless = false;         //!< a HEAD's answer, 204, 304 or 1xx
  bool close_delimited = false;  //!< no length for an HTTP/1.0 client: the close ends it
};

//! The answer's head on the exchange, and the head the client gets in `run.back`: the
//! hop-by-hop headers out, the names in lower case, the client's version, the body
//! chunked when it has no length (closed for an HTTP/1.0 client).
template <class Stream>
AnswerFraming take_answer_head(ProxyServer& server, ForwardRun<Stream>& run);
//! An answer 101 to an upgrade: its head to the client, then one byte pipe between the
//! two connections until either ends.
template <class Stream>
boost::asio::awaitable<Http1Next> splice_switched(const ProxyForwarding& forwarding, ForwardRun<Stream>& run);
//! The rest of the answer after its head: changed whole by chaos, or relayed as the
//! origin sends it, recorded for the exchange either way.
template <class Stream>
boost::asio::awaitable<Http1Next> answer_body(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                              const AnswerFraming& framing);

}  // namespace corvanite
