#pragma once
// Headers that belong to one connection, not to the request: a request draft and a replay
// of a captured request leave them out.

#include <string_view>

namespace corvanite {

//! te, host, expect, trailer, upgrade, connection, keep-alive, content-length,
//! proxy-connection, transfer-encoding and proxy-authorization, in any ASCII letter case.
bool is_hop_by_hop_header(std::string_view name);

}  // namespace corvanite
