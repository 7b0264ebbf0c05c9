#include "core/reader/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/utf8.h"

namespace corvanite::reader {

struct JsonWriter::Tree {
  nlohmann::ordered_json root;
  //! The containers still open, innermost last; each is the last value placed in its parent,
  //! which takes no other value until it closes, so the pointers stay valid.
  std::vector<nlohmann::ordered_json*> open;
  std::string key;  //!< the key of the next value placed in an object

  //! Places a value where the text writer would write it: the root, the next element of an
  //! open array, or the member of an open object under the last key (a repeated key
  //! replaces the earlier value in its place, as assigning a member does).
  nlohmann::ordered_json& place(nlohmann::ordered_json value) {
    if (open.empty()) {
      root = std::move(value);
      return root;
    }
    nlohmann::ordered_json& parent = *open.back();
    if (parent.is_object()) {
      nlohmann::ordered_json& slot = parent[key];
      slot = std::move(value);
      return slot;
    }
    parent.push_back(std::move(value));
    return parent.back();
  }
};

nlohmann::ordered_json build_json_document(void (*write)(JsonWriter&, const void*), const void* value) {
  JsonWriter::Tree tree;
  JsonWriter w(tree);
  write(w, value);
  return std::move(tree.root);
}

void JsonWriter::tree_open(bool object) {
  tree_->open.push_back(&tree_->place(object ? nlohmann::ordered_json::object() : nlohmann::ordered_json::array()));
}

void JsonWriter::tree_close() { tree_->open.pop_back(); }

void JsonWriter::tree_key(std::string_view name) { tree_->key.assign(name); }

void JsonWriter::tree_text(std::string_view value) { tree_->place(std::string(value)); }

void JsonWriter::tree_boolean(bool value) { tree_->place(value); }

void JsonWriter::tree_null() { tree_->place(nullptr); }

void JsonWriter::raw(std::string_view json) {
  if (tree_ != nullptr) {
    tree_->place(nlohmann::ordered_json::parse(json));
    return;
  }
  separate();
  out_ += json;
  needs_comma_ = true;
}

void JsonWriter::unsigned_number(std::uint64_t value) {
  if (tree_ != nullptr) {
    tree_->place(value);
    return;
  }
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  append_number_text(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void JsonWriter::signed_number(std::int64_t value) {
  if (tree_ != nullptr) {
    tree_->place(value);
    return;
  }
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  append_number_text(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void JsonWriter::append_number_text(std::string_view digits) {
  const bool comma = needs_comma_;
  put(digits.size() + (comma ? 1 : 0), [&](char* at) {
    if (comma) *at++ = ',';
    std::memcpy(at, digits.data(), digits.size());
  });
  needs_comma_ = true;
}

void JsonWriter::number(double value) {
  if (tree_ != nullptr) {
    tree_->place(value);
    return;
  }
  separate();
  needs_comma_ = true;
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  if (doubles_ == DoubleForm::ShortestWithPoint || doubles_ == DoubleForm::ShortestWithPointSignedExponent) {
    out_ += shortest_with_point_text(value, doubles_ == DoubleForm::ShortestWithPointSignedExponent);
    return;
  }
  char buffer[64];
  // Decimal is byte-for-byte what nlohmann's dump gives for the same double, so a record's
  // text and its document's dump agree.
  char* end = doubles_ == DoubleForm::Shortest ? std::to_chars(buffer, buffer + sizeof buffer, value).ptr
                                                : nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

std::string shortest_with_point_text(double value, bool signed_exponent) {
  // The shortest round-trip digits and their decimal exponent, from the scientific form
  // ("1.25e+02": digits 125, exponent 2).
  char buffer[64];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits;
  bool negative = false;
  for (char c : scientific.substr(0, e)) {
    if (c == '-') negative = true;
    else if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  std::string out = negative ? "-" : "";
  if (value == 0) return out + "0.0";
  if (exponent >= -5 && exponent < 16) {
    if (exponent >= 0) {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, whole);
        out += '.';
        out.append(digits, whole, std::string::npos);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  out += 'e';
  if (signed_exponent && exponent >= 0) out += '+';
  out += std::to_string(exponent);
  return out;
}

namespace {

//! Whether any of eight bytes is written other than as it is: a control character, '"',
//! '\\', or a byte of 0x80 or more (checked as UTF-8). Exact for the word as a whole.
bool word_needs_care(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const auto has_zero_byte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below_space = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
  return (w & kHighs) != 0 || below_space || has_zero_byte(w ^ (kOnes * '"')) || has_zero_byte(w ^ (kOnes * '\\'));
}

//! Where the run of bytes written as they are, from `from`, ends in `value`.
std::size_t plain_run_end(std::string_view value, std::size_t from) {
  const std::size_t n = value.size();
  std::size_t run = from;
  for (std::uint64_t word; run + 8 <= n; run += 8) {
    std::memcpy(&word, value.data() + run, sizeof word);
    if (word_needs_care(word)) break;
  }
  while (run < n) {
    const auto byte = static_cast<unsigned char>(value[run]);
    if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
    ++run;
  }
  return run;
}

}  // namespace

void JsonWriter::escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::size_t n = value.size();
  // Most texts are written as they are: quoted in one append.
  const std::size_t clean = plain_run_end(value, 0);
  if (clean == n) {
    put(n + 2, [&](char* at) {
      *at++ = '"';
      if (n != 0) std::memcpy(at, value.data(), n);
      at[n] = '"';
    });
    return;
  }
  out_ += '"';
  // Each run of bytes written as they are is appended at once, then the byte after it.
  for (std::size_t i = 0, run = clean;; run = plain_run_end(value, i)) {
    out_.append(value.data() + i, run - i);
    i = run;
    if (i == n) break;
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte >= 0x80) {
      const Utf8Step step = utf8_step(value, i);
      if (step.valid) out_.append(value.data() + i, step.length);
      else out_ += kReplacement;
      i += step.length;
      continue;
    }
    switch (byte) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0x0f];
    }
    ++i;
  }
  out_ += '"';
}

}  // namespace corvanite::reader
