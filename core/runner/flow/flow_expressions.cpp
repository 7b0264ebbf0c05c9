/*
 * Evaluates the text of a flow's field to a JSON value. evaluate_flow_value tries three readings
 * in turn: a template when the text holds `{{`, a bare JSONPath over the node's input, then an
 * expression, which rewrite_flow_expression first turns from JavaScript-like operators into the
 * engine's syntax. Names come from the flow context with `input` laid over it, and expression
 * results pass through flow_value_to_json. The functions share no mutable state; failures come
 * back as text in a FlowResult.
 */
#include "core/runner/flow/flow_expressions.h"

#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/parser.h"
#include "core/processing/templating/expression.h"
#include "core/processing/templating/template_context.h"
#include "core/reader/json_parser.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! Deepest JSON value of the scope that an expression reads; deeper data (a hostile
//! response) is left out of the names, as the templates leave it unresolved.
constexpr std::size_t kMaxFlowJsonDepth = kMaxTemplateJsonDepth;

// Uses its own stack rather than recursion, so deep data cannot exhaust the call stack. The root
// counts as 1 and scalars count too: [[1]] has depth 3.
bool flow_json_too_deep(const nlohmann::ordered_json& root) {
  std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxFlowJsonDepth) return true;
    if (value->is_structured()) {
      for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

//! The code point at `i` and its length in bytes (an invalid byte counts as itself).
std::pair<UChar32, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto next = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  // U8_NEXT moves `next` past the character and sets `c` negative on ill-formed bytes, which then
  // match no name character. For `é` the result is {0xE9, 2}. `i` must lie inside the text.
  U8_NEXT(bytes, next, static_cast<std::int32_t>(text.size()), c);
  return {c, static_cast<std::size_t>(next) - i};
}

bool is_name_char(UChar32 c) { return c == '_' || u_isalpha(c) || u_isdigit(c); }

std::string kind_word(const expr::Value& value) {
  switch (value.kind) {
    case expr::Value::Kind::Undefined: return "undefined";
    case expr::Value::Kind::None: return "none";
    case expr::Value::Kind::Bool: return "bool";
    case expr::Value::Kind::Int: return "int";
    case expr::Value::Kind::Float: return "float";
    case expr::Value::Kind::String: return "str";
    case expr::Value::Kind::List: return "list";
    case expr::Value::Kind::Tuple: return "tuple";
    case expr::Value::Kind::Map: return "dict";
  }
  return "value";
}

//! The scope's names as engine values: the context, then `input` over it.
std::map<std::string, expr::Value> scope_names(const FlowScope& scope) {
  std::map<std::string, expr::Value> names;
  for (const auto* layer : {scope.context.get(), scope.input.get()}) {
    if (layer == nullptr) continue;
    for (const auto& [name, value] : *layer) {
      if (flow_json_too_deep(value)) {
        // Erased rather than just skipped: otherwise an `input` that is too deep would leave the
        // context's own `input` visible in its place.
        names.erase(name);
        continue;
      }
      names.insert_or_assign(name, expr::from_json(value));
    }
  }
  return names;
}

//! `jsonpath(value, path)` inside expressions.
std::expected<expr::Value, expr::EvalError> call_jsonpath(const std::vector<expr::Value>& args) {
  auto failure = [](std::string message) { return std::unexpected(expr::EvalError{std::move(message), false}); };
  if (args.size() != 2) return failure(fmt::format("jsonpath() takes exactly 2 arguments ({} given)", args.size()));
  if (args[1].kind != expr::Value::Kind::String) {
    return failure(fmt::format("jsonpath() takes the path as a str, not {}", kind_word(args[1])));
  }
  // The value goes to JSON, through the query and back, so a map with non-string keys fails here,
  // and undefined is queried as null.
  auto json = flow_value_to_json(args[0]);
  if (!json) return failure(std::move(json).error());
  auto result = query_flow_jsonpath(*json, args[1].text);
  if (!result) return failure(std::move(result).error());
  return expr::from_json(*result);
}

}  // namespace

FlowScope expression_scope(FlowContext context, const nlohmann::ordered_json& input) {
  auto overlay = std::make_shared<FlowContextValues>();
  overlay->emplace("input", input);
  return {std::move(context), std::move(overlay)};
}

// Tells a lone path from an expression that starts with one: `$.a[?(@.b > 1)]` passes since its
// operator is inside brackets, `$.a + 1` fails at the space and `$.a-1` at the minus. Passing does
// not mean that the path is valid; query_flow_jsonpath finds that out.
bool is_bare_jsonpath(std::string_view text) {
  if (text.empty() || text.front() != '$') return false;
  char quote = 0;
  long depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = code_point_at(text, i);
    i += length;
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      // These `continue`s belong to the for loop, so quotes and brackets skip the checks below.
      case '\'': quote = static_cast<char>(c); continue;
      case '(':
      case '[': ++depth; continue;
      case ')':
      case ']': --depth; continue;
      default: break;
    }
    if (depth != 0) continue;
    if (u_isUWhiteSpace(c)) return false;
    switch (c) {
      case '!': case '%': case '&': case '+': case '-': case '/': case '<': case '=': case '>': case '|': return false;
      default: break;
    }
  }
  return true;
}

FlowResult<nlohmann::ordered_json> query_flow_jsonpath(const nlohmann::ordered_json& value, std::string_view path) {
  const std::string_view trimmed = trim_unicode_whitespace(path);
  auto query = jsonpath::parse_query(trimmed);
  if (!query) return std::unexpected(fmt::format("Invalid JSONPath '{}': {}", trimmed, query.error().message));
  auto root = reader::value_from_json(value);
  if (!root) {
    return std::unexpected(fmt::format("JSONPath '{}' cannot read this value: {}", trimmed, root.error().message));
  }
  // The matches are pointers, so `root` has to live until they are converted.
  const jsonpath::NodeList matches = jsonpath::evaluate(*query, *root);
  // The result's shape depends on the number of matches: `$.a[*]` gives null over [], 7 over [7]
  // and [7, 8] over [7, 8].
  if (matches.empty()) return nlohmann::ordered_json(nullptr);
  if (matches.size() == 1) return reader::value_to_json(*matches.front());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto* match : matches) out.push_back(reader::value_to_json(*match));
  return out;
}

// One pass from left to right; `$.items.length > 0 && !$.done` becomes `input.items|length > 0 and
// not input.done`, apart from extra spaces. What no branch takes is copied.
std::string rewrite_flow_expression(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  UChar32 last = -1;  // the character written last; -1 before anything
  auto write = [&](std::string_view piece) {
    if (piece.empty()) return;
    out += piece;
    // The last code point of the piece: step back over continuation bytes.
    std::size_t start = piece.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(piece[start]) & 0xC0) == 0x80) --start;
    // The whole code point is needed, because the `$` branch asks whether a letter of any script
    // came before.
    last = code_point_at(piece, start).first;
  };
  auto at = [&](std::size_t i) -> char { return i < text.size() ? text[i] : '\0'; };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // Quoted text is copied as it stands, so `'a && b'` keeps its ampersands. A backslash skips
      // the next character, so an escaped quote does not end the string.
      std::size_t j = i + 1;
      while (j < n && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      // Without a closing quote, or after a final backslash, `j` may pass the end; the rest of the
      // text is then the string.
      j = std::min(j + 1, n);
      write(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '!') {
      // Tested before `!=`, or `a !== b` would leave a stray `=`.
      if (at(i + 1) == '=' && at(i + 2) == '=') {
        write("!=");
        i += 3;
      } else if (at(i + 1) == '=') {
        write("!=");
        i += 2;
      } else {
        write(" not ");
        i += 1;
      }
      continue;
    }
    if (c == '=' && at(i + 1) == '=' && at(i + 2) == '=') {
      write("==");
      i += 3;
      continue;
    }
    if (c == '&' && at(i + 1) == '&') {
      // The spaces keep words apart: `a&&b` must not become `aandb`.
      write(" and ");
      i += 2;
      continue;
    }
    if (c == '|' && at(i + 1) == '|') {
      write(" or ");
      i += 2;
      continue;
    }
    if (c == '$') {
      // `$` stands for the input only where a value can begin and the end, a space, `)`, `.` or
      // `[` follows. In `a$` or `$x` it stays.
      const bool after_value = last == '_' || last == ')' || last == ']' || (last >= 0 && (u_isalpha(last) || u_isdigit(last)));
      const char next = at(i + 1);
      const bool before_access = i + 1 >= n || next == ' ' || next == ')' || next == '.' || next == '[';
      if (!after_value && before_access) {
        write("input");
        i += 1;
        continue;
      }
      write("$");
      i += 1;
      continue;
    }
    // `.length` becomes the length filter only as a whole name that is not called: `a.lengths` and
    // `a.length()` stay as written.
    if (c == '.' && !out.empty() && text.substr(i + 1, 6) == "length") {
      const std::size_t after = i + 7;
      const bool name_goes_on = after < n && is_name_char(code_point_at(text, after).first);
      if (!name_goes_on && at(after) != '(') {
        write("|length");
        i = after;
        continue;
      }
    }
    const auto [code, length] = code_point_at(text, i);
    if (code == '_' || u_isalpha(code)) {
      std::size_t end = i + length;
      while (end < n) {
        const auto [next, next_length] = code_point_at(text, end);
        if (!is_name_char(next)) break;
        end += next_length;
      }
      // Names are taken whole, so `nullable` is untouched, and after a dot a name is a member:
      // `a.null` stays `a.null`.
      const std::string_view name = text.substr(i, end - i);
      if (last == '.') write(name);
      else if (name == "null" || name == "undefined") write("none");
      else if (name == "True") write("true");
      else if (name == "False") write("false");
      else write(name);
      i = end;
      continue;
    }
    write(text.substr(i, length));
    i += length;
  }
  return out;
}

FlowResult<expr::Value> eval_flow_expression(std::string_view text, const FlowContext& context,
                                             const nlohmann::ordered_json& input) {
  // Error messages quote `text`, not this rewritten form, so they match what was entered.
  const std::string rewritten = rewrite_flow_expression(text);
  auto compiled = expr::compile_expression(rewritten);
  if (!compiled) return std::unexpected(fmt::format("Cannot read the expression `{}`: {}", text, compiled.error()));
  // Converts the whole context on every call, so the cost grows with its size, not with the names
  // used.
  const std::map<std::string, expr::Value> names = scope_names(expression_scope(context, input));
  expr::EvalOptions options;
  options.chained_undefined = true;
  options.functions.emplace("jsonpath", &call_jsonpath);
  expr::Budget budget;
  auto value = expr::evaluate(*compiled, names, budget, options);
  if (!value) return std::unexpected(fmt::format("`{}` failed: {}", text, value.error().message));
  return std::move(*value);
}

FlowResult<nlohmann::ordered_json> flow_value_to_json(const expr::Value& value) {
  switch (value.kind) {
    case expr::Value::Kind::Undefined:
    // Undefined and none both end as null; the difference is lost here.
    case expr::Value::Kind::None: return nlohmann::ordered_json(nullptr);
    case expr::Value::Kind::Bool: return nlohmann::ordered_json(value.boolean);
    case expr::Value::Kind::Int: return nlohmann::ordered_json(value.integer);
    case expr::Value::Kind::Float:
      // JSON has no NaN or infinity, so they become null.
      if (!std::isfinite(value.floating)) return nlohmann::ordered_json(nullptr);
      return nlohmann::ordered_json(value.floating);
    case expr::Value::Kind::String: return nlohmann::ordered_json(value.text);
    case expr::Value::Kind::List:
    case expr::Value::Kind::Tuple: {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& item : *value.items) {
        auto json = flow_value_to_json(item);
        if (!json) return json;
        out.push_back(std::move(*json));
      }
      return out;
    }
    case expr::Value::Kind::Map: {
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      for (const auto& [key, item] : *value.entries) {
        // Keys are not converted: a map with the integer key 1 is an error, not an object with the
        // key "1". One bad key at any depth fails the whole value.
        if (key.kind != expr::Value::Kind::String) {
          return std::unexpected(fmt::format("a map key must be a str, not {} ({})", kind_word(key),
                                             expr::repr_text(key)));
        }
        auto json = flow_value_to_json(item);
        if (!json) return json;
        out[key.text] = std::move(*json);
      }
      return out;
    }
  }
  return nlohmann::ordered_json(nullptr);
}

FlowResult<nlohmann::ordered_json> evaluate_flow_value(std::string_view text, const FlowContext& context,
                                                       const nlohmann::ordered_json& input) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::unexpected(std::string("The expression is empty."));
  // One `{{` anywhere makes the whole text a template, and the result is a string even when the
  // template is a single number.
  if (trimmed.find("{{") != std::string_view::npos) {
    const FlowScope scope = expression_scope(context, input);
    // No variable layers and no chained values: a flow's templates read the flow alone.
    TemplateContext templates = build_template_context(VariableScope{}, {});
    templates.json_values = scope.context;
    templates.json_overlay = scope.input;
    templates.json_values_as_written = true;
    std::vector<std::string> unresolved;
    std::string rendered = resolve_template(templates, trimmed, unresolved);
    // One name without a value fails the whole text; only the first is reported. The doubled
    // braces in the format print as `{{name}}`.
    if (!unresolved.empty()) {
      return std::unexpected(fmt::format("{{{{{}}}}} has no value in this flow.", unresolved.front()));
    }
    return nlohmann::ordered_json(std::move(rendered));
  }
  if (is_bare_jsonpath(trimmed)) {
    // A path that cannot be read is not reported here but tried as an expression, whose error the
    // caller sees. No match counts as success and gives null, so it does not fall through.
    if (auto found = query_flow_jsonpath(input, trimmed)) return found;
  }
  auto value = eval_flow_expression(trimmed, context, input);
  if (!value) return std::unexpected(std::move(value).error());
  auto json = flow_value_to_json(*value);
  if (!json) return std::unexpected(fmt::format("`{}` gave a value that is not JSON: {}", trimmed, json.error()));
  return json;
}

// Null, zero, false and anything empty are false, the rest true, so the strings `0` and `false`
// are true.
bool json_value_is_true(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded: return false;
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>() != 0.0;
    case nlohmann::ordered_json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object:
    case nlohmann::ordered_json::value_t::binary: return !value.empty();
  }
  return false;
}

// Follows json_value_is_true kind by kind. Non-finite floats differ by route: they are true here,
// but flow_value_to_json turns them into null, which is false.
bool expression_value_is_true(const expr::Value& value) {
  switch (value.kind) {
    case expr::Value::Kind::Undefined:
    case expr::Value::Kind::None: return false;
    case expr::Value::Kind::Bool: return value.boolean;
    case expr::Value::Kind::Int: return value.integer != 0;
    case expr::Value::Kind::Float: return value.floating != 0.0;
    case expr::Value::Kind::String: return !value.text.empty();
    case expr::Value::Kind::List:
    case expr::Value::Kind::Tuple: return !value.items->empty();
    case expr::Value::Kind::Map: return !value.entries->empty();
  }
  return false;
}

}  // namespace corvanite
