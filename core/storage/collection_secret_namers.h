#pragma once
// Which collections of this data folder name each collection secret by its own id: a
// request, folder or collection whose own field holds "$keychain:<id>" with <id> one of its
// own ids (a "#<16 hex digits>" ending counting as its own). Read from the files at every
// read of a collection (collection_identity.h) and kept in memory only.
//
// It decides what the keychain's owner attributes cannot: a caller that reads a collection
// secret without knowing the collection (an OAuth 2.0 record's client secret, a preview)
// reads the entry of the one collection that names it, and none where two do; and, once,
// which collection takes an entry stored before owners were recorded (keychain_adoption.h).

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

class CollectionSecretNamers {
 public:
  //! The ids the collection's owners name from now on, in place of what it named before.
  void set_named_by(std::string_view collection_id, std::set<std::string, std::less<>> ids);
  //! The collections that name the id, in id order.
  std::vector<std::string> collections_naming(std::string_view secret_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> ids_of_collection_;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> collections_of_id_;
};

}  // namespace corvanite
