#pragma once
// URLs as browsers parse them (the WHATWG URL Standard): the parsed record, its
// serialisation and the getters that match the JavaScript `URL` object.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite::url {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;    //!< lower case, without the ':'
  std::string username;  //!< percent-encoded
  std::string password;  //!< percent-encoded
  std::optional<std::string> host;  //!< serialised host (an IPv6 address in brackets); none for "mailto:x"
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;  //!< absent when not written or equal to the scheme's default
  bool opaque_path = false;           //!< "mailto:x": the path is one opaque text in path[0]
  std::vector<std::string> path;      //!< percent-encoded segments
  std::optional<std::string> query;     //!< without the '?'
  std::optional<std::string> fragment;  //!< without the '#'

  bool is_special() const;
  //! The whole URL text (`URL.href`).
  std::string href() const;
  //! "https:"
  std::string protocol() const;
  //! Host text with ":port" when a port is written (`URL.host`); brackets kept for IPv6.
  std::string host_text() const;
  //! Host text alone (`URL.hostname`).
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  //! "?q" or empty (`URL.search`).
  std::string search() const;
  //! "#f" or empty (`URL.hash`).
  std::string hash() const;
  //! Path and query as a request target ("/a?b"); "/" when the path is empty.
  std::string path_and_query() const;
  //! The URL text without its fragment.
  std::string href_without_fragment() const;
  //! The written port, else the scheme's default port, else none.
  std::optional<std::uint16_t> port_or_default() const;
};

//! The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

//! Parses `input` (UTF-8), relative to `base` when given. The error is the parser's
//! reason in words: "relative URL without a base", "empty host", "invalid port number",
//! "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
//! "invalid international domain name", "relative URL with a cannot-be-a-base base",
//! "URLs more than 4 GB are not supported".
std::expected<Url, std::string> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace corvanite::url
