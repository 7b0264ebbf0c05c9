#pragma once
// The GraphQL schemas the engine has loaded, kept for validation and completion: at most
// 16, found by the key that the GraphQL client hands out with a loaded schema, the one
// stored longest ago forgotten first however often it was read.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvanite {

struct GraphqlSchema;

class GraphqlSchemaCache {
 public:
  static constexpr std::size_t kCapacity = 16;

  //! The schema stored under `key`, or null. A lookup does not reorder the entries.
  std::shared_ptr<const GraphqlSchema> get(std::string_view key) const;
  //! Stores the schema at the front, replacing one under the same key, and drops the
  //! entries stored longest ago beyond the capacity.
  void put(std::string key, std::shared_ptr<const GraphqlSchema> schema);

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const GraphqlSchema> schema;
  };
  mutable std::mutex mutex_;  //!< held for one scan or one update, never across a wait
  std::deque<Entry> entries_;  //!< most recently stored first
};

}  // namespace corvanite
