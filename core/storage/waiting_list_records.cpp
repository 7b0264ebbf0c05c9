/*
 * Wraps the registry for settings lists: adding a record, reading one and reading a whole list
 * build their keys with waiting_pair_key, so they meet on the same entries.
 */
#include "core/storage/waiting_list_records.h"

namespace corvanite {

WaitingListRecords::Mark list_waiting_list_record(const std::shared_ptr<WaitingListRecords>& registry,
                                                  std::string_view setting_key, std::string_view record_key,
                                                  std::shared_ptr<const std::string> text) {
  return WaitingListRecords::add(registry, waiting_pair_key(setting_key, record_key), std::move(text));
}

WaitingListRecords::Listed waiting_list_record(const WaitingListRecords& registry, std::string_view setting_key,
                                               std::string_view record_key) {
  return registry.waiting(waiting_pair_key(setting_key, record_key));
}

std::vector<std::pair<std::string, WaitingListRecords::Listed>> waiting_in_list(const WaitingListRecords& registry,
                                                                              std::string_view setting_key) {
  // An empty second part makes the prefix `setting_key` plus the NUL, so list "a" does not match
  // the keys of list "ab", and what is left of each key is the record's own.
  return registry.waiting_under(waiting_pair_key(setting_key, ""));
}

}  // namespace corvanite
