/*
 * Runs the filters, the tests and the range function that a template expression calls by name.
 * apply_filter and apply_test charge one step, look the name up in a static table, bind the
 * arguments to the entry's parameter slots and call its function with them. Functions that walk a
 * sequence copy it through sequence_items, which charges a step per element, and several check the
 * size of what they build against the meter's limits. Failures come back as EvalError values, with
 * those made by over_budget standing for a limit that was hit.
 */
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

#include "core/error.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite::expr {

namespace {

std::unexpected<EvalError> too_many_steps() { return std::unexpected(BudgetMeter::over_budget("expression took too many steps")); }

// Uses the root locale, so the result does not follow the language settings of the process. It may
// be longer than the input, since some letters turn into two or three.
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
  // exponent_digits starts true so that a number without an exponent passes the final check; an e
  // clears it until a digit follows, so 1e5 is accepted and 1e is not.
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
  // cleaned holds the sign and the number without underscores, so 1_000.5 reaches strtod as
  // 1000.5. A value too large for a double comes back as infinity.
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
    // Past 1844674407370955160 the next step could wrap: that value times 10 plus 9 is
    // 18446744073709551609, which still fits in 64 bits, while one more would not.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (negative) {
    // The negative side reaches one further than the positive: magnitude 9223372036854775808 is
    // the smallest int64. Negating while still unsigned wraps by definition, where negating a
    // signed value could overflow.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Python's round(x, n) for a float: the correctly rounded decimal, ties to even.
double round_float(double x, std::int64_t digits) {
  // Infinity and NaN have no decimals to round, and beyond 323 places the value is returned as it
  // is, which also keeps the precision small enough for the int cast below.
  if (!std::isfinite(x) || digits > 323) return x;
  if (digits < 0) {
    double scale = std::pow(10.0, static_cast<double>(-digits));
    return std::nearbyint(x / scale) * scale;
  }
  std::vector<char> buffer(400);
  // Rounding is left to the decimal printing of the exact binary value, so 2.675 at two places
  // gives 2.67, because the stored double lies slightly under 2.675. Multiplying by 100 first
  // could round a second time.
  int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", static_cast<int>(digits), x);
  // Text that does not fit has at least 75 digits before the point, so the number has no fraction
  // and is already its own rounded value.
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return x;
  return std::strtod(buffer.data(), nullptr);
}

// `attribute="a.b.0"` of join, sum, min and max: a dotted path of keys and list indices.
Value attribute_of(const Value& item, const std::string& path) {
  // Works on copies, so the item itself stays unchanged. With the path a.0 and an item whose key a
  // holds the list 7, 8, the first round yields the list and the second yields 7.
  Value current = item;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Stays undefined when the key is absent, the index is negative or out of range, or the value
    // has no parts; the path then ends there.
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

// Gives the elements a filter walks: list and tuple items, map keys, or the code points of a text
// as one-character strings. Undefined gives an empty list, which is what lets filters such as join
// and sum accept it.
std::expected<List, EvalError> sequence_items(BudgetMeter& meter, const Value& subject) {
  List out;
  switch (subject.kind) {
    case Value::Kind::List:
    case Value::Kind::Tuple: out = *subject.items; break;
    case Value::Kind::Map:
      for (const auto& entry : *subject.entries) out.push_back(entry.first);
      break;
    case Value::Kind::String:
      for (std::string_view c : utf8_code_points(subject.text)) out.push_back(Value::of_string(std::string(c)));
      break;
    case Value::Kind::Undefined: break;
    default: return eval_error("value is not iterable");
  }
  if (!meter.step(out.size())) return too_many_steps();
  return out;
}

// A negative count means no limit, and 0 returns the text as it came.
std::string repeat_or_replace(const std::string& text, const std::string& old_text, const std::string& new_text,
                              std::int64_t count) {
  std::string out;
  // An empty old text matches before each character and at the end: ab with a dash gives -a-b-,
  // and with count 2 gives -a-b. Code points are used so that no insertion splits a character.
  if (old_text.empty()) {
    const auto chars = utf8_code_points(text);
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
    // Scanning resumes after the match in the source text, so inserted text is never matched
    // again: aaa with aa replaced by b gives ba.
    pos = found + old_text.size();
    ++done;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

// values and keywords run in parallel. A value without a keyword takes the slot of its own
// position, one with a keyword the slot of that parameter; slots that nothing filled stay empty
// for the callee to default.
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
    // Catches a parameter given twice, such as join(',', d=';'), where position 0 and the keyword
    // both mean d.
    if (bound[slot]) return std::unexpected(EvalError{fmt::format("{}() got multiple values for '{}'", callee, parameters[slot]), false});
    bound[slot] = std::move(values[i]);
  }
  return bound;
}

namespace {

//! One filter application: the subject and the arguments bound to the filter's parameters.
struct FilterCall {
  BudgetMeter& meter;
  std::string_view name;  //!< as the expression spells it (an alias stays an alias)
  const Value& subject;
  // Has exactly one slot per name in the filter's `parameters`, so filters index it without a size
  // check; a filter that reads args[1] needs at least two names in its table row.
  std::vector<std::optional<Value>> args;
};

using K = Value::Kind;

Evaluated text_checked(const BudgetMeter& meter, Value v) {
  if (v.kind == K::String && !meter.text_fits(v.text.size())) {
    return std::unexpected(BudgetMeter::over_budget("expression text too large"));
  }
  return v;
}

// The fallback replaces an undefined subject, and with a truthy second argument a falsy subject
// too.
Evaluated filter_default(FilterCall& c) {
  Value fallback = c.args[0] ? *c.args[0] : Value::of_string("");
  bool boolean = c.args[1] && truthy(*c.args[1]);
  if (c.subject.kind == K::Undefined || (boolean && !truthy(c.subject))) return fallback;
  return c.subject;
}

Evaluated filter_upper(FilterCall& c) { return text_checked(c.meter, Value::of_string(upper_text(display_text(c.subject)))); }

Evaluated filter_lower(FilterCall& c) { return Value::of_string(lower_text(display_text(c.subject))); }

Evaluated filter_string(FilterCall& c) {
  return c.subject.kind == K::String ? c.subject : Value::of_string(display_text(c.subject));
}

Evaluated filter_trim(FilterCall& c) {
  std::string text = display_text(c.subject);
  // The argument is a set of characters, not a prefix: trimming abcab with ab leaves c. An
  // argument that is not a string is ignored and white space is trimmed.
  if (c.args[0] && c.args[0]->kind == K::String) {
    const std::string& chars = c.args[0]->text;
    auto first = text.find_first_not_of(chars);
    if (first == std::string::npos) return Value::of_string("");
    auto last = text.find_last_not_of(chars);
    return Value::of_string(text.substr(first, last - first + 1));
  }
  return Value::of_string(std::string(trim_unicode_whitespace(text)));
}

Evaluated filter_capitalize(FilterCall& c) {
  const std::string text = display_text(c.subject);
  const auto chars = utf8_code_points(text);
  if (chars.empty()) return Value::of_string("");
  std::string rest;
  for (std::size_t i = 1; i < chars.size(); ++i) rest += chars[i];
  icu::UnicodeString head =
      icu::UnicodeString::fromUTF8(icu::StringPiece(chars[0].data(), static_cast<int32_t>(chars[0].size())));
  std::string head_text;
  // Only the first code point goes in, and the options keep ICU from lower-casing it or moving on
  // to search for a letter. Title case differs from upper case for a few paired letters, such as
  // ǆ, which becomes ǅ. The rest is lower-cased apart, so hELLO gives Hello.
  head.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT)
      .toUTF8String(head_text);
  return Value::of_string(head_text + lower_text(rest));
}

Evaluated filter_length(FilterCall& c) {
  switch (c.subject.kind) {
    // Counts code points, not bytes, so a single é has length 1 although it takes two bytes in
    // UTF-8.
    case K::String: return Value::of_int(static_cast<std::int64_t>(code_point_count(c.subject.text)));
    case K::List:
    case K::Tuple: return Value::of_int(static_cast<std::int64_t>(c.subject.items->size()));
    case K::Map: return Value::of_int(static_cast<std::int64_t>(c.subject.entries->size()));
    case K::Undefined: return Value::of_int(0);
    default: return eval_error("object has no length");
  }
}

Evaluated filter_join(FilterCall& c) {
  std::string separator = c.args[0] ? display_text(*c.args[0]) : "";
  List items = CORV_TRY(sequence_items(c.meter, c.subject));
  map_attribute(items, c.args[1]);
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += display_text(items[i]);
    // Checked after each item, so an oversized join stops soon after passing the limit instead of
    // being built in full.
    if (!c.meter.text_fits(out.size())) return std::unexpected(BudgetMeter::over_budget("expression text too large"));
  }
  return Value::of_string(std::move(out));
}

Evaluated filter_list(FilterCall& c) { return Value::of_list(CORV_TRY(sequence_items(c.meter, c.subject))); }

// A text is turned around by code point, which keeps multi-byte characters whole, and stays a
// text. Other iterable subjects become a list, for a map its keys in reverse.
Evaluated filter_reverse(FilterCall& c) {
  if (c.subject.kind == K::String) {
    const auto chars = utf8_code_points(c.subject.text);
    std::string out;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
    return Value::of_string(std::move(out));
  }
  List items = CORV_TRY(sequence_items(c.meter, c.subject));
  std::reverse(items.begin(), items.end());
  return Value::of_list(std::move(items));
}

Evaluated filter_first(FilterCall& c) {
  List items = CORV_TRY(sequence_items(c.meter, c.subject));
  return items.empty() ? Value::undefined() : items.front();
}

Evaluated filter_last(FilterCall& c) {
  List items = CORV_TRY(sequence_items(c.meter, c.subject));
  return items.empty() ? Value::undefined() : items.back();
}

Evaluated filter_replace(FilterCall& c) {
  if (!c.args[0] || !c.args[1]) return eval_error("replace() needs the old and the new text");
  std::int64_t count = -1;
  if (c.args[2] && c.args[2]->kind != K::None) {
    if (!c.args[2]->is_integral()) return eval_error("replace() count must be an integer");
    count = c.args[2]->as_int();
  }
  std::string text = display_text(c.subject);
  std::string old_text = display_text(*c.args[0]);
  std::string new_text = display_text(*c.args[1]);
  // Bound the result before building it.
  std::size_t occurrences = old_text.empty() ? code_point_count(text) + 1 : 0;
  if (!old_text.empty()) {
    for (std::size_t p = text.find(old_text); p != std::string::npos; p = text.find(old_text, p + old_text.size())) {
      ++occurrences;
    }
  }
  // Only a longer new text can grow the result, and the first test also keeps the unsigned
  // difference from wrapping. For 10 bytes with three matches of a replaced by bcd, the result is
  // 10 + 3 * 2 = 16 bytes. A count limit is not considered, so with one the size is an upper
  // bound.
  if (new_text.size() > old_text.size() &&
      !c.meter.text_fits(text.size() + occurrences * (new_text.size() - old_text.size()))) {
    return std::unexpected(BudgetMeter::over_budget("expression text too large"));
  }
  if (!c.meter.step(occurrences)) return too_many_steps();
  return Value::of_string(repeat_or_replace(text, old_text, new_text, count));
}

// int(text, base) for a base other than 10: an optional 0x/0o/0b prefix matching the base.
Evaluated int_in_base(const Value& subject, const Value& fallback, std::int64_t base) {
  if (base < 2 || base > 36) return eval_error("int() base must be between 2 and 36");
  if (subject.kind != K::String) return subject.is_integral() ? Value::of_int(subject.as_int()) : fallback;
  std::string text(trim_unicode_whitespace(subject.text));
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.erase(0, 1);
  }
  std::string lower = lower_text(text);
  // The prefix is dropped only where it belongs to the base. In base 16, 0xff becomes ff and gives
  // 255, while 0b1 keeps all its characters as hex digits and gives 177.
  if ((base == 16 && lower.starts_with("0x")) || (base == 8 && lower.starts_with("0o")) ||
      (base == 2 && lower.starts_with("0b"))) {
    lower.erase(0, 2);
  }
  std::erase(lower, '_');
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(lower.data(), lower.data() + lower.size(), magnitude, static_cast<int>(base));
  // from_chars stops at the first character that is no digit of the base, so all input must be
  // consumed: 12z in base 16 gives the fallback, not 18.
  if (lower.empty() || ec != std::errc{} || ptr != lower.data() + lower.size()) return fallback;
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return eval_error("integer overflow");
  auto value = static_cast<std::int64_t>(magnitude);
  return Value::of_int(negative ? -value : value);
}

Evaluated filter_int(FilterCall& c) {
  const Value& subject = c.subject;
  Value fallback = c.args[0] ? *c.args[0] : Value::of_int(0);
  std::int64_t base = 10;
  if (c.args[1]) {
    if (!c.args[1]->is_integral()) return eval_error("int() base must be an integer");
    base = c.args[1]->as_int();
  }
  if (base != 10) return int_in_base(subject, fallback, base);
  if (subject.is_integral()) return Value::of_int(subject.as_int());
  std::optional<double> as_float;
  if (subject.kind == K::Float) {
    as_float = subject.floating;
  } else if (subject.kind == K::String) {
    // Whole-number text is parsed exactly first, since passing through a double would turn
    // 9007199254740993 into 9007199254740992. Text such as 3.9 falls through to the float and is
    // cut to 3.
    if (auto i = parse_python_int(subject.text)) return Value::of_int(*i);
    as_float = parse_python_float(subject.text);
  }
  // NaN takes the fallback and must leave here, as it would pass both range comparisons below and
  // make the cast undefined.
  if (!as_float || std::isnan(*as_float)) return fallback;
  if (std::isinf(*as_float)) return eval_error("cannot convert float infinity to integer");
  double truncated = std::trunc(*as_float);
  // Both constants have the size of 2 to the power 63 as a double. The lower bound itself fits an
  // int64 and is allowed, the upper one does not fit, hence < and >=.
  if (truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18) return eval_error("integer overflow");
  return Value::of_int(static_cast<std::int64_t>(truncated));
}

Evaluated filter_float(FilterCall& c) {
  Value fallback = c.args[0] ? *c.args[0] : Value::of_float(0.0);
  if (c.subject.is_number()) return Value::of_float(c.subject.as_double());
  if (c.subject.kind == K::String) {
    if (auto f = parse_python_float(c.subject.text)) return Value::of_float(*f);
  }
  return fallback;
}

Evaluated filter_round(FilterCall& c) {
  std::int64_t precision = 0;
  if (c.args[0]) {
    if (!c.args[0]->is_integral()) return eval_error("round() precision must be an integer");
    precision = c.args[0]->as_int();
  }
  std::string method = c.args[1] ? display_text(*c.args[1]) : "common";
  if (method != "common" && method != "ceil" && method != "floor") {
    return eval_error("round() method must be common, ceil or floor");
  }
  if (!c.subject.is_number()) return eval_error("round() needs a number");
  if (method == "common") {
    if (c.subject.is_integral()) return Value::of_int(c.subject.as_int());
    return Value::of_float(round_float(c.subject.floating, precision));
  }
  // ceil and floor shift the wanted decimals before the point and back: 2.341 with precision 2
  // becomes 234.1, ceil gives 235 and the result is 2.35. The answer is a float even for an
  // integer subject.
  double scale = std::pow(10.0, static_cast<double>(precision));
  double x = c.subject.as_double() * scale;
  double rounded = method == "ceil" ? std::ceil(x) : std::floor(x);
  return Value::of_float(rounded / scale);
}

Evaluated filter_abs(FilterCall& c) {
  if (c.subject.kind == K::Float) return Value::of_float(std::fabs(c.subject.floating));
  if (c.subject.is_integral()) {
    // The smallest int64 has no positive counterpart, so llabs would overflow on it.
    if (c.subject.as_int() == std::numeric_limits<std::int64_t>::min()) return eval_error("integer overflow");
    return Value::of_int(std::llabs(c.subject.as_int()));
  }
  return eval_error("abs() needs a number");
}

Evaluated filter_sum(FilterCall& c) {
  List items = CORV_TRY(sequence_items(c.meter, c.subject));
  map_attribute(items, c.args[0]);
  // The total stays an integer while all addends are, and turns into a float for good at the first
  // float: 1, 2.5 and 2 give 1, 3.5 and 5.5. With no items the start value is returned as it is,
  // whatever its kind.
  Value total = c.args[1] ? *c.args[1] : Value::of_int(0);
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

// min and max: the first item whose key orders before (after) every other's.
Evaluated extreme_item(FilterCall& c, int wanted_sign) {
  bool case_sensitive = c.args[0] && truthy(*c.args[0]);
  List items = CORV_TRY(sequence_items(c.meter, c.subject));
  if (items.empty()) return Value::undefined();
  // Comparison runs on keys while the original items are kept, so the answer is the whole item,
  // not its attribute or its lower-cased text.
  List keys = items;
  map_attribute(keys, c.args[1]);
  auto key = [&](const Value& v) {
    return (!case_sensitive && v.kind == K::String) ? Value::of_string(lower_text(v.text)) : v;
  };
  std::size_t best = 0;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const int order = CORV_TRY(compare_order(key(keys[i]), key(keys[best])));
    // wanted_sign is -1 for min and 1 for max. Ties do not replace the best, so the first of equal
    // items wins: min of b, A, a compares as b, a, a and answers A.
    if (order * wanted_sign > 0) best = i;
  }
  return items[best];
}

Evaluated filter_min(FilterCall& c) { return extreme_item(c, -1); }
Evaluated filter_max(FilterCall& c) { return extreme_item(c, 1); }

Evaluated filter_tojson(FilterCall& c) {
  if (c.args[0] && c.args[0]->kind != K::None) return eval_error("tojson(indent) is not supported");
  auto text = to_json_text(c.subject);
  if (!text) return eval_error("value cannot be written as JSON");
  return text_checked(c.meter, Value::of_string(std::move(*text)));
}

struct Filter {
  std::string_view name;
  std::vector<std::string_view> aliases;
  std::vector<std::string_view> parameters;  //!< in positional order; keywords name them
  bool takes_undefined;  //!< reads an undefined subject (as empty text or sequence), as Jinja's does
  Evaluated (*fn)(FilterCall&);
};

const std::vector<Filter>& filters() {
  // Built on the first call and never changed, so the pointers find_filter returns stay valid. A
  // row lists name, aliases, parameters, whether an undefined subject is accepted, and the
  // function.
  static const std::vector<Filter> kFilters{
      {"default", {"d"}, {"default_value", "boolean"}, true, &filter_default},
      {"upper", {}, {}, true, &filter_upper},
      {"lower", {}, {}, true, &filter_lower},
      {"capitalize", {}, {}, true, &filter_capitalize},
      {"trim", {}, {"chars"}, true, &filter_trim},
      {"string", {}, {}, true, &filter_string},
      {"length", {"count"}, {}, true, &filter_length},
      {"join", {}, {"d", "attribute"}, true, &filter_join},
      {"list", {}, {}, true, &filter_list},
      {"reverse", {}, {}, false, &filter_reverse},
      {"first", {}, {}, true, &filter_first},
      {"last", {}, {}, true, &filter_last},
      {"replace", {}, {"old", "new", "count"}, true, &filter_replace},
      {"int", {}, {"default", "base"}, false, &filter_int},
      {"float", {}, {"default"}, false, &filter_float},
      {"round", {}, {"precision", "method"}, false, &filter_round},
      {"abs", {}, {}, false, &filter_abs},
      {"sum", {}, {"attribute", "start"}, true, &filter_sum},
      {"min", {}, {"case_sensitive", "attribute"}, true, &filter_min},
      {"max", {}, {"case_sensitive", "attribute"}, true, &filter_max},
      {"tojson", {}, {"indent"}, false, &filter_tojson},
  };
  return kFilters;
}

const Filter* find_filter(std::string_view name) {
  for (const auto& filter : filters()) {
    if (filter.name == name || std::ranges::find(filter.aliases, name) != filter.aliases.end()) return &filter;
  }
  return nullptr;
}

//! A test: whether the subject (with its arguments) passes.
struct Test {
  std::string_view name;
  std::vector<std::string_view> parameters;
  Evaluated (*fn)(const Value& subject, const std::vector<std::optional<Value>>& args);
};

Evaluated divisible(const Value& subject, const Value& divisor, double wanted_remainder) {
  const Value remainder = CORV_TRY(python_mod(subject, divisor));
  return Value::of_bool(remainder.as_double() == wanted_remainder);
}

const std::vector<Test>& tests() {
  using Args = const std::vector<std::optional<Value>>&;
  static const std::vector<Test> kTests{
      {"defined", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind != K::Undefined); }},
      {"undefined", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind == K::Undefined); }},
      {"none", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind == K::None); }},
      {"boolean", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind == K::Bool); }},
      {"integer", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind == K::Int); }},
      {"float", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind == K::Float); }},
      {"number", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.is_number()); }},
      {"string", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind == K::String); }},
      {"mapping", {}, [](const Value& s, Args) -> Evaluated { return Value::of_bool(s.kind == K::Map); }},
      {"sequence", {},
       [](const Value& s, Args) -> Evaluated {
         return Value::of_bool(s.kind == K::String || s.is_sequence() || s.kind == K::Map);
       }},
      {"iterable", {},
       [](const Value& s, Args) -> Evaluated {
         // Undefined passes here but not in `sequence`, in line with sequence_items, which walks
         // it as empty.
         return Value::of_bool(s.kind == K::String || s.is_sequence() || s.kind == K::Map || s.kind == K::Undefined);
       }},
      {"even", {}, [](const Value& s, Args) { return divisible(s, Value::of_int(2), 0.0); }},
      {"odd", {}, [](const Value& s, Args) { return divisible(s, Value::of_int(2), 1.0); }},
      {"divisibleby", {"num"},
       [](const Value& s, Args args) -> Evaluated {
         if (!args[0]) return eval_error("divisibleby needs a number");
         return divisible(s, *args[0], 0.0);
       }},
  };
  return kTests;
}

}  // namespace

Evaluated apply_filter(BudgetMeter& meter, std::string_view name, const Value& subject, std::vector<Value> args,
                       const std::vector<std::string>& keywords) {
  if (!meter.step()) return too_many_steps();
  const Filter* filter = find_filter(name);
  // Tested before the unknown-name error, so a misspelled filter on an undefined subject reports
  // the undefined value. filter may still be null here.
  if (subject.kind == K::Undefined && !(filter && filter->takes_undefined)) {
    return eval_error(fmt::format("filter {} applied to an undefined value", name));
  }
  if (!filter) return eval_error(fmt::format("no filter named '{}'", name));
  FilterCall call{meter, name, subject, CORV_TRY(bind_arguments(name, filter->parameters, std::move(args), keywords))};
  return filter->fn(call);
}

Evaluated apply_test(BudgetMeter& meter, std::string_view name, const Value& subject, std::vector<Value> args,
                     const std::vector<std::string>& keywords) {
  if (!meter.step()) return too_many_steps();
  const auto& all = tests();
  const auto test = std::ranges::find(all, name, &Test::name);
  // An unknown test takes no arguments: too many of them is said before its name.
  static const std::vector<std::string_view> kNoParameters;
  const auto bound =
      CORV_TRY(bind_arguments(name, test == all.end() ? kNoParameters : test->parameters, std::move(args), keywords));
  if (test == all.end()) return eval_error(fmt::format("no test named '{}'", name));
  // Unlike filters, tests receive an undefined subject with no check before them, which `defined`
  // and `undefined` depend on.
  return test->fn(subject, bound);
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
  // Negated in 128 bits, since the smallest int64 has no 64-bit positive counterpart.
  __int128 stride = step > 0 ? step : -static_cast<__int128>(step);
  // Division rounds up to count a last partial stride: 0 to 10 by 3 has span 10 and gives 12 / 3 =
  // 4 items, 0, 3, 6 and 9. A span of zero or less, as from 5 to 2 by 1, gives an empty list.
  __int128 count = span <= 0 ? 0 : (span + stride - 1) / stride;
  if (count > static_cast<__int128>(std::numeric_limits<std::size_t>::max()) ||
      !meter.list_fits(static_cast<std::size_t>(count))) {
    return std::unexpected(BudgetMeter::over_budget("expression list too large"));
  }
  if (!meter.step(static_cast<std::uint64_t>(count))) return too_many_steps();
  List items;
  items.reserve(static_cast<std::size_t>(count));
  // Held in 128 bits because the addition after the last item can pass the int64 range, though the
  // items stored stay between start and stop.
  __int128 value = start;
  for (__int128 i = 0; i < count; ++i, value += step) items.push_back(Value::of_int(static_cast<std::int64_t>(value)));
  return Value::of_list(std::move(items));
}

}  // namespace corvanite::expr
