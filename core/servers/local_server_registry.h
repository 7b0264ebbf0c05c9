#pragma once
// The engine's local servers by id: the test server and the demo servers from start-up,
// and whatever servers the user creates later. Every server is started, stopped and
// counted through its slot (local_server.h); stopping the engine stops them all.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

class LocalServer;

class LocalServerRegistry {
 public:
  //! Adds `server` under its id; a server already there under that id is stopped and
  //! replaced.
  void add(std::shared_ptr<LocalServer> server);
  //! The server with this id, or none.
  std::shared_ptr<LocalServer> find(std::string_view id) const;
  //! Every server, in the order they were added.
  std::vector<std::shared_ptr<LocalServer>> list() const;
  //! Stops the server with this id and takes it out; false when there is none.
  bool remove(std::string_view id);
  //! Stops every server at once and waits up to `wait` for all of them; true when every
  //! one ended in time.
  bool stop_all(std::chrono::milliseconds wait);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<LocalServer>> servers_;
};

}  // namespace corvanite
