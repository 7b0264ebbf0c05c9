#pragma once
// A loopback server on the spine that answers every request with one fixed status and
// body: a stand-in for another server's listener (a mock server's, say) where a test
// needs a running slot on a real port without that server's own handling.

#include <cstdint>
#include <memory>
#include <string>

#include "core/servers/local_server.h"

namespace corvanite::testing {

//! A stopped slot with this id whose connections are answered `status` and `body` (plain
//! text); its view counts the requests answered.
std::shared_ptr<LocalServer> answering_slot(std::shared_ptr<Runtime> runtime, std::string id, unsigned status,
                                            std::string body);

}  // namespace corvanite::testing
