// Lexer and recursive-descent parser for template expressions. Precedence, lowest
// first: conditional, or, and, not, comparisons, + and -, ~, * / // %, **, unary
// minus and plus, then postfix access and filters/tests (as Jinja orders them, so
// `2 ** 3 ** 2` is 64 and `-2 ** 2` is 4).

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include <fmt/core.h>

#include "core/processing/templating/expression.h"
#include "core/processing/templating/expression_ast.h"
#include "core/util/utf8.h"

namespace corvanite::expr {

// Defaulting the special members here lets the vector in nodes_ be moved and destroyed in a file
// where Node is a complete type.
CompiledExpression::CompiledExpression() = default;
CompiledExpression::CompiledExpression(CompiledExpression&&) noexcept = default;
CompiledExpression& CompiledExpression::operator=(CompiledExpression&&) noexcept = default;
CompiledExpression::~CompiledExpression() = default;

// Scans the flat node array instead of walking the tree, so a name in a branch that evaluation
// might skip still counts. Names after a dot, filter and test names and keyword argument names are
// not Name nodes: for `a.b|c`, wanted is asked about a alone. The scan stops at the first match.
bool CompiledExpression::reads_name(const std::function<bool(const std::string&)>& wanted) const {
  return std::any_of(nodes_.begin(), nodes_.end(), [&](const Node& node) { return node.op == Op::Name && wanted(node.name); });
}

namespace {

enum class Tok : std::uint8_t { End, Int, Float, String, Name, Punct };

// Only the field that goes with kind is filled. Number tokens leave text empty, and
// unexpected_here() relies on that to describe them.
struct Token {
  Tok kind = Tok::End;
  std::string text;  //!< Name, Punct, decoded String
  std::int64_t integer = 0;
  double floating = 0.0;
  // Zero-based byte offset of the token's first character; error messages add 1 to it.
  std::size_t offset = 0;
};

// Takes an unsigned char because bytes from 0x80 up would be negative in a signed char and fail
// the last test. Accepting them all keeps a multi-byte UTF-8 letter inside one name token, without
// checking that the sequence is well formed.
bool is_name_start(unsigned char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Turns the text into tokens in one left-to-right pass. Each branch of run() starts with pos_ on
// the token's first character and leaves it just past the last one. The first error ends the pass,
// and no partial token list is returned.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::expected<std::vector<Token>, std::string> run() {
    std::vector<Token> tokens;
    while (true) {
      while (pos_ < text_.size() && std::strchr(" \t\r\n\f\v", text_[pos_]) && text_[pos_] != '\0') ++pos_;
      if (pos_ >= text_.size()) break;
      Token token;
      token.offset = pos_;
      char c = text_[pos_];
      if (is_digit(c)) {
        // After a dot only an integer follows: x.0.1 is x[0][1], never x[0.1].
        bool after_dot = !tokens.empty() && tokens.back().kind == Tok::Punct && tokens.back().text == ".";
        // The helpers return an error message, or nullopt on success, with the result written into
        // token.
        if (auto error = number(token, after_dot)) return std::unexpected(*error);
      } else if (c == '\'' || c == '"') {
        if (auto error = string(token)) return std::unexpected(*error);
      } else if (is_name_start(static_cast<unsigned char>(c))) {
        std::size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        token.kind = Tok::Name;
        token.text = std::string(text_.substr(start, pos_ - start));
      } else {
        // The two-character operators are tried before the single characters, otherwise `//` would
        // come out as two divisions and `<=` as `<` followed by `=`.
        static constexpr std::string_view kTwo[] = {"//", "**", "==", "!=", "<=", ">="};
        token.kind = Tok::Punct;
        for (auto two : kTwo) {
          if (text_.substr(pos_, 2) == two) token.text = two;
        }
        if (token.text.empty()) {
          // strchr also matches the terminating zero of its list, so a NUL byte in the text needs
          // its own test. A lone `!` is not in the list and is rejected here, while `!=` was
          // already matched above.
          if (!std::strchr("+-*/%~()[]{},.:|<>=", c) || c == '\0') {
            return std::unexpected(fmt::format("unexpected character at position {}", pos_ + 1));
          }
          token.text = std::string(1, c);
        }
        pos_ += token.text.size();
      }
      tokens.push_back(std::move(token));
    }
    // The End token is a sentinel: it gives peek() something to stop at, and its offset is the
    // length of the text. Text holding nothing but whitespace yields this token alone.
    Token end;
    end.offset = text_.size();
    tokens.push_back(end);
    return tokens;
  }

 private:
  // Digits with single underscores between them, as in 1_000.
  std::string digits() {
    // The underscores are dropped, so the result is plain digits that the number conversions
    // accept. An underscore is taken only after a digit of this run and directly before another:
    // `1_000` gives 1000, while `1__0` stops after 1 and leaves `__0` to be read as a name.
    std::string out;
    while (pos_ < text_.size()) {
      if (is_digit(text_[pos_])) {
        out += text_[pos_++];
      } else if (text_[pos_] == '_' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1]) && !out.empty()) {
        ++pos_;
      } else {
        break;
      }
    }
    return out;
  }

  // Reads an integer, or a float if a fraction or an exponent follows. A dot counts as a fraction
  // only with a digit behind it, so `1.5` is one token but `1.x` is the integer 1, a dot and a
  // name.
  std::optional<std::string> number(Token& token, bool integer_only) {
    std::string literal = digits();
    bool is_float = false;
    if (integer_only) {
      // fall through to the integer reading below
    } else if (pos_ + 1 < text_.size() && text_[pos_] == '.' && is_digit(text_[pos_ + 1])) {
      ++pos_;
      literal += '.' + digits();
      is_float = true;
    }
    if (!integer_only && pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      // The position of the e is kept because it may turn out not to start an exponent. In `2e+x`
      // no digit follows the sign, so pos_ goes back to the e and the token is the integer 2.
      std::size_t save = pos_++;
      std::string exponent = "e";
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) exponent += text_[pos_++];
      if (pos_ < text_.size() && is_digit(text_[pos_])) {
        literal += exponent + digits();
        // An exponent alone makes the literal a float: `1e3` is 1000.0, not the integer 1000.
        is_float = true;
      } else {
        pos_ = save;
      }
    }
    if (is_float) {
      token.kind = Tok::Float;
      token.floating = std::strtod(literal.c_str(), nullptr);
      return std::nullopt;
    }
    token.kind = Tok::Int;
    // The literal holds digits only, so the one possible failure is a value beyond 64 signed bits.
    // 9223372036854775807 passes and 9223372036854775808 fails, even behind a minus, because the
    // sign is a separate token that is applied later.
    auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), token.integer);
    if (ec != std::errc{}) return fmt::format("integer literal {} is too large", literal);
    return std::nullopt;
  }

  // Decodes the escapes while copying, so token.text holds the final bytes without the quotes. The
  // other kind of quote needs no escape inside the string, and raw line breaks are copied as they
  // are.
  std::optional<std::string> string(Token& token) {
    char quote = text_[pos_++];
    token.kind = Tok::String;
    while (true) {
      if (pos_ >= text_.size()) return fmt::format("unterminated string at position {}", token.offset + 1);
      char c = text_[pos_++];
      if (c == quote) return std::nullopt;
      if (c != '\\') {
        token.text += c;
        continue;
      }
      // A backslash may be the last character of the text, so the end has to be tested again
      // before the next read.
      if (pos_ >= text_.size()) return fmt::format("unterminated string at position {}", token.offset + 1);
      char e = text_[pos_++];
      switch (e) {
        case '\\': token.text += '\\'; break;
        case '\'': token.text += '\''; break;
        case '"': token.text += '"'; break;
        case 'n': token.text += '\n'; break;
        case 't': token.text += '\t'; break;
        case 'r': token.text += '\r'; break;
        case 'a': token.text += '\a'; break;
        case 'b': token.text += '\b'; break;
        case 'f': token.text += '\f'; break;
        case 'v': token.text += '\v'; break;
        // A backslash before a line break removes both, which lets a long string run over several
        // lines.
        case '\n': break;
        case 'x':
        case 'u':
        case 'U': {
          std::size_t count = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          std::uint32_t cp = 0;
          // substr() shortens the view near the end of the text instead of failing, which is why
          // the size is compared with count below. The ptr test catches a bad digit in the middle:
          // for `\x4g` the conversion succeeds with 4 but stops one character early.
          auto hex = text_.substr(pos_, count);
          auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), cp, 16);
          if (hex.size() != count || ec != std::errc{} || ptr != hex.data() + hex.size() || cp > 0x10FFFF) {
            // pos_ is just past the escape letter, so pos_ - 1 is the one-based position of the
            // backslash. In `'\xZZ'` pos_ is 3 and the message says position 2.
            return fmt::format("bad \\{} escape at position {}", e, pos_ - 1);
          }
          pos_ += count;
          // The number is a code point even for \x, so \xe9 adds the two UTF-8 bytes of U+00E9 and
          // not the single byte E9.
          append_utf8(token.text, cp);
          break;
        }
        default:
          // Unknown escapes keep their backslash.
          token.text += '\\';
          token.text += e;
      }
    }
  }

  // A view, so the caller's text must outlive run(). The tokens hold their own copies and do not
  // depend on it afterwards.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Each nesting level (a parenthesis, a unary sign, a `not`) enters up to three guarded
// functions; the cap keeps the native stack use small whatever the input.
constexpr std::size_t kMaxParserDepth = 3 * kMaxExpressionDepth;

// Each grammar method starts at index_, consumes the tokens it recognises and returns the position
// in nodes_ of the subtree it built, or an error that callers pass straight up. A node is added
// after its operands, so a kid's index is lower than its parent's. Looser operators call tighter
// ones for their operands, and that call order is the precedence table.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::expected<std::uint32_t, std::string> run() {
    auto root = expression();
    if (!root) return root;
    // The grammar stops at the first token it cannot use, so leftovers must be rejected here. For
    // `a b` the root would be a, and the result is an error about 'b' at position 3.
    if (peek().kind != Tok::End) return std::unexpected(unexpected_here());
    return root;
  }

  // Empties the parser, so call it after run(). The root index that run() returned refers to this
  // vector.
  std::vector<Node> take_nodes() { return std::move(nodes_); }

 private:
  using Parsed = std::expected<std::uint32_t, std::string>;

  // Guards every recursive entry of the parser; hostile text hits the cap, not the stack.
  struct DepthGuard {
    Parser& parser;
    // Counts before the function tests depth_, so the test includes its own level. The destructor
    // undoes the count on every return path, errors included.
    explicit DepthGuard(Parser& p) : parser(p) { ++parser.depth_; }
    ~DepthGuard() { --parser.depth_; }
  };

  const Token& peek(std::size_t ahead = 0) const {
    // Looking past the end gives the End token again, so callers need no bounds checks. This needs
    // a non-empty token list. tokens_ is not changed after construction, so a returned reference
    // stays valid while index_ moves on.
    return tokens_[std::min(index_ + ahead, tokens_.size() - 1)];
  }
  bool at_punct(std::string_view p, std::size_t ahead = 0) const {
    // Comparing the kind as well keeps the string literal '(' from being taken for a parenthesis;
    // at_name() does the same for words such as 'or'.
    return peek(ahead).kind == Tok::Punct && peek(ahead).text == p;
  }
  bool at_name(std::string_view n) const { return peek().kind == Tok::Name && peek().text == n; }
  std::string unexpected_here() const {
    const Token& t = peek();
    if (t.kind == Tok::End) return "unexpected end of expression";
    // The string kind is tested before the empty text, otherwise an empty string literal would be
    // reported as a number.
    return fmt::format("unexpected '{}' at position {}", t.kind == Tok::String ? "string" : t.text.empty() ? "number" : t.text,
                       t.offset + 1);
  }
  std::optional<std::string> expect_punct(std::string_view p) {
    if (!at_punct(p)) return unexpected_here();
    ++index_;
    return std::nullopt;
  }

  // Stores a node and returns its index. Its depth is one more than that of its deepest kid, and a
  // leaf has 1. This limit is separate from the recursion guard: `1 + 1 + 1 + ...` is parsed by a
  // loop without recursing deeper, yet every plus makes the tree one level deeper.
  Parsed add(Node node) {
    std::size_t depth = 1;
    for (auto kid : node.kids) depth = std::max(depth, depths_[kid] + 1);
    if (depth > kMaxExpressionDepth) return std::unexpected("expression is nested too deeply");
    nodes_.push_back(std::move(node));
    depths_.push_back(depth);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  Parsed binary(Op op, std::uint32_t left, std::uint32_t right) {
    Node node;
    node.op = op;
    node.kids = {left, right};
    return add(std::move(node));
  }

  Parsed expression() {
    DepthGuard guard(*this);
    if (depth_ > kMaxParserDepth) return std::unexpected("expression is nested too deeply");
    auto value = or_expr();
    if (!value) return value;
    // Without an else the loop can take another if: `a if b if c` becomes a conditional on c whose
    // value is `a if b`.
    while (at_name("if")) {
      ++index_;
      auto condition = or_expr();
      if (!condition) return condition;
      Node node;
      node.op = Op::Cond;
      // The condition comes first, in order of evaluation rather than of writing: `a if b else c`
      // has the kids b, a, c.
      node.kids = {*condition, *value};
      if (at_name("else")) {
        ++index_;
        // The else part is a whole expression, so conditionals chain to the right: `a if b else c
        // if d else e` reads as `a if b else (c if d else e)`.
        auto otherwise = expression();
        if (!otherwise) return otherwise;
        node.kids.push_back(*otherwise);
        node.has_else = true;
      }
      value = add(std::move(node));
      if (!value) return value;
    }
    return value;
  }

  Parsed or_expr() {
    auto left = and_expr();
    // Looping instead of recursing groups to the left, so `a or b or c` is `(a or b) or c`. The
    // test of left also ends the loop when binary() fails on the depth limit. The other binary
    // levels work the same way.
    while (left && at_name("or")) {
      ++index_;
      auto right = and_expr();
      if (!right) return right;
      left = binary(Op::Or, *left, *right);
    }
    return left;
  }

  Parsed and_expr() {
    auto left = not_expr();
    while (left && at_name("and")) {
      ++index_;
      auto right = not_expr();
      if (!right) return right;
      left = binary(Op::And, *left, *right);
    }
    return left;
  }

  Parsed not_expr() {
    DepthGuard guard(*this);
    if (depth_ > kMaxParserDepth) return std::unexpected("expression is nested too deeply");
    if (at_name("not")) {
      ++index_;
      // Recursing here permits `not not a`. The innermost operand is a whole comparison, so `not a
      // == b` negates the result of `a == b`.
      auto operand = not_expr();
      if (!operand) return operand;
      Node node;
      node.op = Op::Not;
      node.kids = {*operand};
      return add(std::move(node));
    }
    return compare();
  }

  // Consumes a comparison operator if one is next; otherwise index_ stays put and the result is
  // nullopt, which ends the loop in compare().
  std::optional<CompareOp> compare_op() {
    if (peek().kind == Tok::Punct) {
      static constexpr std::pair<std::string_view, CompareOp> kOps[] = {
          {"==", CompareOp::Eq}, {"!=", CompareOp::Ne}, {"<", CompareOp::Lt},
          {"<=", CompareOp::Le}, {">", CompareOp::Gt},  {">=", CompareOp::Ge}};
      for (auto [text, op] : kOps) {
        if (peek().text == text) {
          ++index_;
          return op;
        }
      }
      return std::nullopt;
    }
    if (at_name("in")) {
      ++index_;
      return CompareOp::In;
    }
    // Both words are checked before either is consumed, so a `not` without `in` behind it is left
    // for the caller.
    if (at_name("not") && peek(1).kind == Tok::Name && peek(1).text == "in") {
      index_ += 2;
      return CompareOp::NotIn;
    }
    return std::nullopt;
  }

  // A chain becomes one node rather than nested pairs: `a < b <= c` has the kids a, b, c and the
  // compares Lt, Le. compares[i] stands between kids[i] and kids[i + 1], so there is one kid more
  // than there are operators.
  Parsed compare() {
    auto first = sum();
    if (!first) return first;
    Node node;
    node.op = Op::Compare;
    node.kids = {*first};
    while (auto op = compare_op()) {
      auto operand = sum();
      if (!operand) return operand;
      node.kids.push_back(*operand);
      node.compares.push_back(*op);
    }
    // Without an operator the operand passes through unchanged, and the prepared node is dropped
    // before it reaches nodes_.
    if (node.compares.empty()) return first;
    return add(std::move(node));
  }

  Parsed sum() {
    // The operands are concatenations, so `~` binds tighter than plus: `1 + 2 ~ 3` is `1 + (2 ~
    // 3)`.
    auto left = concat();
    while (left && (at_punct("+") || at_punct("-"))) {
      Op op = at_punct("+") ? Op::Add : Op::Sub;
      ++index_;
      auto right = concat();
      if (!right) return right;
      left = binary(op, *left, *right);
    }
    return left;
  }

  Parsed concat() {
    auto left = product();
    while (left && at_punct("~")) {
      ++index_;
      auto right = product();
      if (!right) return right;
      left = binary(Op::Concat, *left, *right);
    }
    return left;
  }

  Parsed product() {
    auto left = power();
    while (left && (at_punct("*") || at_punct("/") || at_punct("//") || at_punct("%"))) {
      Op op = at_punct("*") ? Op::Mul : at_punct("/") ? Op::Div : at_punct("//") ? Op::FloorDiv : Op::Mod;
      ++index_;
      auto right = power();
      if (!right) return right;
      left = binary(op, *left, *right);
    }
    return left;
  }

  Parsed power() {
    // Both operands take their own sign and filters, so in `2 ** x|f` the filter applies to x and
    // not to the power.
    auto left = unary(true);
    while (left && at_punct("**")) {
      ++index_;
      auto right = unary(true);
      if (!right) return right;
      left = binary(Op::Pow, *left, *right);
    }
    return left;
  }

  Parsed unary(bool with_filters) {
    DepthGuard guard(*this);
    if (depth_ > kMaxParserDepth) return std::unexpected("expression is nested too deeply");
    Parsed node;
    if (at_punct("-") || at_punct("+")) {
      Op op = at_punct("-") ? Op::Neg : Op::Pos;
      ++index_;
      // The inner call leaves filters alone so that they apply to the signed value: `-1|abs` is
      // `(-1)|abs`. Postfix access is still read inside, so `-x.y` negates x.y.
      auto operand = unary(false);
      if (!operand) return operand;
      Node n;
      n.op = op;
      n.kids = {*operand};
      node = add(std::move(n));
    } else {
      node = primary();
      if (node) node = postfix(*node);
    }
    if (node && with_filters) node = filters(*node);
    return node;
  }

  Parsed literal(Value value) {
    Node node;
    node.op = Op::Literal;
    node.literal = std::move(value);
    return add(std::move(node));
  }

  Parsed primary() {
    DepthGuard guard(*this);
    if (depth_ > kMaxParserDepth) return std::unexpected("expression is nested too deeply");
    const Token& token = peek();
    switch (token.kind) {
      case Tok::Int: ++index_; return literal(Value::of_int(token.integer));
      case Tok::Float: ++index_; return literal(Value::of_float(token.floating));
      case Tok::String: {
        // Adjacent string literals join, as in Jinja.
        std::string text;
        while (peek().kind == Tok::String) text += tokens_[index_++].text;
        return literal(Value::of_string(std::move(text)));
      }
      case Tok::Name: {
        std::string name = token.text;
        // The constants are recognised before names, so no variable can be read under these
        // spellings.
        if (name == "true" || name == "True") { ++index_; return literal(Value::of_bool(true)); }
        if (name == "false" || name == "False") { ++index_; return literal(Value::of_bool(false)); }
        if (name == "none" || name == "None") { ++index_; return literal(Value::none()); }
        // Operator words cannot be variables. index_ has not moved yet, so the error points at the
        // word itself. The check applies only here: after a dot or a `|` such a word is accepted,
        // as in `x.in`.
        static constexpr std::string_view kReserved[] = {"and", "or", "not", "in", "is", "if", "else"};
        for (auto word : kReserved) {
          if (name == word) return std::unexpected(unexpected_here());
        }
        ++index_;
        Node node;
        node.op = Op::Name;
        node.name = std::move(name);
        return add(std::move(node));
      }
      case Tok::Punct:
        if (token.text == "(") return parenthesised();
        if (token.text == "[") return sequence("]", Op::ListLit);
        if (token.text == "{") return dict();
        return std::unexpected(unexpected_here());
      case Tok::End: break;
    }
    return std::unexpected(unexpected_here());
  }

  // Parentheses either group or build a tuple, and the comma decides: `()` is an empty tuple,
  // `(a)` is just a, and `(a,)` is a tuple of one.
  Parsed parenthesised() {
    ++index_;
    if (at_punct(")")) {
      ++index_;
      Node node;
      node.op = Op::TupleLit;
      return add(std::move(node));
    }
    auto first = expression();
    if (!first) return first;
    if (at_punct(")")) {
      ++index_;
      return first;
    }
    Node node;
    node.op = Op::TupleLit;
    node.kids = {*first};
    while (at_punct(",")) {
      ++index_;
      // Allows a trailing comma, as in `(a, b,)`.
      if (at_punct(")")) break;
      auto item = expression();
      if (!item) return item;
      node.kids.push_back(*item);
    }
    if (auto error = expect_punct(")")) return std::unexpected(*error);
    return add(std::move(node));
  }

  // Expects index_ on the opening bracket. Items need commas between them and one may follow the
  // last. If the closing bracket is missing, expect_punct() or expression() fails at the End
  // token, so the loop cannot run on.
  Parsed sequence(std::string_view close, Op op) {
    ++index_;
    Node node;
    node.op = op;
    while (!at_punct(close)) {
      if (!node.kids.empty()) {
        if (auto error = expect_punct(",")) return std::unexpected(*error);
        if (at_punct(close)) break;
      }
      auto item = expression();
      if (!item) return item;
      node.kids.push_back(*item);
    }
    ++index_;
    return add(std::move(node));
  }

  Parsed dict() {
    ++index_;
    Node node;
    node.op = Op::DictLit;
    while (!at_punct("}")) {
      if (!node.kids.empty()) {
        if (auto error = expect_punct(",")) return std::unexpected(*error);
        if (at_punct("}")) break;
      }
      auto key = expression();
      if (!key) return key;
      if (auto error = expect_punct(":")) return std::unexpected(*error);
      auto value = expression();
      if (!value) return value;
      // Keys and values alternate in kids: `{'a': 1, 'b': 2}` gives 'a', 1, 'b', 2. Keys are
      // ordinary expressions, so a bare word is read as a variable. Repeated keys are kept in
      // written order.
      node.kids.push_back(*key);
      node.kids.push_back(*value);
    }
    ++index_;
    return add(std::move(node));
  }

  // Wraps the subject once for each access, left to right: `x.a[0](1)` is a call on an index on an
  // attribute of x.
  Parsed postfix(std::uint32_t subject) {
    Parsed node = subject;
    while (node) {
      if (at_punct(".")) {
        ++index_;
        const Token& token = peek();
        if (token.kind == Tok::Name) {
          Node attr;
          attr.op = Op::Attr;
          attr.name = token.text;
          attr.kids = {*node};
          ++index_;
          node = add(std::move(attr));
        } else if (token.kind == Tok::Int) {
          ++index_;
          // A number after a dot becomes an Index node with an integer key, so `x.0` builds the
          // same tree as `x[0]`.
          auto key = literal(Value::of_int(token.integer));
          if (!key) return key;
          node = binary(Op::Index, *node, *key);
        } else {
          return std::unexpected(unexpected_here());
        }
      } else if (at_punct("[")) {
        ++index_;
        node = subscript(*node);
      } else if (at_punct("(")) {
        node = call(Op::Call, "", *node);
      } else {
        break;
      }
    }
    return node;
  }

  // After "[": an index, or a slice start:stop:step with any part left out.
  Parsed subscript(std::uint32_t subject) {
    // Start, stop and step, with part as the current slot. For `x[1:]` slot 0 gets 1, the colon
    // moves to slot 1, and the bracket follows at once, leaving slots 1 and 2 empty.
    std::optional<std::uint32_t> parts[3];
    std::size_t part = 0;
    bool slice = false;
    while (true) {
      if (!at_punct(":") && !at_punct("]")) {
        auto value = expression();
        if (!value) return value;
        parts[part] = *value;
      }
      // A third colon is not consumed, so the check for the closing bracket reports it.
      if (at_punct(":") && part < 2) {
        ++index_;
        ++part;
        slice = true;
        continue;
      }
      break;
    }
    if (auto error = expect_punct("]")) return std::unexpected(*error);
    if (!slice) {
      if (!parts[0]) return std::unexpected("empty subscript");
      return binary(Op::Index, subject, *parts[0]);
    }
    Node node;
    node.op = Op::Slice;
    node.kids = {subject};
    // Omitted parts become none literals, so a Slice node has exactly four kids: subject, start,
    // stop, step. `x[:]` gets three of these literals.
    for (auto& p : parts) {
      if (!p) {
        auto none = literal(Value::none());
        if (!none) return none;
        p = *none;
      }
      node.kids.push_back(*p);
    }
    return add(std::move(node));
  }

  // Arguments in parentheses: positional first, then name=value.
  std::optional<std::string> arguments(Node& node) {
    ++index_;  // "("
    while (!at_punct(")")) {
      // kids[0] is the subject, so more than one kid means an argument was already read and a
      // comma is due.
      if (node.kids.size() > 1 || !node.keywords.empty()) {
        if (auto error = expect_punct(",")) return error;
        if (at_punct(")")) break;
      }
      std::string keyword;
      // The lexer makes `==` a single token, so `f(a == 1)` passes a comparison and is not
      // mistaken for the keyword a.
      if (peek().kind == Tok::Name && at_punct("=", 1)) {
        keyword = peek().text;
        index_ += 2;
      } else if (!node.keywords.empty() && !node.keywords.back().empty()) {
        return "positional argument follows keyword argument";
      }
      auto value = expression();
      if (!value) return value.error();
      node.kids.push_back(*value);
      // keywords runs parallel to the arguments, with an empty string for a positional one:
      // keywords[i] names kids[i + 1]. For `f(1, b=2)` it holds "" and "b".
      node.keywords.push_back(std::move(keyword));
    }
    ++index_;
    return std::nullopt;
  }

  Parsed call(Op op, std::string name, std::uint32_t subject) {
    Node node;
    node.op = op;
    node.name = std::move(name);
    node.kids = {subject};
    // The parentheses are optional for filters and tests: `x|upper` gives a node whose only kid is
    // x. postfix() calls this only when it has seen one.
    if (at_punct("(")) {
      if (auto error = arguments(node)) return std::unexpected(*error);
    }
    return add(std::move(node));
  }

  // Applies filters and tests left to right, so `x|a|b` passes the result of a to b. It runs once
  // per signed operand, from unary(), which is why `a + b|f` filters b alone.
  Parsed filters(std::uint32_t subject) {
    Parsed node = subject;
    while (node) {
      if (at_punct("|")) {
        ++index_;
        if (peek().kind != Tok::Name) return std::unexpected(unexpected_here());
        std::string name = tokens_[index_++].text;
        node = call(Op::Filter, std::move(name), *node);
      } else if (at_name("is")) {
        ++index_;
        bool negated = false;
        if (at_name("not")) {
          ++index_;
          negated = true;
        }
        if (peek().kind != Tok::Name) return std::unexpected(unexpected_here());
        std::string name = tokens_[index_++].text;
        // `x is divisibleby 3`: one bare argument after the test's name.
        const Token& next = peek();
        // The excluded words continue the surrounding expression, so in `x is defined and y` the
        // `and` is not taken as an argument. Signs are not accepted either: `x is t - 1` subtracts
        // 1 from the result of the test.
        bool bare_argument = !at_punct("(") &&
                             (next.kind == Tok::Int || next.kind == Tok::Float || next.kind == Tok::String ||
                              at_punct("[") || at_punct("{") ||
                              (next.kind == Tok::Name && next.text != "else" && next.text != "or" &&
                               next.text != "and" && next.text != "if" && next.text != "is" && next.text != "not" &&
                               next.text != "in"));
        if (bare_argument) {
          Node test;
          test.op = Op::Test;
          test.name = std::move(name);
          // The argument is a primary with postfix access but without filters, so `x is t y.z|f`
          // tests against y.z and then filters the result of the test.
          auto argument = primary();
          if (!argument) return argument;
          auto with_postfix = postfix(*argument);
          if (!with_postfix) return with_postfix;
          test.kids = {*node, *with_postfix};
          test.keywords = {""};
          test.negated = negated;
          node = add(std::move(test));
        } else {
          node = call(Op::Test, std::move(name), *node);
          // call() has already stored the node, so the flag is set through its index. If adding
          // failed there is no node to change.
          if (node) nodes_[*node].negated = negated;
        }
      } else {
        break;
      }
    }
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  // Current recursion of the parser, which goes back down as calls return; depths_ records the
  // height of finished subtrees.
  std::size_t depth_ = 0;
  std::vector<Node> nodes_;
  // One entry per node, at the same index as in nodes_; add() appends to both together.
  std::vector<std::size_t> depths_;
};

}  // namespace

// Runs the lexer to its end before parsing, so an error in the characters is reported even if an
// earlier token would not parse. The result keeps no reference to text.
std::expected<CompiledExpression, std::string> compile_expression(std::string_view text) {
  auto tokens = Lexer(text).run();
  if (!tokens) return std::unexpected(tokens.error());
  if (tokens->size() == 1) return std::unexpected("empty expression");
  Parser parser(std::move(*tokens));
  auto root = parser.run();
  if (!root) return std::unexpected(root.error());
  CompiledExpression compiled;
  // The nodes refer to each other by index, so moving the vector keeps every link and the root
  // valid.
  compiled.nodes_ = parser.take_nodes();
  compiled.root_ = *root;
  return compiled;
}

}  // namespace corvanite::expr
