#pragma once
// The test server's HTTP/1.x service: each request goes to the debug router, its answer
// is written whole or streamed, and a WebSocket handshake hands the connection to its
// session.

#include <memory>

#include "core/servers/http1/http1_connection.h"
#include "core/demo_servers/test_server/server_context.h"

namespace corvanite {

//! The connections' options: the 408 KiB head and 16 MiB body limits and `limits`'s
//! read deadlines (idle between requests, the head, the body). A malformed head gets
//! 400, one too large or with a header field over 64 KiB 431, a body too large 413; an HTTP/1.1 request without exactly one
//! Host gets 400; a request from a web page is refused after its head, before its body
//! is read.
Http1Options debug_http1_options(const ServerLimits& limits);

std::shared_ptr<Http1Service> new_debug_http_service(std::shared_ptr<DebugServerContext> context);

}  // namespace corvanite
