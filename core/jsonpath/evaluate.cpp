#include "core/jsonpath/evaluate.h"

#include <algorithm>
#include <cmath>

#include "core/jsonpath/iregexp.h"

namespace corvanite::jsonpath {

using reader::Value;
using reader::ValueKind;

namespace {

bool is_number(const Value& v) {
  return v.kind == ValueKind::UInt || v.kind == ValueKind::Int || v.kind == ValueKind::Float;
}

//! -1, 0 or 1; integers compared exactly, anything with a float as doubles.
int compare_numbers(const Value& a, const Value& b) {
  if (a.kind != ValueKind::Float && b.kind != ValueKind::Float) {
    if (a.kind == ValueKind::UInt && b.kind == ValueKind::UInt) return a.uint < b.uint ? -1 : a.uint > b.uint;
    if (a.kind == ValueKind::Int && b.kind == ValueKind::Int) return a.sint < b.sint ? -1 : a.sint > b.sint;
    return a.kind == ValueKind::Int ? -1 : 1;  // a negative against a non-negative
  }
  auto as_double = [](const Value& v) {
    return v.kind == ValueKind::Float ? v.number : v.kind == ValueKind::UInt ? static_cast<double>(v.uint)
                                                                              : static_cast<double>(v.sint);
  };
  const double x = as_double(a), y = as_double(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

//! What an operand evaluates to: a node list, one value (or Nothing), or a logical value.
struct Evaluated {
  NodeList nodes;
  const Value* value = nullptr;  //!< ValueType: null means Nothing
  Value owned;                   //!< a value computed by a function (length, count)
  bool has_owned = false;        //!< `owned` is the value (kept apart so that moves keep it valid)
  bool logical = false;
};

class Evaluator {
 public:
  explicit Evaluator(const Value& root) : root_(root) {}

  void apply(std::span<const Segment> segments, const Value& node, NodeList& out) const {
    if (segments.empty()) {
      out.push_back(&node);
      return;
    }
    const Segment& seg = segments.front();
    const auto rest = segments.subspan(1);
    if (seg.descendant) {
      descend(seg, rest, node, out);
      return;
    }
    NodeList selected;
    for (const auto& sel : seg.selectors) select(sel, node, selected);
    for (const Value* v : selected) apply(rest, *v, out);
  }

 private:
  const Value& root_;

  void descend(const Segment& seg, std::span<const Segment> rest, const Value& node, NodeList& out) const {
    NodeList selected;
    for (const auto& sel : seg.selectors) select(sel, node, selected);
    for (const Value* v : selected) apply(rest, *v, out);
    if (node.kind == ValueKind::Array) {
      for (const auto& item : node.items) descend(seg, rest, item, out);
    } else if (node.kind == ValueKind::Object) {
      for (const auto& m : node.members) descend(seg, rest, m.value, out);
    }
  }

  static std::optional<std::size_t> normalize_index(std::int64_t i, std::size_t n) {
    const std::int64_t len = static_cast<std::int64_t>(n);
    const std::int64_t at = i < 0 ? len + i : i;
    if (at < 0 || at >= len) return std::nullopt;
    return static_cast<std::size_t>(at);
  }

  void select(const Selector& sel, const Value& node, NodeList& out) const {
    switch (sel.kind) {
      case SelectorKind::Name:
        if (node.kind == ValueKind::Object) {
          if (const Value* v = find_member(node, sel.name)) out.push_back(v);
        }
        return;
      case SelectorKind::Wildcard:
        if (node.kind == ValueKind::Array) {
          for (const auto& item : node.items) out.push_back(&item);
        } else if (node.kind == ValueKind::Object) {
          for (const auto& m : node.members) out.push_back(&m.value);
        }
        return;
      case SelectorKind::Index:
        if (node.kind == ValueKind::Array) {
          if (auto at = normalize_index(sel.index, node.items.size())) out.push_back(&node.items[*at]);
        }
        return;
      case SelectorKind::Slice:
        if (node.kind == ValueKind::Array) slice(sel, node, out);
        return;
      case SelectorKind::Filter:
        if (node.kind == ValueKind::Array) {
          for (const auto& item : node.items)
            if (test(*sel.filter, item)) out.push_back(&item);
        } else if (node.kind == ValueKind::Object) {
          for (const auto& m : node.members)
            if (test(*sel.filter, m.value)) out.push_back(&m.value);
        }
        return;
    }
  }

  static void slice(const Selector& sel, const Value& node, NodeList& out) {
    const std::int64_t n = static_cast<std::int64_t>(node.items.size());
    const std::int64_t step = sel.step.value_or(1);
    if (step == 0) return;
    auto norm = [n](std::int64_t i) { return i >= 0 ? i : n + i; };
    if (step > 0) {
      const std::int64_t lower = std::clamp<std::int64_t>(norm(sel.start.value_or(0)), 0, n);
      const std::int64_t upper = std::clamp<std::int64_t>(norm(sel.end.value_or(n)), 0, n);
      for (std::int64_t i = lower; i < upper; i += step) out.push_back(&node.items[static_cast<std::size_t>(i)]);
    } else {
      const std::int64_t upper = std::clamp<std::int64_t>(sel.start ? norm(*sel.start) : n - 1, -1, n - 1);
      const std::int64_t lower = std::clamp<std::int64_t>(sel.end ? norm(*sel.end) : -1, -1, n - 1);
      for (std::int64_t i = upper; lower < i; i += step) out.push_back(&node.items[static_cast<std::size_t>(i)]);
    }
  }

  bool test(const LogicalExpr& e, const Value& current) const {
    switch (e.kind) {
      case LogicalExpr::Kind::Or:
        return std::any_of(e.children.begin(), e.children.end(), [&](const auto& c) { return test(c, current); });
      case LogicalExpr::Kind::And:
        return std::all_of(e.children.begin(), e.children.end(), [&](const auto& c) { return test(c, current); });
      case LogicalExpr::Kind::Not: return !test(e.children[0], current);
      case LogicalExpr::Kind::Exists: return !eval(e.sides[0], current).nodes.empty();
      case LogicalExpr::Kind::FunctionTest: {
        const Evaluated r = eval(e.sides[0], current);
        return r.logical || !r.nodes.empty();
      }
      case LogicalExpr::Kind::Comparison: {
        const Evaluated l = eval(e.sides[0], current);
        const Evaluated r = eval(e.sides[1], current);
        return compare(e.op, single(l), single(r));
      }
    }
    return false;
  }

  //! A comparable's value: a singular query's one node, or Nothing.
  static const Value* single(const Evaluated& e) {
    if (e.has_owned) return &e.owned;
    if (e.value) return e.value;
    return e.nodes.size() == 1 ? e.nodes[0] : nullptr;
  }

  static bool equal(const Value* a, const Value* b) {
    if (!a || !b) return !a && !b;
    return values_equal(*a, *b);
  }
  static bool less(const Value* a, const Value* b) {
    if (!a || !b) return false;
    if (is_number(*a) && is_number(*b)) return compare_numbers(*a, *b) < 0;
    if (a->kind == ValueKind::String && b->kind == ValueKind::String) return a->text < b->text;
    return false;
  }
  static bool compare(ComparisonOp op, const Value* a, const Value* b) {
    switch (op) {
      case ComparisonOp::Eq: return equal(a, b);
      case ComparisonOp::Ne: return !equal(a, b);
      case ComparisonOp::Lt: return less(a, b);
      case ComparisonOp::Le: return less(a, b) || equal(a, b);
      case ComparisonOp::Gt: return less(b, a);
      case ComparisonOp::Ge: return less(b, a) || equal(a, b);
    }
    return false;
  }

  Evaluated eval(const Operand& o, const Value& current) const {
    Evaluated out;
    switch (o.kind) {
      case Operand::Kind::Literal: out.value = &o.literal; break;
      case Operand::Kind::Query:
        apply(o.query.segments, o.query.relative ? current : root_, out.nodes);
        if (o.query.singular()) out.value = out.nodes.size() == 1 ? out.nodes[0] : nullptr;
        break;
      case Operand::Kind::Logical: out.logical = test(*o.logical, current); break;
      case Operand::Kind::Function: call(*o.function, current, out); break;
    }
    return out;
  }

  //! A ValueType argument: the literal, the singular query's node, the function's value.
  const Value* value_arg(const Operand& o, const Value& current, Evaluated& keep) const {
    keep = eval(o, current);
    return single(keep);
  }

  void call(const FunctionCall& f, const Value& current, Evaluated& out) const {
    switch (f.name) {
      case FunctionName::Length: {
        Evaluated arg;
        const Value* v = value_arg(f.args[0], current, arg);
        if (!v) return;
        if (v->kind == ValueKind::String) {
          std::uint64_t n = 0;
          for (unsigned char c : v->text) n += (c & 0xC0) != 0x80;
          out.owned = Value::of_uint(n);
        } else if (v->kind == ValueKind::Array) {
          out.owned = Value::of_uint(v->items.size());
        } else if (v->kind == ValueKind::Object) {
          out.owned = Value::of_uint(v->members.size());
        } else {
          return;
        }
        out.has_owned = true;
        return;
      }
      case FunctionName::Count: {
        const Evaluated arg = eval(f.args[0], current);
        out.owned = Value::of_uint(arg.nodes.size());
        out.has_owned = true;
        return;
      }
      case FunctionName::Match:
      case FunctionName::Search: {
        Evaluated a, b;
        const Value* text = value_arg(f.args[0], current, a);
        const Value* pattern = value_arg(f.args[1], current, b);
        out.logical = text && pattern && text->kind == ValueKind::String && pattern->kind == ValueKind::String &&
                      iregexp_matches(text->text, pattern->text, f.name == FunctionName::Match);
        return;
      }
      case FunctionName::Value: {
        const Evaluated arg = eval(f.args[0], current);
        if (arg.nodes.size() == 1) {
          // The node outlives this evaluation (it is part of the document or a literal).
          out.value = arg.nodes[0];
        }
        return;
      }
    }
  }
};

}  // namespace

const Value* find_member(const Value& object, std::string_view key) {
  for (const auto& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

bool values_equal(const Value& a, const Value& b) {
  if (is_number(a) && is_number(b)) return compare_numbers(a, b) == 0;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueKind::Null: return true;
    case ValueKind::Bool: return a.boolean == b.boolean;
    case ValueKind::String: return a.text == b.text;
    case ValueKind::Array:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!values_equal(a.items[i], b.items[i])) return false;
      return true;
    case ValueKind::Object:
      if (a.members.size() != b.members.size()) return false;
      for (const auto& m : a.members) {
        const Value* other = find_member(b, m.key);
        if (!other || !values_equal(m.value, *other)) return false;
      }
      return true;
    default: return false;
  }
}

NodeList apply_segments(std::span<const Segment> segments, const Value& start, const Value& root) {
  NodeList out;
  Evaluator(root).apply(segments, start, out);
  return out;
}

NodeList evaluate(const Query& query, const Value& root) { return apply_segments(query.segments, root, root); }

}  // namespace corvanite::jsonpath
