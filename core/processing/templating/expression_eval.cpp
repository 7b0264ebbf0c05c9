// Evaluation of a parsed template expression. Recursion follows the parse tree, whose
// depth the parser caps; work and sizes are metered against the caller's Budget.

#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/error.h"
#include "core/processing/templating/expression.h"
#include "core/processing/templating/expression_ast.h"
#include "core/processing/templating/expression_builtins.h"
#include "core/util/utf8.h"

namespace corvanite::expr {

namespace {

// Gives the Python-style name of a kind, as the error messages below print it, so a map shows as
// "dict" and a string as "str".
std::string kind_name(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Undefined: return "undefined";
    case Value::Kind::None: return "none";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int: return "int";
    case Value::Kind::Float: return "float";
    case Value::Kind::String: return "str";
    case Value::Kind::List: return "list";
    case Value::Kind::Tuple: return "tuple";
    case Value::Kind::Map: return "dict";
  }
  return "value";
}

// Builds an ordinary error, not an over-budget one; adding an int to a string gives "unsupported
// operand types for +: int and str".
Evaluated type_error(std::string_view op, const Value& a, const Value& b) {
  return eval_error(fmt::format("unsupported operand types for {}: {} and {}", op, kind_name(a), kind_name(b)));
}

// Turns the outcome of a __builtin_*_overflow call into a result. On overflow the stored value is
// only the wrapped one, so it is dropped. Callers run the builtin in its own statement first: C++
// leaves the order of argument evaluation open, and a nested call could let `out` be read before
// it is written.
Evaluated int_result(bool overflow, std::int64_t value) {
  if (overflow) return eval_error("integer overflow");
  return Value::of_int(value);
}

// Walks the node array from a given index: eval() dispatches on the operator, evaluates kids by
// their indices and passes the values to the private helpers. One meter serves the whole walk, so
// nested nodes, slices, repeats and built-ins draw on the same allowance.
class Evaluator {
 public:
  // Keeps references to the nodes, names, budget and options and copies none of them, so they must
  // all outlive the evaluator. Steps are taken off the caller's Budget itself, so a second
  // evaluation with the same Budget starts with what the first left.
  Evaluator(const std::vector<Node>& nodes, const std::map<std::string, Value>& names, Budget& budget,
            const EvalOptions& options)
      : nodes_(nodes), names_(names), meter_(budget), options_(options) {}

  // Each visit costs one step before the node is read. Once a charge fails the meter sets the
  // remaining steps to zero, so later visits fail too.
  Evaluated eval(std::uint32_t index) {
    if (!meter_.step()) return std::unexpected(BudgetMeter::over_budget("expression took too many steps"));
    const Node& node = nodes_[index];
    switch (node.op) {
      case Op::Literal: return node.literal;
      case Op::Name: {
        // A name that is not bound evaluates to undefined, not to an error; what happens next
        // depends on the operation applied to it.
        auto it = names_.find(node.name);
        return it == names_.end() ? Value::undefined() : it->second;
      }
      case Op::ListLit:
      case Op::TupleLit: {
        List items;
        for (auto kid : node.kids) {
          items.push_back(CORV_TRY(eval(kid)));
        }
        return Value::of_list(std::move(items), node.op == Op::ListLit ? Value::Kind::List : Value::Kind::Tuple);
      }
      case Op::DictLit: {
        Map entries;
        // Kids alternate key, value, key, value. A repeated key keeps its first position and takes
        // the last value: {1: 'a', 2: 'b', 1: 'c'} gives 1: 'c', then 2: 'b'. The scan over
        // earlier entries uses values_equal, so keys may be of any kind it can compare.
        for (std::size_t i = 0; i + 1 < node.kids.size(); i += 2) {
          Value key = CORV_TRY(eval(node.kids[i]));
          Value value = CORV_TRY(eval(node.kids[i + 1]));
          bool replaced = false;
          for (auto& entry : entries) {
            if (values_equal(entry.first, key)) {
              entry.second = std::move(value);
              replaced = true;
              break;
            }
          }
          if (!replaced) entries.emplace_back(std::move(key), std::move(value));
        }
        return Value::of_map(std::move(entries));
      }
      // Attribute access is an item lookup with a string key, so a.b and a['b'] share one path and
      // the same rules for missing entries.
      case Op::Attr: {
        const Value subject = CORV_TRY(eval(node.kids[0]));
        return item_of(subject, Value::of_string(node.name));
      }
      case Op::Index: {
        const Value subject = CORV_TRY(eval(node.kids[0]));
        const Value key = CORV_TRY(eval(node.kids[1]));
        return item_of(subject, key);
      }
      // The four kids are subject, start, stop and step, in that order. An omitted bound must
      // still be present as a kid that evaluates to none, because slice() reads parts[0] to
      // parts[3] unchecked.
      case Op::Slice: {
        std::vector<Value> parts;
        for (auto kid : node.kids) {
          parts.push_back(CORV_TRY(eval(kid)));
        }
        return slice(parts[0], parts[1], parts[2], parts[3]);
      }
      case Op::Neg:
      case Op::Pos: {
        const Value operand = CORV_TRY(eval(node.kids[0]));
        if (!operand.is_number()) return eval_error(fmt::format("bad operand type for unary -: {}", kind_name(operand)));
        // Unary plus rebuilds an integral operand as an Int, whatever integral kind it had; a
        // float passes through as it is.
        if (node.op == Op::Pos) return operand.is_integral() ? Value::of_int(operand.as_int()) : operand;
        if (operand.kind == Value::Kind::Float) return Value::of_float(-operand.floating);
        std::int64_t out = 0;
        // Computed as 0 - x with a check, because the smallest 64-bit integer has no positive
        // counterpart and negating it directly would be undefined behaviour.
        bool overflow = __builtin_sub_overflow(std::int64_t{0}, operand.as_int(), &out);
          return int_result(overflow, out);
      }
      case Op::Not: {
        const Value operand = CORV_TRY(eval(node.kids[0]));
        return Value::of_bool(!truthy(operand));
      }
      case Op::And:
      case Op::Or: {
        Value left = CORV_TRY(eval(node.kids[0]));
        // Yields the operand itself, not a bool, and skips the right side when the left decides.
        // For `0 and 5`, truthy is false and op == Or is false, so they match and 0 is returned.
        // For `0 or 5`, false differs from true, so the right side is evaluated and gives 5.
        if (truthy(left) == (node.op == Op::Or)) return left;
        return eval(node.kids[1]);
      }
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::FloorDiv:
      case Op::Mod:
      case Op::Pow:
      case Op::Concat: {
        const Value left = CORV_TRY(eval(node.kids[0]));
        const Value right = CORV_TRY(eval(node.kids[1]));
        return arithmetic(node.op, left, right);
      }
      case Op::Compare: return compare(node);
      // Only the chosen branch is evaluated, so errors and steps of the other one do not count.
      // Without an else, a false condition gives undefined.
      case Op::Cond: {
        const Value condition = CORV_TRY(eval(node.kids[0]));
        if (truthy(condition)) return eval(node.kids[1]);
        if (node.has_else) return eval(node.kids[2]);
        return Value::undefined();
      }
      case Op::Filter:
      case Op::Test:
      case Op::Call: {
        std::vector<Value> args;
        // Kid 0 is the subject or the callee, so arguments start at kid 1. They are evaluated
        // before the subject, which means an error in an argument is reported ahead of one in the
        // subject. For a call, kid 0 is not evaluated at all; call() reads it as a name.
        for (std::size_t i = 1; i < node.kids.size(); ++i) {
          args.push_back(CORV_TRY(eval(node.kids[i])));
        }
        if (node.op == Op::Call) return call(node, args);
        const Value subject = CORV_TRY(eval(node.kids[0]));
        auto result = node.op == Op::Filter ? apply_filter(meter_, node.name, subject, std::move(args), node.keywords)
                                            : apply_test(meter_, node.name, subject, std::move(args), node.keywords);
        // A negated test flips the boolean of a successful result only; errors pass through
        // unchanged.
        if (result && node.op == Op::Test && node.negated) return Value::of_bool(!result->boolean);
        return result;
      }
    }
    return eval_error("unknown expression node");
  }

 private:
  // Shared by attribute and index access. A missing key, an index out of range or a key of the
  // wrong type gives undefined; errors come only from an undefined subject or a spent budget.
  Evaluated item_of(const Value& subject, const Value& key) {
    switch (subject.kind) {
      case Value::Kind::Undefined:
        // With chaining on, a.b.c stays undefined when a.b is missing; with it off, the second
        // lookup is an error.
        if (options_.chained_undefined) return Value::undefined();
        return eval_error("an undefined value has no attributes or items");
      case Value::Kind::Map: {
        const Value* found = find_entry(*subject.entries, key);
        return found ? *found : Value::undefined();
      }
      case Value::Kind::List:
      case Value::Kind::Tuple: {
        if (!key.is_integral()) return Value::undefined();
        auto size = static_cast<std::int64_t>(subject.items->size());
        std::int64_t index = key.as_int();
        // Negative indices count from the end. With size 3, -1 becomes 2, while -4 becomes -1 and
        // falls to the range check below.
        if (index < 0) index += size;
        if (index < 0 || index >= size) return Value::undefined();
        return (*subject.items)[static_cast<std::size_t>(index)];
      }
      case Value::Kind::String: {
        if (!key.is_integral()) return Value::undefined();
        // Indexing counts code points, not bytes, so a multi-byte character is returned whole. The
        // string has to be split to find the position, hence the charge of one step per code
        // point.
        const std::vector<std::string_view> chars = utf8_code_points(subject.text);
        if (!meter_.step(chars.size())) return std::unexpected(BudgetMeter::over_budget("expression took too many steps"));
        auto size = static_cast<std::int64_t>(chars.size());
        std::int64_t index = key.as_int();
        if (index < 0) index += size;
        if (index < 0 || index >= size) return Value::undefined();
        return Value::of_string(std::string(chars[static_cast<std::size_t>(index)]));
      }
      default: return Value::undefined();
    }
  }

  // Python's slice: missing (none) bounds, negative indices from the end, any non-zero step.
  Evaluated slice(const Value& subject, const Value& start_v, const Value& stop_v, const Value& step_v) {
    // Views into subject.text, which must stay unchanged until the output string has been built.
    std::vector<std::string_view> chars;
    std::int64_t length = 0;
    if (subject.kind == Value::Kind::String) {
      chars = utf8_code_points(subject.text);
      length = static_cast<std::int64_t>(chars.size());
    } else if (subject.is_sequence()) {
      length = static_cast<std::int64_t>(subject.items->size());
    } else {
      return eval_error(fmt::format("{} cannot be sliced", kind_name(subject)));
    }
    for (const Value* bound : {&start_v, &stop_v, &step_v}) {
      // This check has to come before any as_int() call below, since only none and integral values
      // are handled there.
      if (bound->kind != Value::Kind::None && !bound->is_integral()) return eval_error("slice indices must be integers");
    }
    std::int64_t step = step_v.kind == Value::Kind::None ? 1 : step_v.as_int();
    if (step == 0) return eval_error("slice step cannot be zero");
    // Clamps a bound the way Python does. For length 5 and a positive step, -2 becomes 3, -9
    // becomes 0 and 7 becomes 5. For a negative step, -9 becomes -1 and 7 becomes 4; here -1 means
    // "just before the first item" and is not counted from the end again.
    auto adjust = [&](const Value& v, std::int64_t fallback, bool is_start) {
      if (v.kind == Value::Kind::None) return fallback;
      std::int64_t i = v.as_int();
      if (i < 0) {
        i = i < -length ? (step < 0 ? -1 : 0) : i + length;
      } else if (i >= length) {
        i = step < 0 ? length - 1 : length;
      }
      (void)is_start;
      return i;
    };
    // The defaults depend on direction. For [::-1] on three items, start is 2 and stop is -1, so
    // the loop picks 2, 1, 0.
    std::int64_t start = adjust(start_v, step < 0 ? length - 1 : 0, true);
    std::int64_t stop = adjust(stop_v, step < 0 ? -1 : length, false);
    std::vector<std::int64_t> picks;
    // The clamped bounds keep every pick within 0 to length - 1, which is why the copies below
    // index without a check. Start at or past stop in the direction of travel gives an empty
    // result.
    for (std::int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
      if (!meter_.step()) return std::unexpected(BudgetMeter::over_budget("expression took too many steps"));
      picks.push_back(i);
    }
    if (subject.kind == Value::Kind::String) {
      std::string out;
      for (auto i : picks) out += chars[static_cast<std::size_t>(i)];
      return Value::of_string(std::move(out));
    }
    List items;
    for (auto i : picks) items.push_back((*subject.items)[static_cast<std::size_t>(i)]);
    return Value::of_list(std::move(items), subject.kind);
  }

  // Repeats a string or sequence. Size and step limits are checked before the copying starts, so a
  // huge count fails early instead of filling memory. The result keeps the subject's kind, also
  // when the count is zero or negative.
  Evaluated repeat(const Value& subject, std::int64_t times) {
    if (times <= 0) {
      return subject.kind == Value::Kind::String ? Value::of_string("") : Value::of_list({}, subject.kind);
    }
    auto count = static_cast<std::uint64_t>(times);
    if (subject.kind == Value::Kind::String) {
      // Divides instead of multiplying so that the product cannot overflow. With a limit of 10 and
      // a text of 3 bytes, 10 / 3 is 3, so a count of 3 passes and 4 is refused. The empty test
      // guards the division by zero.
      if (!subject.text.empty() && count > meter_max_text() / subject.text.size()) {
        return std::unexpected(BudgetMeter::over_budget("expression text too large"));
      }
      std::string out;
      out.reserve(subject.text.size() * count);
      if (!meter_.step(count)) return std::unexpected(BudgetMeter::over_budget("expression took too many steps"));
      for (std::uint64_t i = 0; i < count; ++i) out += subject.text;
      return Value::of_string(std::move(out));
    }
    std::size_t size = subject.items->size();
    // Nothing repeated is nothing: no turn of the loop below would cost a step.
    if (size == 0) return Value::of_list({}, subject.kind);
    // The division test must stand first: it proves that size * count fits in size_t, and the list
    // check and the reserve below rely on that product.
    if (count > std::numeric_limits<std::size_t>::max() / size || !meter_.list_fits(size * count)) {
      return std::unexpected(BudgetMeter::over_budget("expression list too large"));
    }
    if (!meter_.step(size * count)) return std::unexpected(BudgetMeter::over_budget("expression took too many steps"));
    List items;
    items.reserve(size * count);
    for (std::uint64_t i = 0; i < count; ++i) items.insert(items.end(), subject.items->begin(), subject.items->end());
    return Value::of_list(std::move(items), subject.kind);
  }

  std::size_t meter_max_text() const { return max_text_; }

  // Applies a binary operator to two evaluated operands. Two integral operands are computed
  // exactly in 64 bits, and overflow is an error, not a switch to floating point; a mix with a
  // float is computed in doubles.
  Evaluated arithmetic(Op op, const Value& a, const Value& b) {
    // Concat is handled before the type checks because it accepts any pair of kinds, joining their
    // display text: 1 and 'a' give "1a".
    if (op == Op::Concat) {
      std::string out = display_text(a);
      out += display_text(b);
      if (!meter_.text_fits(out.size())) return std::unexpected(BudgetMeter::over_budget("expression text too large"));
      return Value::of_string(std::move(out));
    }
    bool ints = a.is_integral() && b.is_integral();
    bool numbers = a.is_number() && b.is_number();
    switch (op) {
      case Op::Add:
        if (ints) {
          std::int64_t out = 0;
          bool overflow = __builtin_add_overflow(a.as_int(), b.as_int(), &out);
          return int_result(overflow, out);
        }
        if (numbers) return Value::of_float(a.as_double() + b.as_double());
        if (a.kind == Value::Kind::String && b.kind == Value::Kind::String) {
          if (!meter_.text_fits(a.text.size() + b.text.size())) {
            return std::unexpected(BudgetMeter::over_budget("expression text too large"));
          }
          return Value::of_string(a.text + b.text);
        }
        // Both sides must be the same kind of sequence, so a list plus a tuple ends in the type
        // error.
        if (a.is_sequence() && a.kind == b.kind) {
          if (!meter_.list_fits(a.items->size() + b.items->size()) || !meter_.step(a.items->size() + b.items->size())) {
            return std::unexpected(BudgetMeter::over_budget("expression list too large"));
          }
          List items = *a.items;
          items.insert(items.end(), b.items->begin(), b.items->end());
          return Value::of_list(std::move(items), a.kind);
        }
        return type_error("+", a, b);
      case Op::Sub:
        if (ints) {
          std::int64_t out = 0;
          bool overflow = __builtin_sub_overflow(a.as_int(), b.as_int(), &out);
          return int_result(overflow, out);
        }
        if (numbers) return Value::of_float(a.as_double() - b.as_double());
        return type_error("-", a, b);
      case Op::Mul:
        if (ints) {
          std::int64_t out = 0;
          bool overflow = __builtin_mul_overflow(a.as_int(), b.as_int(), &out);
          return int_result(overflow, out);
        }
        if (numbers) return Value::of_float(a.as_double() * b.as_double());
        // The count may stand on either side: 'ab' * 3 and 3 * 'ab' both give 'ababab'.
        if ((a.kind == Value::Kind::String || a.is_sequence()) && b.is_integral()) return repeat(a, b.as_int());
        if ((b.kind == Value::Kind::String || b.is_sequence()) && a.is_integral()) return repeat(b, a.as_int());
        return type_error("*", a, b);
      case Op::Div:
        if (!numbers) return type_error("/", a, b);
        // True division yields a float even for two integers: 6 / 2 is 3.0. Zero is refused here
        // because a double division would quietly give infinity or nan.
        if (b.as_double() == 0.0) return eval_error("division by zero");
        return Value::of_float(a.as_double() / b.as_double());
      case Op::FloorDiv: return python_floor_div(a, b);
      case Op::Mod: return python_mod(a, b);
      case Op::Pow: return power(a, b);
      default: break;
    }
    return eval_error("unknown operator");
  }

  // Integer powers with a non-negative exponent stay exact; anything else goes through std::pow,
  // so 2 ** -1 is 0.5.
  Evaluated power(const Value& a, const Value& b) {
    if (!a.is_number() || !b.is_number()) return type_error("**", a, b);
    if (a.is_integral() && b.is_integral() && b.as_int() >= 0) {
      std::int64_t base = a.as_int();
      std::int64_t exponent = b.as_int();
      std::int64_t result = 1;
      // Squares the base once per exponent bit, so even a huge exponent takes at most 63 turns.
      // For 3 ** 5: result 3, base 9; then base 81; then result 243.
      while (exponent > 0) {
        if (!meter_.step()) return std::unexpected(BudgetMeter::over_budget("expression took too many steps"));
        if (exponent & 1) {
          if (__builtin_mul_overflow(result, base, &result)) return eval_error("integer overflow");
        }
        exponent >>= 1;
        // The base is squared only while bits remain. Squaring after the last bit could overflow
        // and reject a result that fits.
        if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return eval_error("integer overflow");
      }
      return Value::of_int(result);
    }
    double x = a.as_double();
    double y = b.as_double();
    // These cases are refused because std::pow would return infinity or nan for them instead of
    // failing.
    if (x == 0.0 && y < 0) return eval_error("zero cannot be raised to a negative power");
    if (x < 0 && std::isfinite(y) && std::floor(y) != y) return eval_error("negative number to a fractional power");
    double out = std::pow(x, y);
    // An infinite result from finite operands means the range was exceeded; an infinity that was
    // already an operand is let through.
    if (std::isinf(out) && std::isfinite(x) && std::isfinite(y)) return eval_error("numerical result out of range");
    return Value::of_float(out);
  }

  // Backs `in` and `not in`. The argument order is needle first, matching left and right of the
  // operator.
  Evaluated contains(const Value& needle, const Value& haystack) {
    switch (haystack.kind) {
      case Value::Kind::String:
        if (needle.kind != Value::Kind::String) return eval_error("'in <string>' requires a string on the left");
        // An empty needle is found in any string, as in Python.
        return Value::of_bool(haystack.text.find(needle.text) != std::string::npos);
      case Value::Kind::List:
      case Value::Kind::Tuple:
        // Charges for the whole sequence up front, even if the first item matches.
        if (!meter_.step(haystack.items->size())) return std::unexpected(BudgetMeter::over_budget("expression took too many steps"));
        for (const auto& item : *haystack.items) {
          if (values_equal(item, needle)) return Value::of_bool(true);
        }
        return Value::of_bool(false);
      // Membership in a map looks at keys, not values.
      case Value::Kind::Map: return Value::of_bool(find_entry(*haystack.entries, needle) != nullptr);
      case Value::Kind::Undefined: return Value::of_bool(false);
      default: return eval_error(fmt::format("argument of type {} is not iterable", kind_name(haystack)));
    }
  }

  // Evaluates a chain such as a < b < c, where kid i + 1 is the right side of comparison i. Each
  // operand is evaluated at most once, and the first comparison that fails ends the chain, leaving
  // later operands unevaluated.
  Evaluated compare(const Node& node) {
    Value left = CORV_TRY(eval(node.kids[0]));
    for (std::size_t i = 0; i < node.compares.size(); ++i) {
      Value right = CORV_TRY(eval(node.kids[i + 1]));
      bool holds = false;
      switch (node.compares[i]) {
        case CompareOp::Eq: holds = values_equal(left, right); break;
        case CompareOp::Ne: holds = !values_equal(left, right); break;
        case CompareOp::In:
        case CompareOp::NotIn: {
          // Comparing with (op == In) covers both operators: for `not in` the right side is false,
          // so this holds exactly when the item was not found.
          holds = CORV_TRY(contains(left, right)).boolean == (node.compares[i] == CompareOp::In);
          break;
        }
        default: {
          // compare_order returns 0 when a nan is involved, since neither side is smaller. Left
          // alone, that would make <= and >= true, so the nan checks after the switch are needed.
          const int order = CORV_TRY(compare_order(left, right));
          switch (node.compares[i]) {
            case CompareOp::Lt: holds = order < 0; break;
            case CompareOp::Le: holds = order <= 0; break;
            case CompareOp::Gt: holds = order > 0; break;
            default: holds = order >= 0; break;
          }
          // A nan operand makes every ordering false.
          if (left.kind == Value::Kind::Float && std::isnan(left.floating)) holds = false;
          if (right.kind == Value::Kind::Float && std::isnan(right.floating)) holds = false;
        }
      }
      if (!holds) return Value::of_bool(false);
      // The right operand becomes the left of the next link: in 1 < 5 < 3, 5 is compared with 1
      // and then with 3, which gives false.
      left = std::move(right);
    }
    return Value::of_bool(true);
  }

  // Resolves the callee by name in a fixed order: a variable of that name hides any function, then
  // the functions in the options are tried, then the built-in range(). An options function called
  // "range" therefore replaces the built-in one.
  Evaluated call(const Node& node, const std::vector<Value>& args) {
    const Node& callee = nodes_[node.kids[0]];
    if (callee.op == Op::Name && !names_.contains(callee.name)) {
      if (auto function = options_.functions.find(callee.name); function != options_.functions.end()) {
        // An empty keyword entry is accepted as positional; any named one is refused.
        for (const auto& keyword : node.keywords) {
          if (!keyword.empty()) return eval_error(fmt::format("{}() takes no keyword arguments", callee.name));
        }
        return function->second(args);
      }
    }
    bool is_range = callee.op == Op::Name && callee.name == "range" && !names_.contains("range");
    if (!is_range) return eval_error("only range() can be called in an expression");
    for (const auto& keyword : node.keywords) {
      if (!keyword.empty()) return eval_error("range() takes no keyword arguments");
    }
    return call_range(meter_, args);
  }

  const std::vector<Node>& nodes_;
  const std::map<std::string, Value>& names_;
  BudgetMeter meter_;
  const EvalOptions& options_;
  // Same limit as the meter's text check, kept here as a plain number because repeat() has to
  // divide by the text size. evaluate() overwrites the default with the budget's value before it
  // calls eval().
  std::size_t max_text_ = kDefaultMaxTextBytes;

 public:
  void set_max_text(std::size_t bytes) { max_text_ = bytes; }
};

}  // namespace

// Returns exactly -1, 0 or 1. Recursion goes as deep as the sequences are nested.
std::expected<int, EvalError> compare_order(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_integral() && b.is_integral()) return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int() ? 1 : 0;
    double x = a.as_double(), y = b.as_double();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.kind == Value::Kind::String && b.kind == Value::Kind::String) {
    // Compares bytes, which for UTF-8 gives the same order as comparing code points.
    int c = a.text.compare(b.text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.is_sequence() && a.kind == b.kind) {
    std::size_t n = std::min(a.items->size(), b.items->size());
    for (std::size_t i = 0; i < n; ++i) {
      // The first unequal pair decides: [1, 9] sorts before [2, 0]. Equal items are skipped before
      // any ordering is tried, so items that have no order, such as two equal maps, do not cause
      // an error. If one sequence is a prefix of the other, the shorter sorts first.
      if (values_equal((*a.items)[i], (*b.items)[i])) continue;
      return compare_order((*a.items)[i], (*b.items)[i]);
    }
    return a.items->size() < b.items->size() ? -1 : a.items->size() > b.items->size() ? 1 : 0;
  }
  return std::unexpected(EvalError{fmt::format("'<' not supported between {} and {}", kind_name(a), kind_name(b)), false});
}

namespace {

// Python's float divmod: the remainder takes the divisor's sign.
std::pair<double, double> float_divmod(double x, double y) {
  // std::fmod gives the remainder the sign of x, so it may need moving to the divisor's side. For
  // -7.5 and 2, mod is -1.5 and div is -3; the signs differ, so mod becomes 0.5 and div -4.
  // Callers rule out y == 0 first.
  double mod = std::fmod(x, y);
  double div = (x - mod) / y;
  if (mod != 0.0) {
    if ((y < 0) != (mod < 0)) {
      mod += y;
      div -= 1.0;
    }
  } else {
    // A zero remainder still carries the divisor's sign, so that a negative divisor gives -0.0.
    mod = std::copysign(0.0, y);
  }
  double floordiv;
  if (div != 0.0) {
    floordiv = std::floor(div);
    // div should be a whole number but may be slightly off through rounding; this moves floor's
    // result to the nearest one when it fell just below.
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    floordiv = std::copysign(0.0, x / y);
  }
  return {floordiv, mod};
}

}  // namespace

Evaluated python_floor_div(const Value& a, const Value& b) {
  if (!a.is_number() || !b.is_number()) return type_error("//", a, b);
  if (a.is_integral() && b.is_integral()) {
    std::int64_t x = a.as_int(), y = b.as_int();
    if (y == 0) return eval_error("integer division by zero");
    // The one quotient that does not fit in 64 bits; dividing would be undefined behaviour.
    if (x == std::numeric_limits<std::int64_t>::min() && y == -1) return eval_error("integer overflow");
    std::int64_t q = x / y;
    // C++ truncates toward zero while Python rounds down, so an inexact quotient with operands of
    // different sign drops by one: -7 // 2 goes from -3 to -4.
    if ((x % y != 0) && ((x < 0) != (y < 0))) --q;
    return Value::of_int(q);
  }
  if (b.as_double() == 0.0) return eval_error("float division by zero");
  return Value::of_float(float_divmod(a.as_double(), b.as_double()).first);
}

Evaluated python_mod(const Value& a, const Value& b) {
  if (!a.is_number() || !b.is_number()) return type_error("%", a, b);
  if (a.is_integral() && b.is_integral()) {
    std::int64_t x = a.as_int(), y = b.as_int();
    if (y == 0) return eval_error("integer modulo by zero");
    // Any integer modulo -1 is 0. Answering here avoids the smallest integer % -1, which is
    // undefined behaviour in C++.
    if (y == -1) return Value::of_int(0);
    std::int64_t r = x % y;
    // Moves the remainder to the divisor's sign: -7 % 3 goes from -1 to 2, and 7 % -3 from 1 to
    // -2.
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    return Value::of_int(r);
  }
  if (b.as_double() == 0.0) return eval_error("float modulo");
  return Value::of_float(float_divmod(a.as_double(), b.as_double()).second);
}

std::expected<Value, EvalError> evaluate(const CompiledExpression& expression,
                                         const std::map<std::string, Value>& names, Budget& budget) {
  // Static because the evaluator holds only a reference to the options; the shared default object
  // lives on past every call.
  static const EvalOptions kDefaults;
  return evaluate(expression, names, budget, kDefaults);
}

std::expected<Value, EvalError> evaluate(const CompiledExpression& expression,
                                         const std::map<std::string, Value>& names, Budget& budget,
                                         const EvalOptions& options) {
  Evaluator evaluator(expression.nodes_, names, budget, options);
  evaluator.set_max_text(budget.max_text_bytes);
  // Must run before eval(), which indexes the node array without a bounds check.
  if (expression.nodes_.empty()) return eval_error("empty expression");
  return evaluator.eval(expression.root_);
}

}  // namespace corvanite::expr
