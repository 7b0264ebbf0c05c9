#pragma once

// The completion token of awaited socket and timer operations in the servers and the
// bridge: the operation answers its error code and results as a tuple instead of throwing.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

inline constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace corvanite
