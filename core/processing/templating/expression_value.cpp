/*
 * Builds expression values from JSON, tests and compares them, and writes them out as display
 * text, as the quoted form used inside containers, or as escaped JSON. from_json makes a tree
 * whose lists and maps sit behind shared pointers to const data, and the comparing and printing
 * functions walk such a tree by recursion on the kind. display_text differs from repr_text only
 * for a top-level string, and the printed and JSON forms both take finite floats from float_repr.
 * No state is kept between calls.
 */
#include "core/processing/templating/expression_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/core.h>
#include <unicode/utf8.h>

namespace corvanite::expr {

// The container cases read items or entries without testing the pointer, so a List, Tuple or Map
// must be built with of_list or of_map, which set it. NaN counts as true, because it is unequal to
// 0.0.
bool truthy(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Undefined:
    case Value::Kind::None: return false;
    case Value::Kind::Bool: return value.boolean;
    case Value::Kind::Int: return value.integer != 0;
    case Value::Kind::Float: return value.floating != 0.0;
    case Value::Kind::String: return !value.text.empty();
    case Value::Kind::List:
    case Value::Kind::Tuple: return !value.items->empty();
    case Value::Kind::Map: return !value.entries->empty();
  }
  return false;
}

bool values_equal(const Value& a, const Value& b) {
  // Numbers are handled before the kinds are compared, so True, 1 and 1.0 are all equal. Two
  // integral values are compared as 64-bit integers: 9007199254740993 and 9007199254740992 differ
  // here but would be the same double.
  if (a.is_number() && b.is_number()) {
    if (a.is_integral() && b.is_integral()) return a.as_int() == b.as_int();
    return a.as_double() == b.as_double();
  }
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Undefined:
    case Value::Kind::None: return true;
    case Value::Kind::String: return a.text == b.text;
    case Value::Kind::List:
    case Value::Kind::Tuple:
      // The four-iterator form also compares the lengths. A list never equals a tuple, since the
      // kind test above has already told them apart.
      return std::equal(a.items->begin(), a.items->end(), b.items->begin(), b.items->end(), values_equal);
    case Value::Kind::Map: {
      if (a.entries->size() != b.entries->size()) return false;
      // Entry order does not matter: {'a': 1, 'b': 2} equals {'b': 2, 'a': 1}. The price is a
      // linear find_entry for each key.
      for (const auto& [key, value] : *a.entries) {
        const Value* other = find_entry(*b.entries, key);
        if (!other || !values_equal(value, *other)) return false;
      }
      return true;
    }
    default: return false;
  }
}

const Value* find_entry(const Map& map, const Value& key) {
  // A linear scan in which the first match wins. Keys match through values_equal, so looking up 1
  // also finds an entry stored under True or 1.0. The returned pointer refers into the map and
  // lives no longer than that entry.
  for (const auto& [k, v] : map) {
    if (values_equal(k, key)) return &v;
  }
  return nullptr;
}

std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, and
  // 64 bytes hold any such result. 123.25 arrives as 1.2325e+02, from which the code below takes
  // the digits 12325 and the exponent 2.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts a leading minus but not a plus, so the plus has to go first.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  // Exponents from -4 to 15 are written out in full, others in scientific form: 1e15 gives
  // 1000000000000000.0, while 1e16 gives 1e+16.
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      // For 0.00015 the digits are 15 and the exponent -4, so three zeros follow the point.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      auto int_len = static_cast<std::size_t>(exponent) + 1;
      // With digits 15 and exponent 3 the integer part needs four places, so two zeros are added
      // and the result is 1500.0. With digits 12325 and exponent 2 the point falls after the third
      // digit.
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // The macro advances i itself, past one code point or one ill-formed sequence, which is why
    // the loop header has no increment.
    U8_NEXT(bytes, i, length, c);
    ++count;
  }
  return count;
}

namespace {

std::string string_repr(std::string_view text) {
  bool has_single = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are chosen only when the text holds a single quote and no double one. With both
  // present, single quotes are used and the inner single ones are escaped.
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Bytes of 0x80 and above fall through to the last branch unchanged, so multi-byte UTF-8
      // characters stay whole although the loop works byte by byte.
      default:
        if (c == static_cast<unsigned char>(quote)) {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += quote;
  return out;
}

}  // namespace

std::string repr_text(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Undefined: return "";
    case Value::Kind::None: return "None";
    case Value::Kind::Bool: return value.boolean ? "True" : "False";
    case Value::Kind::Int: return std::to_string(value.integer);
    case Value::Kind::Float: return float_repr(value.floating);
    case Value::Kind::String: return string_repr(value.text);
    case Value::Kind::List:
    case Value::Kind::Tuple: {
      bool tuple = value.kind == Value::Kind::Tuple;
      std::string out = tuple ? "(" : "[";
      for (std::size_t i = 0; i < value.items->size(); ++i) {
        if (i) out += ", ";
        out += repr_text((*value.items)[i]);
      }
      // The trailing comma tells a one-item tuple, (1,), from a parenthesised value.
      if (tuple && value.items->size() == 1) out += ',';
      out += tuple ? ")" : "]";
      return out;
    }
    case Value::Kind::Map: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : *value.entries) {
        if (!first) out += ", ";
        first = false;
        out += repr_text(k);
        out += ": ";
        out += repr_text(v);
      }
      out += '}';
      return out;
    }
  }
  return "";
}

std::string display_text(const Value& value) {
  if (value.kind == Value::Kind::String) return value.text;
  return repr_text(value);
}

Value from_json(const nlohmann::ordered_json& json) {
  using T = nlohmann::ordered_json::value_t;
  switch (json.type()) {
    case T::null:
    case T::discarded: return Value::none();
    case T::boolean: return Value::of_bool(json.get<bool>());
    case T::number_integer: return Value::of_int(json.get<std::int64_t>());
    case T::number_unsigned: {
      auto u = json.get<std::uint64_t>();
      // Integers above INT64_MAX do not fit the Int kind and become floats, which may round them.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value::of_int(static_cast<std::int64_t>(u));
      return Value::of_float(static_cast<double>(u));
    }
    case T::number_float: return Value::of_float(json.get<double>());
    case T::string: return Value::of_string(json.get<std::string>());
    case T::array: {
      List items;
      items.reserve(json.size());
      for (const auto& item : json) items.push_back(from_json(item));
      return Value::of_list(std::move(items));
    }
    case T::object: {
      Map entries;
      entries.reserve(json.size());
      for (const auto& [key, item] : json.items()) entries.emplace_back(Value::of_string(key), from_json(item));
      return Value::of_map(std::move(entries));
    }
    case T::binary: return Value::none();
  }
  return Value::none();
}

namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT reports an ill-formed sequence as a negative value; it is written as the replacement
    // character U+FFFD.
    if (c < 0) c = 0xFFFD;
    switch (c) {
      // Inside this switch, continue moves on to the next code point and so skips the generic
      // escaping below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    // HTML-safe: these four never appear raw, so the text can sit inside a <script> or attribute.
    if (c < 0x20 || c > 0x7e || c == '<' || c == '>' || c == '&' || c == '\'') {
      if (c > 0xFFFF) {
        UChar32 v = c - 0x10000;
        out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      } else {
        out += fmt::format("\\u{:04x}", c);
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

bool append_json(std::string& out, const Value& value, int depth) {
  // The top value has depth 0, so containers may nest until a value would sit at depth 257. This
  // bounds the recursion.
  if (depth > 256) return false;
  switch (value.kind) {
    case Value::Kind::Undefined: return false;
    case Value::Kind::None: out += "null"; return true;
    case Value::Kind::Bool: out += value.boolean ? "true" : "false"; return true;
    case Value::Kind::Int: out += std::to_string(value.integer); return true;
    case Value::Kind::Float:
      if (std::isnan(value.floating)) out += "NaN";
      else if (std::isinf(value.floating)) out += value.floating < 0 ? "-Infinity" : "Infinity";
      else out += float_repr(value.floating);
      return true;
    case Value::Kind::String: append_json_string(out, value.text); return true;
    case Value::Kind::List:
    case Value::Kind::Tuple:
      out += '[';
      for (std::size_t i = 0; i < value.items->size(); ++i) {
        if (i) out += ", ";
        // A failure leaves partial text in out; to_json_text then discards the whole string.
        if (!append_json(out, (*value.items)[i], depth + 1)) return false;
      }
      out += ']';
      return true;
    case Value::Kind::Map: {
      // Pointers are sorted instead of entries, because the map is const and shared with other
      // copies of the value. Keys are ordered by their UTF-8 bytes.
      std::vector<const std::pair<Value, Value>*> sorted;
      for (const auto& entry : *value.entries) {
        if (entry.first.kind != Value::Kind::String) return false;
        sorted.push_back(&entry);
      }
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](auto* a, auto* b) { return a->first.text < b->first.text; });
      out += '{';
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ", ";
        append_json_string(out, sorted[i]->first.text);
        out += ": ";
        if (!append_json(out, sorted[i]->second, depth + 1)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> to_json_text(const Value& value) {
  std::string out;
  if (!append_json(out, value, 0)) return std::nullopt;
  return out;
}

}  // namespace corvanite::expr
