#include "core/storage/waiting_list_records.h"

#include <algorithm>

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

WaitingListRecords::Mark::Mark(Mark&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      key_(std::move(other.key_)),
      text_(std::exchange(other.text_, nullptr)) {}

WaitingListRecords::Mark& WaitingListRecords::Mark::operator=(Mark&& other) noexcept {
  if (this != &other) {
    let_go();
    registry_ = std::exchange(other.registry_, nullptr);
    key_ = std::move(other.key_);
    text_ = std::exchange(other.text_, nullptr);
  }
  return *this;
}

WaitingListRecords::Mark::~Mark() { let_go(); }

void WaitingListRecords::Mark::let_go() noexcept {
  if (!registry_) return;
  {
    const std::lock_guard lock(registry_->mutex_);
    if (auto it = registry_->by_key_.find(key_); it != registry_->by_key_.end()) {
      std::erase_if(it->second, [this](const auto& listed) { return listed.get() == text_; });
      if (it->second.empty()) registry_->by_key_.erase(it);
    }
  }
  registry_.reset();
  text_ = nullptr;
}

WaitingListRecords::Mark WaitingListRecords::add(const std::shared_ptr<WaitingListRecords>& registry,
                                                 std::string_view setting_key, std::string_view record_key,
                                                 std::shared_ptr<const std::string> text) {
  if (!registry || !text) return {};
  std::string key = joined_key(setting_key, record_key);
  const std::string* listed = text.get();
  {
    const std::lock_guard lock(registry->mutex_);
    registry->by_key_[key].push_back(std::move(text));
  }
  return Mark(registry, std::move(key), listed);
}

std::vector<std::shared_ptr<const std::string>> WaitingListRecords::waiting(std::string_view setting_key,
                                                                            std::string_view record_key) const {
  const std::string key = joined_key(setting_key, record_key);
  const std::lock_guard lock(mutex_);
  const auto it = by_key_.find(key);
  if (it == by_key_.end()) return {};
  return it->second;
}

std::vector<std::pair<std::string, std::vector<std::shared_ptr<const std::string>>>> WaitingListRecords::waiting_in(
    std::string_view setting_key) const {
  std::string prefix(setting_key);
  prefix.push_back('\0');
  std::vector<std::pair<std::string, std::vector<std::shared_ptr<const std::string>>>> out;
  const std::lock_guard lock(mutex_);
  for (auto it = by_key_.lower_bound(prefix); it != by_key_.end() && it->first.starts_with(prefix); ++it) {
    out.emplace_back(it->first.substr(prefix.size()), it->second);
  }
  return out;
}

}  // namespace corvanite
