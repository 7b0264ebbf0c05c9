#pragma once
// Shared pieces of the TLS, name-server and proxy tests: one hop run on a strand (as the
// engine runs it), with its telemetry collected.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http/hop.h"
#include "core/runtime/runtime.h"
#include "core/url/url.h"
#include "tests/core/http/run_sync.h"

namespace corvanite::testing {

struct CollectedEvents {
  std::mutex mutex;
  std::vector<std::string> lines;  //!< "phase: message"

  std::string joined() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

inline HopRequest hop_request(const std::string& url_text, const std::shared_ptr<CollectedEvents>& events = nullptr) {
  HopRequest request;
  request.method = "GET";
  request.url = *url::parse_url(url_text);
  request.context = std::make_shared<TelemetryContext>();
  if (events) {
    request.context->on_event = [events](StreamTelemetryEvent e) {
      std::lock_guard lock(events->mutex);
      events->lines.push_back(e.phase + ": " + e.message);
    };
  }
  return request;
}

//! Runs one hop on a strand of the runtime and waits (bounded) for it.
inline Result<HopResponse> run_hop(Runtime& runtime, HopRequest request) {
  auto future = boost::asio::co_spawn(boost::asio::make_strand(runtime.io()),
                                      transport_send_hop(runtime, std::move(request)), boost::asio::use_future);
  return finish(future);
}

}  // namespace corvanite::testing
