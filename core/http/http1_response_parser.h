#pragma once
// An HTTP/1.1 response parser that keeps the head in our own list (Beast's field
// container refuses a single field over 64 KiB by throwing, which a server must never
// be able to cause) and hands the body over piece by piece, or appends it straight into
// the caller's body up to a limit. The hop's parser, and the chaos probe's.

#include <boost/beast/http/basic_parser.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/http/hop_types.h"
#include "core/http/request_head.h"
#include "core/util/text.h"

namespace corvanite {

class Http1ResponseParser : public boost::beast::http::basic_parser<false> {
  using string_view = boost::beast::string_view;
  using error_code = boost::system::error_code;

 public:
  unsigned status = 0;
  unsigned version = 11;
  std::vector<HeaderPair> headers;  //!< names in lower case, in arrival order
  std::string pending_body;         //!< body bytes parsed since the caller last took them
  bool body_complete = false;       //!< the body was read whole past the parser
  bool keep_headers = true;         //!< false: `headers` stays empty (only the status is wanted)

  //! From now on the body goes straight into `body` (no piece in between), at most until
  //! `body` holds `limit` bytes; what arrives past that is dropped and sets `cut`.
  void keep_body_in(std::string& body, std::uint64_t limit) {
    sink_ = &body;
    sink_limit_ = limit;
  }
  bool cut = false;

 private:
  void take(string_view bytes) {
    if (!sink_) {
      pending_body.append(bytes.data(), bytes.size());
      return;
    }
    const std::uint64_t room = sink_->size() >= sink_limit_ ? 0 : sink_limit_ - sink_->size();
    const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room));
    sink_->append(bytes.data(), keep);
    if (keep < bytes.size()) cut = true;
  }

  std::string* sink_ = nullptr;
  std::uint64_t sink_limit_ = 0;

  void on_request_impl(boost::beast::http::verb, string_view, string_view, int, error_code&) override {}
  void on_response_impl(int code, string_view, int v, error_code&) override {
    status = static_cast<unsigned>(code);
    version = static_cast<unsigned>(v);
  }
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override {
    if (!keep_headers) return;
    headers.emplace_back(ascii_lower(std::string_view(name.data(), name.size())), std::string(value));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code&) override {
    take(body);
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
    take(body);
    return body.size();
  }
  void on_finish_impl(error_code&) override {}
};

//! The largest response head accepted; a larger one fails the request.
inline constexpr std::uint32_t kMaxResponseHeadBytes = 417'792;

//! A parser for the answer to one request: the head within kMaxResponseHeadBytes, the
//! body of any length (the caller caps what it keeps), none expected after a HEAD.
inline void limit_response_parser(Http1ResponseParser& parser, bool head_request) {
  parser.header_limit(kMaxResponseHeadBytes);
  parser.body_limit(boost::none);
  if (head_request) parser.skip(true);
}

}  // namespace corvanite
