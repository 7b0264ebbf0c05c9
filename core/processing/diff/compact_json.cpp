/*
 * Parses JSON text into a flat value model, then compares, prints and key-sorts it. The parser
 * makes one recursive descent over the text: scalars and containers become nodes named by index,
 * decoded strings and member names go to one arena, and a container's entries land in one
 * contiguous run. Once parsing succeeds, the arena and nodes are handed over as const shared data,
 * while entries and spans belong to the single document. Equality, both writers and sorting reach
 * children through those entry runs, so reordering or shortening a run changes what they see
 * without touching a node.
 */
#include "core/processing/diff/compact_json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "core/reader/json_writer.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! Containers nested deeper than this are refused, so that every later recursive step over
//! the value is bounded.
constexpr std::uint32_t kMaxDepth = 128;

// Exactly the four characters that JSON allows between tokens. std::isspace would also let
// vertical tab and form feed through.
bool is_insignificant_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Recursive descent with one cursor, `pos_`. A step that succeeds leaves the cursor just past what
// it consumed, and a step that fails leaves it where the error is to be reported. The first error
// unwinds through all levels, and the half-built tables are dropped with the parser. A parser
// serves one run, because run() moves its tables into the document.
class CompactJsonParser {
 public:
  explicit CompactJsonParser(std::string_view text) : text_(text) {
    frozen_ = std::make_shared<JsonFrozen>();
    // A first guess of one node per eight bytes of text, to save regrowth. The vectors still grow
    // when the text is denser than that.
    frozen_->nodes.reserve(text.size() / 8 + 16);
    entries_.reserve(text.size() / 8 + 16);
  }

  std::expected<CompactJson, std::string> run() {
    skip_space();
    auto root = value(0);
    if (!root) return std::unexpected(std::move(root).error());
    skip_space();
    if (pos_ != text_.size()) return failure("trailing characters");
    CompactJson doc;
    // Trimming has to come before the move: the document holds this data through a pointer to
    // const, so its capacity cannot be changed afterwards.
    frozen_->arena.shrink_to_fit();
    frozen_->nodes.shrink_to_fit();
    doc.frozen_ = std::move(frozen_);
    doc.entries_ = std::move(entries_);
    doc.spans_ = std::move(spans_);
    doc.root_ = *root;
    return doc;
  }

 private:
  using Step = std::expected<std::uint32_t, std::string>;

  std::unexpected<std::string> failure(std::string_view what) const {
    std::uint32_t line = 1;
    std::size_t line_start = 0;
    const std::size_t end = std::min(pos_, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return std::unexpected(fmt::format("{} at line {} column {}", what, line, end - line_start + 1));
  }

  void skip_space() {
    while (pos_ < text_.size() && is_insignificant_whitespace(text_[pos_])) ++pos_;
  }

  // Returns the index of the new node. Nodes are referred to by index because the vector may move
  // while it grows, which would break pointers and references held across a nested value.
  std::uint32_t add_node(JsonKind kind, std::uint32_t a = 0, std::uint64_t b = 0) {
    frozen_->nodes.push_back(JsonNode{kind, a, b});
    return static_cast<std::uint32_t>(frozen_->nodes.size() - 1);
  }

  // Moves the cursor only on a full match, so a misspelt word is reported at its first letter.
  // What follows the word is left to the caller: `truex` matches here and then fails on the `x`.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Expects white space to be skipped already. The first character alone decides which kind of
  // value is read. `depth` is the number of containers around the value, so an opening bracket
  // passes on one more.
  Step value(std::uint32_t depth) {
    if (pos_ >= text_.size()) return failure("unexpected end of input; expected a value");
    const char c = text_[pos_];
    switch (c) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        std::uint32_t offset = 0, size = 0;
        if (auto s = string(offset, size); !s) return std::unexpected(std::move(s).error());
        return add_node(JsonKind::String, size, offset);
      }
      case 't':
        if (literal("true")) return add_node(JsonKind::True);
        break;
      case 'f':
        if (literal("false")) return add_node(JsonKind::False);
        break;
      case 'n':
        if (literal("null")) return add_node(JsonKind::Null);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
    }
    return failure("syntax error; expected a value");
  }

  // Checks the JSON grammar by hand first, because from_chars alone would accept forms that JSON
  // forbids, such as `01`. Only then is the whole range from `start` converted. A fraction or an
  // exponent makes the number a float even when its value is whole: `1` is UInt, `1.0` and `1e0`
  // are Float.
  Step number() {
    const std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    const std::size_t int_start = pos_;
    const std::size_t int_digits = digits();
    if (int_digits == 0) return failure("syntax error in number; expected a digit");
    if (int_digits > 1 && text_[int_start] == '0') return failure("syntax error in number; leading zero");
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return failure("syntax error in number; expected a digit after '.'");
      is_float = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) return failure("syntax error in number; expected a digit in the exponent");
      is_float = true;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) {
          // `-0` is stored as UInt 0, so an Int node is strictly negative. equal() relies on this
          // when it compares kinds before bits.
          if (v == 0) return add_node(JsonKind::UInt, 0, 0);
          // The signed value is kept as its two's complement bits; int_value() casts them back.
          return add_node(JsonKind::Int, 0, static_cast<std::uint64_t>(v));
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) return add_node(JsonKind::UInt, 0, v);
      }
    }
    // A float, or an integer beyond 64 bits (read as a float, as the usual readers do).
    double d = 0;
    const auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) d = negative ? -HUGE_VAL : HUGE_VAL;
    return add_node(JsonKind::Float, 0, std::bit_cast<std::uint64_t>(d));
  }

  // Returns -1 for a character that is not a hex digit. A shorter piece at the end of the text
  // still yields a number, so callers check separately that enough characters were left.
  static int hex4(std::string_view s) {
    int v = 0;
    for (char c : s) {
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  //! A string at `pos_` (on its opening quotation mark), decoded into the arena.
  std::expected<void, std::string> string(std::uint32_t& offset, std::uint32_t& size) {
    std::string& arena = frozen_->arena;
    ++pos_;
    offset = static_cast<std::uint32_t>(arena.size());
    while (true) {
      // The plain run up to the next quotation mark, backslash or control character.
      std::size_t run = pos_;
      while (run < text_.size()) {
        const unsigned char c = static_cast<unsigned char>(text_[run]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++run;
      }
      const std::string_view plain = text_.substr(pos_, run - pos_);
      // Checking run by run is enough: a run ends at an ASCII byte, which cannot be part of a
      // multi-byte sequence, so no valid character is ever split between two runs.
      if (!is_valid_utf8(plain)) {
        // Find the first bad byte for the position.
        std::size_t at = 0;
        while (at < plain.size()) {
          const auto step = utf8_step(plain, at);
          if (!step.valid) break;
          at += step.length;
        }
        pos_ += at;
        return failure("invalid UTF-8 in string");
      }
      arena.append(plain);
      pos_ = run;
      if (pos_ >= text_.size()) return failure("unexpected end of input; missing closing quote");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c != '\\') return failure("control character in string; must be escaped");
      if (pos_ + 1 >= text_.size()) return failure("unexpected end of input in escape");
      const char e = text_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case '"': arena += '"'; break;
        case '\\': arena += '\\'; break;
        case '/': arena += '/'; break;
        case 'b': arena += '\b'; break;
        case 'f': arena += '\f'; break;
        case 'n': arena += '\n'; break;
        case 'r': arena += '\r'; break;
        case 't': arena += '\t'; break;
        case 'u': {
          int cp = hex4(text_.substr(pos_, 4));
          if (text_.size() - pos_ < 4 || cp < 0) return failure("invalid \\u escape; expected four hex digits");
          pos_ += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            const int low = text_.substr(pos_, 2) == "\\u" ? hex4(text_.substr(pos_ + 2, 4)) : -1;
            if (text_.size() - pos_ < 6 || low < 0xDC00 || low > 0xDFFF) {
              return failure("invalid surrogate pair; expected a low surrogate after a high one");
            }
            pos_ += 6;
            // Each half carries ten bits. For D83D followed by DE00: 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return failure("invalid surrogate; a low surrogate must follow a high one");
          }
          append_utf8(arena, static_cast<std::uint32_t>(cp));
          break;
        }
        default: return failure("invalid escape in string");
      }
    }
    size = static_cast<std::uint32_t>(arena.size() - offset);
    return {};
  }

  // Reserves the span before any child is read, so the node can hold its final container index
  // from the start. The span stays empty until close_container() fills it in.
  std::uint32_t new_container(JsonKind kind) {
    spans_.push_back({});
    return add_node(kind, static_cast<std::uint32_t>(spans_.size() - 1));
  }

  //! Moves the container's entries (collected at the end of `pending_` from `mark`) into
  //! the entry list, one contiguous run per container.
  void close_container(std::uint32_t id, std::size_t mark) {
    JsonEntryRange& span = spans_[frozen_->nodes[id].a];
    span.first = static_cast<std::uint32_t>(entries_.size());
    span.count = static_cast<std::uint32_t>(pending_.size() - mark);
    entries_.insert(entries_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(mark), pending_.end());
    pending_.resize(mark);
  }

  Step array(std::uint32_t depth) {
    // The outermost container has depth 1, so 128 levels pass and the 129th is refused before it
    // adds a node.
    if (depth > kMaxDepth) return failure("recursion limit exceeded");
    ++pos_;
    const std::uint32_t id = new_container(JsonKind::Array);
    // Entries below `mark` belong to containers still open further out. Nested values push above
    // it and shrink back before they return, so from here to the end there are only this array's
    // own elements.
    const std::size_t mark = pending_.size();
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      close_container(id, mark);
      return id;
    }
    while (true) {
      skip_space();
      auto item = value(depth);
      if (!item) return item;
      pending_.push_back({*item, 0, 0});
      skip_space();
      if (pos_ >= text_.size()) return failure("unexpected end of input; expected ',' or ']'");
      if (text_[pos_] == ',') {
        ++pos_;
        // After a comma the loop demands another value, which is how a trailing comma as in `[1,]`
        // gets rejected.
        continue;
      }
      if (text_[pos_] == ']') {
        ++pos_;
        break;
      }
      return failure("syntax error; expected ',' or ']'");
    }
    close_container(id, mark);
    return id;
  }

  //! A repeated name keeps the first member's place and takes the last value.
  void merge_repeated_names(std::size_t mark) {
    const std::size_t count = pending_.size() - mark;
    if (count < 2) return;
    const std::string& arena = frozen_->arena;
    auto name = [&](const JsonEntry& e) { return std::string_view(arena.data() + e.key_offset, e.key_size); };
    if (count <= 16) {
      // Small objects (most of them) are checked pair by pair; most have no repeat at all.
      bool any = false;
      for (std::size_t i = mark; i < pending_.size() && !any; ++i) {
        for (std::size_t j = i + 1; j < pending_.size() && !any; ++j) any = name(pending_[i]) == name(pending_[j]);
      }
      if (!any) return;
    }
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(count);
    bool repeated = false;
    for (std::size_t i = mark; i < pending_.size(); ++i) {
      auto [it, inserted] = first.try_emplace(name(pending_[i]), i);
      if (!inserted) {
        // The map keeps the index of the first occurrence, so a third or later repeat overwrites
        // the same entry again and the last value wins.
        pending_[it->second].node = pending_[i].node;
        pending_[i].key_size = std::numeric_limits<std::uint32_t>::max();  // marked for removal
        repeated = true;
      }
    }
    if (!repeated) return;
    std::size_t out = mark;
    // Compacts in place: `out` never runs ahead of `i`, so no entry is overwritten before it has
    // been read.
    for (std::size_t i = mark; i < pending_.size(); ++i) {
      if (pending_[i].key_size != std::numeric_limits<std::uint32_t>::max()) pending_[out++] = pending_[i];
    }
    pending_.resize(out);
  }

  Step object(std::uint32_t depth) {
    if (depth > kMaxDepth) return failure("recursion limit exceeded");
    ++pos_;
    const std::uint32_t id = new_container(JsonKind::Object);
    const std::size_t mark = pending_.size();
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      close_container(id, mark);
      return id;
    }
    while (true) {
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != '"') return failure("syntax error; expected a member name");
      std::uint32_t key_offset = 0, key_size = 0;
      if (auto s = string(key_offset, key_size); !s) return std::unexpected(std::move(s).error());
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != ':') return failure("syntax error; expected ':'");
      ++pos_;
      skip_space();
      auto member = value(depth);
      if (!member) return member;
      pending_.push_back({*member, key_offset, key_size});
      skip_space();
      if (pos_ >= text_.size()) return failure("unexpected end of input; expected ',' or '}'");
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == '}') {
        ++pos_;
        break;
      }
      return failure("syntax error; expected ',' or '}'");
    }
    merge_repeated_names(mark);
    close_container(id, mark);
    return id;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::shared_ptr<JsonFrozen> frozen_;
  std::vector<JsonEntry> entries_;
  std::vector<JsonEntryRange> spans_;
  std::vector<JsonEntry> pending_;  //!< entries of the containers still open, innermost last
};

std::expected<CompactJson, std::string> CompactJson::parse(std::string_view text) {
  return CompactJsonParser(text).run();
}

// The view points into the shared arena and stays valid as long as some document sharing that
// arena is alive.
std::string_view CompactJson::string(std::uint32_t id) const {
  const JsonNode& n = node(id);
  return {frozen_->arena.data() + n.b, n.a};
}

double CompactJson::float_value(std::uint32_t id) const { return std::bit_cast<double>(node(id).b); }

// `left` is an id in this document and `right` one in `other`; the two need not share an arena.
// Recursion goes no deeper than the nesting limit set at parsing.
bool CompactJson::equal(std::uint32_t left, const CompactJson& other, std::uint32_t right) const {
  const JsonKind lk = kind(left);
  const JsonKind rk = other.kind(right);
  const bool l_int = lk == JsonKind::UInt || lk == JsonKind::Int;
  const bool r_int = rk == JsonKind::UInt || rk == JsonKind::Int;
  // Differing kinds mean differing values here, since the parser uses Int for negative numbers
  // alone. Without the kind test, -1 would equal 18446744073709551615, whose bits are the same.
  if (l_int && r_int) return lk == rk && node(left).b == other.node(right).b;
  if (lk != rk) return false;
  switch (lk) {
    case JsonKind::Null:
    case JsonKind::False:
    case JsonKind::True: return true;
    case JsonKind::Float: return float_value(left) == other.float_value(right);
    case JsonKind::String: return string(left) == other.string(right);
    case JsonKind::Array: {
      const auto a = entries(left);
      const auto b = other.entries(right);
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equal(a[i].node, other, b[i].node)) return false;
      }
      return true;
    }
    case JsonKind::Object: {
      const auto a = entries(left);
      const auto b = other.entries(right);
      if (a.size() != b.size()) return false;
      // Indexing one side by name keeps large objects from being compared pair by pair. With equal
      // sizes and unique names on both sides, finding every name of `a` in `b` also proves that
      // `b` has no extra one.
      std::unordered_map<std::string_view, std::uint32_t> index;
      index.reserve(b.size());
      for (const auto& e : b) index.emplace(other.key(e), e.node);
      for (const auto& e : a) {
        auto it = index.find(key(e));
        if (it == index.end() || !equal(e.node, other, it->second)) return false;
      }
      return true;
    }
    default: return false;
  }
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    // Where char is signed, the bytes of a multi-byte character are negative and would pass the `<
    // 0x20` test below. As unsigned values they are 0x80 or more and are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += ch;
    }
  }
  out += '"';
}

void append_json_number(std::string& out, const CompactJson& doc, std::uint32_t id) {
  switch (doc.kind(id)) {
    case JsonKind::UInt: fmt::format_to(std::back_inserter(out), "{}", doc.uint_value(id)); break;
    case JsonKind::Int: fmt::format_to(std::back_inserter(out), "{}", doc.int_value(id)); break;
    default: {
      reader::JsonWriter w;
      w.number(doc.float_value(id));
      out += w.str();
    }
  }
}

void CompactJson::write_compact(std::uint32_t id, std::string& out) const {
  switch (kind(id)) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::False: out += "false"; return;
    case JsonKind::True: out += "true"; return;
    case JsonKind::String: append_json_string(out, string(id)); return;
    case JsonKind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : entries(id)) {
        if (!first) out += ',';
        first = false;
        write_compact(e.node, out);
      }
      out += ']';
      return;
    }
    case JsonKind::Object: {
      out += '{';
      bool first = true;
      for (const auto& e : entries(id)) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key(e));
        out += ':';
        write_compact(e.node, out);
      }
      out += '}';
      return;
    }
    default: append_json_number(out, *this, id);
  }
}

// `depth` is the level of the container itself: its entries are indented one step further and its
// closing bracket stands at its own level. The caller has already written the indentation before
// the opening bracket.
void CompactJson::write_pretty(std::uint32_t id, std::string& out, std::uint32_t depth, std::size_t limit) const {
  const JsonKind k = kind(id);
  if (k != JsonKind::Array && k != JsonKind::Object) {
    write_compact(id, out);
    return;
  }
  const auto list = entries(id);
  if (list.empty()) {
    out += k == JsonKind::Array ? "[]" : "{}";
    return;
  }
  out += k == JsonKind::Array ? "[\n" : "{\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Leaves the container unclosed, so the result is then no longer complete JSON. The limit is
    // tested between entries only, so one long string can carry the text well past it.
    if (out.size() > limit) return;
    out.append(2 * (depth + 1), ' ');
    if (k == JsonKind::Object) {
      append_json_string(out, key(list[i]));
      out += ": ";
    }
    write_pretty(list[i].node, out, depth + 1, limit);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out.append(2 * depth, ' ');
  out += k == JsonKind::Array ? ']' : '}';
}

void CompactJson::sort_keys() {
  const std::string& arena = frozen_->arena;
  // Walks the flat node list instead of the tree, which reaches objects at any depth without
  // recursion. Only this document's entries move: nodes and spans stay as they are, and copies
  // sharing the arena keep their own order.
  for (std::size_t id = 0; id < frozen_->nodes.size(); ++id) {
    const JsonNode& n = frozen_->nodes[id];
    if (n.kind != JsonKind::Object) continue;
    auto list = entries(static_cast<std::uint32_t>(id));
    std::stable_sort(list.begin(), list.end(), [&](const JsonEntry& x, const JsonEntry& y) {
      // string_view compares chars as unsigned bytes, so names beyond ASCII sort after ASCII ones,
      // and a name sorts after its own prefix: `a`, `ab`, `b`.
      return std::string_view(arena.data() + x.key_offset, x.key_size) <
             std::string_view(arena.data() + y.key_offset, y.key_size);
    });
  }
}

std::string pretty_json_text(const CompactJson& doc, std::size_t limit) {
  std::string out;
  doc.write_pretty(doc.root(), out, 0, limit);
  // Text that ran past the limit gets no final line feed, as it may have stopped in the middle of
  // a container.
  if (out.size() <= limit) out += '\n';
  return out;
}

}  // namespace corvanite
