#pragma once
// The test server's streamed endpoints (SSE, NDJSON, chunked text, paced download) and
// the generated huge JSON document. Each endpoint returns its answer at once and starts
// a producer task on the connection's strand, in the server's tasks, that feeds the body
// and ends by itself or with the server.

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/runtime/task_group.h"
#include "core/demo_servers/test_server/response.h"

namespace corvanite {

DebugResponse sse_endpoint(TaskGroup& tasks, const boost::asio::any_io_executor& ex, std::chrono::milliseconds interval,
                           std::uint64_t count);
//! `rate` lines per second, 1 to 20000.
DebugResponse ndjson_endpoint(TaskGroup& tasks, const boost::asio::any_io_executor& ex, std::uint64_t rate, std::uint64_t count);
DebugResponse chunked_text_endpoint(TaskGroup& tasks, const boost::asio::any_io_executor& ex, std::chrono::milliseconds interval,
                                    std::uint64_t count);
//! `size` bytes at `rate` bytes per second (0: as fast as the client reads).
DebugResponse download_endpoint(TaskGroup& tasks, const boost::asio::any_io_executor& ex, std::uint64_t size, std::uint64_t rate);

//! A JSON document of about `target` bytes (ends between target - 256 and target + ~30)
//! holding a `records` array and a `summary.count`. Processor-heavy: blocking pool only.
std::string generate_huge_json(std::uint64_t target);

//! The current UTC time as 2026-03-01T09:15:42.120Z.
std::string now_rfc3339_millis_z();

}  // namespace corvanite
