#include "core/chaos/connection_abort.h"

#include <boost/asio/socket_base.hpp>

namespace corvanite {

void abort_connection(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace corvanite
