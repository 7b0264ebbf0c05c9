#pragma once
// The page's bridge connection opened as the page opens it, for checks that speak to a
// headless server over a blocking socket.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace corvanite::testing {

using PageSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

//! /ipc of the server on 127.0.0.1:`port`, with its Host, its Origin and `token`.
inline std::unique_ptr<PageSocket> open_page_ipc(boost::asio::io_context& io, std::uint16_t port,
                                                 const std::string& token) {
  namespace http = boost::beast::http;
  namespace websocket = boost::beast::websocket;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  auto ws = std::make_unique<PageSocket>(std::move(socket));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ws->set_option(websocket::stream_base::decorator([host, token](websocket::request_type& req) {
    req.set(http::field::origin, "http://" + host);
    req.set(http::field::sec_websocket_protocol, "corvanite." + token);
  }));
  ws->handshake(host, "/ipc");
  return ws;
}

}  // namespace corvanite::testing
