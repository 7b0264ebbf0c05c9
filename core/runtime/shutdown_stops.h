#pragma once
// Stops for blocking work that may run for seconds but can be told to end (a script
// phase): the runtime calls them as its shutdown begins, so that it never waits for such
// work to end on its own. A registration is a handle; dropping it takes the stop back.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvanite {

class ShutdownStops;

//! One stop registered with ShutdownStops, taken back when the handle goes. The list is
//! shared, so a handle may outlive the runtime that gave it.
class ShutdownStop {
 public:
  ShutdownStop() = default;
  ShutdownStop(std::shared_ptr<ShutdownStops> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
  ShutdownStop(ShutdownStop&& other) noexcept : list_(std::move(other.list_)), id_(other.id_) {}
  ShutdownStop& operator=(ShutdownStop&& other) noexcept;
  ShutdownStop(const ShutdownStop&) = delete;
  ShutdownStop& operator=(const ShutdownStop&) = delete;
  ~ShutdownStop() { reset(); }

  //! Takes the stop back. A shutdown that has already begun may be calling it at this
  //! moment, so a stop holds (shares) whatever it touches.
  void reset();

 private:
  std::shared_ptr<ShutdownStops> list_;
  std::uint64_t id_ = 0;
};

class ShutdownStops : public std::enable_shared_from_this<ShutdownStops> {
 public:
  //! Registers `stop`; once stop_all() has run, calls it at once instead.
  ShutdownStop add(std::function<void()> stop);
  //! Calls every registered stop, once, on this thread; later ones are called as they come.
  void stop_all();

 private:
  friend class ShutdownStop;
  void remove(std::uint64_t id);

  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> stops_;
  std::uint64_t next_id_ = 1;
  bool stopped_ = false;
};

}  // namespace corvanite
