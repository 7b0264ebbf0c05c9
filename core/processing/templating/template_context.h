#pragma once
// `{{name}}` templates: the lookup context of one batch of resolutions (one request,
// one message, one rendered response) and the resolver that replaces each template by
// its value. Templates never fail: a name without a value stays in the text as written
// and is listed once, in first-seen order, in the caller's unresolved list.
//
// Resolution is bounded. One resolved field may not grow past `max_field_bytes`, one
// field's resolution may not take more than `work_budget` units of work (scanned bytes,
// lookups, expression steps), and every expression runs under a step and size budget.
// A template whose value would overrun counts as having no value, and the context
// records a warning, so a value that expands to many copies of itself ends quickly.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/auth_config.h"
#include "core/models/placed_secrets.h"
#include "core/models/rows.h"
#include "core/processing/templating/expression_value.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {

//! Values of the `$chain(...)` references of one send, keyed by the reference's text
//! between the braces, trimmed (its placeholder).
using ChainValues = std::unordered_map<std::string, std::string>;

//! Deepest re-resolution of values that hold templates: values met at depths 0 to 3 are
//! resolved again, a value met at depth 4 is inserted as it is.
inline constexpr int kMaxTemplateDepth = 4;
//! Deepest nesting of a JSON-valued variable that templates print or expressions read;
//! deeper values (hostile response data in a run context) count as having no value.
inline constexpr std::size_t kMaxTemplateJsonDepth = 512;

struct TemplateLimits {
  std::size_t max_field_bytes = 16u << 20;       //!< largest resolved text of one field, in bytes
  std::uint64_t work_budget = 64ull << 20;       //!< per field: 1 per scanned byte, 64 per lookup, 1 per expression step
  std::uint64_t expression_steps = 1'000'000;    //!< per expression evaluation
  std::size_t expression_text_bytes = 16u << 20; //!< largest text an expression may build
  std::size_t expression_list_items = 1'000'000; //!< largest list an expression may build
};

struct TemplateContext {
  ChainValues chain_values;
  //! The five variable layers merged: later layers win, names trimmed, blank names dropped.
  std::map<std::string, std::string> variables;
  //! JSON-valued variables; objects keep their member order. Shared read-only with the
  //! scope (and the runner that made them) rather than copied: they can be large.
  std::shared_ptr<const std::map<std::string, nlohmann::ordered_json>> json_values;
  //! JSON-valued names that stand above `json_values` (a flow node's `input` over the
  //! run's data), so that one name more needs no copy of the rest.
  std::shared_ptr<const std::map<std::string, nlohmann::ordered_json>> json_overlay;
  //! When set, a value found among the JSON-valued names (or computed by an expression
  //! over them) is inserted as written, never rendered again: such values may come from a
  //! server's response, which must not be able to name the user's variables or chained
  //! requests. Plain variables and chained values are rendered again as usual.
  bool json_values_as_written = false;
  TemplateLimits limits;
  //! Found values go into the text as they are, never resolved again. For values that
  //! come from outside, such as a request that a mock server answers: a "{{" a client
  //! sent must not reach the dynamic values and the expression evaluator. Only the
  //! templates of the text being resolved are replaced.
  bool literal_values = false;
  //! Names of `variables` whose values are secrets (merged_secret_names): where a template
  //! puts one, the caller can be told (resolve_template's `placed`).
  std::set<std::string> secret_names;
  //! Secrets a script read, and the names it set to values that hold one: where a template
  //! puts such a name's value, each of those secrets in it is a secret put there (its
  //! other words are not).
  std::vector<std::string> script_read_secrets;
  std::set<std::string> script_secret_holders;
  //! The secret values that this batch's templates put into text, each once, in order met:
  //! the secrets a send knows it used.
  std::vector<std::string> used_secrets;
  //! Names of `variables` that are secrets the keychain could not read (their values are
  //! empty; merged_unreadable_secret_names).
  std::set<std::string> unreadable_secret_names;
  //! The names of `unreadable_secret_names` that this batch's templates used, each once,
  //! in order met: the caller tells the user they went out empty.
  std::vector<std::string> used_unreadable_secrets;
  //! Why templates were left unresolved by a limit, each text once, in order met. The
  //! caller shows them beside the result (the unresolved list alone would not say why).
  std::vector<std::string> warnings;

  // Built on first use by an expression and kept for the batch: the variables are fixed.
  std::optional<std::map<std::string, expr::Value>> expression_names;
  // Fast "already listed?" check for the unresolved list last passed in.
  const std::vector<std::string>* indexed_list = nullptr;
  std::unordered_set<std::string> listed;
};

//! Merges the scope's layers (the one merge rule of merge_variable_layers) and copies
//! its JSON values; takes the chain values over.
TemplateContext build_template_context(const VariableScope& scope, ChainValues chain_values);

//! Replaces every `{{name}}` in `text`; appends each name without a value to
//! `unresolved` once. Never fails. With `placed`, each secret value put into the text is
//! appended to it with its offset in the result (a secret whose value held templates as
//! the whole text it expanded to).
std::string resolve_template(TemplateContext& context, std::string_view text, std::vector<std::string>& unresolved,
                             PlacedSecrets* placed = nullptr);

//! The value of one trimmed template name: chained values, dynamic values, JSON-valued
//! variables with dotted paths, plain variables, then expressions.
std::optional<std::string> lookup_template_value(TemplateContext& context, std::string_view name);

//! Not empty, and every character is a Unicode letter or digit or one of "-.:_".
bool is_plain_variable_name(std::string_view name);

//! null -> "", a string -> its content, anything else -> its compact JSON.
std::string json_value_to_template_text(const nlohmann::ordered_json& value);

//! Resolves `key`, then `value` of every enabled row, in order; disabled rows stay as they are.
//! With `placed`, it gets one entry per row: the secrets put into its key and value.
void resolve_row_templates(std::vector<KeyValueRow>& rows, TemplateContext& context,
                           std::vector<std::string>& unresolved, std::vector<RowSecrets>* placed = nullptr);
void resolve_row_templates(std::vector<FormDataField>& rows, TemplateContext& context,
                           std::vector<std::string>& unresolved, std::vector<RowSecrets>* placed = nullptr);

//! The text fields of the selected scheme that take templates, in their fixed order.
//! The pointers refer into `auth` and stay valid while it lives unchanged in shape.
std::vector<std::string*> auth_template_fields(AuthConfig& auth);

}  // namespace corvanite
