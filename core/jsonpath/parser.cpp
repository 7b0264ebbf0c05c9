/*
 * Turns query text into a Query tree by recursive descent over bytes, with one shared position,
 * `i_`. parse_query hands the text to a Parser, which checks the encoding and `$`, then reads
 * segments, their selectors and, after `?`, filter expressions, whose own queries come back to the
 * same segment code. Type rules are checked as soon as a comparison, test or call is complete, so
 * they need no second pass over the tree. Helpers expect `i_` on the first byte of their
 * construct, and fail() reports the offset where `i_` stands, which is why some paths move it back
 * first.
 */
#include "core/jsonpath/parser.h"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/util/utf8.h"

namespace corvanite::jsonpath {

// A query without segments is singular too: a bare `@` or `$` is its start node. `$.a[0]` passes,
// while `$..a`, `$.*` and `$['a','b']` do not, since they can select several nodes. Comparisons
// and ValueType arguments depend on this answer.
bool Query::singular() const {
  for (const auto& s : segments) {
    if (s.descendant || s.selectors.size() != 1) return false;
    const auto k = s.selectors[0].kind;
    if (k != SelectorKind::Name && k != SelectorKind::Index) return false;
  }
  return true;
}

namespace {

// 9007199254740991, the end of the range in which a double holds every integer exactly. It bounds
// indexes and slice parts; number literals in filters go through parse_literal and may be larger.
constexpr std::int64_t kMaxSafeInt = (std::int64_t{1} << 53) - 1;

//! What a function gives back and what each of its parameters takes (RFC 9535 2.4.1).
enum class Type : std::uint8_t { Value, Logical, Nodes };

struct FunctionSpec {
  std::string_view name;
  FunctionName id;
  Type result;
  std::vector<Type> params;
};

// The name lookup in parse_operand and the type checks through spec_of read this one table, so a
// new function needs a row here as well as a FunctionName. The table does not change once built,
// so pointers and references to its rows stay valid.
const std::vector<FunctionSpec>& function_specs() {
  static const std::vector<FunctionSpec> specs = {
      {"length", FunctionName::Length, Type::Value, {Type::Value}},
      {"count", FunctionName::Count, Type::Value, {Type::Nodes}},
      {"match", FunctionName::Match, Type::Logical, {Type::Value, Type::Value}},
      {"search", FunctionName::Search, Type::Logical, {Type::Value, Type::Value}},
      {"value", FunctionName::Value, Type::Value, {Type::Nodes}},
  };
  return specs;
}

const FunctionSpec& spec_of(FunctionName id) {
  for (const auto& s : function_specs())
    if (s.id == id) return s;
  // Reached for an id that has no row, which would then be judged by the rules of `length`; keep
  // one row per FunctionName.
  return function_specs().front();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes from 0x80 up count as name characters, so `$.é` works without decoding. That relies on
// parse() having refused invalid UTF-8 beforehand. The cast matters where plain char is signed, as
// those bytes would be negative there.
bool is_name_first(char c) { return is_alpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool is_name_char(char c) { return is_name_first(c) || is_digit(c); }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Query> parse() {
    // Has to come first: the later steps go byte by byte and copy non-ASCII bytes into names and
    // strings without looking at them.
    if (!is_valid_utf8(text_)) return fail("the query is not valid UTF-8");
    if (at_end() || peek() != '$') return fail("expected `$`");
    ++i_;
    Query q;
    CORV_TRY(parse_segments(q));
    // Trailing blanks end up here as well, because parse_segments gives them back: `$.a ` fails at
    // offset 3.
    if (!at_end()) return fail(fmt::format("unexpected `{}`", peek()));
    return q;
  }

 private:
  std::string_view text_;
  // Offset of the next unread byte. It must not pass text_.size(), because the substr calls that
  // start at it would throw.
  std::size_t i_ = 0;
  std::size_t depth_ = 0;

  bool at_end() const { return i_ >= text_.size(); }
  // Past the end this gives '\0', the same as a real NUL byte in the text, so code that must tell
  // the two apart also asks at_end().
  char peek(std::size_t ahead = 0) const { return i_ + ahead < text_.size() ? text_[i_ + ahead] : '\0'; }
  void skip_blank() {
    while (!at_end() && is_blank(peek())) ++i_;
  }
  std::unexpected<CoreError> fail(std::string what) const {
    return std::unexpected(CoreError{CoreErrorKind::InvalidConfig, fmt::format("{} at {}", what, i_)});
  }
  Result<void> expect(char c) {
    if (peek() != c || at_end()) return fail(fmt::format("expected `{}`", c));
    ++i_;
    return {};
  }

  //! *(S segment): blanks are taken only when a segment follows them.
  Result<void> parse_segments(Query& q) {
    while (true) {
      const std::size_t save = i_;
      skip_blank();
      if (peek() == '.' || peek() == '[') {
        if (at_end()) break;
        q.segments.push_back(CORV_TRY(parse_segment()));
      } else {
        i_ = save;
        break;
      }
    }
    return {};
  }

  // The bracket test after the dots sits under the second dot, so `$..['a']` is accepted and
  // `$.['a']` is refused. No blanks are skipped after a dot: `$. a` fails.
  Result<Segment> parse_segment() {
    Segment seg;
    if (peek() == '[') {
      seg.bracketed = true;
      seg.selectors = CORV_TRY(parse_bracket());
      return seg;
    }
    ++i_;  // '.'
    if (peek() == '.') {
      ++i_;
      seg.descendant = true;
      if (peek() == '[') {
        seg.bracketed = true;
        seg.selectors = CORV_TRY(parse_bracket());
        return seg;
      }
    }
    if (peek() == '*' && !at_end()) {
      ++i_;
      // A default Selector is already the wildcard, so no kind is set; parse_selector uses the
      // same default for `*`.
      seg.selectors.push_back(Selector{});
      return seg;
    }
    if (at_end() || !is_name_first(peek())) return fail("expected a member name");
    const std::size_t start = i_;
    while (!at_end() && is_name_char(peek())) ++i_;
    Selector s;
    s.kind = SelectorKind::Name;
    s.name = std::string(text_.substr(start, i_ - start));
    seg.selectors.push_back(std::move(s));
    return seg;
  }

  // Needs at least one selector: `[]` and the trailing comma in `[1,]` both fail in
  // parse_selector, which finds `]` where a selector must start.
  Result<std::vector<Selector>> parse_bracket() {
    ++i_;  // '['
    std::vector<Selector> out;
    skip_blank();
    while (true) {
      out.push_back(CORV_TRY(parse_selector()));
      skip_blank();
      if (peek() == ',' && !at_end()) {
        ++i_;
        skip_blank();
        continue;
      }
      CORV_TRY(expect(']'));
      return out;
    }
  }

  Result<Selector> parse_selector() {
    Selector s;
    const char c = peek();
    if (at_end()) return fail("expected a selector");
    if (c == '\'' || c == '"') {
      s.kind = SelectorKind::Name;
      s.name = CORV_TRY(parse_string());
      return s;
    }
    if (c == '*') {
      ++i_;
      return s;
    }
    if (c == '?') {
      ++i_;
      skip_blank();
      s.kind = SelectorKind::Filter;
      s.filter = std::make_shared<const LogicalExpr>(CORV_TRY(parse_or()));
      return s;
    }
    // An index and a slice can begin alike, so the number is read first and the `:` after it
    // decides. `[1:5:2]` sets start 1, end 5 and step 2; `[::-1]` sets the step alone; `[:]`
    // leaves all three unset. A missing part stays empty instead of getting a default, because the
    // default bounds depend on the sign of the step and the array's length.
    if (c == ':' || c == '-' || is_digit(c)) {
      std::optional<std::int64_t> first;
      if (c != ':') first = CORV_TRY(parse_int());
      skip_blank();
      if (peek() != ':') {
        if (!first) return fail("expected an index");
        s.kind = SelectorKind::Index;
        s.index = *first;
        return s;
      }
      s.kind = SelectorKind::Slice;
      s.start = first;
      ++i_;
      skip_blank();
      if (peek() == '-' || is_digit(peek())) {
        s.end = CORV_TRY(parse_int());
        skip_blank();
      }
      if (peek() == ':') {
        ++i_;
        skip_blank();
        if (peek() == '-' || is_digit(peek())) s.step = CORV_TRY(parse_int());
      }
      return s;
    }
    return fail("expected a selector");
  }

  //! int = "0" / ["-"] DIGIT1 *DIGIT, within ±(2^53 − 1).
  Result<std::int64_t> parse_int() {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    if (at_end() || !is_digit(peek())) return fail("expected a digit");
    if (peek() == '0') {
      ++i_;
      if (negative) return fail("-0 is not an integer");
      if (is_digit(peek())) return fail("leading zero");
      return 0;
    }
    std::int64_t value = 0;
    while (!at_end() && is_digit(peek())) {
      value = value * 10 + (peek() - '0');
      // Tested after every digit, so the value going into the next multiplication is at most 2^53
      // − 1 and ten times that still fits 64 bits, however long the digit run is. The position
      // then goes back so that the error names the start of the number.
      if (value > kMaxSafeInt) {
        i_ = start;
        return fail("integer out of range");
      }
      ++i_;
    }
    return negative ? -value : value;
  }

  // The most significant digit comes first, each one shifting the earlier ones up by four bits:
  // `00e9` gives 0xE9.
  Result<std::uint32_t> parse_hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = peek();
      if (at_end()) return fail("expected a hexadecimal digit");
      v <<= 4;
      if (is_digit(c)) v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("expected a hexadecimal digit");
      ++i_;
    }
    return v;
  }

  //! A string literal in single or double quotes, escapes resolved.
  Result<std::string> parse_string() {
    // The opening quote decides both what ends the string and which quote may be escaped. Inside
    // '...', `\'` is valid and `\"` is an error, while a plain `"` stands for itself.
    const char quote = peek();
    ++i_;
    std::string out;
    while (true) {
      if (at_end()) return fail("unterminated string");
      const char c = peek();
      if (c == quote) {
        ++i_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += c;
        ++i_;
        continue;
      }
      ++i_;
      const char e = peek();
      if (at_end()) return fail("unterminated string");
      ++i_;
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case '\'':
        case '"':
          if (e != quote) return fail("invalid escape");
          out += e;
          break;
        case 'u': {
          std::uint32_t cp = CORV_TRY(parse_hex4());
          // Both surrogate checks run before append_utf8, so half a pair is not encoded as a
          // character of its own.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (peek() != '\\' || peek(1) != 'u') return fail("lone high surrogate");
            i_ += 2;
            const std::uint32_t low = CORV_TRY(parse_hex4());
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // Back to the character after the backslash, so that the offset names it.
          --i_;
          return fail("invalid escape");
      }
    }
  }

  // ---- filter expressions ----

  struct DepthGuard {
    // Refers to the parser's own depth_. Lowering it in the destructor keeps the count right on
    // the many early returns.
    std::size_t& d;
    explicit DepthGuard(std::size_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  };
  //! Nesting bound of filter expressions: deeper text is refused, never a stack overflow.
  static constexpr std::size_t kMaxDepth = 64;

  // The loosest-binding level. Filter text nests through parentheses, through a filter in a
  // query's brackets or through function arguments, and all of these pass here or through
  // parse_argument, so the two depth checks bound the recursion. `[?(((@.a)))]` reaches depth 4:
  // one for the filter and one for each parenthesis.
  Result<LogicalExpr> parse_or() {
    DepthGuard guard(depth_);
    if (depth_ > kMaxDepth) return fail("filter nested too deeply");
    LogicalExpr first = CORV_TRY(parse_and());
    skip_blank();
    // A lone term is returned unwrapped, so an Or node has two children or more. `@.a || @.b &&
    // @.c` becomes Or(@.a, And(@.b, @.c)), because parse_and takes the `&&` first.
    if (!(peek() == '|' && peek(1) == '|')) return first;
    LogicalExpr out;
    out.kind = LogicalExpr::Kind::Or;
    out.children.push_back(std::move(first));
    while (peek() == '|' && peek(1) == '|') {
      i_ += 2;
      skip_blank();
      out.children.push_back(CORV_TRY(parse_and()));
      skip_blank();
    }
    return out;
  }

  // A chain stays flat: `@.a && @.b && @.c` gives one And with three children, in text order.
  Result<LogicalExpr> parse_and() {
    LogicalExpr first = CORV_TRY(parse_basic());
    skip_blank();
    if (!(peek() == '&' && peek(1) == '&')) return first;
    LogicalExpr out;
    out.kind = LogicalExpr::Kind::And;
    out.children.push_back(std::move(first));
    while (peek() == '&' && peek(1) == '&') {
      i_ += 2;
      skip_blank();
      out.children.push_back(CORV_TRY(parse_basic()));
      skip_blank();
    }
    return out;
  }

  std::optional<ComparisonOp> comparison_op() {
    const char a = peek(), b = peek(1);
    // The two-character operators are tried before `<` and `>`; otherwise `<=` would be read as
    // `<` with a stray `=` left over. Without a match the position does not move.
    if (a == '=' && b == '=') return i_ += 2, ComparisonOp::Eq;
    if (a == '!' && b == '=') return i_ += 2, ComparisonOp::Ne;
    if (a == '<' && b == '=') return i_ += 2, ComparisonOp::Le;
    if (a == '>' && b == '=') return i_ += 2, ComparisonOp::Ge;
    if (a == '<') return i_ += 1, ComparisonOp::Lt;
    if (a == '>') return i_ += 1, ComparisonOp::Gt;
    return std::nullopt;
  }

  //! A comparison side: a literal, a singular query or a function of ValueType.
  Result<void> check_comparable(const Operand& o) {
    switch (o.kind) {
      case Operand::Kind::Literal: return {};
      case Operand::Kind::Query:
        // Each side must give at most one value: `@.a[0] == 1` passes, `@.* == 1` does not.
        if (!o.query.singular()) return fail("a comparison needs a singular query");
        return {};
      case Operand::Kind::Function:
        if (spec_of(o.function->name).result != Type::Value) return fail("function result is not comparable");
        return {};
      case Operand::Kind::Logical: return fail("a logical expression is not comparable");
    }
    return {};
  }

  Result<LogicalExpr> parse_basic() {
    // `!` takes a parenthesized expression or a single test, not a comparison. In `!@.a == 1` the
    // Not covers `@.a`, and the caller then refuses the remaining `==`; `!(@.a == 1)` is the
    // accepted form.
    if (peek() == '!' && peek(1) != '=') {
      ++i_;
      skip_blank();
      LogicalExpr out;
      out.kind = LogicalExpr::Kind::Not;
      if (peek() == '(') {
        out.children.push_back(CORV_TRY(parse_paren()));
      } else {
        Operand o = CORV_TRY(parse_operand());
        out.children.push_back(CORV_TRY(test_of(std::move(o))));
      }
      return out;
    }
    // The group is returned as it is, with no node of its own, since the tree's shape already
    // records it. Nothing looks for an operator after it, so `(@.a) == 1` is refused.
    if (peek() == '(') {
      LogicalExpr inner = CORV_TRY(parse_paren());
      return inner;
    }
    // Whether this is a comparison or a test shows only after the first operand, so the type rules
    // wait until then: `@.*` is fine as a test and wrong as a comparison side.
    Operand left = CORV_TRY(parse_operand());
    const std::size_t save = i_;
    skip_blank();
    if (auto op = comparison_op()) {
      skip_blank();
      Operand right = CORV_TRY(parse_operand());
      CORV_TRY(check_comparable(left));
      CORV_TRY(check_comparable(right));
      LogicalExpr out;
      out.kind = LogicalExpr::Kind::Comparison;
      out.op = *op;
      out.sides.push_back(std::move(left));
      out.sides.push_back(std::move(right));
      return out;
    }
    i_ = save;
    return test_of(std::move(left));
  }

  Result<LogicalExpr> parse_paren() {
    ++i_;
    skip_blank();
    LogicalExpr inner = CORV_TRY(parse_or());
    skip_blank();
    CORV_TRY(expect(')'));
    return inner;
  }

  //! An operand standing alone as a test: a query (exists) or a function of LogicalType
  //! or NodesType.
  Result<LogicalExpr> test_of(Operand o) {
    LogicalExpr out;
    if (o.kind == Operand::Kind::Query) {
      out.kind = LogicalExpr::Kind::Exists;
    } else if (o.kind == Operand::Kind::Function) {
      // `match(@.a, 'x')` can stand alone as a test; `length(@.a)` gives a value and has to be
      // compared with something.
      if (spec_of(o.function->name).result == Type::Value) return fail("a ValueType function is not a test");
      out.kind = LogicalExpr::Kind::FunctionTest;
    } else {
      return fail("a literal is not a test");
    }
    out.sides.push_back(std::move(o));
    return out;
  }

  bool literal_ahead() const {
    const char c = peek();
    if (c == '"' || c == '\'' || c == '-' || is_digit(c)) return true;
    for (std::string_view word : {"true", "false", "null"}) {
      // The word must end there: `null` is a literal, but in `nullable(` the next character
      // continues a name, so the text is read as a function call.
      if (text_.substr(i_, word.size()) == word && !is_name_char(peek(word.size()))) return true;
    }
    return false;
  }

  Result<Operand> parse_operand() {
    if (at_end()) return fail("expected an expression");
    Operand o;
    const char c = peek();
    if (c == '@' || c == '$') {
      ++i_;
      o.kind = Operand::Kind::Query;
      o.query.relative = c == '@';
      CORV_TRY(parse_segments(o.query));
      return o;
    }
    if (literal_ahead()) {
      o.kind = Operand::Kind::Literal;
      o.literal = CORV_TRY(parse_literal());
      return o;
    }
    if (c >= 'a' && c <= 'z') {
      const std::size_t start = i_;
      while (!at_end() && ((peek() >= 'a' && peek() <= 'z') || is_digit(peek()) || peek() == '_')) ++i_;
      const std::string_view name = text_.substr(start, i_ - start);
      // The parenthesis must follow the name directly: `count (@.*)` is refused.
      if (peek() != '(') return fail("expected `(` after a function name");
      const FunctionSpec* spec = nullptr;
      for (const auto& s : function_specs())
        if (s.name == name) spec = &s;
      if (spec == nullptr) {
        i_ = start;
        return fail(fmt::format("unknown function `{}`", name));
      }
      ++i_;
      skip_blank();
      auto call = std::make_shared<FunctionCall>();
      call->name = spec->id;
      if (peek() != ')') {
        while (true) {
          call->args.push_back(CORV_TRY(parse_argument()));
          skip_blank();
          if (peek() == ',') {
            ++i_;
            skip_blank();
            continue;
          }
          break;
        }
      }
      CORV_TRY(expect(')'));
      // The count is checked before the types because the next loop indexes params by argument
      // position. An empty list such as `length()` parses and is refused here.
      if (call->args.size() != spec->params.size()) return fail(fmt::format("`{}` takes {} arguments", name, spec->params.size()));
      for (std::size_t k = 0; k < call->args.size(); ++k) CORV_TRY(check_argument(call->args[k], spec->params[k]));
      o.kind = Operand::Kind::Function;
      o.function = std::move(call);
      return o;
    }
    return fail("expected an expression");
  }

  //! literal / filter-query / logical-expr / function-expr
  Result<Operand> parse_argument() {
    DepthGuard guard(depth_);
    if (depth_ > kMaxDepth) return fail("filter nested too deeply");
    if (literal_ahead()) {
      Operand lit = CORV_TRY(parse_operand());
      const std::size_t save = i_;
      skip_blank();
      if (peek() == ',' || peek() == ')') {
        i_ = save;
        return lit;
      }
      return fail("expected `,` or `)`");
    }
    // A bare query or function call is that operand, not a test of it.
    const std::size_t start = i_;
    if (peek() == '@' || peek() == '$' || (peek() >= 'a' && peek() <= 'z')) {
      auto bare = parse_operand();
      // An operand that does not parse here does not parse as the start of a test either:
      // parsing it again would double the work at every level of nesting.
      if (!bare) return std::unexpected(std::move(bare).error());
      skip_blank();
      if (peek() == ',' || peek() == ')') return std::move(*bare);
      // The operand turned out to start something longer, such as `@.a == 1`, so parse_or reads it
      // again from its first byte.
      i_ = start;
    }
    LogicalExpr expr = CORV_TRY(parse_or());
    Operand o;
    o.kind = Operand::Kind::Logical;
    o.logical = std::make_shared<const LogicalExpr>(std::move(expr));
    return o;
  }

  Result<void> check_argument(const Operand& a, Type param) {
    switch (param) {
      case Type::Value:
        // `length(@.a)` and `length(value(@..a))` fit a ValueType parameter; `length(@.*)` does
        // not, as its query may select many nodes, while `count(@.*)` is fine because NodesType
        // takes any query.
        if (a.kind == Operand::Kind::Literal) return {};
        if (a.kind == Operand::Kind::Query && a.query.singular()) return {};
        if (a.kind == Operand::Kind::Function && spec_of(a.function->name).result == Type::Value) return {};
        return fail("argument is not of ValueType");
      case Type::Nodes:
        if (a.kind == Operand::Kind::Query) return {};
        return fail("argument is not of NodesType");
      case Type::Logical:
        if (a.kind == Operand::Kind::Logical || a.kind == Operand::Kind::Query) return {};
        if (a.kind == Operand::Kind::Function && spec_of(a.function->name).result != Type::Value) return {};
        return fail("argument is not of LogicalType");
    }
    return {};
  }

  // Call it after literal_ahead() has said yes: the word loop here does not repeat the check that
  // `true`, `false` or `null` ends at a name boundary.
  Result<reader::Value> parse_literal() {
    const char c = peek();
    if (c == '"' || c == '\'') return reader::Value::of_string(CORV_TRY(parse_string()));
    for (auto [word, value] : {std::pair<std::string_view, int>{"true", 1}, {"false", 0}, {"null", -1}}) {
      if (text_.substr(i_, word.size()) == word) {
        i_ += word.size();
        return value < 0 ? reader::Value::null() : reader::Value::of_bool(value == 1);
      }
    }
    // number = (int / "-0") [ frac ] [ exp ]
    const std::size_t start = i_;
    if (peek() == '-') ++i_;
    if (!is_digit(peek()) || at_end()) return fail("expected a number");
    if (peek() == '0') {
      ++i_;
      if (is_digit(peek())) return fail("leading zero");
    } else {
      while (is_digit(peek()) && !at_end()) ++i_;
    }
    bool is_float = false;
    if (peek() == '.') {
      ++i_;
      if (!is_digit(peek())) return fail("expected a digit after `.`");
      while (is_digit(peek()) && !at_end()) ++i_;
      is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!is_digit(peek())) return fail("expected a digit in the exponent");
      while (is_digit(peek()) && !at_end()) ++i_;
      is_float = true;
    }
    const std::string text(text_.substr(start, i_ - start));
    if (!is_float) {
      // strtoll and strtoull set errno on overflow but do not clear it on success, so an old value
      // would look like a failure.
      errno = 0;
      if (text[0] == '-') {
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        // An integer has no negative zero, so `-0` becomes the float -0.0.
        if (errno == 0) return v == 0 ? reader::Value::of_float(-0.0, text) : reader::Value::of_int(v);
      } else {
        const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == 0) return reader::Value::of_uint(v);
      }
    }
    // Takes fractions, exponents and integers beyond 64 bits: 18446744073709551615 is still a
    // UInt, 18446744073709551616 arrives here as a double. The source spelling goes along, since
    // the double may have lost digits.
    return reader::Value::of_float(std::strtod(text.c_str(), nullptr), text);
  }
};

}  // namespace

Result<Query> parse_query(std::string_view text) { return Parser(text).parse(); }

}  // namespace corvanite::jsonpath
