/*
 * Builds nodes of the value tree, looks up and merges object members, and words values for
 * messages. The factories each set a kind and only the field that kind uses, leaving the rest at
 * their defaults. Repeated keys survive building, so lookup and merging both let the last one win.
 * Message wording goes through the float formatter for floating-point numbers and to the YAML code
 * for scalars that carry a style.
 */
#include "core/reader/value.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include <fmt/core.h>

#include "core/reader/yaml_scalars.h"

namespace corvanite::reader {

Value Value::of_bool(bool b) {
  Value v;
  v.kind = ValueKind::Bool;
  v.boolean = b;
  return v;
}

Value Value::of_uint(std::uint64_t n) {
  Value v;
  v.kind = ValueKind::UInt;
  v.uint = n;
  return v;
}

Value Value::of_int(std::int64_t n) {
  // Keeps one form per integer: 5 becomes UInt whichever factory made it, so `sint` only ever
  // holds negatives here.
  if (n >= 0) return of_uint(static_cast<std::uint64_t>(n));
  Value v;
  v.kind = ValueKind::Int;
  v.sint = n;
  return v;
}

Value Value::of_float(double x, std::string source) {
  Value v;
  v.kind = ValueKind::Float;
  v.number = x;
  v.text = std::move(source);
  return v;
}

Value Value::of_string(std::string s) {
  Value v;
  v.kind = ValueKind::String;
  v.text = std::move(s);
  return v;
}

Value Value::array() { return array(std::vector<Value>{}); }

Value Value::object() { return object(std::vector<Member>{}); }

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind = ValueKind::Array;
  v.items = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind = ValueKind::Object;
  v.members = std::move(members);
  return v;
}

const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  for (const auto& m : members) {
    // No early exit: a later member of the same key must replace an earlier match.
    if (m.key == key) found = &m.value;
  }
  return found;
}

void merge_repeated_keys(Value& value, bool recursive) {
  if (value.kind == ValueKind::Array) {
    if (recursive) {
      for (auto& item : value.items) merge_repeated_keys(item);
    }
    return;
  }
  if (value.kind != ValueKind::Object) return;
  std::vector<Member> merged;
  // Reserved up front so that the keys the map views never move.
  merged.reserve(value.members.size());
  std::unordered_map<std::string_view, std::size_t> slot;
  for (auto& m : value.members) {
    auto it = slot.find(m.key);
    if (it == slot.end()) {
      merged.push_back(std::move(m));
      slot.emplace(merged.back().key, merged.size() - 1);
    } else {
      // Only the value is replaced, so the key, its position and its place in the order stay those
      // of the first occurrence: a=1, b=2, a=3 becomes a=3, b=2.
      merged[it->second].value = std::move(m.value);
    }
  }
  value.members = std::move(merged);
  // Runs after the merge, so values that were overwritten are not walked.
  if (recursive) {
    for (auto& m : value.members) merge_repeated_keys(m.value);
  }
}

std::string shortest_float_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  std::string raw(buf, ec == std::errc{} ? end : buf);
  std::string out;
  bool decimal_or_exponent = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '.') decimal_or_exponent = true;
    // Rewrites the exponent without a plus sign or leading zeros: 1e+300 becomes 1e300 and 1e-07
    // becomes 1e-7. The zero-skipping loop stops before the last digit, so an exponent never ends
    // up empty.
    if (c == 'e') {
      decimal_or_exponent = true;
      out += 'e';
      std::size_t j = i + 1;
      if (j < raw.size() && (raw[j] == '+' || raw[j] == '-')) {
        if (raw[j] == '-') out += '-';
        ++j;
      }
      while (j + 1 < raw.size() && raw[j] == '0') ++j;
      out.append(raw, j, std::string::npos);
      break;
    }
    out += c;
  }
  // A bare integer form would read back as an integer: 5 becomes 5.0, and -0 becomes -0.0.
  if (!decimal_or_exponent) out += ".0";
  return out;
}

std::string kind_text(const Value& value) {
  // Must come before the switch, since a YAML scalar is held as a String whatever it means.
  if (value.style != ScalarStyle::None) return yaml::found_text(value);
  switch (value.kind) {
    case ValueKind::Null: return "null";
    case ValueKind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case ValueKind::UInt: return fmt::format("integer `{}`", value.uint);
    case ValueKind::Int: return fmt::format("integer `{}`", value.sint);
    case ValueKind::Float: return fmt::format("floating point `{}`", shortest_float_text(value.number));
    case ValueKind::String: return "string " + debug_quote(value.text);
    case ValueKind::Array: return "sequence";
    case ValueKind::Object: return "map";
  }
  return "value";
}

}  // namespace corvanite::reader
