#pragma once
// Records that are not in the database yet, by the key their readers look them up under:
// those whose write waits for a database another program holds, and those of entries kept
// aside at a stop that the start could not write back yet. A store's readers look here
// before they read the database, so that during a hold they find the newest record, not
// the row from before it. A key may have several waiting (stored twice in a hold), listed
// in the order they came; each stays listed for as long as its mark lives. Reading writes
// nothing.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

//! The key of a record named by two texts (a collection's id and a request's, a settings
//! key and a record's key): both, a NUL between. The first holds no NUL, so the pair reads
//! back one way only.
inline std::string waiting_pair_key(std::string_view first, std::string_view second) {
  std::string key(first);
  key.push_back('\0');
  key.append(second);
  return key;
}

template <class Record>
class WaitingRecords : public std::enable_shared_from_this<WaitingRecords<Record>> {
 public:
  //! One record's place here, for as long as it lives.
  class Mark {
   public:
    Mark() = default;
    Mark(Mark&& other) noexcept
        : registry_(std::exchange(other.registry_, nullptr)),
          key_(std::move(other.key_)),
          record_(std::exchange(other.record_, nullptr)) {}
    Mark& operator=(Mark&& other) noexcept {
      if (this != &other) {
        let_go();
        registry_ = std::exchange(other.registry_, nullptr);
        key_ = std::move(other.key_);
        record_ = std::exchange(other.record_, nullptr);
      }
      return *this;
    }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    ~Mark() { let_go(); }

   private:
    friend class WaitingRecords;
    Mark(std::shared_ptr<WaitingRecords> registry, std::string key, const Record* record) noexcept
        : registry_(std::move(registry)), key_(std::move(key)), record_(record) {}
    void let_go() noexcept {
      if (!registry_) return;
      {
        const std::lock_guard lock(registry_->mutex_);
        if (auto it = registry_->by_key_.find(key_); it != registry_->by_key_.end()) {
          std::erase_if(it->second, [this](const auto& listed) { return listed.get() == record_; });
          if (it->second.empty()) registry_->by_key_.erase(it);
        }
      }
      registry_.reset();
      record_ = nullptr;
    }
    std::shared_ptr<WaitingRecords> registry_;
    std::string key_;
    const Record* record_ = nullptr;
  };

  using Listed = std::vector<std::shared_ptr<const Record>>;

  //! Lists `record` under `key` until the mark goes. A null registry or record lists nothing.
  static Mark add(const std::shared_ptr<WaitingRecords>& registry, std::string key,
                  std::shared_ptr<const Record> record) {
    if (!registry || !record) return {};
    const Record* listed = record.get();
    {
      const std::lock_guard lock(registry->mutex_);
      registry->by_key_[key].push_back(std::move(record));
    }
    return Mark(registry, std::move(key), listed);
  }

  //! The records waiting under the key, in the order they came.
  Listed waiting(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto it = by_key_.find(key);
    if (it == by_key_.end()) return {};
    return it->second;
  }

  //! Every key that starts with `prefix`, without it, with its records (each key's in the
  //! order they came), in key order.
  std::vector<std::pair<std::string, Listed>> waiting_under(std::string_view prefix) const {
    std::vector<std::pair<std::string, Listed>> out;
    const std::lock_guard lock(mutex_);
    for (auto it = by_key_.lower_bound(prefix); it != by_key_.end() && it->first.starts_with(prefix); ++it) {
      out.emplace_back(it->first.substr(prefix.size()), it->second);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Listed, std::less<>> by_key_;
};

}  // namespace corvanite
