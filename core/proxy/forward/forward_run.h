#pragma once
// The state of one forwarded request (request_handler.h), in parts by who uses them: the
// facts read from the request's head, Chaos Mode's plan, the origin's connection, the
// client's side (shared with the task that passes the body on and watches the client)
// and the answer. Every part lives on the connection's strand. Asio-heavy: include only
// in the steps of forwarding (forward_steps.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/buffer_body.hpp>

#include "core/proxy/chaos_steps.h"
#include "core/proxy/joinable_task.h"
#include "core/proxy/request_handler.h"
#include "core/proxy/stop_signal.h"
#include "core/proxy/store/capturing_body.h"
#include "core/proxy/upstream.h"

namespace corvanite {

using StreamedRequestParser = FieldBoundParser<true, http::buffer_body>;
using StreamedResponseParser = FieldBoundParser<false, http::buffer_body>;
using StreamedRequest = http::request<http::buffer_body>;
using StreamedResponse = http::response<http::buffer_body>;

//! Bytes passed on per read of a body, at most.
inline constexpr std::size_t kRelayChunkSize = 65536;

//! The piece buffer for a body that `parser` reads: no larger than what is left of a body
//! of known length (a small body needs no 64 KiB buffer, zeroed and freed per request),
//! else kRelayChunkSize.
template <bool isRequest>
std::vector<char> relay_chunk_for(const http::basic_parser<isRequest>& parser) {
  const auto left = parser.content_length_remaining();
  const std::size_t size = left ? static_cast<std::size_t>(std::min<std::uint64_t>(*left, kRelayChunkSize))
                                : kRelayChunkSize;
  return std::vector<char>(std::max<std::size_t>(size, 1));
}

//! The request's facts, read from its head before anything is sent.
struct ForwardFacts {
  std::chrono::steady_clock::time_point started;
  std::string authority;  //!< the origin as the Host header names it
  std::string url;
  bool upgrade = false;
  bool head_only = false;
  bool client_keep_alive = false;
  bool has_body = false;
  bool body_length_known = false;
};

//! Chaos Mode's plan for the request and what it has done so far.
struct ForwardChaos {
  std::optional<ChaosPlan> plan;
  std::optional<ChaosRequestInfo> info;
  std::vector<ChaosAction> actions;
};

//! The origin's connection and the request as it is written there.
struct OriginLink {
  std::optional<Http1Client> connection;
  //! Cuts the connection when the proxy stops; dropped before it closes.
  ProxyStopSignal::Registration stop;
  StreamedRequest request;
  std::optional<http::request_serializer<http::buffer_body>> writer;

  //! Cuts the connection short: every wait on it ends.
  void abort() {
    if (!connection) return;
    boost::system::error_code ignored;
    connection->stream.lowest_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    connection->stream.lowest_layer().cancel(ignored);
  }
  void close() {
    stop.reset();
    connection->stream.close();
  }
  //! Closes the connection once its answer has been read to the end: with nothing left
  //! unread, a close alone sends the same end as a shutdown first would.
  void release() {
    stop.reset();
    boost::system::error_code ignored;
    connection->stream.lowest_layer().close(ignored);
  }
};

//! The client's side of the request, which the handler shares with the client's task:
//! the task passes the request body on (a request that has one) while the handler reads
//! the origin's answer, then watches the client until the answer's head arrives (a
//! request without a body: from the handler's first wait for it).
template <class Stream>
struct ClientReads {
  ClientReads(ProxyClientSide<Stream>&& client_side, Http1RequestParser& parser)
      : side(std::move(client_side)), request(std::move(parser)) {
    request.body_limit(boost::none);
  }
  ProxyClientSide<Stream> side;
  StreamedRequestParser request;
  std::optional<CapturingBody> capture;  //!< of the request body, while it is recorded
  //! The client's task: the body's pump once the request's head has reached the origin,
  //! or, without a body, the watch alone from the first wait for the answer on.
  std::optional<JoinableTask> task;

  bool head_arrived = false;    //!< the origin's final answer head is in
  bool watching = false;        //!< the watch's wait for the client, or its read, is under way
  bool gone = false;            //!< the client ended before the answer's head
  bool body_passed = false;     //!< the whole request body reached the origin
  bool body_failed = false;
  bool body_malformed = false;  //!< the body did not parse: the request is the client's fault

  void cancel_reads() {
    boost::system::error_code ignored;
    side.stream.lowest_layer().cancel(ignored);
  }
};

template <class Stream>
struct ForwardRun {
  ForwardRun(ProxyClientSide<Stream>&& side, Http1RequestParser& parser) : client(std::move(side), parser) {}
  ClientReads<Stream> client;
  ForwardFacts facts;
  //! The exchange's id while its host is captured.
  std::optional<std::string> id;
  ForwardChaos chaos;
  OriginLink origin;
  //! The origin's final answer, its head read; and the answer the client gets.
  std::optional<StreamedResponseParser> answer;
  StreamedResponse back;
};

}  // namespace corvanite
