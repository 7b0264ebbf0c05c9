#include "core/storage/waiting_latest_responses.h"

#include <algorithm>
#include <utility>

namespace corvanite {

std::string latest_response_key(std::string_view collection_id, std::string_view request_id) {
  // A collection id holds no NUL, so the pair reads back one way only.
  std::string key(collection_id);
  key.push_back('\0');
  key.append(request_id);
  return key;
}

WaitingLatestResponses::Mark::Mark(Mark&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      key_(std::move(other.key_)),
      response_(std::exchange(other.response_, nullptr)) {}

WaitingLatestResponses::Mark& WaitingLatestResponses::Mark::operator=(Mark&& other) noexcept {
  if (this != &other) {
    let_go();
    registry_ = std::exchange(other.registry_, nullptr);
    key_ = std::move(other.key_);
    response_ = std::exchange(other.response_, nullptr);
  }
  return *this;
}

WaitingLatestResponses::Mark::~Mark() { let_go(); }

void WaitingLatestResponses::Mark::let_go() noexcept {
  if (!registry_) return;
  {
    const std::lock_guard lock(registry_->mutex_);
    if (auto it = registry_->by_key_.find(key_); it != registry_->by_key_.end()) {
      std::erase_if(it->second, [this](const auto& listed) { return listed.get() == response_; });
      if (it->second.empty()) registry_->by_key_.erase(it);
    }
  }
  registry_.reset();
  response_ = nullptr;
}

WaitingLatestResponses::Mark WaitingLatestResponses::add(const std::shared_ptr<WaitingLatestResponses>& registry,
                                                         std::shared_ptr<const WaitingLatestResponse> response) {
  if (!registry || !response) return {};
  std::string key = latest_response_key(response->collection_id, response->request_id);
  const WaitingLatestResponse* listed = response.get();
  {
    const std::lock_guard lock(registry->mutex_);
    registry->by_key_[key].push_back(std::move(response));
  }
  return Mark(registry, std::move(key), listed);
}

std::vector<std::shared_ptr<const WaitingLatestResponse>> WaitingLatestResponses::waiting(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto it = by_key_.find(key);
  if (it == by_key_.end()) return {};
  return it->second;
}

}  // namespace corvanite
