// The HTTP/1.1 wire: requests as the local servers' connection loop reads them, answers
// as the client's hop, the capture proxy and the load-test client read them, and answer
// bodies as their content codings are undone (whole and live); and a URL a server wrote
// after a redirect, as the stored copy masks it.

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <cstdlib>
#include <optional>

#include "core/http/decoding/content_decoding.h"
#include "core/http/masked_url_parts.h"
#include "core/http/stored_result.h"
#include "core/http/http1_response_parser.h"
#include "core/http/streaming/live_decoder.h"
#include "core/loadtest/client/load_response.h"
#include "core/loadtest/client/load_sample_body.h"
#include "core/proxy/upstream.h"
#include "core/servers/http1/head_rows.h"
#include "core/servers/http1/http1_connection.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;
namespace asio = boost::asio;

//! Answer bodies are kept and decoded up to this here (the engine's caps are larger; the
//! decoders' bounds are the same code either way).
constexpr std::uint64_t kBodyCap = 1 << 20;
//! One input holds at most 64 KiB: a single header field cannot pass the 65,533 bytes
//! over which Beast's field container throws (handled apart from these readers).
constexpr std::size_t kWireMax = 1 << 16;

//! Feeds what is left of `rest` to `parser` until its message is done, the input ends
//! (as a connection's end: put_eof) or the parser fails. Returns the parser's error.
template <class Parser>
boost::system::error_code feed_message(Parser& parser, std::string_view& rest) {
  boost::system::error_code ec;
  for (int pass = 0; pass < 1 << 16 && !parser.is_done(); ++pass) {
    ec = {};
    const std::size_t used = parser.put(asio::buffer(rest.data(), rest.size()), ec);
    rest.remove_prefix(used);
    if (ec == boost::beast::http::error::need_more || (!ec && used == 0 && rest.empty())) {
      ec = {};
      parser.put_eof(ec);
      return ec;
    }
    if (ec || used == 0) return ec;
  }
  return ec;
}

//! The content codings of a head's Content-Encoding, undone whole and live.
void decode_body(std::string_view encoding, std::string_view body) {
  bool cut = false;
  (void)decode_content(std::make_shared<const std::string>(body), encoding, kBodyCap, &cut);
  const LiveDecoderChoice choice = choose_live_decoder(encoding);
  if (!choice.decoder) return;
  auto decoder = StreamDecoder::create(*choice.decoder);
  std::uint64_t produced = 0;
  const StreamDecoder::Output count = [&](std::string_view piece) { produced += piece.size(); };
  // Two pieces, so that a coding's state crosses a piece boundary.
  const std::size_t half = body.size() / 2;
  if (decoder->write(body.substr(0, half), count)) (void)decoder->write(body.substr(half), count);
}

}  // namespace

CORVANITE_FUZZ_TARGET(http1_request, kWireMax) {
  const Http1Options options;
  std::string_view rest = input;
  for (int request = 0; request < 256 && !rest.empty(); ++request) {
    Http1RequestParser parser;
    limit_request_parser(parser, options);
    boost::system::error_code ec;
    rest.remove_prefix(parser.put(asio::buffer(rest.data(), rest.size()), ec));
    if (ec == boost::beast::http::error::need_more) return;  // the head never ends
    if (head_read_refusal(ec) || ec) return;
    if (host_not_one(parser.get(), options)) return;
    (void)received_head_rows(parser.get());
    parser.eager(true);
    if (body_read_refusal(feed_message(parser, rest)) || !parser.is_done()) return;
  }
}

CORVANITE_FUZZ_TARGET(http1_response, kWireMax) {
  // The first byte says whether the request was a HEAD (no body follows the head).
  if (input.empty()) return;
  const bool head_request = (input[0] & 1) != 0;
  std::string_view rest = input.substr(1);
  for (int answer = 0; answer < 256; ++answer) {
    Http1ResponseParser parser;
    limit_response_parser(parser, head_request);
    boost::system::error_code ec;
    rest.remove_prefix(parser.put(asio::buffer(rest.data(), rest.size()), ec));
    if (ec || !parser.is_header_done()) return;
    if (parser.status >= 100 && parser.status < 200 && parser.status != 101) continue;  // interim
    std::string body;
    parser.keep_body_in(body, kBodyCap);
    if (feed_message(parser, rest) && body.empty()) return;
    for (const auto& header : parser.headers)
      if (header.first == "content-encoding") decode_body(header.second, body);
    return;
  }
}

CORVANITE_FUZZ_TARGET(proxy_response, kWireMax) {
  namespace http = boost::beast::http;
  std::string_view rest = input;
  for (int answer = 0; answer < 256; ++answer) {
    // The proxy's own parser of an origin's answer (request_handler.cpp).
    FieldBoundParser<false, http::buffer_body> parser;
    parser.header_limit(kOriginHeadLimit);
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    rest.remove_prefix(parser.put(asio::buffer(rest.data(), rest.size()), ec));
    if (ec || !parser.is_header_done()) return;
    const unsigned status = parser.get().result_int();
    if (status >= 100 && status < 200 && status != 101) continue;
    (void)received_head_rows(parser.get());
    // The body passes through a buffer of its own, as the proxy relays it.
    char piece[4096];
    for (int pass = 0; pass < 1 << 16 && !parser.is_done(); ++pass) {
      parser.get().body().data = piece;
      parser.get().body().size = sizeof piece;
      ec = {};
      const std::size_t used = parser.put(asio::buffer(rest.data(), rest.size()), ec);
      rest.remove_prefix(used);
      if (ec == http::error::need_buffer) continue;
      if (ec == http::error::need_more || (!ec && used == 0)) {
        ec = {};
        parser.put_eof(ec);
        break;
      }
      if (ec) break;
    }
    return;
  }
}

CORVANITE_FUZZ_TARGET(content_decoding, 1 << 20) {
  // The first line is the Content-Encoding value, the rest the body.
  const auto end = input.find('\n');
  if (end == std::string_view::npos) return;
  decode_body(input.substr(0, end), input.substr(end + 1));
}

CORVANITE_FUZZ_TARGET(loadtest_http1, kWireMax) {
  // The answers on one kept-alive connection of a virtual user, read as its exchange reads
  // them: the head (past interim answers) with only the status kept, the body bytes that
  // came with the head, then the rest from the stream. The first byte: bit 0 a HEAD
  // request, bit 1 a body that is kept.
  namespace http = boost::beast::http;
  if (input.empty()) return;
  const bool head_request = (input[0] & 1) != 0;
  const bool keep_body = (input[0] & 2) != 0;
  asio::io_context io;
  boost::beast::test::stream client(io), server(io);
  client.connect(server);
  const std::string_view wire = input.substr(1);
  asio::write(server, asio::buffer(wire.data(), wire.size()));
  server.close();
  boost::beast::flat_buffer buffer;
  for (int exchange = 0; exchange < 256; ++exchange) {
    std::optional<Http1ResponseParser> head;
    boost::system::error_code ec;
    for (int answer = 0; answer < 256; ++answer) {
      head.emplace();
      head->keep_headers = false;
      head->body_limit(boost::none);
      head->header_limit(64 * 1024);
      if (head_request) head->skip(true);
      http::read_header(client, buffer, *head, ec);
      if (ec) return;
      if (head->status < 100 || head->status >= 200 || head->status == 101) break;
    }
    if (ec || !head->is_header_done()) return;
    Http1ResponseParser& parser = *head;
    std::string body;
    parser.keep_body_in(body, keep_body ? kLoadKeptBodyBytes : 0);
    parser.eager(true);
    while (!parser.is_done() && buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec || used == 0) break;
    }
    if (!ec && !parser.is_done()) http::read(client, buffer, parser, ec);
    if (ec || !parser.keep_alive()) return;
  }
}

// The first line is the URL a send wrote, the second the one the server redirected it to,
// the rest a secret the send placed in the first (at its first place), its auth step
// appended as "k=<secret>", and its script wrote into the second half of it: the server's
// URL gets the query pairs and the path segments the send's own URL masked.
CORVANITE_FUZZ_TARGET(stored_url, kWireMax) {
  const auto lines = fuzz::first_line(input);
  if (!lines) return;
  const auto rest = fuzz::first_line(lines->second);
  if (!rest) return;
  const std::string written(lines->first);
  const std::string secret(rest->second);
  SendSecrets secrets;
  if (!secret.empty()) {
    secrets.values = {secret};
    if (const auto at = written.find(secret); at != std::string::npos) secrets.placed.url = {PlacedSecret{at, secret}};
    secrets.query_params = {"k=" + secret};
    secrets.script.values = {secret};
    secrets.script.url_written = written;
    secrets.script.url_kept_front = written.size() / 2;
  }
  const std::vector<KeyValueRow> none;
  const StorageMask mask(std::move(secrets), {&none});
  const std::string own = mask.request_url(written, written);
  (void)mask.server_url(rest->first, written, written);
  (void)with_url_parts_masked(rest->first, masked_url_parts(written, own, kMaskedValue));
}

// The first line is a Content-Type, the second a secret the send knows (long or short),
// the rest a body: as the answer's, whose stored form masks the secret's forms also in the
// bytes of the charset the type declares (ISO-2022-JP among them) and in UTF-16, as a load
// test's sample of it, as a URL the send wrote, and as a body the send's script wrote,
// where a secret it read (the line, and its first three bytes) is masked where it stands
// whole.
CORVANITE_FUZZ_TARGET(stored_body, kWireMax) {
  const auto lines = fuzz::first_line(input);
  if (!lines) return;
  const auto rest = fuzz::first_line(lines->second);
  if (!rest) return;
  const std::string secret(rest->first);
  SendSecrets secrets;
  secrets.values = {secret};
  secrets.script.values = {secret, secret.substr(0, 3)};
  secrets.script.body = true;
  secrets.script.body_bytes = rest->second.size();
  secrets.script.body_kept_front = rest->second.size() / 3;
  const std::vector<KeyValueRow> none;
  const StorageMask mask(std::move(secrets), {&none});
  HttpExecutionResult result;
  result.content_type = std::string(lines->first);
  result.body = std::make_shared<const std::string>(rest->second);
  (void)mask.response(result);
  // The places a text's mask replaces are in order, apart and inside it, and replacing
  // them is the text's mask: every byte outside them stays.
  const std::string_view body = rest->second;
  const std::vector<MaskedPlace> places = mask.answer_places(body);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].begin >= places[i].end || places[i].end > body.size()) std::abort();
    if (i > 0 && places[i].begin < places[i - 1].end) std::abort();
  }
  if (AnswerScrubber::replaced(body, places) != mask.answer_text(body)) std::abort();
  (void)load_sample_body(body, &mask);
  (void)mask.request_url(body, body);
  (void)mask.request_body(rest->second);
}
