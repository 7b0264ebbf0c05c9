/*
 * Counts held bytes in one atomic that many requests can update without a lock, while each share
 * remembers what it must return.
 */
#include "core/servers/limits/body_budget.h"

namespace corvanite {

bool BodyBudget::take(std::uint64_t bytes) {
  std::uint64_t held = held_.load(std::memory_order_relaxed);
  do {
    // Subtracting from the limit avoids overflow in held + bytes: with limit 100 and 70 held, 30
    // fits, 31 does not.
    if (bytes > limit_ || held > limit_ - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void BodyBudget::give_back(std::uint64_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

bool BodyBudgetShare::take(const std::shared_ptr<BodyBudget>& budget, std::uint64_t bytes) {
  release();
  if (!budget || !budget->take(bytes)) return false;
  budget_ = budget;
  bytes_ = bytes;
  return true;
}

void BodyBudgetShare::release() {
  if (budget_) budget_->give_back(bytes_);
  budget_.reset();
  bytes_ = 0;
}

}  // namespace corvanite
