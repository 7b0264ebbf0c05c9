#pragma once
// The built-in filters, tests and functions of template expressions, and the budget
// accounting they share with the evaluator.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/processing/templating/expression.h"

namespace corvanite::expr {

using Evaluated = std::expected<Value, EvalError>;

//! Counts work against a Budget; every check that fails yields an over-budget error.
class BudgetMeter {
 public:
  explicit BudgetMeter(Budget& budget) : budget_(budget) {}

  //! One unit of work (a node visited, an element produced or walked).
  bool step(std::uint64_t units = 1) {
    if (budget_.steps_left < units) {
      budget_.steps_left = 0;
      return false;
    }
    budget_.steps_left -= units;
    return true;
  }
  bool text_fits(std::size_t bytes) const { return bytes <= budget_.max_text_bytes; }
  bool list_fits(std::size_t items) const { return items <= budget_.max_list_items; }

  static EvalError over_budget(std::string what) { return EvalError{std::move(what), true}; }

 private:
  Budget& budget_;
};

inline std::unexpected<EvalError> eval_error(std::string message) {
  return std::unexpected(EvalError{std::move(message), false});
}

//! Positional arguments after the subject, with keyword arguments put in their slot by name.
//! `parameters` lists the callee's parameter names in order; fails on an unknown keyword or too many.
std::expected<std::vector<std::optional<Value>>, EvalError> bind_arguments(
    std::string_view callee, const std::vector<std::string_view>& parameters, std::vector<Value> values,
    const std::vector<std::string>& keywords);

Evaluated apply_filter(BudgetMeter& meter, std::string_view name, const Value& subject, std::vector<Value> args,
                       const std::vector<std::string>& keywords);
Evaluated apply_test(BudgetMeter& meter, std::string_view name, const Value& subject, std::vector<Value> args,
                     const std::vector<std::string>& keywords);
//! `range(stop)`, `range(start, stop[, step])`.
Evaluated call_range(BudgetMeter& meter, const std::vector<Value>& args);

// Arithmetic shared by operators and filters.
Evaluated python_mod(const Value& a, const Value& b);
Evaluated python_floor_div(const Value& a, const Value& b);
//! Ordering of numbers, strings and sequences; an error for other pairs.
std::expected<int, EvalError> compare_order(const Value& a, const Value& b);

}  // namespace corvanite::expr
