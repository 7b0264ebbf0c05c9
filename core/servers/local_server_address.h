#pragma once
// Where a local server listens; light, for the headers that name it.

#include <cstdint>
#include <string>

namespace corvanite {

struct LocalServerAddress {
  std::string ip;          //!< "127.0.0.1", or "0.0.0.0" when listening on every interface
  std::uint16_t port = 0;  //!< the bound port
  std::string text() const;  //!< "127.0.0.1:45123"
  bool operator==(const LocalServerAddress&) const = default;
};

}  // namespace corvanite
