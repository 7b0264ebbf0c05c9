#pragma once
// The request a hop hands to the HTTP connection: target, version, the header map with
// the default headers, and the body. Header names are kept in lower case.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/http/hop_types.h"

namespace corvanite {

inline constexpr std::string_view kDefaultUserAgent = "Corvanite/" CORVANITE_VERSION;
inline constexpr std::string_view kDefaultAccept = "*/*";
inline constexpr std::string_view kDefaultAcceptEncoding = "gzip, deflate, br, zstd";

//! Names in lower case; iteration goes by each name's first entry, a name's values together.
class HeaderMap {
 public:
  void append(std::string_view name, std::string value);
  //! Replaces every value of `name` with one; the name keeps its first position.
  void insert(std::string_view name, std::string value);
  //! Puts `name` first, replacing any values it had.
  void insert_front(std::string_view name, std::string value);
  bool contains(std::string_view name) const;
  const std::string* first(std::string_view name) const;
  //! Every (name, value) in wire order.
  std::vector<HeaderPair> pairs() const;

 private:
  struct Entry {
    std::string name;
    std::vector<std::string> values;
  };
  std::vector<Entry> entries_;
};

struct OutgoingRequest {
  std::string method;
  std::string target;  //!< origin form ("/a?b") or absolute form
  bool http2 = false;
  HeaderMap headers;
  std::shared_ptr<const std::string> body;
};

struct RequestHeadInput {
  const HopRequest* hop = nullptr;
  bool use_http2 = false;
  bool forward_to_proxy = false;
  //! The Basic value sent to an HTTP proxy that forwards the request (no tunnel).
  std::optional<std::string> proxy_authorization;
};

Result<OutgoingRequest> build_request_headers(const RequestHeadInput& input);

//! An HTTP header name: one or more token characters (RFC 7230 `token`), nothing else.
bool is_valid_header_name(std::string_view name);

//! No byte below 0x20 other than tab, and no 0x7F.
bool is_valid_header_value(std::string_view value);

}  // namespace corvanite
