#pragma once
// The load-test client: carries one request of a virtual user to its endpoint and brings
// back the status and, while the response may still become a sample, the first bytes of
// its body. HTTP/1.1 endpoints: one kept-alive connection per user and endpoint, replaced
// silently when the server closed it in between. HTTP/2 endpoints: the connections of the
// endpoint's pool, user i on slot i mod pool size. The client never retries and keeps no
// timer besides the connect limit: the user bounds the exchange by dropping it.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/loadtest/client/load_endpoint.h"
#include "core/loadtest/client/load_request.h"
#include "core/loadtest/client/load_response.h"
#include "core/loadtest/stats.h"

namespace corvanite {

class LoadHttp1Connection;

//! A virtual user's HTTP/1.1 connections, one place per endpoint of the run.
class LoadConnectionSlots {
 public:
  explicit LoadConnectionSlots(std::size_t endpoints);
  ~LoadConnectionSlots();
  LoadConnectionSlots(LoadConnectionSlots&&) noexcept;
  LoadConnectionSlots& operator=(LoadConnectionSlots&&) noexcept;

  //! Closes the connection to one endpoint (after a timeout, or when the user idles).
  void empty(std::size_t endpoint);
  void empty_all();
  std::vector<std::unique_ptr<LoadHttp1Connection>>& entries() { return entries_; }

 private:
  std::vector<std::unique_ptr<LoadHttp1Connection>> entries_;
};

//! One exchange on the caller's executor. `endpoint` is the template's; `slots` and
//! `shard` are the user's, `samples` the run's (only read here).
boost::asio::awaitable<LoadSendResult> load_client_send(const LoadRequestTemplate& request, LoadEndpoint& endpoint,
                                                        LoadConnectionSlots& slots,
                                                        const std::shared_ptr<LoadStatsShard>& shard,
                                                        const LoadSampleState& samples, std::uint32_t vu_index);

}  // namespace corvanite
