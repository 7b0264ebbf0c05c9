#pragma once
// The engine-wide cancel signal of the browser sign-ins. A sign-in watches it only while it
// waits for the browser; firing it wakes every watcher of that moment and keeps nothing,
// so a cancel with nobody waiting never reaches a sign-in that starts later.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvanite {

class OAuthSignInCancel : public std::enable_shared_from_this<OAuthSignInCancel> {
 public:
  //! Called from the firing thread: a waker only hands the news to its own task.
  using Waker = std::function<void()>;

  //! A registration; dropping it stops the watch.
  class Watch {
   public:
    Watch() = default;
    Watch(Watch&& other) noexcept;
    Watch& operator=(Watch&& other) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

   private:
    friend class OAuthSignInCancel;
    Watch(std::weak_ptr<OAuthSignInCancel> signal, std::uint64_t id) : signal_(std::move(signal)), id_(id) {}
    std::weak_ptr<OAuthSignInCancel> signal_;
    std::uint64_t id_ = 0;
  };

  //! Starts watching; the signal must be owned by a shared_ptr.
  Watch watch(Waker waker);

  //! Wakes every current watcher once.
  void fire();

  //! Current watchers (for tests and diagnostics).
  std::size_t watchers() const;

 private:
  void forget(std::uint64_t id);
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Waker> wakers_;
  std::uint64_t next_id_ = 1;
};

}  // namespace corvanite
