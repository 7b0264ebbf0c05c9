#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/runner/data_driven/dataset_readers.h"
#include "core/reader/json_parser.h"

namespace corvanite {

namespace {

using reader::Value;
using reader::ValueKind;

//! A floating-point number in its shortest round-trip digits, laid out as Python's repr
//! does: plain decimals from 1e-4 up to 1e16 with ".0" on whole numbers, "1e+16" and
//! "1.5e-07" beyond.
void append_float_text(std::string& out, double x) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(written.ptr - buffer));
  if (sci.starts_with('-')) {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits(sci.substr(0, e));
  std::erase(digits, '.');
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int point = exponent + 1;  // the value is 0.<digits> times ten to `point`
  const int n = static_cast<int>(digits.size());
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(point - n), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  const int shown = point - 1;
  out += shown < 0 ? "e-" : "e+";
  const int magnitude = shown < 0 ? -shown : shown;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
}

//! A number as text: an integer as written (also beyond 64 bits), a fraction or exponent
//! in its shortest round-trip form.
void append_number_text(std::string& out, const Value& v) {
  switch (v.kind) {
    case ValueKind::UInt: out += std::to_string(v.uint); return;
    case ValueKind::Int: out += std::to_string(v.sint); return;
    default: break;
  }
  if (!v.text.empty() && v.text.find_first_of(".eE") == std::string::npos) {
    out += v.text;  // an integer too long for 64 bits
    return;
  }
  append_float_text(out, v.number);
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

//! Compact JSON: no white space, members in their written order (a repeated key once, at
//! its first place with its last value, as the rows read it).
void append_compact_json(std::string& out, const Value& v) {
  switch (v.kind) {
    case ValueKind::Null: out += "null"; return;
    case ValueKind::Bool: out += v.boolean ? "true" : "false"; return;
    case ValueKind::UInt:
    case ValueKind::Int:
    case ValueKind::Float: append_number_text(out, v); return;
    case ValueKind::String: append_quoted(out, v.text); return;
    case ValueKind::Array: {
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ',';
        append_compact_json(out, v.items[i]);
      }
      out += ']';
      return;
    }
    case ValueKind::Object: {
      // Each key's last value, written where the key first stands.
      std::unordered_map<std::string_view, const Value*> last;
      last.reserve(v.members.size());
      for (const auto& member : v.members) last[member.key] = &member.value;
      out += '{';
      bool first = true;
      for (const auto& member : v.members) {
        const Value*& value = last[member.key];
        if (value == nullptr) continue;  // written already
        if (!first) out += ',';
        first = false;
        append_quoted(out, member.key);
        out += ':';
        append_compact_json(out, *value);
        value = nullptr;
      }
      out += '}';
      return;
    }
  }
}

//! A JSON value as a data variable's text: null is empty, a string its contents, anything
//! else its compact JSON.
std::string dataset_value_text(const Value& v) {
  if (v.kind == ValueKind::Null) return {};
  if (v.kind == ValueKind::String) return v.text;
  std::string out;
  append_compact_json(out, v);
  return out;
}

constexpr std::string_view kValueColumn = "value";

}  // namespace

Result<Dataset> read_json_dataset(std::string_view text, const std::atomic<bool>* cancel) {
  auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  auto parsed = reader::parse_json_value(text, reader::RepeatedKeys::Keep);
  if (cancelled()) return make_error(CoreErrorKind::Cancelled, std::string(kDatasetReadCancelled));
  if (!parsed) return dataset_error("The JSON cannot be read: " + parsed.error().message);
  const Value& document = *parsed;
  if (document.kind == ValueKind::Object) {
    return dataset_error(
        "The JSON is an object; data files are an array with one entry per iteration, e.g. [{\"id\": 1}, {\"id\": 2}].");
  }
  if (document.kind != ValueKind::Array) return dataset_error("The JSON must be an array with one entry per iteration.");
  if (document.items.size() > kMaxDatasetRows) return dataset_error(too_many_rows_message());

  Dataset out;
  out.format = DatasetFormat::Json;
  std::unordered_map<std::string_view, std::size_t> position;  // views into `document`
  std::size_t named = 0;  // columns that member names added; "value" for other elements is not counted
  for (const auto& item : document.items) {
    if (item.kind != ValueKind::Object) {
      if (position.try_emplace(kValueColumn, out.columns.size()).second) out.columns.emplace_back(kValueColumn);
      continue;
    }
    for (const auto& member : item.members) {
      if (position.contains(member.key)) continue;
      if (named == kMaxDatasetColumns) return dataset_error(too_many_columns_message());
      position.emplace(member.key, out.columns.size());
      out.columns.push_back(member.key);
      ++named;
    }
  }
  out.rows.reserve(document.items.size());
  for (const auto& item : document.items) {
    if (out.rows.size() % 1024 == 0 && cancelled()) {
      return make_error(CoreErrorKind::Cancelled, std::string(kDatasetReadCancelled));
    }
    std::vector<std::string> row(out.columns.size());
    if (item.kind != ValueKind::Object) {
      row[position.at(kValueColumn)] = dataset_value_text(item);
    } else {
      // A repeated member: its last value, as a reader that keeps one value per key has it.
      for (const auto& member : item.members) row[position.at(member.key)] = dataset_value_text(member.value);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace corvanite
