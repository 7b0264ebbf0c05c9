#pragma once
// The request templates of a load test: each prepared request of the target becomes,
// once before the run, everything a virtual user sends again and again (the method, both
// request targets, the two header maps with the load client's defaults, the HTTP/1.1 head
// as written on the wire, and the shared body), so that nothing is parsed, validated or
// serialised per request.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/http2/h2_session.h"
#include "core/loadtest/client/load_response.h"
#include "core/models/network_settings.h"

namespace corvanite {
class StorageMask;
}

namespace corvanite {

inline constexpr std::string_view kLoadUserAgent = "Corvanite-Load/0.1.0";
inline constexpr std::string_view kLoadAccept = "*/*";

//! One request of the target after preparation, taken over by build_load_request.
struct PreparedLoadRequest {
  std::string name;    //!< the request's name when it holds more than white space, else its URL
  std::string method;  //!< "GET", "POST", … (an extension method as written)
  std::string url;     //!< the prepared URL, scheme http or https, with a host
  //! `url` with the secrets of the preparation masked: what reports show; empty: `url`.
  std::string display_url;
  //! The mask of the request's stored copies: what reports keep of its answers goes
  //! through it. Null: nothing to mask.
  std::shared_ptr<const StorageMask> mask;
  std::vector<std::pair<std::string, std::string>> headers;  //!< enabled, in order, duplicates kept
  NetworkSettings network;
  std::string client_cert_passphrase;
  std::optional<std::string> content_type;
  std::shared_ptr<const std::string> body;  //!< null or empty when there is none
};

struct LoadRequestTemplate {
  std::vector<std::pair<std::string, std::string>> http1_headers;  //!< the request's, the defaults, then Host
  //! The HTTP/1.1 map before Host was added, without Host and Connection, names in lower case.
  std::vector<std::pair<std::string, std::string>> http2_headers;
  std::string name;
  std::string method;
  std::string url;             //!< without its fragment
  std::string display_url;     //!< `url` with its secrets masked, for reports
  std::shared_ptr<const StorageMask> mask;  //!< masks what reports keep of its answers; may be null
  //! How many of an answer's first bytes the client keeps (load_kept_body_bytes of `mask`).
  std::size_t kept_body_bytes = kLoadKeptBodyBytes;
  std::string request_target;  //!< path and query, "/" when empty
  std::string scheme;          //!< the absolute form's parts, for HTTP/2
  std::string authority;
  //! The HTTP/1.1 request line and headers as they go on the wire, with the body's
  //! Content-Length when the request has one.
  std::string http1_head;
  std::shared_ptr<const std::string> body;  //!< never null; shared, not copied
  //! The HTTP/2 form, sharing `body`; shared with the exchanges under way.
  std::shared_ptr<const H2RequestHead> http2_head;
  std::uint64_t endpoint = 0;               //!< index into the run's endpoints
  bool head_request = false;                //!< HEAD: a response carries no body
};

//! The template, or "Invalid method '{}'", "Invalid Host header" or "Invalid request URI
//! '{}': {}". `endpoint_port` is the port of the request's endpoint (the URL's, or the
//! scheme's default).
std::expected<LoadRequestTemplate, std::string> build_load_request(PreparedLoadRequest prepared,
                                                                   std::uint64_t endpoint_index,
                                                                   std::uint16_t endpoint_port);

//! Why `target` is no request target in origin form ("/a?b"), in the URI parser's words;
//! none when it is one.
std::optional<std::string_view> origin_form_problem(std::string_view target);

}  // namespace corvanite
