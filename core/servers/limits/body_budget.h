#pragma once
// One bound on the request body bytes a server holds at once, across its connections:
// each request takes its share when its head announces the body (the whole per-request
// limit for a chunked body, whose length is known only once read) and gives it back
// when it is done, so that many parallel uploads cannot exhaust memory. A request whose
// share does not fit is refused before its body is read.

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvanite {

class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  //! Counts `bytes`; false, and nothing counted, when that would pass the limit.
  bool take(std::uint64_t bytes);
  void give_back(std::uint64_t bytes);
  std::uint64_t held() const { return held_.load(std::memory_order_relaxed); }
  std::uint64_t limit() const { return limit_; }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> held_{0};
};

//! One request's share of a budget: given back when it goes or takes another.
class BodyBudgetShare {
 public:
  BodyBudgetShare() = default;
  BodyBudgetShare(const BodyBudgetShare&) = delete;
  BodyBudgetShare& operator=(const BodyBudgetShare&) = delete;
  ~BodyBudgetShare() { release(); }

  //! Gives back the share held, then takes `bytes` of `budget`; false when they do not fit.
  bool take(const std::shared_ptr<BodyBudget>& budget, std::uint64_t bytes);
  void release();

 private:
  std::shared_ptr<BodyBudget> budget_;
  std::uint64_t bytes_ = 0;
};

}  // namespace corvanite
