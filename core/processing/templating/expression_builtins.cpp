#include "core/processing/templating/expression_builtins.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/core.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/util/text.h"

namespace corvanite::expr {

namespace {

std::unexpected<EvalError> too_many_steps() { return std::unexpected(BudgetMeter::over_budget("expression took too many steps")); }

std::string upper_text(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string lower_text(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::vector<std::string> code_points(std::string_view text) {
  std::vector<std::string> out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    int32_t next = u.moveIndex32(i, 1);
    std::string piece;
    icu::UnicodeString(u, i, next - i).toUTF8String(piece);
    out.push_back(std::move(piece));
    (void)c;
    i = next;
  }
  return out;
}

// Python's float(): surrounding white space, sign, digits, fraction, exponent,
// underscores between digits, inf/infinity/nan in any case.
std::optional<double> parse_python_float(std::string_view raw) {
  std::string_view text = trim_unicode_whitespace(raw);
  if (text.empty()) return std::nullopt;
  std::string cleaned;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') cleaned += text[i++];
  std::string rest = lower_text(std::string(text.substr(i)));
  if (rest == "inf" || rest == "infinity") return cleaned == "-" ? -INFINITY : INFINITY;
  if (rest == "nan") return NAN;
  bool digits = false, exponent_digits = true, seen_dot = false, seen_exp = false;
  char previous = 0;
  for (char c : rest) {
    if (c >= '0' && c <= '9') {
      if (seen_exp) exponent_digits = true; else digits = true;
      cleaned += c;
    } else if (c == '_') {
      if (!(previous >= '0' && previous <= '9')) return std::nullopt;
    } else if (c == '.' && !seen_dot && !seen_exp) {
      seen_dot = true;
      cleaned += c;
    } else if (c == 'e' && !seen_exp && digits) {
      seen_exp = true;
      exponent_digits = false;
      cleaned += c;
    } else if ((c == '+' || c == '-') && previous == 'e') {
      cleaned += c;
    } else {
      return std::nullopt;
    }
    if (c == '_' ) { previous = c; continue; }
    previous = c;
  }
  if (previous == '_' || !digits || !exponent_digits) return std::nullopt;
  return std::strtod(cleaned.c_str(), nullptr);
}

// Python's int(text): white space, sign, decimal digits with single underscores between.
std::optional<std::int64_t> parse_python_int(std::string_view raw) {
  std::string_view text = trim_unicode_whitespace(raw);
  std::string digits;
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[i++] == '-';
  char previous = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') digits += c;
    else if (c == '_' && previous >= '0' && previous <= '9') {}
    else return std::nullopt;
    previous = c;
  }
  if (digits.empty() || previous == '_') return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Python's round(x, n) for a float: the correctly rounded decimal, ties to even.
double round_float(double x, std::int64_t digits) {
  if (!std::isfinite(x) || digits > 323) return x;
  if (digits < 0) {
    double scale = std::pow(10.0, static_cast<double>(-digits));
    return std::nearbyint(x / scale) * scale;
  }
  std::vector<char> buffer(400);
  int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", static_cast<int>(digits), x);
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return x;
  return std::strtod(buffer.data(), nullptr);
}

// `attribute="a.b.0"` of join, sum, min and max: a dotted path of keys and list indices.
Value attribute_of(const Value& item, const std::string& path) {
  Value current = item;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    Value next = Value::undefined();
    if (current.kind == Value::Kind::Map) {
      if (const Value* found = find_entry(*current.entries, Value::of_string(part))) next = *found;
      else if (auto i = parse_python_int(part)) {
        if (const Value* by_int = find_entry(*current.entries, Value::of_int(*i))) next = *by_int;
      }
    } else if (current.is_sequence()) {
      if (auto i = parse_python_int(part); i && *i >= 0 && static_cast<std::size_t>(*i) < current.items->size()) {
        next = (*current.items)[static_cast<std::size_t>(*i)];
      }
    }
    current = std::move(next);
    if (dot == std::string::npos || current.kind == Value::Kind::Undefined) return current;
    start = dot + 1;
  }
}

void map_attribute(List& items, const std::optional<Value>& attribute) {
  if (!attribute || attribute->kind == Value::Kind::None) return;
  std::string path = display_text(*attribute);
  for (auto& item : items) item = attribute_of(item, path);
}

Evaluated sequence_items(BudgetMeter& meter, const Value& subject, List& out) {
  switch (subject.kind) {
    case Value::Kind::List:
    case Value::Kind::Tuple: out = *subject.items; break;
    case Value::Kind::Map:
      for (const auto& entry : *subject.entries) out.push_back(entry.first);
      break;
    case Value::Kind::String:
      for (auto& c : code_points(subject.text)) out.push_back(Value::of_string(std::move(c)));
      break;
    case Value::Kind::Undefined: break;
    default: return eval_error("value is not iterable");
  }
  if (!meter.step(out.size())) return too_many_steps();
  return Value::none();
}

std::string repeat_or_replace(const std::string& text, const std::string& old_text, const std::string& new_text,
                              std::int64_t count) {
  std::string out;
  if (old_text.empty()) {
    auto chars = code_points(text);
    std::int64_t done = 0;
    for (std::size_t i = 0; i <= chars.size(); ++i) {
      if (count < 0 || done < count) {
        out += new_text;
        ++done;
      }
      if (i < chars.size()) out += chars[i];
    }
    return out;
  }
  std::size_t pos = 0;
  std::int64_t done = 0;
  while (count < 0 || done < count) {
    std::size_t found = text.find(old_text, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out += new_text;
    pos = found + old_text.size();
    ++done;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

std::expected<std::vector<std::optional<Value>>, EvalError> bind_arguments(
    std::string_view callee, const std::vector<std::string_view>& parameters, std::vector<Value> values,
    const std::vector<std::string>& keywords) {
  std::vector<std::optional<Value>> bound(parameters.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& keyword = i < keywords.size() ? keywords[i] : std::string();
    std::size_t slot = i;
    if (!keyword.empty()) {
      auto it = std::find(parameters.begin(), parameters.end(), keyword);
      if (it == parameters.end()) return std::unexpected(EvalError{fmt::format("{}() got an unexpected keyword argument '{}'", callee, keyword), false});
      slot = static_cast<std::size_t>(it - parameters.begin());
    }
    if (slot >= parameters.size()) return std::unexpected(EvalError{fmt::format("{}() got too many arguments", callee), false});
    if (bound[slot]) return std::unexpected(EvalError{fmt::format("{}() got multiple values for '{}'", callee, parameters[slot]), false});
    bound[slot] = std::move(values[i]);
  }
  return bound;
}

Evaluated apply_filter(BudgetMeter& meter, std::string_view name, const Value& subject, std::vector<Value> args,
                       const std::vector<std::string>& keywords) {
  using K = Value::Kind;
  auto bind = [&](std::vector<std::string_view> parameters) {
    return bind_arguments(name, parameters, std::move(args), keywords);
  };
  auto check_text = [&](Value v) -> Evaluated {
    if (v.kind == K::String && !meter.text_fits(v.text.size())) {
      return std::unexpected(BudgetMeter::over_budget("expression text too large"));
    }
    return v;
  };
  if (!meter.step()) return too_many_steps();

  if (name == "default" || name == "d") {
    auto a = bind({"default_value", "boolean"});
    if (!a) return std::unexpected(a.error());
    Value fallback = (*a)[0] ? *(*a)[0] : Value::of_string("");
    bool boolean = (*a)[1] && truthy(*(*a)[1]);
    if (subject.kind == K::Undefined || (boolean && !truthy(subject))) return fallback;
    return subject;
  }
  // Filters that read an undefined value as empty text or an empty sequence, as Jinja's do.
  static constexpr std::string_view kTakeUndefined[] = {"length", "count", "list",  "first", "last",
                                                        "string", "join",  "trim",  "upper", "lower",
                                                        "capitalize", "replace", "sum",
                                                        "min",    "max"};
  if (subject.kind == K::Undefined &&
      std::find(std::begin(kTakeUndefined), std::end(kTakeUndefined), name) == std::end(kTakeUndefined)) {
    return eval_error(fmt::format("filter {} applied to an undefined value", name));
  }
  if (name == "upper" || name == "lower" || name == "capitalize" || name == "trim" || name == "string") {
    auto a = bind(name == "trim" ? std::vector<std::string_view>{"chars"} : std::vector<std::string_view>{});
    if (!a) return std::unexpected(a.error());
    std::string text = display_text(subject);
    if (name == "upper") return check_text(Value::of_string(upper_text(text)));
    if (name == "lower") return Value::of_string(lower_text(text));
    if (name == "string") return subject.kind == K::String ? subject : Value::of_string(std::move(text));
    if (name == "trim") {
      if ((*a)[0] && (*a)[0]->kind == K::String) {
        const std::string& chars = (*a)[0]->text;
        auto first = text.find_first_not_of(chars);
        if (first == std::string::npos) return Value::of_string("");
        auto last = text.find_last_not_of(chars);
        return Value::of_string(text.substr(first, last - first + 1));
      }
      return Value::of_string(std::string(trim_unicode_whitespace(text)));
    }
    auto chars = code_points(text);
    if (chars.empty()) return Value::of_string("");
    std::string rest;
    for (std::size_t i = 1; i < chars.size(); ++i) rest += chars[i];
    icu::UnicodeString head = icu::UnicodeString::fromUTF8(chars[0]);
    std::string head_text;
    head.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT)
        .toUTF8String(head_text);
    return Value::of_string(head_text + lower_text(rest));
  }
  if (name == "length" || name == "count") {
    auto a = bind({});
    if (!a) return std::unexpected(a.error());
    switch (subject.kind) {
      case K::String: return Value::of_int(static_cast<std::int64_t>(code_point_count(subject.text)));
      case K::List:
      case K::Tuple: return Value::of_int(static_cast<std::int64_t>(subject.items->size()));
      case K::Map: return Value::of_int(static_cast<std::int64_t>(subject.entries->size()));
      case K::Undefined: return Value::of_int(0);
      default: return eval_error("object has no length");
    }
  }
  if (name == "join") {
    auto a = bind({"d", "attribute"});
    if (!a) return std::unexpected(a.error());
    std::string separator = (*a)[0] ? display_text(*(*a)[0]) : "";
    List items;
    if (auto r = sequence_items(meter, subject, items); !r) return r;
    map_attribute(items, (*a)[1]);
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += separator;
      out += display_text(items[i]);
      if (!meter.text_fits(out.size())) return std::unexpected(BudgetMeter::over_budget("expression text too large"));
    }
    return Value::of_string(std::move(out));
  }
  if (name == "list" || name == "reverse") {
    auto a = bind({});
    if (!a) return std::unexpected(a.error());
    if (name == "reverse" && subject.kind == K::String) {
      auto chars = code_points(subject.text);
      std::string out;
      for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
      return Value::of_string(std::move(out));
    }
    List items;
    if (auto r = sequence_items(meter, subject, items); !r) return r;
    if (name == "reverse") std::reverse(items.begin(), items.end());
    return Value::of_list(std::move(items));
  }
  if (name == "first" || name == "last") {
    auto a = bind({});
    if (!a) return std::unexpected(a.error());
    List items;
    if (auto r = sequence_items(meter, subject, items); !r) return r;
    if (items.empty()) return Value::undefined();
    return name == "first" ? items.front() : items.back();
  }
  if (name == "replace") {
    auto a = bind({"old", "new", "count"});
    if (!a) return std::unexpected(a.error());
    if (!(*a)[0] || !(*a)[1]) return eval_error("replace() needs the old and the new text");
    std::int64_t count = -1;
    if ((*a)[2] && (*a)[2]->kind != K::None) {
      if (!(*a)[2]->is_integral()) return eval_error("replace() count must be an integer");
      count = (*a)[2]->as_int();
    }
    std::string text = display_text(subject);
    std::string old_text = display_text(*(*a)[0]);
    std::string new_text = display_text(*(*a)[1]);
    // Bound the result before building it.
    std::size_t occurrences = old_text.empty() ? code_point_count(text) + 1 : 0;
    if (!old_text.empty()) {
      for (std::size_t p = text.find(old_text); p != std::string::npos; p = text.find(old_text, p + old_text.size())) {
        ++occurrences;
      }
    }
    if (new_text.size() > old_text.size() &&
        !meter.text_fits(text.size() + occurrences * (new_text.size() - old_text.size()))) {
      return std::unexpected(BudgetMeter::over_budget("expression text too large"));
    }
    if (!meter.step(occurrences)) return too_many_steps();
    return Value::of_string(repeat_or_replace(text, old_text, new_text, count));
  }
  if (name == "int") {
    auto a = bind({"default", "base"});
    if (!a) return std::unexpected(a.error());
    Value fallback = (*a)[0] ? *(*a)[0] : Value::of_int(0);
    std::int64_t base = 10;
    if ((*a)[1]) {
      if (!(*a)[1]->is_integral()) return eval_error("int() base must be an integer");
      base = (*a)[1]->as_int();
    }
    if (base != 10) {
      if (base < 2 || base > 36) return eval_error("int() base must be between 2 and 36");
      if (subject.kind != K::String) return subject.is_integral() ? Value::of_int(subject.as_int()) : fallback;
      std::string text(trim_unicode_whitespace(subject.text));
      bool negative = false;
      if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
      }
      std::string lower = lower_text(text);
      if ((base == 16 && lower.starts_with("0x")) || (base == 8 && lower.starts_with("0o")) ||
          (base == 2 && lower.starts_with("0b"))) {
        lower.erase(0, 2);
      }
      std::erase(lower, '_');
      std::uint64_t magnitude = 0;
      auto [ptr, ec] = std::from_chars(lower.data(), lower.data() + lower.size(), magnitude, static_cast<int>(base));
      if (lower.empty() || ec != std::errc{} || ptr != lower.data() + lower.size()) return fallback;
      if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return eval_error("integer overflow");
      auto value = static_cast<std::int64_t>(magnitude);
      return Value::of_int(negative ? -value : value);
    }
    if (subject.is_integral()) return Value::of_int(subject.as_int());
    std::optional<double> as_float;
    if (subject.kind == K::Float) {
      as_float = subject.floating;
    } else if (subject.kind == K::String) {
      if (auto i = parse_python_int(subject.text)) return Value::of_int(*i);
      as_float = parse_python_float(subject.text);
    }
    if (!as_float || std::isnan(*as_float)) return fallback;
    if (std::isinf(*as_float)) return eval_error("cannot convert float infinity to integer");
    double truncated = std::trunc(*as_float);
    if (truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18) return eval_error("integer overflow");
    return Value::of_int(static_cast<std::int64_t>(truncated));
  }
  if (name == "float") {
    auto a = bind({"default"});
    if (!a) return std::unexpected(a.error());
    Value fallback = (*a)[0] ? *(*a)[0] : Value::of_float(0.0);
    if (subject.is_number()) return Value::of_float(subject.as_double());
    if (subject.kind == K::String) {
      if (auto f = parse_python_float(subject.text)) return Value::of_float(*f);
    }
    return fallback;
  }
  if (name == "round") {
    auto a = bind({"precision", "method"});
    if (!a) return std::unexpected(a.error());
    std::int64_t precision = 0;
    if ((*a)[0]) {
      if (!(*a)[0]->is_integral()) return eval_error("round() precision must be an integer");
      precision = (*a)[0]->as_int();
    }
    std::string method = (*a)[1] ? display_text(*(*a)[1]) : "common";
    if (method != "common" && method != "ceil" && method != "floor") {
      return eval_error("round() method must be common, ceil or floor");
    }
    if (!subject.is_number()) return eval_error("round() needs a number");
    if (method == "common") {
      if (subject.is_integral()) return Value::of_int(subject.as_int());
      return Value::of_float(round_float(subject.floating, precision));
    }
    double scale = std::pow(10.0, static_cast<double>(precision));
    double x = subject.as_double() * scale;
    double rounded = method == "ceil" ? std::ceil(x) : std::floor(x);
    return Value::of_float(rounded / scale);
  }
  if (name == "abs") {
    auto a = bind({});
    if (!a) return std::unexpected(a.error());
    if (subject.kind == K::Float) return Value::of_float(std::fabs(subject.floating));
    if (subject.is_integral()) {
      if (subject.as_int() == std::numeric_limits<std::int64_t>::min()) return eval_error("integer overflow");
      return Value::of_int(std::llabs(subject.as_int()));
    }
    return eval_error("abs() needs a number");
  }
  if (name == "sum") {
    auto a = bind({"attribute", "start"});
    if (!a) return std::unexpected(a.error());
    List items;
    if (auto r = sequence_items(meter, subject, items); !r) return r;
    map_attribute(items, (*a)[0]);
    Value total = (*a)[1] ? *(*a)[1] : Value::of_int(0);
    for (const auto& item : items) {
      if (!total.is_number() || !item.is_number()) return eval_error("sum() needs numbers");
      if (total.is_integral() && item.is_integral()) {
        std::int64_t out = 0;
        if (__builtin_add_overflow(total.as_int(), item.as_int(), &out)) return eval_error("integer overflow");
        total = Value::of_int(out);
      } else {
        total = Value::of_float(total.as_double() + item.as_double());
      }
    }
    return total;
  }
  if (name == "min" || name == "max") {
    auto a = bind({"case_sensitive", "attribute"});
    if (!a) return std::unexpected(a.error());
    bool case_sensitive = (*a)[0] && truthy(*(*a)[0]);
    List items;
    if (auto r = sequence_items(meter, subject, items); !r) return r;
    if (items.empty()) return Value::undefined();
    List keys = items;
    map_attribute(keys, (*a)[1]);
    auto key = [&](const Value& v) {
      return (!case_sensitive && v.kind == K::String) ? Value::of_string(lower_text(v.text)) : v;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < items.size(); ++i) {
      auto order = compare_order(key(keys[i]), key(keys[best]));
      if (!order) return std::unexpected(order.error());
      if ((name == "min" && *order < 0) || (name == "max" && *order > 0)) best = i;
    }
    return items[best];
  }
  if (name == "tojson") {
    auto a = bind({"indent"});
    if (!a) return std::unexpected(a.error());
    if ((*a)[0] && (*a)[0]->kind != K::None) return eval_error("tojson(indent) is not supported");
    auto text = to_json_text(subject);
    if (!text) return eval_error("value cannot be written as JSON");
    return check_text(Value::of_string(std::move(*text)));
  }
  return eval_error(fmt::format("no filter named '{}'", name));
}

Evaluated apply_test(BudgetMeter& meter, std::string_view name, const Value& subject, std::vector<Value> args,
                     const std::vector<std::string>& keywords) {
  using K = Value::Kind;
  if (!meter.step()) return too_many_steps();
  auto bound = bind_arguments(name, name == "divisibleby" ? std::vector<std::string_view>{"num"} : std::vector<std::string_view>{},
                              std::move(args), keywords);
  if (!bound) return std::unexpected(bound.error());
  if (name == "defined") return Value::of_bool(subject.kind != K::Undefined);
  if (name == "undefined") return Value::of_bool(subject.kind == K::Undefined);
  if (name == "none") return Value::of_bool(subject.kind == K::None);
  if (name == "boolean") return Value::of_bool(subject.kind == K::Bool);
  if (name == "integer") return Value::of_bool(subject.kind == K::Int);
  if (name == "float") return Value::of_bool(subject.kind == K::Float);
  if (name == "number") return Value::of_bool(subject.is_number());
  if (name == "string") return Value::of_bool(subject.kind == K::String);
  if (name == "mapping") return Value::of_bool(subject.kind == K::Map);
  if (name == "sequence") return Value::of_bool(subject.kind == K::String || subject.is_sequence() || subject.kind == K::Map);
  if (name == "iterable") {
    return Value::of_bool(subject.kind == K::String || subject.is_sequence() || subject.kind == K::Map ||
                          subject.kind == K::Undefined);
  }
  if (name == "even" || name == "odd" || name == "divisibleby") {
    Value divisor = Value::of_int(2);
    if (name == "divisibleby") {
      if (!(*bound)[0]) return eval_error("divisibleby needs a number");
      divisor = *(*bound)[0];
    }
    auto remainder = python_mod(subject, divisor);
    if (!remainder) return remainder;
    bool zero = remainder->as_double() == 0.0;
    return Value::of_bool(name == "odd" ? remainder->as_double() == 1.0 : zero);
  }
  return eval_error(fmt::format("no test named '{}'", name));
}

Evaluated call_range(BudgetMeter& meter, const std::vector<Value>& args) {
  if (args.empty() || args.size() > 3) return eval_error("range() takes 1 to 3 arguments");
  for (const auto& arg : args) {
    if (!arg.is_integral()) return eval_error("range() arguments must be integers");
  }
  std::int64_t start = 0, stop = 0, step = 1;
  if (args.size() == 1) {
    stop = args[0].as_int();
  } else {
    start = args[0].as_int();
    stop = args[1].as_int();
    if (args.size() == 3) step = args[2].as_int();
  }
  if (step == 0) return eval_error("range() step must not be zero");
  // Count first, in 128 bits, so that range(10**18) is refused before anything is built.
  __int128 span = step > 0 ? static_cast<__int128>(stop) - start : static_cast<__int128>(start) - stop;
  __int128 stride = step > 0 ? step : -static_cast<__int128>(step);
  __int128 count = span <= 0 ? 0 : (span + stride - 1) / stride;
  if (count > static_cast<__int128>(std::numeric_limits<std::size_t>::max()) ||
      !meter.list_fits(static_cast<std::size_t>(count))) {
    return std::unexpected(BudgetMeter::over_budget("expression list too large"));
  }
  if (!meter.step(static_cast<std::uint64_t>(count))) return too_many_steps();
  List items;
  items.reserve(static_cast<std::size_t>(count));
  __int128 value = start;
  for (__int128 i = 0; i < count; ++i, value += step) items.push_back(Value::of_int(static_cast<std::int64_t>(value)));
  return Value::of_list(std::move(items));
}

}  // namespace corvanite::expr
