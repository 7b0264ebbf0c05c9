#pragma once
// Two connections joined into one byte pipe, for the proxy's blind tunnels and for
// connections that switched protocols: bytes already read from a side go out first, then
// each direction copies through its own 8192-byte buffer. When one side's stream ends,
// the other side's sending half is shut down and the other direction goes on; an error in
// either direction ends both at once. Asio-heavy: include only where it is used.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/http/hop_stream.h"
#include "core/proxy/replaying_socket.h"

namespace corvanite {

class ProxyStopSignal;

inline constexpr std::size_t kSpliceBufferSize = 8192;

struct SpliceEnds {
  HopStream a;
  HopStream b;
  std::string a_first;  //!< read from `a` already: goes to `b` first
  std::string b_first;  //!< read from `b` already: goes to `a` first
};

struct SpliceOutcome {
  std::uint64_t a_to_b = 0;
  std::uint64_t b_to_a = 0;
  std::optional<std::string> error;  //!< the first error's text; none when both ended
  bool stopped = false;              //!< the stop signal ended it
};

//! Copies until both directions have ended, one failed, or `stop` (when given) is
//! raised; both streams are closed when it returns. Runs on the caller's strand.
boost::asio::awaitable<SpliceOutcome> splice_both_ways(SpliceEnds ends, std::shared_ptr<ProxyStopSignal> stop);

//! The same with `a` the decrypted side of an intercepted CONNECT (a protocol switch
//! inside it), which its caller keeps: `a` is shut down when the splice ends, `b` closed.
boost::asio::awaitable<SpliceOutcome> splice_both_ways(InterceptedTlsStream& a, std::string a_first, HopStream b,
                                                       std::string b_first, std::shared_ptr<ProxyStopSignal> stop);

}  // namespace corvanite
