/*
 * Checks a JSON value against a protobuf message type and returns the places where it does not
 * fit, without building a message. A MessageChecker made for the one call walks the value and the
 * descriptors together: message, member, then map, array or single value, and back to message for
 * nested types. The walk keeps the current path in path_, pushing before and popping after each
 * step, and each issue takes a copy of it. Scalar checks return plain text without a path, so that
 * fields, map keys and wrapper types can each add their own wording. Offending values are quoted
 * through a preview of limited length.
 */
#include "core/protocols/grpc/json/message_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/core.h>
#include <google/protobuf/descriptor.h>

#include "core/reader/json_writer.h"
#include "core/util/base64.h"
#include "core/util/float_text.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace pb = google::protobuf;
using reader::Value;
using reader::ValueKind;

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// Counted in UTF-8 characters, not bytes, and after JSON escaping, so a line feed in a string
// takes two of them.
constexpr std::size_t kPreviewCharacters = 40;
constexpr std::string_view kEmptyTypeUrl = "type.googleapis.com/google.protobuf.Empty";

std::string int128_text(Int128 n) {
  // Zero is answered here because the digit loop below would produce nothing for it. Other values
  // are collected from the last digit backwards and then reversed: -120 is gathered as "021-".
  if (n == 0) return "0";
  const bool negative = n < 0;
  // The magnitude as unsigned, so the lowest value has one too.
  UInt128 magnitude = negative ? UInt128(0) - static_cast<UInt128>(n) : static_cast<UInt128>(n);
  std::string digits;
  while (magnitude != 0) {
    digits += static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  }
  if (negative) digits += '-';
  std::reverse(digits.begin(), digits.end());
  return digits;
}

//! Writes compact JSON until it holds more than kPreviewCharacters characters.
class PreviewWriter {
 public:
  // Recursion and loops stop as soon as the limit is passed, so previewing a huge document costs
  // little more than previewing its start. The closing brackets after that point are ignored by
  // append().
  void value(const Value& v) {
    if (full()) return;
    switch (v.kind) {
      case ValueKind::Null: append("null"); break;
      case ValueKind::Bool: append(v.boolean ? "true" : "false"); break;
      case ValueKind::UInt:
      case ValueKind::Int:
      case ValueKind::Float: {
        reader::JsonWriter w;
        if (v.kind == ValueKind::UInt) w.unsigned_number(v.uint);
        else if (v.kind == ValueKind::Int) w.signed_number(v.sint);
        else w.number(v.number);
        append(w.str());
        break;
      }
      case ValueKind::String: text(v.text); break;
      case ValueKind::Array:
        append("[");
        for (std::size_t i = 0; i < v.items.size() && !full(); ++i) {
          if (i > 0) append(",");
          value(v.items[i]);
        }
        append("]");
        break;
      case ValueKind::Object:
        append("{");
        for (std::size_t i = 0; i < v.members.size() && !full(); ++i) {
          if (i > 0) append(",");
          text(v.members[i].key);
          append(":");
          value(v.members[i].value);
        }
        append("}");
        break;
    }
  }

  std::string finish() {
    // Text of exactly 40 characters is returned whole; the ellipsis appears from the 41st on. The
    // buffer is moved out, so finish() is good for one call.
    if (characters_ <= kPreviewCharacters) return std::move(out_);
    // Cut before the 41st character.
    std::size_t seen = 0;
    std::size_t cut = 0;
    for (; cut < out_.size(); ++cut) {
      // Bytes of the form 10xxxxxx continue a character and do not count. The && evaluates seen++
      // for first bytes alone, so the loop stops on the first byte of the 41st character, and a
      // character of several bytes is not cut in half.
      if ((static_cast<unsigned char>(out_[cut]) & 0xC0) != 0x80 && seen++ == kPreviewCharacters) break;
    }
    out_.resize(cut);
    out_ += "…";
    return std::move(out_);
  }

 private:
  bool full() const { return characters_ > kPreviewCharacters; }

  void append(std::string_view piece) {
    // The limit is tested before a piece is added, not within it, so a long number may overshoot.
    // That is why finish() still has to cut.
    if (full()) return;
    out_ += piece;
    for (char c : piece) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters_;
    }
  }

  //! A JSON string literal, escaped as the compact writer escapes it, one character at a time.
  void text(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    append("\"");
    // Bytes go in one at a time, so the loop can stop inside a character of several bytes. That
    // can happen just to the 41st, which finish() removes.
    for (std::size_t i = 0; i < s.size() && !full(); ++i) {
      const auto byte = static_cast<unsigned char>(s[i]);
      switch (byte) {
        case '"': append("\\\""); break;
        case '\\': append("\\\\"); break;
        case '\b': append("\\b"); break;
        case '\f': append("\\f"); break;
        case '\n': append("\\n"); break;
        case '\r': append("\\r"); break;
        case '\t': append("\\t"); break;
        default:
          if (byte < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0f]};
            append({escape, sizeof escape});
          } else {
            append({&s[i], 1});
          }
      }
    }
    append("\"");
  }

  std::string out_;
  std::size_t characters_ = 0;
};

std::string_view json_kind(const Value& v) {
  switch (v.kind) {
    case ValueKind::Null: return "null";
    case ValueKind::Bool: return "boolean";
    case ValueKind::UInt:
    case ValueKind::Int:
    case ValueKind::Float: return "number";
    case ValueKind::String: return "string";
    case ValueKind::Array: return "array";
    case ValueKind::Object: return "object";
  }
  return "null";
}

bool is_number(const Value& v) {
  return v.kind == ValueKind::UInt || v.kind == ValueKind::Int || v.kind == ValueKind::Float;
}

//! "expected {expectation}, got {kind} {preview}".
std::string expected_got(std::string_view expectation, const Value& v) {
  return fmt::format("expected {}, got {} {}", expectation, json_kind(v), json_value_preview(v));
}

//! A decimal integer text: optional sign, at least one digit, nothing else; fits 128 bits.
std::optional<Int128> parse_int128(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes up to 2^127 (the lowest value's).
  const UInt128 limit = UInt128(1) << 127;
  UInt128 magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so the magnitude cannot wrap. With a limit of 128 for
    // illustration, 12 followed by 8 passes, as (128 - 8) / 10 is 12, while 12 followed by 9
    // fails, as (128 - 9) / 10 is 11.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // A magnitude of 2^127 fits with a minus sign alone. It has no positive Int128 to negate, so the
  // lowest value is returned directly, and the same digits without a minus are refused below.
  if (negative) return magnitude == limit ? std::numeric_limits<Int128>::min() : -static_cast<Int128>(magnitude);
  if (magnitude == limit) return std::nullopt;
  return static_cast<Int128>(magnitude);
}

//! A whole double as a 128-bit integer, saturating beyond the range.
Int128 whole_double_to_int128(double x) {
  constexpr double kTwoTo127 = 170141183460469231731687303715884105728.0;
  // The bounds differ on purpose: 2^127 is one more than the largest Int128, while -2^127 is the
  // lowest one and converts exactly. Casting a double outside the range would be undefined
  // behaviour.
  if (x >= kTwoTo127) return std::numeric_limits<Int128>::max();
  if (x < -kTwoTo127) return std::numeric_limits<Int128>::min();
  return static_cast<Int128>(x);
}

//! A number or a string read as an integer of [lowest, highest]; the failure's text
//! without the label.
std::optional<std::string> parse_integer_in_range(const Value& v, Int128 lowest, Int128 highest) {
  // The result is inverted from what one may expect: nullopt means the value fits. The value must
  // be a string or a number, because the last branch reads v.number without checking the kind. The
  // number 1.0 is accepted as whole, whereas the string "1.0" is not, since strings go through
  // parse_int128().
  Int128 n = 0;
  if (v.kind == ValueKind::String) {
    auto parsed = parse_int128(trim_unicode_whitespace(v.text));
    if (!parsed) return fmt::format("{} is not an integer", json_value_preview(v));
    n = *parsed;
  } else if (v.kind == ValueKind::UInt) {
    n = v.uint;
  } else if (v.kind == ValueKind::Int) {
    n = v.sint;
  } else {
    if (!std::isfinite(v.number) || std::trunc(v.number) != v.number) {
      return fmt::format("{} is not a whole number", json_value_preview(v));
    }
    n = whole_double_to_int128(v.number);
  }
  // 128 bits hold the signed and unsigned 64-bit ranges together, so one signed comparison serves
  // all integer types. For int32, 3000000000 gives "3000000000 is out of range (-2147483648 to
  // 2147483647)".
  if (n < lowest || n > highest) {
    return fmt::format("{} is out of range ({} to {})", int128_text(n), int128_text(lowest), int128_text(highest));
  }
  return std::nullopt;
}

struct IntegerRange {
  Int128 lowest;
  Int128 highest;
};

std::optional<IntegerRange> integer_range(pb::FieldDescriptor::Type type) {
  using F = pb::FieldDescriptor;
  switch (type) {
    case F::TYPE_INT32:
    case F::TYPE_SINT32:
    case F::TYPE_SFIXED32: return IntegerRange{INT32_MIN, INT32_MAX};
    case F::TYPE_UINT32:
    case F::TYPE_FIXED32: return IntegerRange{0, UINT32_MAX};
    case F::TYPE_INT64:
    case F::TYPE_SINT64:
    case F::TYPE_SFIXED64: return IntegerRange{INT64_MIN, INT64_MAX};
    case F::TYPE_UINT64:
    case F::TYPE_FIXED64: return IntegerRange{0, UINT64_MAX};
    default: return std::nullopt;
  }
}

bool is_float_literal(std::string_view text) { return parse_float_text(text, NanSign::Ignored).has_value(); }

//! Base64 in one of the four forms: either alphabet, with canonical `=` padding or none.
bool is_strict_base64(std::string_view text) {
  // Each alphabet is tried as a whole, so text that mixes "+" with "_" matches neither.
  for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::Url}) {
    for (const auto padding : {Base64Padding::Required, Base64Padding::Refused}) {
      if (base64_decode_checked(text, alphabet, padding)) return true;
    }
  }
  return false;
}

//! What a checked value is: a message type's fields by the two names a member may use.
struct FieldIndex {
  // The keys are views into names owned by the descriptors, so the index is valid as long as their
  // pool is alive.
  std::unordered_map<std::string_view, const pb::FieldDescriptor*> by_json_name;
  std::unordered_map<std::string_view, const pb::FieldDescriptor*> by_name;
  std::vector<const pb::FieldDescriptor*> by_number;
};

class MessageChecker {
 public:
  std::vector<PendingFieldIssue> take() { return std::move(issues_); }

  void check_message_value(const pb::Descriptor& type, const Value& v) {
    // Comes before the object test because several well-known types are not written as objects: a
    // Duration is a string and a ListValue an array.
    if (check_well_known(type, v)) return;
    if (!v.is_object()) {
      push_issue(expected_got(fmt::format("an object ({})", type.name()), v), false);
      return;
    }
    // The reference stays valid while nested messages add their own indexes, since unordered_map
    // does not move its elements when it grows. Another container could leave it dangling halfway
    // through the loop.
    const FieldIndex& index = fields_of(type);
    // (oneof, the key that set it) for the oneofs set in this object.
    std::vector<std::pair<const pb::OneofDescriptor*, std::string_view>> oneofs_set;
    for (const auto& member : v.members) {
      const pb::FieldDescriptor* field = find_field(index, member.key);
      path_.emplace_back(member.key);
      check_member(type, index, field, member.key, member.value, oneofs_set);
      path_.pop_back();
    }
  }

 private:
  void push_issue(std::string message, bool at_key) {
    // Issues past the limit are dropped without a mark, and the walk goes on. The path is copied
    // because path_ keeps changing after this call.
    if (issues_.size() >= kMaxMessageIssues) return;
    issues_.push_back(PendingFieldIssue{path_, std::move(message), at_key});
  }

  const FieldIndex& fields_of(const pb::Descriptor& type) {
    // Built the first time a type is met and reused after that, so a list of a thousand equal
    // messages indexes its type once.
    auto [it, added] = indexes_.try_emplace(&type);
    if (added) {
      FieldIndex& index = it->second;
      for (int i = 0; i < type.field_count(); ++i) {
        const pb::FieldDescriptor* field = type.field(i);
        index.by_json_name.emplace(field->json_name(), field);
        index.by_name.emplace(field->name(), field);
        index.by_number.push_back(field);
      }
      std::sort(index.by_number.begin(), index.by_number.end(),
                [](const auto* a, const auto* b) { return a->number() < b->number(); });
    }
    return it->second;
  }

  static const pb::FieldDescriptor* find_field(const FieldIndex& index, std::string_view key) {
    // A field user_name is found as userName or as user_name. The JSON name is tried first, so it
    // wins if it equals another field's plain name.
    if (auto it = index.by_json_name.find(key); it != index.by_json_name.end()) return it->second;
    if (auto it = index.by_name.find(key); it != index.by_name.end()) return it->second;
    return nullptr;
  }

  void check_member(const pb::Descriptor& type, const FieldIndex& index, const pb::FieldDescriptor* field,
                    std::string_view key, const Value& v,
                    std::vector<std::pair<const pb::OneofDescriptor*, std::string_view>>& oneofs_set) {
    if (field == nullptr) {
      push_issue(unknown_field_message(type, index, key), true);
      return;
    }
    // real_containing_oneof() leaves out the artificial oneof that protobuf creates for a proto3
    // optional field. A null member does not set its oneof, so {"a": null, "b": 1} is no conflict.
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof(); oneof != nullptr && !v.is_null()) {
      auto earlier = std::find_if(oneofs_set.begin(), oneofs_set.end(), [&](const auto& set) { return set.first == oneof; });
      // The first key stays recorded, so a third member of the same oneof is reported against the
      // first as well. The member's value is still checked afterwards.
      if (earlier != oneofs_set.end()) {
        push_issue(fmt::format("\"{}\" and \"{}\" are both in oneof \"{}\"; set only one", key, earlier->second,
                               oneof->name()),
                   true);
      } else {
        oneofs_set.emplace_back(oneof, key);
      }
    }
    // Null normally means the field is left unset and needs no check. For google.protobuf.Value
    // null is a value in its own right, so it goes on to the checks.
    const bool judged_null = field->type() == pb::FieldDescriptor::TYPE_MESSAGE &&
                             field->message_type()->full_name() == "google.protobuf.Value";
    if (v.is_null() && !judged_null) return;
    // Must be asked before is_repeated(): protobuf represents a map as a repeated entry message,
    // so a map would otherwise be required to be an array.
    if (field->is_map()) {
      check_map(*field, v);
    } else if (field->is_repeated()) {
      check_repeated(*field, v);
    } else {
      check_field_value(*field, v);
    }
  }

  std::string unknown_field_message(const pb::Descriptor& type, const FieldIndex& index, std::string_view key) {
    if (index.by_number.empty()) return fmt::format("unknown field \"{}\" ({} has no fields)", key, type.name());
    std::string names;
    constexpr std::size_t kListed = 12;
    // Lists fields by number; a type with 13 fields shows the first 12 followed by an ellipsis.
    for (std::size_t i = 0; i < index.by_number.size() && i < kListed; ++i) {
      if (i > 0) names += ", ";
      names += index.by_number[i]->json_name();
    }
    if (index.by_number.size() > kListed) names += ", …";
    return fmt::format("unknown field \"{}\" ({} has: {})", key, type.name(), names);
  }

  void check_map(const pb::FieldDescriptor& field, const Value& v) {
    const pb::FieldDescriptor& key_field = *field.message_type()->map_key();
    const pb::FieldDescriptor& value_field = *field.message_type()->map_value();
    if (!v.is_object()) {
      push_issue(expected_got(fmt::format("an object (map<{}, {}>)", kind_label(key_field), kind_label(value_field)), v),
                 false);
      return;
    }
    for (const auto& member : v.members) {
      path_.emplace_back(member.key);
      // JSON keys are strings, and check_scalar_value() accepts no string for a bool, so bool keys
      // are compared here. Integer keys are wrapped as string values and parsed with their range:
      // key "300000000000" of a map<int32, …> is reported as out of range. String keys need no
      // check.
      if (key_field.type() == pb::FieldDescriptor::TYPE_BOOL) {
        if (member.key != "true" && member.key != "false") {
          push_issue("a map<bool, …> key must be \"true\" or \"false\"", true);
        }
      } else if (key_field.type() != pb::FieldDescriptor::TYPE_STRING) {
        if (auto message = check_scalar_value(key_field, Value::of_string(member.key))) {
          push_issue("map key: " + *message, true);
        }
      }
      check_field_value(value_field, member.value);
      path_.pop_back();
    }
  }

  void check_repeated(const pb::FieldDescriptor& field, const Value& v) {
    if (!v.is_array()) {
      push_issue(expected_got(fmt::format("an array (repeated {})", kind_label(field)), v), false);
      return;
    }
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      path_.emplace_back(static_cast<std::uint64_t>(i));
      if (v.items[i].is_null()) {
        push_issue("null is not allowed inside a repeated field", false);
      } else {
        check_field_value(field, v.items[i]);
      }
      path_.pop_back();
    }
  }

  void check_field_value(const pb::FieldDescriptor& field, const Value& v) {
    if (field.type() == pb::FieldDescriptor::TYPE_MESSAGE || field.type() == pb::FieldDescriptor::TYPE_GROUP) {
      const pb::Descriptor& type = *field.message_type();
      // A null message, for instance as a map value, counts as unset. A null scalar in the same
      // place goes to check_scalar_value() and is reported.
      if (v.is_null() && type.full_name() != "google.protobuf.Value") return;
      check_message_value(type, v);
      return;
    }
    if (auto message = check_scalar_value(field, v)) push_issue(std::move(*message), false);
  }

  //! Handles the well-known types; false for any other type.
  bool check_well_known(const pb::Descriptor& type, const Value& v) {
    const std::string& name = type.full_name();
    if (!name.starts_with("google.protobuf.")) return false;
    // Sixteen is the length of "google.protobuf.", which the test above has just confirmed to be
    // there.
    const std::string_view short_name = std::string_view(name).substr(16);
    // Returning true at the end means the type was dealt with here, not that the value was fine.
    // Of an Any just "@type" is checked, and its other members are not walked; a Value takes
    // whatever JSON it is given.
    if (short_name == "Any") {
      if (!v.is_object()) {
        push_issue(expected_got("an object (Any)", v), false);
      } else if (const Value* type_url = v.find("@type"); type_url == nullptr || !type_url->is_string()) {
        push_issue(fmt::format("an Any needs an \"@type\" string, e.g. \"{}\"", kEmptyTypeUrl), false);
      }
    } else if (short_name == "Value") {
    } else if (short_name == "Struct") {
      if (!v.is_object()) push_issue(expected_got("an object (Struct)", v), false);
    } else if (short_name == "ListValue") {
      if (!v.is_array()) push_issue(expected_got("an array (ListValue)", v), false);
    } else if (short_name == "Duration") {
      // The suffix is tested before it is cut off, so the subtraction is not reached with an empty
      // string. "1.5s" leaves "1.5" for the number check.
      if (!v.is_string()) {
        push_issue(expected_got("a string (duration, e.g. \"1.5s\")", v), false);
      } else if (!v.text.ends_with('s') || !is_float_literal(std::string_view(v.text).substr(0, v.text.size() - 1))) {
        push_issue(fmt::format("\"{}\" is not a valid duration, e.g. \"1.5s\"", v.text), false);
      }
    } else if (short_name == "Timestamp") {
      if (!v.is_string()) {
        push_issue(expected_got("a string (RFC 3339 timestamp, e.g. 2026-01-31T12:00:00Z)", v), false);
      } else if (!parse_rfc3339(v.text)) {
        push_issue(fmt::format("\"{}\" is not a valid RFC 3339 timestamp, e.g. 2026-01-31T12:00:00Z", v.text), false);
      }
    } else if (short_name == "FieldMask") {
      if (!v.is_string()) push_issue(expected_got("a string (field mask, e.g. \"name,address.city\")", v), false);
    } else if (short_name == "BoolValue" || short_name == "Int32Value" || short_name == "Int64Value" ||
               short_name == "UInt32Value" || short_name == "UInt64Value" || short_name == "FloatValue" ||
               short_name == "DoubleValue" || short_name == "StringValue" || short_name == "BytesValue") {
      // A wrapper is written in JSON as its bare value, so v itself is checked against the type's
      // value field. For an Int32Value, "abc" gives the text: int32 "abc" is not an integer
      // (Int32Value).
      if (const pb::FieldDescriptor* value_field = type.FindFieldByName("value")) {
        if (auto message = check_scalar_value(*value_field, v)) {
          push_issue(fmt::format("{} ({})", *message, short_name), false);
        }
      }
    } else {
      // Other types of the package, such as Empty, are then checked like ordinary messages, by
      // their fields.
      return false;
    }
    return true;
  }

  static std::optional<std::string> check_scalar_value(const pb::FieldDescriptor& field, const Value& v) {
    using F = pb::FieldDescriptor;
    // Returns nullopt when the value fits, otherwise the text of the problem. It is static and
    // leaves path and issues alone, which lets map keys and wrappers reuse it.
    switch (field.type()) {
      case F::TYPE_DOUBLE:
      case F::TYPE_FLOAT:
        if (is_number(v)) return std::nullopt;
        if (v.is_string() && (v.text == "NaN" || v.text == "Infinity" || v.text == "-Infinity" ||
                              is_float_literal(trim_unicode_whitespace(v.text)))) {
          return std::nullopt;
        }
        return expected_got(fmt::format("a number ({})", kind_label(field)), v);
      case F::TYPE_BOOL:
        if (v.kind == ValueKind::Bool) return std::nullopt;
        return expected_got("true or false (bool)", v);
      case F::TYPE_STRING:
        if (v.is_string()) return std::nullopt;
        return expected_got("a string", v);
      case F::TYPE_BYTES: {
        if (!v.is_string()) return expected_got("a base64 string (bytes)", v);
        if (is_strict_base64(v.text)) return std::nullopt;
        // The message sets its own quotes, so those of the preview come off. A shortened preview
        // ends in an ellipsis instead of a quote, hence the separate test at the end.
        std::string text = json_value_preview(v);
        if (text.size() >= 2 && text.front() == '"') text.erase(0, 1);
        if (!text.empty() && text.back() == '"') text.pop_back();
        return fmt::format("\"{}\" is not valid base64 (bytes fields are base64 strings)", text);
      }
      case F::TYPE_ENUM: {
        const pb::EnumDescriptor& type = *field.enum_type();
        // A number passes if it fits int32, even when the enum declares no such value. A string
        // has to be a declared name, with the same letter case; a number in quotes is refused.
        if (is_number(v)) {
          if (auto message = parse_integer_in_range(v, INT32_MIN, INT32_MAX)) {
            return fmt::format("enum {}: {}", type.name(), *message);
          }
          return std::nullopt;
        }
        if (v.is_string()) {
          if (type.FindValueByName(v.text) != nullptr) return std::nullopt;
          return fmt::format("\"{}\" is not a value of enum {} (use one of: {})", v.text, type.name(),
                             enum_value_names(type));
        }
        return expected_got(fmt::format("an enum {} value name", type.name()), v);
      }
      case F::TYPE_MESSAGE:
      case F::TYPE_GROUP: return std::nullopt;
      default: break;
    }
    // After the switch the integer types remain. The kind test that follows is required by
    // parse_integer_in_range(), which would take a bool or an object for a double.
    const auto range = integer_range(field.type());
    if (!range) return std::nullopt;
    if (!is_number(v) && !v.is_string()) return expected_got(fmt::format("an integer ({})", kind_label(field)), v);
    if (auto message = parse_integer_in_range(v, range->lowest, range->highest)) {
      return fmt::format("{} {}", kind_label(field), *message);
    }
    return std::nullopt;
  }

  static std::string enum_value_names(const pb::EnumDescriptor& type) {
    std::vector<const pb::EnumValueDescriptor*> values;
    for (int i = 0; i < type.value_count(); ++i) values.push_back(type.value(i));
    // Stable, so names that share a number through aliases keep their declaration order.
    std::stable_sort(values.begin(), values.end(), [](const auto* a, const auto* b) { return a->number() < b->number(); });
    std::string names;
    for (const auto* value : values) {
      if (!names.empty()) names += ", ";
      names += value->name();
    }
    return names;
  }

  // Empty while the outermost value is judged, so an issue with an empty path concerns the whole
  // message.
  std::vector<IssuePathSegment> path_;
  std::vector<PendingFieldIssue> issues_;
  std::unordered_map<const pb::Descriptor*, FieldIndex> indexes_;
};

}  // namespace

std::vector<PendingFieldIssue> check_message_value(const pb::Descriptor& type, const Value& value) {
  // A fresh checker for each call, so nothing is shared between calls; the field indexes are
  // rebuilt too.
  MessageChecker checker;
  checker.check_message_value(type, value);
  return checker.take();
}

std::string json_value_preview(const Value& value) {
  PreviewWriter writer;
  writer.value(value);
  return writer.finish();
}

std::string kind_label(const pb::FieldDescriptor& field) {
  // Messages and enums are shown by their short name, as in "message Address"; the rest use
  // protobuf's own type name, such as "int32".
  switch (field.type()) {
    case pb::FieldDescriptor::TYPE_MESSAGE:
    case pb::FieldDescriptor::TYPE_GROUP: return "message " + field.message_type()->name();
    case pb::FieldDescriptor::TYPE_ENUM: return "enum " + field.enum_type()->name();
    default: return field.type_name();
  }
}

}  // namespace corvanite
