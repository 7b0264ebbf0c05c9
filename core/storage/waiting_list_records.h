#pragma once
// Records of a settings list (one JSON list under one settings key, such as the OAuth 2.0
// tokens' "oauth2.tokens") that are not in the database yet: those whose write waits for a
// database another program holds, and those of entries kept aside at a stop that the start
// could not write back yet. The list's store looks here before it reads the database, so
// that during a hold a lookup finds the newest record, not the row from before it.
//
// Each is kept as its stored JSON text, under its list's settings key and its own key in
// that list; a key may have several waiting (stored twice in a hold), listed in the order
// they came. Reading writes nothing.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

class WaitingListRecords : public std::enable_shared_from_this<WaitingListRecords> {
 public:
  //! One record's place here, for as long as it lives.
  class Mark {
   public:
    Mark() = default;
    Mark(Mark&& other) noexcept;
    Mark& operator=(Mark&& other) noexcept;
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    ~Mark();

   private:
    friend class WaitingListRecords;
    Mark(std::shared_ptr<WaitingListRecords> registry, std::string key, const std::string* text) noexcept
        : registry_(std::move(registry)), key_(std::move(key)), text_(text) {}
    void let_go() noexcept;
    std::shared_ptr<WaitingListRecords> registry_;
    std::string key_;
    const std::string* text_ = nullptr;
  };

  //! Lists `text` (a record's stored JSON) under the list `setting_key` and the record's
  //! `record_key` until the mark goes. A null registry lists nothing.
  static Mark add(const std::shared_ptr<WaitingListRecords>& registry, std::string_view setting_key,
                  std::string_view record_key, std::shared_ptr<const std::string> text);
  //! The texts waiting for that record, in the order they came.
  std::vector<std::shared_ptr<const std::string>> waiting(std::string_view setting_key,
                                                          std::string_view record_key) const;
  //! Every text waiting in that list, by record key (each key's in the order they came).
  std::vector<std::pair<std::string, std::vector<std::shared_ptr<const std::string>>>> waiting_in(
      std::string_view setting_key) const;

 private:
  mutable std::mutex mutex_;
  //! By "<setting key>\0<record key>".
  std::map<std::string, std::vector<std::shared_ptr<const std::string>>, std::less<>> by_key_;
};

}  // namespace corvanite
