#pragma once
// A mock server's connections: each is served by the servers' HTTP/1.1 loop (bodies up
// to 50 MiB, one byte budget for the bodies being read across the engine's mock
// servers), each whole request answered by `mock_handle_request`, and its reply written
// from its rows: the usual answer's head straight from them, any other answer built and
// written by the HTTP library. A drop fault ends the connection with a reset instead.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/mock/server/request_handler.h"
#include "core/servers/http1/http1_connection.h"

namespace corvanite {

struct MockServer;

//! The read options of a mock server's connections under `limits`: heads up to 417,792
//! bytes, bodies up to kMockBodyLimit.
Http1Options mock_http1_options(const ServerLimits& limits);

//! The reply as the HTTP library's answer: its status when it lies in 100-999, else 200;
//! its header rows through append_header_rows; a Date unless a row names one; the
//! connection's keep-alive; the body and its framing (prepare_answer_payload).
Http1Answer mock_http1_answer(const MockReply& reply);

//! The head of that answer, as the library writes it, into `out` without building the
//! answer, where write_plain_answer_head can; false otherwise.
bool write_mock_reply_head(const MockReply& reply, std::string& out);

//! Serves one admitted connection until either side ends it, counting it in the
//! server's `active_connections` meanwhile. A gone server closes it at once.
boost::asio::awaitable<void> serve_mock_connection(boost::asio::ip::tcp::socket socket, ServerConnection connection,
                                                   std::shared_ptr<MockServer> server, Http1Options options,
                                                   boost::asio::thread_pool& blocking);

}  // namespace corvanite
