#pragma once
// Lookups through given name servers (c-ares driven on a strand of the caller's executor):
// port 53 over UDP and TCP, no search domains, 5 s per query, 2 attempts, no cache,
// A and AAAA asked together. Destroying the wait cancels the queries.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"

namespace corvanite {

//! The error is the resolver's own text (the caller words the message); an answer may
//! be empty. `build_failed` tells a resolver that could not be set up from a lookup.
struct NameServerFailure {
  bool build_failed = false;
  std::string text;
};

//! How long the resolver waits for a query's answer and how often it asks; tests shorten it.
struct NameServerTiming {
  std::chrono::milliseconds per_query{5000};
  int attempts = 2;
};

boost::asio::awaitable<std::expected<std::vector<boost::asio::ip::address>, NameServerFailure>> lookup_via_name_servers(
    std::string host, std::vector<boost::asio::ip::address> servers, NameServerTiming timing = {});

}  // namespace corvanite
