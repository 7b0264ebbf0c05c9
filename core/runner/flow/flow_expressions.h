#pragma once
// The value language of node fields. Every field that reads data goes through
// `evaluate_flow_value`:
// - a text holding "{{" is a template, rendered over the flow context (never the active
//   environment) into a string;
// - a bare JSONPath such as `$.body.items[0].id` is run over the node's input;
// - anything else is an expression in a JavaScript-like notation (`&&`, `||`, `!`, `===`,
//   `.length`, `null`, `$` for the input), rewritten into the template engine's expression
//   syntax and evaluated there with undefined values that chain and one added function,
//   `jsonpath(value, path)`.
// Failures are texts for the user, quoting the field as written. Values that came from a
// server are never rendered as templates again.

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/processing/templating/expression_value.h"

namespace corvanite {

//! The flow context: node outputs by key, `vars`, assigned variables and, inside a For
//! Each body, `item`, `index` and `loop`; ordered by name.
using FlowContextValues = std::map<std::string, nlohmann::ordered_json>;
//! A snapshot of the flow context, shared by the node runs that read it and never changed.
using FlowContext = std::shared_ptr<const FlowContextValues>;

template <class T>
using FlowResult = std::expected<T, std::string>;

//! The evaluation scope of one evaluation: `input` (the node's input) above the context,
//! without copying the context.
struct FlowScope {
  FlowContext context;
  std::shared_ptr<const FlowContextValues> input;  //!< the one entry `input`
};

FlowScope expression_scope(FlowContext context, const nlohmann::ordered_json& input);

//! A node field's JSON value: template, bare JSONPath or expression, in that order.
FlowResult<nlohmann::ordered_json> evaluate_flow_value(std::string_view text, const FlowContext& context,
                                                       const nlohmann::ordered_json& input);

//! Whether a trimmed text is run as a JSONPath: it starts with "$" and holds no white
//! space or operator character outside quotes and brackets.
bool is_bare_jsonpath(std::string_view text);

//! No match: null; one match: the value itself; several: an array of them in order.
FlowResult<nlohmann::ordered_json> query_flow_jsonpath(const nlohmann::ordered_json& value, std::string_view path);

//! The JavaScript-like notation in the engine's syntax, in one pass: quoted texts
//! untouched, `!==` `!=`, `!` ` not `, `===` `==`, `&&` ` and `, `||` ` or `, `$` `input`,
//! `.length` `|length`, `null` / `undefined` `none`, `True` / `False` in lower case.
std::string rewrite_flow_expression(std::string_view text);

//! The engine's value of an expression over the scope, or "Cannot read the expression
//! `...`: ..." / "`...` failed: ..." quoting the text as received.
FlowResult<expr::Value> eval_flow_expression(std::string_view text, const FlowContext& context,
                                             const nlohmann::ordered_json& input);

//! An engine value as JSON: undefined and none null, a non-finite float null; a map whose
//! key is not text has no JSON form (the error says why).
FlowResult<nlohmann::ordered_json> flow_value_to_json(const expr::Value& value);

//! Truth of a JSON value: null false; a number when not zero; a text, array or object
//! when not empty.
bool json_value_is_true(const nlohmann::ordered_json& value);
//! Truth of an engine value: undefined and none false; numbers when not zero; texts,
//! lists and maps when not empty.
bool expression_value_is_true(const expr::Value& value);

}  // namespace corvanite
