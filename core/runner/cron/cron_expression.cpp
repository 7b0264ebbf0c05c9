#include "core/runner/cron/cron_expression.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include <fmt/core.h>

#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"
#include "core/util/whole_number.h"

namespace corvanite {

namespace {

constexpr std::string_view kNoExpression = "Enter a cron expression, e.g. */5 * * * * (every 5 minutes).";

struct CronShortcut {
  std::string_view name;
  std::string_view expansion;
};

constexpr std::array<CronShortcut, 7> kCronShortcuts{{
    {"@hourly", "0 * * * *"},
    {"@daily", "0 0 * * *"},
    {"@midnight", "0 0 * * *"},
    {"@weekly", "0 0 * * 0"},
    {"@monthly", "0 0 1 * *"},
    {"@yearly", "0 0 1 1 *"},
    {"@annually", "0 0 1 1 *"},
}};

constexpr std::array<std::string_view, 7> kWeekdayNames{"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 12> kMonthNames{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::unexpected<CoreError> invalid(std::string message) {
  return make_error(CoreErrorKind::InvalidConfig, std::move(message));
}

bool only_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// ---- the day-of-week rewriting ----------------------------------------------------------

//! A range of two digit runs ("1-5", "01-07"); nothing for any other text.
struct DigitRange {
  std::string_view left;
  std::string_view right;
};

std::optional<DigitRange> digit_range(std::string_view range) {
  const auto dash = range.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  DigitRange out{range.substr(0, dash), range.substr(dash + 1)};
  if (!only_ascii_digits(out.left) || !only_ascii_digits(out.right)) return std::nullopt;
  return out;
}

//! One item of the day-of-week field ("1-5", "0/2", "1-7/2", "MON") with its numeric days
//! written as names.
Result<std::string> rewrite_weekday_item(std::string_view item) {
  const auto slash = item.find('/');
  const std::string_view range = item.substr(0, slash);
  const std::string_view step = slash == std::string_view::npos ? std::string_view() : item.substr(slash);
  if (only_ascii_digits(range)) return CORV_TRY(weekday_name(range)) + std::string(step);
  const auto digits = digit_range(range);
  if (!digits) return std::string(item);
  const std::string from = CORV_TRY(weekday_name(digits->left));
  const std::string to = CORV_TRY(weekday_name(digits->right));
  // Both looked up: each is 0 to 7.
  const std::uint64_t first = *parse_whole_u64(digits->left);
  const std::uint64_t last = *parse_whole_u64(digits->right);
  const bool starts_sunday = first == 0 || first == 7;
  // From Sunday (0 or 7) through Saturday or Sunday spans the week; 7-7 is Sunday alone.
  if (starts_sunday && (last == 6 || last == 7) && !(first == 7 && last == 7)) return "SUN-SAT" + std::string(step);
  if (last != 7 || starts_sunday) return from + "-" + to + std::string(step);
  // Up to Sunday written as 7: through Saturday, then Sunday; with a step, the days it
  // picks, listed (a step after "SAT,SUN" would apply to Sunday alone).
  if (step.empty()) return from == "SAT" ? std::string("SAT,SUN") : from + "-SAT,SUN";
  const auto every = parse_whole_u64(step.substr(1));
  if (!only_ascii_digits(step.substr(1)) || !every || *every == 0) return from + "-SAT,SUN" + std::string(step);
  std::string listed;
  for (std::uint64_t day = first; day <= 7; day += *every) {
    if (!listed.empty()) listed += ',';
    listed += kWeekdayNames[day % 7];
    if (*every > 7) break;
  }
  return listed;
}

Result<std::string> rewrite_weekday_field(std::string_view field) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto comma = field.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? field.size() : comma;
    out += CORV_TRY(rewrite_weekday_item(field.substr(start, end - start)));
    if (comma == std::string_view::npos) break;
    out += ',';
    start = comma + 1;
  }
  return out;
}

//! The typed text trimmed, and the normalised form (six or seven fields, single spaces).
struct NormalisedText {
  std::string_view typed;
  std::string text;
};

Result<NormalisedText> normalise(std::string_view expression) {
  NormalisedText out;
  out.typed = trim_unicode_whitespace(expression);
  if (out.typed.empty()) return invalid(std::string(kNoExpression));
  std::string_view source = out.typed;
  const std::string lowered = ascii_lower(out.typed);
  bool expanded = false;
  for (const auto& shortcut : kCronShortcuts) {
    if (lowered == shortcut.name) {
      source = shortcut.expansion;
      expanded = true;
      break;
    }
  }
  if (!expanded && out.typed.front() == '@') {
    return invalid(fmt::format("'{}' is not a known shortcut (@hourly, @daily, @weekly, @monthly, @yearly).", out.typed));
  }
  std::vector<std::string> fields;
  for (auto piece : split_at_unicode_whitespace(source)) fields.emplace_back(piece);
  if (fields.size() == 5) {
    fields.insert(fields.begin(), "0");
  } else if (fields.size() != 6 && fields.size() != 7) {
    return invalid(fmt::format(
        "A cron expression has 5 fields (minute hour day month weekday), or 6 with seconds first; this one has {}.",
        fields.size()));
  }
  fields[5] = CORV_TRY(rewrite_weekday_field(fields[5]));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.text += ' ';
    out.text += fields[i];
  }
  return out;
}

// ---- the parser of the normalised form --------------------------------------------------

struct CronField {
  std::string_view name;  //!< as the fault descriptions name it
  int min;
  int max;
  std::span<const std::string_view> names;  //!< month or day names; empty: none allowed
  bool question_mark;                       //!< "?" stands for any value (the day fields)
};

constexpr std::array<CronField, 7> kCronFields{{
    {"Seconds", 0, 59, {}, false},
    {"Minutes", 0, 59, {}, false},
    {"Hours", 0, 23, {}, false},
    {"Days of Month", 1, 31, {}, true},
    {"Months", 1, 12, kMonthNames, false},
    {"Days of Week", 0, 6, kWeekdayNames, true},
    {"Years", kCronFirstYear, kCronLastYear, {}, false},
}};

//! One field's allowed values, index = value - field.min.
using FieldValues = std::bitset<130>;

std::string parse_fault(std::size_t column, std::string_view rest) {
  if (rest.empty()) return fmt::format("parse error at line 1, column {}: unexpected end of field", column);
  return fmt::format("parse error at line 1, column {}: unexpected '{}'", column, rest.substr(0, 1));
}

struct ValueToken {
  std::string_view text;
  bool is_name = false;
};

//! Reads a run of digits or of letters at `at`; empty when neither starts there.
ValueToken read_value_token(std::string_view item, std::size_t& at) {
  const std::size_t start = at;
  if (at < item.size() && is_ascii_digit(item[at])) {
    while (at < item.size() && is_ascii_digit(item[at])) ++at;
    return {item.substr(start, at - start), false};
  }
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  while (at < item.size() && letter(item[at])) ++at;
  return {item.substr(start, at - start), true};
}

//! The value a token stands for in the field, or the fault that refuses it.
std::expected<int, std::string> token_value(const CronField& field, const ValueToken& token) {
  if (token.is_name) {
    if (field.names.empty()) {
      return std::unexpected(
          fmt::format("The '{}' field does not support using names. '{}' specified.", field.name, token.text));
    }
    for (std::size_t i = 0; i < field.names.size(); ++i) {
      if (equal_ignoring_ascii_case(field.names[i], token.text)) return field.min + static_cast<int>(i);
    }
    return std::unexpected(std::string());  // an unknown name: the caller reports its position
  }
  const auto value = parse_whole_u64(token.text);
  // A day of week may also be written 0 to 7 (7 is Sunday again).
  const int top = field.names.data() == kWeekdayNames.data() ? 7 : field.max;
  if (field.min == 0 && (!value || *value > static_cast<std::uint64_t>(top))) {
    return std::unexpected(fmt::format("{} must be less than {}. ('{}' specified.)", field.name, top + 1, token.text));
  }
  if (field.min == 1 && (!value || *value < 1 || *value > static_cast<std::uint64_t>(field.max))) {
    return std::unexpected(
        fmt::format("{} must be between 1 and {}. ('{}' specified.)", field.name, field.max, token.text));
  }
  if (field.min == kCronFirstYear) {
    if (value && *value < static_cast<std::uint64_t>(kCronFirstYear)) {
      return std::unexpected(fmt::format("{} must be greater than or equal to {}. ('{}' specified.)", field.name,
                                         kCronFirstYear, token.text));
    }
    if (!value || *value > static_cast<std::uint64_t>(kCronLastYear)) {
      return std::unexpected(
          fmt::format("{} must be less than {}. ('{}' specified.)", field.name, kCronLastYear + 1, token.text));
    }
  }
  return top == 7 && *value == 7 ? 0 : static_cast<int>(*value);
}

//! Parses one item ("*", "?", "a", "a-b", each with an optional "/step") into `values`.
//! `rest` is the field from the item on (a fault quotes what follows there); `column` is
//! the 1-based column of the item's first character in the normalised text.
std::expected<void, std::string> parse_item(const CronField& field, std::string_view item, std::string_view rest,
                                            std::size_t column, FieldValues& values) {
  std::size_t at = 0;
  int first = field.min;
  int last = field.max;
  bool single = false;
  if (at < item.size() && (item[at] == '*' || (item[at] == '?' && field.question_mark))) {
    ++at;
  } else {
    const std::size_t from_at = at;
    const ValueToken from = read_value_token(item, at);
    if (from.text.empty()) return std::unexpected(parse_fault(column + at, rest.substr(at)));
    ValueToken to;
    std::size_t to_at = 0;
    if (at < item.size() && item[at] == '-') {
      ++at;
      to_at = at;
      to = read_value_token(item, at);
      if (to.text.empty()) return std::unexpected(parse_fault(column + at, rest.substr(at)));
    }
    if (at < item.size() && item[at] != '/') return std::unexpected(parse_fault(column + at, rest.substr(at)));
    auto a = token_value(field, from);
    if (!a) return std::unexpected(a.error().empty() ? parse_fault(column + from_at, from.text) : a.error());
    first = *a;
    if (to.text.empty()) {
      single = true;
      last = first;
    } else {
      auto b = token_value(field, to);
      if (!b) return std::unexpected(b.error().empty() ? parse_fault(column + to_at, to.text) : b.error());
      last = *b;
      if (first > last) {
        return std::unexpected(fmt::format("Invalid {}range for {}: {}-{}", from.is_name || to.is_name ? "named " : "",
                                           field.name, from.text, to.text));
      }
    }
  }
  int step = 1;
  if (at < item.size() && item[at] == '/') {
    ++at;
    const std::size_t step_at = at;
    while (at < item.size() && is_ascii_digit(item[at])) ++at;
    if (at == step_at) return std::unexpected(parse_fault(column + at, rest.substr(at)));
    const auto value = parse_whole_u64(item.substr(step_at, at - step_at));
    if (value && *value == 0) return std::unexpected(std::string("range step cannot be zero"));
    step = !value || *value > 1000 ? 1000 : static_cast<int>(*value);
    if (single) last = field.max;  // "a/n": from a to the field's end
  }
  if (at != item.size()) return std::unexpected(parse_fault(column + at, rest.substr(at)));
  for (int v = first; v <= last; v += step) values.set(static_cast<std::size_t>(v - field.min));
  return {};
}

//! Whether an item uses L (last) or W (nearest weekday), as other cron dialects allow in
//! the day fields ("L", "5L", "15W", "LW", "L-3"): a run of letters that is L, W or LW.
bool uses_last_or_weekday(std::string_view item) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t at = 0; at < item.size();) {
    if (!letter(item[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < item.size() && letter(item[at])) ++at;
    const std::string run = ascii_lower(item.substr(start, at - start));
    if (run == "l" || run == "w" || run == "lw") return true;
  }
  return false;
}

std::expected<FieldValues, std::string> parse_field(const CronField& field, std::string_view text,
                                                    std::size_t column) {
  FieldValues values;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view item = text.substr(start, end - start);
    // Only the day fields give these letters a meaning elsewhere; here none of them does.
    if (field.question_mark && uses_last_or_weekday(item)) {
      return std::unexpected(fmt::format(
          "The '{}' field does not support L (last) or W (nearest weekday). '{}' specified.", field.name, item));
    }
    auto parsed = parse_item(field, item, text.substr(start), column + start, values);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

template <std::size_t N>
std::bitset<N> first_bits(const FieldValues& values) {
  std::bitset<N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = values[i];
  return out;
}

}  // namespace

Result<std::string> weekday_name(std::string_view digits) {
  const auto value = only_ascii_digits(digits) ? parse_whole_u64(digits) : std::nullopt;
  if (!value || *value > 7) {
    return invalid(fmt::format("Day of week '{}' is not 0\u20137 (0 or 7 = Sunday) or SUN\u2013SAT.", digits));
  }
  return std::string(kWeekdayNames[*value % 7]);
}

Result<std::string> normalised_cron_text(std::string_view expression) {
  auto normalised = CORV_TRY(normalise(expression));
  return std::move(normalised.text);
}

Result<CronExpression> normalize_cron_expression(std::string_view expression) {
  const NormalisedText normalised = CORV_TRY(normalise(expression));
  CronExpression out;
  out.normalised = normalised.text;
  std::vector<std::string_view> fields;
  std::vector<std::size_t> columns;
  std::size_t start = 0;
  const std::string_view text = out.normalised;
  while (true) {
    const auto space = text.find(' ', start);
    fields.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    columns.push_back(start + 1);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  std::array<FieldValues, 7> values;
  values[6].set();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto parsed = parse_field(kCronFields[i], fields[i], columns[i]);
    if (!parsed) {
      return invalid(fmt::format("'{}' is not a valid cron expression: {}", normalised.typed, parsed.error()));
    }
    values[i] = *parsed;
  }
  out.seconds = first_bits<60>(values[0]);
  out.minutes = first_bits<60>(values[1]);
  out.hours = first_bits<24>(values[2]);
  // Days of month and months are stored by their value, not from 1.
  out.days_of_month = first_bits<32>(values[3] << 1);
  out.months = first_bits<13>(values[4] << 1);
  out.days_of_week = first_bits<7>(values[5]);
  out.years = first_bits<130>(values[6]);
  auto any = [](std::string_view field) { return field == "*" || field == "?"; };
  out.either_day_matches = !any(fields[3]) && !any(fields[5]);
  return out;
}

}  // namespace corvanite
