#pragma once
// One mutex per record key, made on first use and dropped when nobody holds it: saves
// of one record run one after another while saves of different records do not wait.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

//! The calls that write one record (or one family of records), in the order they came: a
//! call's tries may run only once every older call of that key has ended, so that the try
//! again of an older call, after the database was held, never lands over a newer call's
//! write. (A save lock cannot give this: it is held for one try, and between tries the
//! calls wait without a thread.)
class CallOrder {
 public:
  //! A call's place in the order of its key, given back when it goes.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    ~Ticket();
    //! Whether every older call of the key has ended.
    bool turn() const;

   private:
    friend class CallOrder;
    Ticket(CallOrder* order, std::string key, std::uint64_t number) noexcept
        : order_(order), key_(std::move(key)), number_(number) {}
    CallOrder* order_;
    std::string key_;
    std::uint64_t number_;
  };

  //! The place of a new call of `key`, behind every call of it that has not ended.
  Ticket take(std::string_view key);

 private:
  mutable std::mutex mutex_;
  std::uint64_t taken_ = 0;  //!< guarded by mutex_
  //! The calls of each key that have not ended, by number (guarded by mutex_).
  std::map<std::string, std::set<std::uint64_t>, std::less<>> waiting_;
};

//! The process's order of writing calls (key: "<kind>:<id>", or a family's name).
CallOrder& record_call_order();

//! The key of the calls that write environments (a save, a delete, the active one): one
//! for all, since making one active changes the others.
inline constexpr char kEnvironmentWrites[] = "environments";

}  // namespace corvanite
