#include "core/storage/waiting_list_records.h"

namespace corvanite {

namespace {

//! A settings key holds no NUL, so the pair reads back one way only.
std::string joined_key(std::string_view setting_key, std::string_view record_key) {
  std::string key(setting_key);
  key.push_back('\0');
  key.append(record_key);
  return key;
}

}  // namespace

WaitingListRecords::Mark list_waiting_list_record(const std::shared_ptr<WaitingListRecords>& registry,
                                                  std::string_view setting_key, std::string_view record_key,
                                                  std::shared_ptr<const std::string> text) {
  return WaitingListRecords::add(registry, joined_key(setting_key, record_key), std::move(text));
}

WaitingListRecords::Listed waiting_list_record(const WaitingListRecords& registry, std::string_view setting_key,
                                               std::string_view record_key) {
  return registry.waiting(joined_key(setting_key, record_key));
}

std::vector<std::pair<std::string, WaitingListRecords::Listed>> waiting_in_list(const WaitingListRecords& registry,
                                                                              std::string_view setting_key) {
  return registry.waiting_under(joined_key(setting_key, ""));
}

}  // namespace corvanite
