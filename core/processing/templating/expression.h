#pragma once
// Template expressions in the Jinja expression syntax: literals, names, attribute and
// index access, arithmetic, comparisons, logic, `~` concatenation, conditional
// expressions, filters, tests and `range`. Our own small engine: parsing is bounded in
// nesting depth (hostile text gives an error, never a deep recursion), and evaluation
// runs under a step and size budget so that `range(10**9)` or `'x' * 10**9` ends as an
// error instead of hanging or exhausting memory.
//
// Built-in filters: abs, capitalize, count, d, default, first, float, int (with base), join,
// last, length, list, lower, max, min, replace, reverse, round, string, sum, tojson (no
// indent), trim, upper; join, sum, min and max take attribute="a.b". Integers are 64-bit:
// an overflow is an error, where Jinja would grow the number.
// Built-in tests: boolean, defined, divisibleby, even, float, integer, iterable, mapping,
// none, number, odd, sequence, string, undefined. Built-in function: range, which gives a
// list. Slices x[a:b:c] work on lists and texts; methods of values (x.upper()) do not.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/processing/templating/expression_value.h"

namespace corvanite::expr {

//! Deepest nesting of the parse tree; deeper text does not compile.
inline constexpr std::size_t kMaxExpressionDepth = 128;
//! Evaluation steps (nodes visited, elements produced or walked) one evaluation may take.
inline constexpr std::uint64_t kDefaultStepBudget = 1'000'000;
//! Largest text one evaluation may build, in bytes.
inline constexpr std::size_t kDefaultMaxTextBytes = 16u << 20;
//! Largest list one evaluation may build, in elements.
inline constexpr std::size_t kDefaultMaxListItems = 1'000'000;

struct Budget {
  std::uint64_t steps_left = kDefaultStepBudget;
  std::size_t max_text_bytes = kDefaultMaxTextBytes;
  std::size_t max_list_items = kDefaultMaxListItems;
};

struct EvalError {
  std::string message;
  bool over_budget = false;  //!< true when a limit of the budget stopped the evaluation
};

//! A function an expression may call by name, given its positional arguments; it answers
//! a value or the evaluation's error (its text is what the caller shows).
using ExpressionFunction = std::function<std::expected<Value, EvalError>(const std::vector<Value>&)>;

//! How one evaluation differs from the defaults.
struct EvalOptions {
  //! An attribute or index of an undefined value gives undefined instead of failing, so
  //! `a.b.c` without `a` is undefined (what a run's data, whose shape varies, wants).
  bool chained_undefined = false;
  //! Functions by name, beside the built-in `range`; a name here wins over `range`.
  std::map<std::string, ExpressionFunction, std::less<>> functions;
};

struct Node;

//! A parsed expression; cheap to move, immutable once built.
class CompiledExpression {
 public:
  CompiledExpression();
  CompiledExpression(CompiledExpression&&) noexcept;
  CompiledExpression& operator=(CompiledExpression&&) noexcept;
  ~CompiledExpression();

  //! Whether the expression reads a name for which `wanted` holds.
  bool reads_name(const std::function<bool(const std::string&)>& wanted) const;

 private:
  friend std::expected<CompiledExpression, std::string> compile_expression(std::string_view);
  friend std::expected<Value, EvalError> evaluate(const CompiledExpression&, const std::map<std::string, Value>&,
                                                  Budget&, const EvalOptions&);
  std::vector<Node> nodes_;  //!< flat arena: children refer to lower indices, so no recursive destruction
  std::uint32_t root_ = 0;
};

//! Parses one expression; the error text says what was unexpected and where.
std::expected<CompiledExpression, std::string> compile_expression(std::string_view text);

//! Evaluates against named values. An undefined name evaluates to Undefined (which
//! `default` and `is defined` can test); most operations on it are errors.
std::expected<Value, EvalError> evaluate(const CompiledExpression& expression,
                                         const std::map<std::string, Value>& names, Budget& budget);
std::expected<Value, EvalError> evaluate(const CompiledExpression& expression,
                                         const std::map<std::string, Value>& names, Budget& budget,
                                         const EvalOptions& options);

}  // namespace corvanite::expr
