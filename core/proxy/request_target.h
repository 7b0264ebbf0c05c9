#pragma once
// The target of a request that reaches the capture proxy: the origin form ("/path?q",
// sent to the proxy itself, as a browser opening its address does) or the absolute form
// ("http://host:port/path?q", sent through it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

struct ProxyRequestTarget {
  std::string scheme;  //!< lower-case; empty in the origin form
  std::string host;    //!< without brackets; empty in the origin form
  std::optional<std::uint16_t> port;  //!< the target's own port, when it names one
  std::string path;            //!< without the query; "/" when empty
  std::string path_and_query;  //!< the origin form of the target; "/" when empty

  bool has_host() const { return !host.empty(); }
  //! The target's port, else 443 for https and 80 otherwise.
  std::uint16_t effective_port() const;
};

//! Nothing when the target is neither form (no "/" or "*" first and no "scheme://"), its
//! host is empty, or its port is not a number up to 65535. A user part ("user@") of the
//! authority is dropped; a fragment is never part of the path.
std::optional<ProxyRequestTarget> read_proxy_request_target(std::string_view target);

}  // namespace corvanite
