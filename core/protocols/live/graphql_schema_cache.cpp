#include "core/protocols/live/graphql_schema_cache.h"


namespace corvanite {

std::shared_ptr<const GraphqlSchema> GraphqlSchemaCache::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.key == key) return entry.schema;
  }
  return nullptr;
}

void GraphqlSchemaCache::put(std::string key, std::shared_ptr<const GraphqlSchema> schema) {
  std::deque<Entry> dropped;  // released after the lock: a schema may be large
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->key == key) {
        dropped.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    entries_.push_front(Entry{std::move(key), std::move(schema)});
    while (entries_.size() > kCapacity) {
      dropped.push_back(std::move(entries_.back()));
      entries_.pop_back();
    }
  }
}

}  // namespace corvanite
