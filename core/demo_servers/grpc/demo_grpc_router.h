#pragma once
// Routing of one request of a demo gRPC connection: the reflection services by prefix,
// the seven demo methods by exact path behind the gRPC message framing, and a refusal
// with status 12 for anything else. Every answer carries a gRPC status; none fails at
// the HTTP level.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/demo_servers/grpc/demo_handlers.h"

namespace corvanite {

class DemoGrpcExchange;

//! The demo method of an exact request path.
std::optional<DemoMethod> demo_method_for_path(std::string_view path);

//! A status message as `grpc-message` carries it: bytes outside printable ASCII and "%"
//! percent-encoded.
std::string grpc_message_percent_encode(std::string_view message);

//! The header rows of a status: grpc-status, grpc-message when there is a message, then
//! its metadata.
void append_grpc_status(std::vector<HeaderPair>& headers, const DemoStatus& status);

//! Ends a call that has sent no response head: a trailers-only answer with the status.
void answer_trailers_only(DemoGrpcExchange& exchange, const DemoStatus& status);
//! Ends a call whose response head has gone out: the status as its trailers.
void finish_with_status(DemoGrpcExchange& exchange, const DemoStatus& status);

boost::asio::awaitable<void> demo_grpc_router(std::shared_ptr<DemoGrpcExchange> exchange,
                                              std::shared_ptr<const DemoDescriptorPool> demo);

}  // namespace corvanite
