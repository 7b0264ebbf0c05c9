#include "core/reader/json_parser.h"

#include "core/util/json_nesting.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace corvanite::reader {

// One bound for JSON from outside, whether it becomes a value tree or an nlohmann tree.
static_assert(kMaxValueDepth == kMaxJsonNesting);

namespace {

//! The scratch lists of a thread's parses, kept from one parse to the next: a parse
//! neither sets up its lists of every depth nor grows a list of its objects' members
//! again from nothing, as the many small documents read one after the other (command
//! arguments) would each time. A parse takes them for its length; one that starts while
//! they are taken (none does today) gets lists of its own.
struct ParseScratch {
  std::vector<std::vector<Member>> members;  //!< by depth: the open object's members
  std::vector<std::vector<Value>> items;     //!< by depth: the open array's items
};
thread_local ParseScratch t_parse_scratch;

//! A depth's list keeps its room for the next parse up to this many elements; a larger
//! one (a long array) gives its memory back when the parse ends.
constexpr std::size_t kKeptScratchElements = 64;

class Parser {
 public:
  Parser(std::string_view text, RepeatedKeys keys, std::size_t max_depth, bool as_document = false)
      : text_(text), keys_(keys), max_depth_(std::min(max_depth, kMaxValueDepth)), as_document_(as_document) {
    member_scratch_ = std::move(t_parse_scratch.members);
    item_scratch_ = std::move(t_parse_scratch.items);
    // Every depth's list has its place from the start, so that a deeper level adding its
    // list never moves the list of an open one.
    member_scratch_.reserve(kMaxValueDepth + 1);
    item_scratch_.reserve(kMaxValueDepth + 1);
  }
  ~Parser() {
    give_back(member_scratch_, t_parse_scratch.members);
    give_back(item_scratch_, t_parse_scratch.items);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  Result<Value> run() {
    Value value;
    CORV_TRY(parse_value(0, value));
    skip_ws();
    if (i_ < text_.size()) return fail("trailing characters");
    return value;
  }

 private:
  std::string_view text_;
  RepeatedKeys keys_;
  std::size_t max_depth_;
  bool as_document_;  //!< the document's form (parse_json_as_document)
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;

  SourcePos here() const {
    return {line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)};
  }

  std::unexpected<CoreError> fail(std::string_view what) const {
    // At the end of the input, name the last character read (as editors count).
    SourcePos p = here();
    if (i_ >= text_.size() && p.column > 1) --p.column;
    return make_error(CoreErrorKind::SerializationError,
                      fmt::format("{} at line {} column {}", what, p.line, p.column));
  }

  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }

  void skip_ws() {
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  // Each value is read into the node it becomes (a fresh, null node), so that a tree is
  // built without moving its nodes from one place to the next.
  Status parse_value(std::size_t depth, Value& v) {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value");
    const SourcePos start = as_document_ ? SourcePos{} : here();
    switch (peek()) {
      case 'n': CORV_TRY(parse_literal("null")); break;
      case 't':
        CORV_TRY(parse_literal("true"));
        v.kind = ValueKind::Bool;
        v.boolean = true;
        break;
      case 'f':
        CORV_TRY(parse_literal("false"));
        v.kind = ValueKind::Bool;
        break;
      case '"':
        v.kind = ValueKind::String;
        CORV_TRY(parse_string(v.text));
        break;
      case '[': CORV_TRY(parse_array(depth, v)); break;
      case '{': CORV_TRY(parse_object(depth, v)); break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          CORV_TRY(parse_number(v));
        } else {
          return fail("expected value");
        }
    }
    v.pos = start;
    return {};
  }

  Status parse_literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != c) return fail("expected ident");
      ++i_;
    }
    return {};
  }

  Status parse_number(Value& v) {
    std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    auto digits = [&] {
      std::size_t n = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_, ++n;
      return n;
    };
    if (at_end() || !(peek() >= '0' && peek() <= '9')) return fail("invalid number");
    if (peek() == '0') {
      ++i_;
    } else {
      digits();
    }
    bool is_float = false;
    bool negative_exponent = false;
    if (!at_end() && peek() == '.') {
      ++i_;
      if (digits() == 0) return fail("invalid number");
      is_float = true;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        negative_exponent = peek() == '-';
        ++i_;
      }
      if (digits() == 0) return fail("invalid number");
      is_float = true;
    }
    std::string_view source = text_.substr(start, i_ - start);
    const char* first = source.data();
    const char* last = source.data() + source.size();
    if (!is_float) {
      if (negative) {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(first, last, n);
        if (ec == std::errc{} && p == last) {
          // -0 is not negative: held as unsigned, as every non-negative integer is.
          if (n < 0) {
            v.kind = ValueKind::Int;
            v.sint = n;
          } else {
            v.kind = ValueKind::UInt;
            v.uint = static_cast<std::uint64_t>(n);
          }
          return {};
        }
      } else {
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(first, last, n);
        if (ec == std::errc{} && p == last) {
          v.kind = ValueKind::UInt;
          v.uint = n;
          return {};
        }
      }
      // Beyond 64 bits: held as a floating-point number.
    }
    double x = 0;
    auto [p, ec] = std::from_chars(first, last, x);
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow has no double and is refused.
      std::size_t int_end = source.find_first_of(".eE");
      std::string_view int_part = source.substr(negative ? 1 : 0, int_end == std::string_view::npos ? std::string_view::npos : int_end - (negative ? 1 : 0));
      bool tiny = negative_exponent || int_part == "0";
      if (!tiny) return fail("number out of range");
      x = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || p != last) {
      return fail("invalid number");
    }
    if (!std::isfinite(x)) return fail("number out of range");
    v.kind = ValueKind::Float;
    v.number = x;
    if (!as_document_) v.text.assign(source);
    return {};
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  Result<std::uint32_t> parse_hex4() {
    std::uint32_t code = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      int d = hex_digit(peek());
      if (d < 0) return fail("invalid escape");
      code = code * 16 + static_cast<std::uint32_t>(d);
      ++i_;
    }
    return code;
  }

  Status parse_string(std::string& out) {
    ++i_;  // opening quote
    while (true) {
      // A run of plain ASCII is copied whole.
      std::size_t run = i_;
      while (run < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[run]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++run;
      }
      if (run > i_) {
        out.append(text_.data() + i_, run - i_);
        i_ = run;
      }
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++i_;
        if (at_end()) return fail("EOF while parsing a string");
        char e = peek();
        ++i_;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            std::uint32_t cp = CORV_TRY(parse_hex4());
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= text_.size() || text_[i_] != '\\' || text_[i_ + 1] != 'u') {
                return fail("unexpected end of hex escape");
              }
              i_ += 2;
              std::uint32_t low = CORV_TRY(parse_hex4());
              if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default:
            --i_;
            return fail("invalid escape");
        }
        continue;
      }
      // Not ASCII (the run above took every other byte).
      const Utf8Step step = utf8_step(text_, i_);
      if (!step.valid) return fail("invalid unicode code point");
      out.append(text_.substr(i_, step.length));
      i_ += step.length;
    }
  }

  Status parse_array(std::size_t depth, Value& out) {
    if (depth >= max_depth_) return fail("recursion limit exceeded");
    ++i_;
    out.kind = ValueKind::Array;
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++i_;
      return {};
    }
    std::vector<Value>& items = scratch_at(item_scratch_, depth);
    while (true) {
      CORV_TRY(parse_value(depth + 1, items.emplace_back()));
      skip_ws();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        ++i_;
        take_whole(items, out.items);
        return {};
      }
      if (peek() != ',') return fail("expected `,` or `]`");
      ++i_;
      skip_ws();
      if (!at_end() && peek() == ']') return fail("trailing comma");
    }
  }

  Status parse_object(std::size_t depth, Value& out) {
    if (depth >= max_depth_) return fail("recursion limit exceeded");
    ++i_;
    out.kind = ValueKind::Object;
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++i_;
      return {};
    }
    std::vector<Member>& members = scratch_at(member_scratch_, depth);
    while (true) {
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      Member& member = members.emplace_back();
      CORV_TRY(parse_string(member.key));
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++i_;
      CORV_TRY(parse_value(depth + 1, member.value));
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        // Nested objects were merged when they closed; only this level is left.
        if (as_document_) {
          take_as_document(members, out.members, keys_);
        } else {
          take_whole(members, out.members);
          if (keys_ == RepeatedKeys::Merge) merge_repeated_keys(out, /*recursive=*/false);
        }
        return {};
      }
      if (peek() != ',') return fail("expected `,` or `}`");
      ++i_;
      skip_ws();
      if (!at_end() && peek() == '}') return fail("trailing comma");
    }
  }

  // An open array or object gathers its elements in the scratch list of its depth (one
  // container is open at each depth at a time), kept for the parse, and then moves them
  // once into a list of exactly their number: elements are not moved again each time
  // their list grows, and the tree holds no spare room. The lists of every depth have
  // their room from the first one on, so that a deeper level adding its list never
  // moves the list of an open one.
  template <class T>
  std::vector<T>& scratch_at(std::vector<std::vector<T>>& lists, std::size_t depth) const {
    if (lists.size() <= depth) lists.resize(depth + 1);
    std::vector<T>& list = lists[depth];
    list.clear();
    return list;
  }

  template <class T>
  static void take_whole(std::vector<T>& gathered, std::vector<T>& into) {
    into.reserve(gathered.size());
    for (T& element : gathered) into.push_back(std::move(element));
    gathered.clear();
  }

  //! Members in the byte order of their keys: the members' places sorted (a stable
  //! insertion sort: objects are small), then each member moved once into its place. A
  //! repeated key's value goes over the one before it (Merge), or follows it (Keep).
  //! Byte order of two keys (as std::string's), settled by their first bytes where they
  //! differ there, as most keys of an object do.
  static bool key_before(const std::string& a, const std::string& b) {
    if (!a.empty() && !b.empty() && a.front() != b.front()) {
      return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    }
    return a < b;
  }

  static void take_as_document(std::vector<Member>& members, std::vector<Member>& into, RepeatedKeys keys) {
    const std::size_t n = members.size();
    bool ordered = true;
    for (std::size_t k = 1; k < n && ordered; ++k) ordered = key_before(members[k - 1].key, members[k].key);
    if (ordered) {
      take_whole(members, into);
      return;
    }
    std::vector<std::uint32_t> place(n);
    for (std::size_t k = 0; k < n; ++k) {
      const auto p = static_cast<std::uint32_t>(k);
      std::size_t j = k;
      for (; j > 0 && key_before(members[p].key, members[place[j - 1]].key); --j) place[j] = place[j - 1];
      place[j] = p;
    }
    const bool merge = keys == RepeatedKeys::Merge;
    std::size_t distinct = n == 0 ? 0 : 1;
    for (std::size_t k = 1; k < n; ++k) {
      distinct += merge && members[place[k - 1]].key == members[place[k]].key ? 0 : 1;
    }
    into.reserve(distinct);
    for (const std::uint32_t p : place) {
      Member& m = members[p];
      if (merge && !into.empty() && into.back().key == m.key) {
        into.back().value = std::move(m.value);
      } else {
        into.push_back(std::move(m));
      }
    }
    members.clear();
  }

  //! The lists go back to the thread emptied (a failed parse leaves elements in them),
  //! each with its room when that is small.
  template <class T>
  static void give_back(std::vector<std::vector<T>>& lists, std::vector<std::vector<T>>& kept) {
    if (!kept.empty()) return;
    for (auto& list : lists) {
      if (list.capacity() > kKeptScratchElements) std::vector<T>().swap(list);
      else list.clear();
    }
    kept = std::move(lists);
  }

  std::vector<std::vector<Member>> member_scratch_;  //!< by depth: the open object's members
  std::vector<std::vector<Value>> item_scratch_;     //!< by depth: the open array's items
};

}  // namespace

Result<Value> parse_json_value(std::string_view text, RepeatedKeys keys, std::size_t max_depth) {
  return Parser(text, keys, max_depth).run();
}

Result<Value> parse_json_as_document(std::string_view text, RepeatedKeys keys, std::size_t max_depth) {
  return Parser(text, keys, max_depth, /*as_document=*/true).run();
}

namespace {

template <class Json>
Result<Value> convert(const Json& json, std::size_t depth) {
  using T = typename Json::value_t;
  switch (json.type()) {
    case T::null: return Value::null();
    case T::boolean: return Value::of_bool(json.template get<bool>());
    case T::number_unsigned: return Value::of_uint(json.template get<std::uint64_t>());
    case T::number_integer: return Value::of_int(json.template get<std::int64_t>());
    case T::number_float: return Value::of_float(json.template get<double>());
    case T::string: return Value::of_string(json.template get<std::string>());
    case T::array:
    case T::object: {
      if (depth >= kMaxValueDepth) {
        return make_error(CoreErrorKind::SerializationError, "recursion limit exceeded");
      }
      if (json.is_array()) {
        Value out = Value::array();
        out.items.reserve(json.size());
        for (const auto& item : json) out.items.push_back(CORV_TRY(convert(item, depth + 1)));
        return out;
      }
      Value out = Value::object();
      out.members.reserve(json.size());
      for (auto it = json.begin(); it != json.end(); ++it) {
        out.members.push_back(Member{it.key(), CORV_TRY(convert(it.value(), depth + 1))});
      }
      return out;
    }
    default:
      return make_error(CoreErrorKind::SerializationError, "binary values cannot be read as records");
  }
}

}  // namespace

Result<Value> value_from_json(const nlohmann::json& json) { return convert(json, 0); }
Result<Value> value_from_json(const nlohmann::ordered_json& json) { return convert(json, 0); }

nlohmann::ordered_json value_to_json(const Value& v) {
  switch (v.kind) {
    case ValueKind::Null: return nullptr;
    case ValueKind::Bool: return v.boolean;
    case ValueKind::UInt: return v.uint;
    case ValueKind::Int: return v.sint;
    case ValueKind::Float: return v.number;
    case ValueKind::String: return v.text;
    case ValueKind::Array: {
      auto out = nlohmann::ordered_json::array();
      for (const auto& item : v.items) out.push_back(value_to_json(item));
      return out;
    }
    case ValueKind::Object: {
      auto out = nlohmann::ordered_json::object();
      for (const auto& member : v.members) out[member.key] = value_to_json(member.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace corvanite::reader
