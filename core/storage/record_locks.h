#pragma once
// One mutex per record key, made on first use and dropped when nobody holds it: saves
// of one record run one after another while saves of different records do not wait.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvanite {

class RecordLocks {
 public:
  //! Held until the returned value is destroyed.
  class Held {
   public:
    explicit Held(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

   private:
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> lock_;
  };

  //! Waits for the record's mutex. Never hold it across a co_await.
  Held lock(std::string_view key);

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> locks_;
};

//! The process's locks for saves of records that hold secrets (key: "<kind>:<id>").
RecordLocks& record_save_locks();

}  // namespace corvanite
