/*
 * Builds documents, schemas and single values by recursive descent. A parse method expects its
 * first token to be current already and leaves the first token after its construct current, with
 * one more token read ahead where a choice depends on it. One definition routine serves both
 * grammars and decides by keyword which constructs each admits. Errors from the lexer and the
 * parser are thrown as the same type, unwind the whole descent and become a report with a position
 * at the common entry function.
 */
#include "core/protocols/graphql/document/parser.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/protocols/graphql/document/lexer.h"

namespace corvanite {

// Steps through the list and non-null wrappers, so [Int!]! ends at Int. A wrapper with nothing
// inside ends the walk and gives its own name. The reference points into this type and lives no
// longer than it does.
const std::string& GraphqlTypeRef::named_type() const {
  const GraphqlTypeRef* t = this;
  while (t->kind != Kind::Named && !t->of.empty()) t = &t->of.front();
  return t->name;
}

namespace {

using graphql::GraphqlLexFailure;
using graphql::Lexer;
using graphql::Token;
using graphql::TokenKind;

// Matched exactly, upper case included. A new location also needs the array size raised.
constexpr std::array<std::string_view, 19> kDirectiveLocations{
    "QUERY",  "MUTATION",         "SUBSCRIPTION",        "FIELD", "FRAGMENT_DEFINITION", "FRAGMENT_SPREAD",
    "INLINE_FRAGMENT", "VARIABLE_DEFINITION", "SCHEMA", "SCALAR", "OBJECT", "FIELD_DEFINITION",
    "ARGUMENT_DEFINITION", "INTERFACE", "UNION", "ENUM", "ENUM_VALUE", "INPUT_OBJECT", "INPUT_FIELD_DEFINITION"};

enum class Grammar { Executable, Schema };

// Good for one parse: the lexer only moves forward, so a new parser is made for each text and one
// public entry is called on it. Tokens hold views into the text, which has to outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  GraphqlDocument executable_document() {
    GraphqlDocument doc;
    // Replaces the initial start token with the first real one, which the parse methods rely on.
    advance();
    // The body runs before the end is tested, so an empty text reaches parse_definition and fails
    // there with an unexpected <EOF>.
    do {
      parse_definition(Grammar::Executable, &doc, nullptr);
    } while (!optional(TokenKind::Eof));
    return doc;
  }

  GraphqlSchemaDocument schema_document() {
    GraphqlSchemaDocument doc;
    advance();
    do {
      parse_definition(Grammar::Schema, nullptr, &doc);
    } while (!optional(TokenKind::Eof));
    return doc;
  }

  GraphqlValue single_value() {
    advance();
    // Passing false admits variables, so $id is accepted as a whole value.
    GraphqlValue v = value(false);
    // Rejects leftovers: "1 2" fails at the 2, where it would otherwise return 1.
    expect(TokenKind::Eof);
    return v;
  }

  std::string_view text() const { return lexer_.text(); }

 private:
  // ---- tokens ----
  void advance() {
    // A token read ahead must be used up first. The lexer has already counted its lines, and
    // lexing it again would count them twice.
    if (has_lookahead_) {
      token_ = std::move(lookahead_);
      has_lookahead_ = false;
    } else {
      token_ = lexer_.next(token_);
    }
  }
  // Leaves the current token in place. The next advance moves the content out of the returned
  // reference, so callers that go on parsing copy it.
  const Token& lookahead() {
    if (!has_lookahead_) {
      lookahead_ = lexer_.next(token_);
      has_lookahead_ = true;
    }
    return lookahead_;
  }
  bool peek(TokenKind kind) const { return token_.kind == kind; }
  // Keywords are ordinary Name tokens recognised by their text, so a field may be called query or
  // type.
  bool peek_keyword(std::string_view word) const { return token_.kind == TokenKind::Name && token_.raw == word; }
  bool optional(TokenKind kind) {
    if (token_.kind != kind) return false;
    advance();
    return true;
  }
  bool optional_keyword(std::string_view word) {
    if (!peek_keyword(word)) return false;
    advance();
    return true;
  }
  [[noreturn]] void fail(const Token& at, std::string unexpected, std::string expected = {}) const {
    // Uses the lexer's failure type so that one handler in run_parser catches both kinds of error.
    throw GraphqlLexFailure{at.start, std::move(unexpected), std::move(expected)};
  }
  [[noreturn]] void unexpected(const Token& at, std::string expected = {}) const {
    fail(at, "Unexpected " + graphql::token_text(at), std::move(expected));
  }
  void expect(TokenKind kind) {
    if (token_.kind != kind) unexpected(token_, "Expected " + std::string(graphql::token_kind_text(kind)));
    advance();
  }
  void expect_keyword(std::string_view word) {
    if (!peek_keyword(word)) unexpected(token_, "Expected \"" + std::string(word) + "\"");
    advance();
  }
  // Copies the text, since the token is only a view, and accepts any Name, keywords included.
  std::string name() {
    if (token_.kind != TokenKind::Name) unexpected(token_, "Expected Name");
    std::string out(token_.raw);
    advance();
    return out;
  }
  // Must be called before the construct's first token is consumed. It is not const because the
  // lexer updates its column cache.
  GraphqlPosition here() { return lexer_.position(token_); }

  //! One level of nesting for as long as it lives.
  struct Nest {
    Nest(Parser& p, const Token& at) : parser(p) {
      // If this throws, the destructor does not run and depth_ stays one higher. That has no
      // effect, because the failure ends the parse.
      if (++parser.depth_ > kGraphqlMaxNesting) {
        parser.fail(at, "Nesting deeper than 50 levels",
                    "Expected at most 50 nested selection sets, lists, objects or list types");
      }
    }
    ~Nest() { --parser.depth_; }
    // A copy would lower the depth a second time on destruction.
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    Parser& parser;
  };

  // ---- definitions ----
  void parse_definition(Grammar grammar, GraphqlDocument* exec, GraphqlSchemaDocument* schema) {
    // Only the output that matches the grammar is non-null, so each branch has to reject the wrong
    // grammar before it touches exec or schema.
    if (peek(TokenKind::BraceL)) {
      if (grammar == Grammar::Schema) unexpected(token_, "Expected a type definition, a directive definition or extend");
      exec->definitions.emplace_back(operation());
      return;
    }
    // A description comes before the keyword it belongs to. For "doc" type A the current token is
    // the string, and the choice rests on type, read ahead.
    const bool described = peek(TokenKind::String) || peek(TokenKind::BlockString);
    // Copied because later advances overwrite both stored tokens. Its raw view stays valid, as it
    // points into the text.
    const Token keyword = described ? lookahead() : token_;
    if (keyword.kind == TokenKind::Name) {
      static constexpr std::array<std::string_view, 8> kTypeSystem{"schema", "scalar", "type",  "interface",
                                                                   "union",  "enum",   "input", "directive"};
      const bool type_system = std::find(kTypeSystem.begin(), kTypeSystem.end(), keyword.raw) != kTypeSystem.end();
      if (type_system) {
        if (grammar == Grammar::Executable) {
          unexpected(keyword, "Expected an operation or a fragment (type definitions belong in a schema)");
        }
        schema->definitions.push_back(type_system_definition(keyword.raw));
        return;
      }
      // Type definitions have returned by now, so a description before query, fragment, extend or
      // an unknown name fails here, at the description itself.
      if (described) {
        fail(token_, "Unexpected description, descriptions are supported only on type definitions.");
      }
      if (keyword.raw == "query" || keyword.raw == "mutation" || keyword.raw == "subscription") {
        if (grammar == Grammar::Schema) unexpected(keyword, "Expected a type definition, a directive definition or extend");
        exec->definitions.emplace_back(operation());
        return;
      }
      if (keyword.raw == "fragment") {
        if (grammar == Grammar::Schema) unexpected(keyword, "Expected a type definition, a directive definition or extend");
        exec->definitions.emplace_back(fragment_definition());
        return;
      }
      if (keyword.raw == "extend") {
        if (grammar == Grammar::Executable) {
          unexpected(keyword, "Expected an operation or a fragment (type extensions belong in a schema)");
        }
        schema->definitions.push_back(type_system_extension());
        return;
      }
    }
    // Reached by unknown names, punctuators, numbers and the end of the text.
    unexpected(keyword, grammar == Grammar::Executable
                            ? "Expected query, mutation, subscription, fragment or {"
                            : "Expected a type definition, a directive definition or extend");
  }

  GraphqlOperation operation() {
    GraphqlOperation op;
    op.position = here();
    // The shorthand form has just a selection set, so kind, name, variables and directives keep
    // their defaults.
    if (peek(TokenKind::BraceL)) {
      op.shorthand = true;
      op.selections = selection_set();
      return op;
    }
    op.kind = operation_type();
    if (peek(TokenKind::Name)) op.name = name();
    if (optional(TokenKind::ParenL)) {
      // At least one variable is required once the parenthesis is open, so query () fails at the
      // closing one.
      do {
        op.variables.push_back(variable_definition());
      } while (!optional(TokenKind::ParenR));
    }
    op.directives = directives(false);
    op.selections = selection_set();
    return op;
  }

  // Also reads the keys of a schema's root types, so both places accept the same three words.
  GraphqlOperationKind operation_type() {
    const Token at = token_;
    if (at.kind != TokenKind::Name) unexpected(at, "Expected Name");
    GraphqlOperationKind kind;
    if (at.raw == "query") kind = GraphqlOperationKind::Query;
    else if (at.raw == "mutation") kind = GraphqlOperationKind::Mutation;
    else if (at.raw == "subscription") kind = GraphqlOperationKind::Subscription;
    else unexpected(at, "Expected query, mutation or subscription");
    advance();
    return kind;
  }

  GraphqlVariableDefinition variable_definition() {
    GraphqlVariableDefinition def;
    def.position = here();
    expect(TokenKind::Dollar);
    def.name = name();
    expect(TokenKind::Colon);
    def.type = type_ref();
    // The default and the directives are parsed as constants, so $n: Int = $m is rejected.
    if (optional(TokenKind::Equals)) def.default_value = value(true);
    def.directives = directives(true);
    return def;
  }

  GraphqlFragment fragment_definition() {
    GraphqlFragment frag;
    frag.position = here();
    expect_keyword("fragment");
    frag.name = fragment_name();
    expect_keyword("on");
    frag.type_condition = name();
    frag.directives = directives(false);
    frag.selections = selection_set();
    return frag;
  }

  std::string fragment_name() {
    // The word on starts a type condition after a spread, so a fragment with that name could not
    // be told apart from one.
    if (peek_keyword("on")) unexpected(token_, "Expected a fragment name");
    return name();
  }

  std::vector<GraphqlSelection> selection_set() {
    // Selection sets recurse through field and fragment, so the guard here bounds the depth of
    // that recursion.
    Nest nest(*this, token_);
    expect(TokenKind::BraceL);
    std::vector<GraphqlSelection> out;
    // An empty set is not accepted: for {} the first pass asks for a field name and fails at the
    // closing brace.
    do {
      out.push_back(peek(TokenKind::Spread) ? fragment() : field());
    } while (!optional(TokenKind::BraceR));
    return out;
  }

  GraphqlSelection field() {
    GraphqlSelection sel;
    sel.kind = GraphqlSelection::Kind::Field;
    sel.position = here();
    // Whether this is the alias or the name shows only at the next token. In a: b the alias is a
    // and the name b; without the colon, a is the name.
    std::string first = name();
    if (optional(TokenKind::Colon)) {
      sel.alias = std::move(first);
      sel.name = name();
    } else {
      sel.name = std::move(first);
    }
    sel.arguments = arguments(false);
    sel.directives = directives(false);
    if (peek(TokenKind::BraceL)) sel.selections = selection_set();
    return sel;
  }

  GraphqlSelection fragment() {
    GraphqlSelection sel;
    sel.position = here();
    expect(TokenKind::Spread);
    // Three forms start with the dots: "... on User {" is inline with a condition, "... Parts"
    // spreads a named fragment, and "... {" or "... @skip" is inline without a condition.
    const bool has_condition = optional_keyword("on");
    if (!has_condition && peek(TokenKind::Name)) {
      sel.kind = GraphqlSelection::Kind::FragmentSpread;
      sel.name = fragment_name();
      sel.directives = directives(false);
      return sel;
    }
    sel.kind = GraphqlSelection::Kind::InlineFragment;
    if (has_condition) sel.type_condition = name();
    sel.directives = directives(false);
    sel.selections = selection_set();
    return sel;
  }

  std::vector<GraphqlArgument> arguments(bool is_const) {
    std::vector<GraphqlArgument> out;
    // No parenthesis means no arguments, but an open one needs at least one. Repeated names are
    // all kept, in source order.
    if (!optional(TokenKind::ParenL)) return out;
    do {
      GraphqlArgument arg;
      arg.name = name();
      expect(TokenKind::Colon);
      arg.value = value(is_const);
      out.push_back(std::move(arg));
    } while (!optional(TokenKind::ParenR));
    return out;
  }

  std::vector<GraphqlDirective> directives(bool is_const) {
    std::vector<GraphqlDirective> out;
    // Loops while an @ is current, so none at all is fine. Repeated directives are kept in source
    // order.
    while (peek(TokenKind::At)) {
      GraphqlDirective d;
      d.position = here();
      advance();
      d.name = name();
      d.arguments = arguments(is_const);
      out.push_back(std::move(d));
    }
    return out;
  }

  GraphqlTypeRef type_ref() {
    GraphqlTypeRef type;
    if (peek(TokenKind::BracketL)) {
      // The guard ends with this block, so only the brackets count as nesting and the exclamation
      // mark adds no level.
      Nest nest(*this, token_);
      advance();
      GraphqlTypeRef inner = type_ref();
      expect(TokenKind::BracketR);
      type = GraphqlTypeRef::list(std::move(inner));
    } else {
      type = GraphqlTypeRef::named(name());
    }
    // Applied after the inner type is complete. [Int!]! becomes non-null Int, then a list of it,
    // then a non-null list.
    if (optional(TokenKind::Bang)) type = GraphqlTypeRef::non_null(std::move(type));
    return type;
  }

  GraphqlValue value(bool is_const) {
    GraphqlValue v;
    switch (token_.kind) {
      case TokenKind::BracketL: {
        Nest nest(*this, token_);
        advance();
        v.kind = GraphqlValue::Kind::List;
        while (!optional(TokenKind::BracketR)) v.items.push_back(value(is_const));
        return v;
      }
      case TokenKind::BraceL: {
        Nest nest(*this, token_);
        advance();
        v.kind = GraphqlValue::Kind::Object;
        while (!optional(TokenKind::BraceR)) {
          // Names and values are appended in step, so field_names[i] belongs to items[i]. Repeated
          // keys are kept.
          v.field_names.push_back(name());
          expect(TokenKind::Colon);
          v.items.push_back(value(is_const));
        }
        return v;
      }
      case TokenKind::Int:
      case TokenKind::Float:
        v.kind = token_.kind == TokenKind::Int ? GraphqlValue::Kind::Int : GraphqlValue::Kind::Float;
        // Numbers stay as source text, so no digits or range are lost in a conversion.
        v.text = std::string(token_.raw);
        advance();
        return v;
      case TokenKind::String:
      case TokenKind::BlockString:
        v.kind = GraphqlValue::Kind::String;
        v.block = token_.kind == TokenKind::BlockString;
        // Moving the value out is fine because the following advance replaces the token.
        v.text = std::move(token_.value);
        advance();
        return v;
      case TokenKind::Name:
        // These words arrive as plain names, so they have to be tested before the fallback that
        // makes any other name an enum value.
        if (token_.raw == "true" || token_.raw == "false") {
          v.kind = GraphqlValue::Kind::Boolean;
          v.boolean = token_.raw == "true";
        } else if (token_.raw == "null") {
          v.kind = GraphqlValue::Kind::Null;
        } else {
          v.kind = GraphqlValue::Kind::Enum;
          v.text = std::string(token_.raw);
        }
        advance();
        return v;
      case TokenKind::Dollar: {
        // Kept so that a constant-value error points at the dollar sign after the parser has moved
        // on to read the name.
        const Token dollar = token_;
        advance();
        if (is_const) {
          if (peek(TokenKind::Name)) {
            fail(dollar, "Unexpected variable \"$" + std::string(token_.raw) + "\" in constant value.",
                 "Expected a constant value");
          }
          unexpected(dollar, "Expected a constant value");
        }
        v.kind = GraphqlValue::Kind::Variable;
        v.text = name();
        return v;
      }
      default: unexpected(token_, "Expected a value");
    }
  }

  // ---- type system ----
  std::optional<std::string> description() {
    if (!peek(TokenKind::String) && !peek(TokenKind::BlockString)) return std::nullopt;
    // The value already has its escapes and indentation resolved, so both string forms give the
    // same kind of text.
    std::string out = std::move(token_.value);
    advance();
    return out;
  }

  SdlDefinition type_system_definition(std::string_view keyword) {
    SdlDefinition def;
    // Taken before the description is read, so a described definition starts at its description
    // and not at its keyword.
    def.position = here();
    def.description = description();
    // Schema and directive have shapes of their own; the other keywords are followed by a name and
    // then the body shared with extensions.
    if (keyword == "schema") {
      def.kind = SdlDefinition::Kind::Schema;
      expect_keyword("schema");
      def.directives = directives(true);
      expect(TokenKind::BraceL);
      do {
        def.root_types.push_back(root_type());
      } while (!optional(TokenKind::BraceR));
    } else if (keyword == "directive") {
      def.kind = SdlDefinition::Kind::Directive;
      expect_keyword("directive");
      expect(TokenKind::At);
      def.name = name();
      def.input_values = argument_definitions();
      def.repeatable = optional_keyword("repeatable");
      expect_keyword("on");
      // A leading pipe is optional, so on | FIELD | OBJECT and on FIELD | OBJECT give the same
      // list.
      optional(TokenKind::Pipe);
      do {
        // Saved because name() moves on before the location is checked, and the error should point
        // at the location.
        const Token at = token_;
        std::string location = name();
        if (std::find(kDirectiveLocations.begin(), kDirectiveLocations.end(), location) == kDirectiveLocations.end()) {
          unexpected(at, "Expected a directive location such as FIELD or OBJECT");
        }
        def.locations.push_back(std::move(location));
      } while (optional(TokenKind::Pipe));
    } else {
      advance();  // the keyword
      def.name = name();
      type_body(def, keyword);
    }
    return def;
  }

  //! What follows the name of a type definition or extension.
  void type_body(SdlDefinition& def, std::string_view keyword) {
    // The keyword must be scalar, type, interface, union, enum or input. Both callers deal with
    // schema and exclude directive beforehand, so the last branch can take whatever remains as
    // input.
    if (keyword == "scalar") {
      def.kind = SdlDefinition::Kind::Scalar;
      def.directives = directives(true);
    } else if (keyword == "type" || keyword == "interface") {
      def.kind = keyword == "type" ? SdlDefinition::Kind::Object : SdlDefinition::Kind::Interface;
      if (optional_keyword("implements")) {
        // Allows a leading ampersand, as in implements & A & B. At least one interface name must
        // follow.
        optional(TokenKind::Amp);
        do {
          def.interfaces.push_back(name());
        } while (optional(TokenKind::Amp));
      }
      def.directives = directives(true);
      // The body may be left out, so type A is complete, but type A {} fails because an open brace
      // requires a field.
      if (optional(TokenKind::BraceL)) {
        do {
          def.fields.push_back(field_definition());
        } while (!optional(TokenKind::BraceR));
      }
    } else if (keyword == "union") {
      def.kind = SdlDefinition::Kind::Union;
      def.directives = directives(true);
      if (optional(TokenKind::Equals)) {
        optional(TokenKind::Pipe);
        do {
          def.members.push_back(name());
        } while (optional(TokenKind::Pipe));
      }
    } else if (keyword == "enum") {
      def.kind = SdlDefinition::Kind::Enum;
      def.directives = directives(true);
      if (optional(TokenKind::BraceL)) {
        do {
          SdlEnumValue ev;
          ev.description = description();
          // The value parser reads these three words as booleans or null, so an enum value with
          // such a name could never be written.
          if (peek_keyword("true") || peek_keyword("false") || peek_keyword("null")) {
            fail(token_, graphql::token_text(token_) + " is reserved and cannot be used for an enum value.");
          }
          ev.name = name();
          ev.directives = directives(true);
          def.enum_values.push_back(std::move(ev));
        } while (!optional(TokenKind::BraceR));
      }
    } else {  // input
      def.kind = SdlDefinition::Kind::InputObject;
      def.directives = directives(true);
      if (optional(TokenKind::BraceL)) {
        do {
          def.input_values.push_back(input_value_definition());
        } while (!optional(TokenKind::BraceR));
      }
    }
  }

  SdlDefinition type_system_extension() {
    // Read ahead so that extend stays current and gives the position. It is copied because the
    // first advance below moves the stored lookahead away.
    const Token keyword = lookahead();
    SdlDefinition def;
    def.position = here();
    def.extension = true;
    static constexpr std::array<std::string_view, 7> kExtensible{"schema", "scalar", "type", "interface",
                                                                 "union",  "enum",   "input"};
    if (keyword.kind != TokenKind::Name ||
        std::find(kExtensible.begin(), kExtensible.end(), keyword.raw) == kExtensible.end()) {
      unexpected(keyword, "Expected schema, scalar, type, interface, union, enum or input");
    }
    const std::string word(keyword.raw);
    // Two steps are needed: the first makes the token already read ahead current, the second moves
    // to what follows it.
    advance();  // extend
    advance();  // the keyword
    if (word == "schema") {
      def.kind = SdlDefinition::Kind::Schema;
      def.directives = directives(true);
      if (optional(TokenKind::BraceL)) {
        do {
          def.root_types.push_back(root_type());
        } while (!optional(TokenKind::BraceR));
      }
      // An extension has to add something, so a bare extend schema fails at the token after it.
      if (def.directives.empty() && def.root_types.empty()) unexpected(token_);
      return def;
    }
    def.name = name();
    type_body(def, word);
    // Covers each list that type_body can fill. A new kind of content there has to be added here
    // too, or an extension holding just that would be rejected as empty.
    const bool empty = def.directives.empty() && def.fields.empty() && def.interfaces.empty() &&
                       def.members.empty() && def.enum_values.empty() && def.input_values.empty();
    if (empty) unexpected(token_);
    return def;
  }

  std::pair<GraphqlOperationKind, std::string> root_type() {
    const GraphqlOperationKind kind = operation_type();
    expect(TokenKind::Colon);
    return {kind, name()};
  }

  SdlField field_definition() {
    SdlField f;
    f.description = description();
    f.name = name();
    f.args = argument_definitions();
    expect(TokenKind::Colon);
    f.type = type_ref();
    f.directives = directives(true);
    return f;
  }

  std::vector<SdlInputValue> argument_definitions() {
    std::vector<SdlInputValue> out;
    if (!optional(TokenKind::ParenL)) return out;
    do {
      out.push_back(input_value_definition());
    } while (!optional(TokenKind::ParenR));
    return out;
  }

  // Shared by field arguments, directive arguments and input object fields, which all have the
  // form name: Type = default with optional description and directives.
  SdlInputValue input_value_definition() {
    SdlInputValue v;
    v.description = description();
    v.name = name();
    expect(TokenKind::Colon);
    v.type = type_ref();
    if (optional(TokenKind::Equals)) v.default_value = value(true);
    v.directives = directives(true);
    return v;
  }

  Lexer lexer_;
  // Starts as the default token ending at 0, so the first advance makes the lexer read from the
  // first byte.
  Token token_;
  Token lookahead_;
  bool has_lookahead_ = false;
  // Counts the Nest guards alive at the moment, across selection sets, lists, objects and list
  // types together.
  std::size_t depth_ = 0;
};

GraphqlSyntaxError syntax_error(std::string_view text, const GraphqlLexFailure& failure) {
  // The text must be the same one the parser read, since the failure holds just a byte offset into
  // it.
  const GraphqlPosition pos = graphql::position_of_offset(text, failure.offset);
  // The position goes on the first line and the explanation on the lines after it;
  // summarize_parse_error and parse_error_position take the report apart by that layout.
  std::string report = "Parse error at " + std::to_string(pos.line) + ":" + std::to_string(pos.column) + "\n" +
                       failure.unexpected;
  // An empty expectation adds no line, so the report then has two lines instead of three.
  if (!failure.expected.empty()) report += "\n" + failure.expected;
  return {std::move(report), pos};
}

// Runs one parse with a parser of its own and turns a thrown syntax failure into the error result.
// Other exceptions, such as a failed allocation, pass through. The body has to return its result
// by value because the parser dies here.
template <class F>
auto run_parser(std::string_view text, F&& body) -> std::expected<decltype(body(std::declval<Parser&>())), GraphqlSyntaxError> {
  Parser parser(text);
  try {
    return body(parser);
  } catch (const GraphqlLexFailure& failure) {
    return std::unexpected(syntax_error(text, failure));
  }
}

}  // namespace

// Admits operations and fragments; a type definition or extension fails at its keyword.
std::expected<GraphqlDocument, GraphqlSyntaxError> parse_executable_document(std::string_view text) {
  return run_parser(text, [](Parser& p) { return p.executable_document(); });
}

// The mirror case: operations, fragments and a bare selection set are rejected.
std::expected<GraphqlSchemaDocument, GraphqlSyntaxError> parse_schema_document(std::string_view text) {
  return run_parser(text, [](Parser& p) { return p.schema_document(); });
}

// The text must hold exactly one value, which may contain variables, as in {id: $x}.
std::expected<GraphqlValue, GraphqlSyntaxError> parse_graphql_value(std::string_view text) {
  return run_parser(text, [](Parser& p) { return p.single_value(); });
}

}  // namespace corvanite
