/*
 * Replaces {{name}} templates in text with variables, JSON values, generated values or expression
 * results. resolve_template scans the text through resolve_into, which asks lookup for each name
 * and calls itself when a value holds templates of its own. One ResolveState per text carries the
 * work budget through all nested calls and expressions, while the TemplateContext collects
 * warnings, used secrets and cached expression names across texts. A template that gets no value
 * stays as written and its name is listed as unresolved. Secret positions are recorded as the
 * output grows and taken back when an expansion is undone.
 */
#include "core/processing/templating/template_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/processing/dynamic_vars/dynamic_values.h"
#include "core/processing/templating/expression.h"
#include "core/util/json_text.h"
#include "core/util/float_text.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

// Wider than 0 to 9: letter-like and other numbers, such as Roman numeral characters and
// superscripts, count as well.
bool is_unicode_digit(UChar32 c) {
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_unicode_letter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

// Ill-formed UTF-8 ends the walk with false. Empty text gives true, so callers that need at least
// one character test for that themselves. The index passed to visit counts code points, not bytes.
template <class Visit>
bool every_code_point(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t index = 0;
  for (std::int32_t i = 0; i < length; ++index) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !visit(c, index)) return false;
  }
  return true;
}

// An identifier as expressions see names: a letter or underscore, then letters, digits, underscores.
bool is_identifier(std::string_view name) {
  // x1 and _1 pass, 1x does not. Variables whose names hold a dot, dash or colon fail too, so
  // expressions cannot see them.
  if (name.empty()) return false;
  return every_code_point(name, [](UChar32 c, std::size_t index) {
    if (c == '_' || is_unicode_letter(c)) return true;
    return index > 0 && is_unicode_digit(c);
  });
}

std::optional<std::int64_t> parse_decimal_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  // The digits are checked by hand so that +-5 fails: once the plus is dropped below, from_chars
  // would accept the remaining -5.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::string_view parse = text.front() == '+' ? text.substr(1) : text;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), value);
  // A number outside the 64-bit range ends here without a value, and typed_variable then tries it
  // as a float.
  if (ec != std::errc{} || ptr != parse.data() + parse.size()) return std::nullopt;
  return value;
}

// Gives variables a type for expressions only. A variable holding 007 is the integer 7 inside an
// expression, while a plain {{name}} still inserts 007. Text that is no number keeps its
// surrounding white space.
expr::Value typed_variable(const std::string& value) {
  std::string_view trimmed = trim_unicode_whitespace(value);
  if (auto integer = parse_decimal_integer(trimmed)) return expr::Value::of_int(*integer);
  if (auto floating = parse_float_text(trimmed, NanSign::Kept)) return expr::Value::of_float(*floating);
  return expr::Value::of_string(value);
}

void add_warning(TemplateContext& context, std::string text) {
  // Each distinct text is listed once, however many templates cause it.
  if (std::find(context.warnings.begin(), context.warnings.end(), text) == context.warnings.end()) {
    context.warnings.push_back(std::move(text));
  }
}

// Measured without recursion: the value may come from another server's response.
bool json_too_deep(const nlohmann::ordered_json& root) {
  // The root counts as level 1, and a scalar counts as a level below its container. The search
  // stops at the first value that is too deep.
  std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxTemplateJsonDepth) return true;
    if (value->is_structured()) {
      for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

std::optional<std::string> json_template_text(TemplateContext& context, std::string_view name,
                                              const nlohmann::ordered_json& value) {
  if (json_too_deep(value)) {
    // In the format string each doubled brace prints one brace, so the message shows the name as
    // {{name}}.
    add_warning(context, fmt::format("Template {{{{{}}}}} was left unresolved: its JSON value is nested more than {} levels deep.",
                                     name, kMaxTemplateJsonDepth));
    return std::nullopt;
  }
  return json_value_to_template_text(value);
}

const std::map<std::string, expr::Value>& expression_names(TemplateContext& context) {
  // Built on the first expression and then reused. Whoever changes the variables or JSON layers
  // afterwards must reset expression_names, or expressions go on reading the old values.
  if (!context.expression_names) {
    std::map<std::string, expr::Value> names;
    for (const auto& [name, value] : context.variables) {
      if (is_identifier(name)) names.insert_or_assign(name, typed_variable(value));
    }
    // Later layers replace earlier ones, so the overlay wins over json_values and both win over
    // plain variables, the same precedence lookup applies to plain names.
    for (const auto* layer : {context.json_values.get(), context.json_overlay.get()}) {
      if (layer == nullptr) continue;
      for (const auto& [name, value] : *layer) {
        if (!is_identifier(name)) continue;
        if (json_too_deep(value)) {
          // The name is removed altogether, so that an expression does not silently read a plain
          // variable or lower layer of the same name instead.
          names.erase(name);
          continue;
        }
        names.insert_or_assign(name, expr::from_json(value));
      }
    }
    context.expression_names = std::move(names);
  }
  return *context.expression_names;
}

// Work left for the field being resolved; an expression draws on it too.
struct ResolveState {
  // Once exhausted is set it stays set for the rest of the text, and later templates are no longer
  // looked up.
  std::uint64_t work_left = 0;
  bool exhausted = false;
};

std::optional<std::string> walk_json_path(TemplateContext& context, std::string_view name,
                                          const nlohmann::ordered_json& root, std::string_view path) {
  const nlohmann::ordered_json* current = &root;
  std::size_t start = 0;
  while (true) {
    // Each dot separates two steps. For items.0.id the walk takes member items, element 0, then
    // member id; a missing member or a step into a scalar gives no value.
    std::size_t dot = path.find('.', start);
    std::string_view segment = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (current->is_object()) {
      auto it = current->find(std::string(segment));
      if (it == current->end()) return std::nullopt;
      current = &*it;
    } else if (current->is_array()) {
      // An empty segment is a valid object key but never an array index. The digit check also
      // keeps signs out.
      if (segment.empty() || !std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
      }
      std::uint64_t index = 0;
      auto [ptr, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
      // The error check catches an index too large for 64 bits, the other one past the end of the
      // array.
      if (ec != std::errc{} || index >= current->size()) return std::nullopt;
      current = &(*current)[static_cast<std::size_t>(index)];
    } else {
      return std::nullopt;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return json_template_text(context, name, *current);
}

//! `from_secret` is set when the expression reads a secret variable: its text is then
//! taken for that secret (it may be the secret's value as it is).
std::optional<std::string> evaluate_expression(TemplateContext& context, std::string_view name,
                                               ResolveState* state, bool* from_secret = nullptr) {
  auto compiled = expr::compile_expression(name);
  if (!compiled) return std::nullopt;
  // Reading a secret's name anywhere in the expression is enough to set the flag, whatever the
  // result turns out to be.
  if (from_secret && (!context.secret_names.empty() || !context.script_secret_holders.empty()) &&
      compiled->reads_name([&](const std::string& read) {
        return context.secret_names.contains(read) || context.script_secret_holders.contains(read);
      })) {
    *from_secret = true;
  }
  expr::Budget budget;
  budget.steps_left = context.limits.expression_steps;
  // An expression gets the smaller of its own step limit and the work left for the text. With 500
  // units left and a limit of 10000 it may take 500 steps.
  if (state) budget.steps_left = std::min(budget.steps_left, state->work_left);
  budget.max_text_bytes = context.limits.expression_text_bytes;
  budget.max_list_items = context.limits.expression_list_items;
  std::uint64_t granted = budget.steps_left;
  auto result = expr::evaluate(*compiled, expression_names(context), budget);
  // The steps used are charged before the result is looked at, so failing expressions cost work as
  // well. The inner min keeps the unsigned counter from wrapping.
  if (state) state->work_left -= std::min(state->work_left, granted - budget.steps_left);
  if (!result) {
    // Only running out of budget is reported; other evaluation errors just leave the template
    // unresolved.
    if (result.error().over_budget) {
      add_warning(context, fmt::format("Expression {{{{{}}}}} was left unresolved: {}.", name, result.error().message));
    }
    return std::nullopt;
  }
  // None counts as no value here, whereas a JSON null reached by a plain name is inserted as empty
  // text.
  if (result->kind == expr::Value::Kind::Undefined || result->kind == expr::Value::Kind::None) return std::nullopt;
  std::string text = expr::display_text(*result);
  if (text.size() > context.limits.max_field_bytes) {
    add_warning(context, fmt::format("Expression {{{{{}}}}} was left unresolved: expression text too large.", name));
    return std::nullopt;
  }
  return text;
}

//! The JSON value of a name: the overlay first, then the JSON-valued variables.
const nlohmann::ordered_json* find_json_value(const TemplateContext& context, const std::string& name) {
  for (const auto* layer : {context.json_overlay.get(), context.json_values.get()}) {
    if (layer == nullptr) continue;
    if (auto it = layer->find(name); it != layer->end()) return &it->second;
  }
  return nullptr;
}

//! `from_json_values` is set when the value came from the JSON-valued names or from an
//! expression over them.
//! `from_secret` is set when the value is that of a secret variable, `holds_secrets` when
//! it is that of a variable a script set to hold a secret it read.
std::optional<std::string> lookup(TemplateContext& context, std::string_view name, ResolveState* state,
                                  bool* from_json_values = nullptr, bool* from_secret = nullptr,
                                  bool* holds_secrets = nullptr) {
  // Reads one plain variable and sets the caller's flags about it. Each unreadable secret that is
  // used is noted once.
  const auto variable = [&](const std::string& key) -> std::optional<std::string> {
    auto it = context.variables.find(key);
    if (it == context.variables.end()) return std::nullopt;
    if (from_secret && context.secret_names.contains(key)) *from_secret = true;
    if (holds_secrets && context.script_secret_holders.contains(key)) *holds_secrets = true;
    if (context.unreadable_secret_names.contains(key) &&
        std::find(context.used_unreadable_secrets.begin(), context.used_unreadable_secrets.end(), key) ==
            context.used_unreadable_secrets.end()) {
      context.used_unreadable_secrets.push_back(key);
    }
    return it->second;
  };
  if (name.empty()) return std::nullopt;
  // Names with this prefix are looked up among the chain values only, with no fallback to
  // variables or expressions.
  if (name.starts_with("$chain")) {
    auto it = context.chain_values.find(std::string(name));
    if (it == context.chain_values.end()) return std::nullopt;
    return it->second;
  }
  if (name.front() == '$') {
    std::string_view rest = name.substr(1);
    // A variable stored under the full name, dollar sign included, takes precedence over the
    // generator. If the rest is not a plain name, the generator is tried first and the text is
    // then evaluated as an expression.
    if (is_plain_variable_name(rest)) {
      if (auto value = variable(std::string(name))) return value;
      return generate_dynamic_variable(rest);
    }
    if (auto value = generate_dynamic_variable(rest)) return value;
    if (from_json_values) *from_json_values = true;
    return evaluate_expression(context, name, state, from_secret);
  }
  // Plain names may contain dashes, dots and colons, so {{a-b}} reads the variable a-b and is not
  // a subtraction; {{a - b}} has spaces and is evaluated as an expression.
  if (is_plain_variable_name(name)) {
    std::size_t dot = name.find('.');
    std::string head(name.substr(0, dot));
    // A JSON value named by the part before the first dot hides plain variables. If data is JSON
    // but has no member x, data.x has no value, even when a variable is called data.x.
    if (const auto* json = find_json_value(context, head)) {
      if (from_json_values) *from_json_values = true;
      if (dot == std::string_view::npos) return json_template_text(context, name, *json);
      return walk_json_path(context, name, *json, name.substr(dot + 1));
    }
    return variable(std::string(name));
  }
  // Set for every expression, whether or not it reads a JSON value, so json_values_as_written
  // covers all expression results.
  if (from_json_values) *from_json_values = true;
  return evaluate_expression(context, name, state, from_secret);
}

//! Drops what was recorded for text at or after `mark`, which is being taken back.
void drop_placed_from(PlacedSecrets* placed, std::size_t mark) {
  // Entries are kept in ascending offset order, so popping from the back finds all those to drop.
  if (!placed) return;
  while (!placed->empty() && placed->back().offset >= mark) placed->pop_back();
}

//! Records a secret value put into `out` at `offset`.
void note_secret(TemplateContext& context, PlacedSecrets* placed, std::size_t offset, std::string_view value) {
  if (value.empty()) return;
  // used_secrets holds each value once and keeps it even if the placed text is later taken back.
  if (std::find(context.used_secrets.begin(), context.used_secrets.end(), value) == context.used_secrets.end()) {
    context.used_secrets.emplace_back(value);
  }
  if (!placed) return;
  // Secrets recorded inside this stretch are replaced by the one that covers it, which also keeps
  // the offsets ascending.
  drop_placed_from(placed, offset);
  placed->push_back(PlacedSecret{offset, std::string(value)});
}

//! Records each secret a script read where it stands in `out` from `from` on (the value of
//! a variable the script set to hold one); a run that overlaps another, or a secret
//! already recorded there, is recorded with it as one.
void note_held_secrets(TemplateContext& context, PlacedSecrets* placed, std::size_t from, const std::string& out) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (const std::string& secret : context.script_read_secrets) {
    if (secret.empty()) continue;
    // Searching on from at + 1 also finds occurrences that overlap each other; they are joined
    // below.
    for (std::size_t at = out.find(secret, from); at != std::string::npos; at = out.find(secret, at + 1)) {
      runs.emplace_back(at, at + secret.size());
    }
  }
  if (runs.empty()) return;
  if (placed) {
    // Entries already recorded in this stretch join the runs, so that overlaps with them are
    // merged too.
    while (!placed->empty() && placed->back().offset >= from) {
      runs.emplace_back(placed->back().offset, placed->back().offset + placed->back().value.size());
      placed->pop_back();
    }
  }
  // Sorting is needed for the merge and for note_secret, which drops entries at or after the
  // offset it is given; in ascending order the earlier runs survive.
  std::sort(runs.begin(), runs.end());
  for (std::size_t i = 0; i < runs.size();) {
    auto [start, stop] = runs[i];
    // If abc and cde were read and the text is xabcdez, the runs 1 to 4 and 3 to 6 become one
    // secret, abcde. Runs that merely touch stay separate.
    for (++i; i < runs.size() && runs[i].first < stop; ++i) stop = std::max(stop, runs[i].second);
    note_secret(context, placed, start, std::string_view(out).substr(start, stop - start));
  }
}

void list_unresolved(TemplateContext& context, std::string_view name, std::vector<std::string>& unresolved) {
  if (name.empty()) return;
  // The index mirrors the list; rebuild it when the caller's list is another one or was changed.
  bool stale = context.indexed_list != &unresolved || context.listed.size() != unresolved.size() ||
               (!unresolved.empty() && !context.listed.contains(unresolved.back()));
  if (stale) {
    context.listed = std::unordered_set<std::string>(unresolved.begin(), unresolved.end());
    context.indexed_list = &unresolved;
    if (context.listed.size() != unresolved.size()) {
      // The caller's list holds repeats of its own; fall back to a plain scan.
      if (std::find(unresolved.begin(), unresolved.end(), name) == unresolved.end()) unresolved.emplace_back(name);
      // Clearing the pointer makes the next call rebuild the index.
      context.indexed_list = nullptr;
      return;
    }
  }
  // insert reports whether the name is new, so a repeated name is listed once.
  if (context.listed.insert(std::string(name)).second) unresolved.emplace_back(name);
}

void resolve_into(TemplateContext& context, std::string_view text, std::vector<std::string>& unresolved, int depth,
                  std::string& out, ResolveState& state, std::string_view owner, PlacedSecrets* placed) {
  const std::size_t cap = context.limits.max_field_bytes;
  // Marks the whole text as exhausted, not just this template, and gives the reason as a warning.
  // Callers decide what to do with the text written so far.
  auto overrun = [&](std::string_view name, std::string_view why) {
    state.exhausted = true;
    add_warning(context, fmt::format("Template {{{{{}}}}} was left unresolved: {}.", name, why));
  };
  // Literal text of a nested value must fit the cap; the caller's own text always goes in.
  auto append_literal = [&](std::string_view piece, std::string_view name) {
    // Depth 0 is the caller's own text and always succeeds; a nested value that fails here is
    // removed again by the level that started its expansion.
    if (depth > 0 && out.size() + piece.size() > cap) {
      overrun(name, fmt::format("the resolved text would exceed {} bytes", cap));
      return false;
    }
    out += piece;
    return true;
  };

  // Scanning a value costs its length; the caller's own text is scanned once whatever
  // its size, so it is not charged.
  if (depth > 0) {
    // Without this charge, a value that refers twice to another, which does the same in turn,
    // could double the work at each level.
    if (state.work_left < text.size()) {
      state.work_left = 0;
      overrun(owner, "resolving it took too much work");
      return;
    }
    state.work_left -= text.size();
  }

  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      append_literal(text.substr(pos), owner);
      return;
    }
    if (!append_literal(text.substr(pos, open - pos), owner)) return;
    // The first closing braces end the template, so braces inside an expression are not paired up.
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      append_literal(text.substr(open), owner);
      return;
    }
    std::string_view whole = text.substr(open, close + 2 - open);
    std::string_view name = trim_unicode_whitespace(text.substr(open + 2, close - open - 2));
    pos = close + 2;

    // The name goes on the unresolved list and the template stays in the output exactly as typed,
    // white space included.
    auto keep_as_written = [&] {
      list_unresolved(context, name, unresolved);
      return append_literal(whole, name);
    };
    if (state.exhausted) {
      if (depth > 0) return;
      keep_as_written();
      continue;
    }
    constexpr std::uint64_t kLookupCost = 64;
    // Comparing before subtracting keeps the unsigned counter from wrapping. A name of 10 bytes
    // costs 74 units, whether or not it has a value.
    if (state.work_left < kLookupCost + name.size()) {
      state.work_left = 0;
      overrun(name, "resolving it took too much work");
      if (depth > 0) return;
      keep_as_written();
      continue;
    }
    state.work_left -= kLookupCost + name.size();

    // These flags start afresh for each template, since lookup only ever sets them.
    bool from_json_values = false;
    bool from_secret = false;
    bool holds_secrets = false;
    auto value = lookup(context, name, &state, &from_json_values, &from_secret, &holds_secrets);
    if (!value) {
      if (!keep_as_written()) return;
      continue;
    }
    const bool as_written = context.literal_values || (from_json_values && context.json_values_as_written);
    // At the depth limit a value goes in with its braces unresolved. This is what ends a variable
    // a whose value is {{a}}, unless the budget runs out first.
    if (!as_written && depth < kMaxTemplateDepth && value->find("{{") != std::string::npos) {
      // Everything written after this mark belongs to the expansion and can be cut off again.
      std::size_t mark = out.size();
      resolve_into(context, *value, unresolved, depth + 1, out, state, name, placed);
      if (state.exhausted) {
        // The expansion did not fit: this template counts as having no value.
        out.resize(mark);
        drop_placed_from(placed, mark);
        // Each nested level undoes its own part and returns, so the outermost template, in the
        // caller's text, is the one kept as written.
        if (depth > 0) return;
        keep_as_written();
      } else if (from_secret) {
        // The whole expansion of a secret is the secret placed here.
        note_secret(context, placed, mark, std::string_view(out).substr(mark));
      } else if (holds_secrets) {
        // Searched only now, because a secret may have been pieced together by the nested
        // templates.
        note_held_secrets(context, placed, mark, out);
      }
      continue;
    }
    // Text already in out counts towards the limit, including the caller's own literals, so a long
    // text leaves less room for values.
    if (out.size() + value->size() > cap) {
      overrun(name, fmt::format("the resolved text would exceed {} bytes", cap));
      if (depth > 0) return;
      keep_as_written();
      continue;
    }
    // The offset is taken before the value is appended. A secret is noted from the value itself,
    // while held secrets have to be searched for in out and so are noted after the append.
    const std::size_t start = out.size();
    if (from_secret) note_secret(context, placed, start, *value);
    out += *value;
    if (holds_secrets && !from_secret) note_held_secrets(context, placed, start, out);
  }
}

}  // namespace

TemplateContext build_template_context(const VariableScope& scope, ChainValues chain_values) {
  TemplateContext context;
  context.variables = merge_variable_layers(scope);
  context.json_values = scope.json_variables;
  // JSON-valued variables are a runner's data (a flow's node outputs, read from servers):
  // inserted as they are, never rendered again.
  context.json_values_as_written = scope.json_variables != nullptr;
  context.chain_values = std::move(chain_values);
  context.secret_names = merged_secret_names(scope);
  context.unreadable_secret_names = merged_unreadable_secret_names(scope);
  return context;
}

// The work budget is new for each text, whereas the context carries warnings, used secrets and the
// expression cache on to the next. Offsets in placed refer to the returned string, so the list
// should be empty on entry: entries left from another text would stay among the new ones.
std::string resolve_template(TemplateContext& context, std::string_view text, std::vector<std::string>& unresolved,
                             PlacedSecrets* placed) {
  if (text.find("{{") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  ResolveState state;
  state.work_left = context.limits.work_budget;
  resolve_into(context, text, unresolved, 0, out, state, "", placed);
  return out;
}

std::optional<std::string> lookup_template_value(TemplateContext& context, std::string_view name) {
  // Takes a bare name without braces. Templates inside the value are not expanded, no shared work
  // budget applies, and the use of a secret is not recorded.
  return lookup(context, name, nullptr);
}

bool is_plain_variable_name(std::string_view name) {
  if (name.empty()) return false;
  // Digits, dots and dashes may also come first. Spaces, dollar signs, quotes and brackets make a
  // name not plain.
  return every_code_point(name, [](UChar32 c, std::size_t) {
    return c == '-' || c == '.' || c == ':' || c == '_' || is_unicode_letter(c) || is_unicode_digit(c);
  });
}

std::string json_value_to_template_text(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "";
  // Strings go in without quotes; other values are written as compact JSON.
  if (value.is_string()) return value.get<std::string>();
  return dump_compact(value);
}

void resolve_row_templates(std::vector<KeyValueRow>& rows, TemplateContext& context,
                           std::vector<std::string>& unresolved, std::vector<RowSecrets>* placed) {
  // Every row gets an entry, disabled ones an empty one, so placed[i] always belongs to rows[i].
  // Sizing the vector once also keeps the pointers taken below valid.
  if (placed) placed->assign(rows.size(), RowSecrets{});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    KeyValueRow& row = rows[i];
    if (!row.enabled) continue;
    row.key = resolve_template(context, row.key, unresolved, placed ? &(*placed)[i].key : nullptr);
    row.value = resolve_template(context, row.value, unresolved, placed ? &(*placed)[i].value : nullptr);
  }
}

void resolve_row_templates(std::vector<FormDataField>& rows, TemplateContext& context,
                           std::vector<std::string>& unresolved, std::vector<RowSecrets>* placed) {
  if (placed) placed->assign(rows.size(), RowSecrets{});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FormDataField& row = rows[i];
    // A disabled row keeps its templates, and its names are not reported as unresolved.
    if (!row.enabled) continue;
    row.key = resolve_template(context, row.key, unresolved, placed ? &(*placed)[i].key : nullptr);
    row.value = resolve_template(context, row.value, unresolved, placed ? &(*placed)[i].value : nullptr);
  }
}

// Returns pointers into auth for the chosen type only, so text left in the settings of other types
// is not touched. The pointers are valid only as long as auth itself, and writing through them
// changes it in place.
std::vector<std::string*> auth_template_fields(AuthConfig& auth) {
  switch (auth.type) {
    case AuthType::Inherit:
    case AuthType::None: return {};
    case AuthType::Basic: return {&auth.basic.username, &auth.basic.password};
    case AuthType::Bearer: return {&auth.bearer.token, &auth.bearer.prefix};
    case AuthType::ApiKey: return {&auth.api_key.key, &auth.api_key.value};
    case AuthType::Digest: return {&auth.digest.username, &auth.digest.password};
    case AuthType::Jwt: return {&auth.jwt.secret, &auth.jwt.payload, &auth.jwt.extra_headers, &auth.jwt.header_prefix};
    case AuthType::AwsSigV4:
      return {&auth.aws.access_key, &auth.aws.secret_key, &auth.aws.session_token, &auth.aws.region, &auth.aws.service};
    case AuthType::OAuth2:
      return {&auth.oauth2.auth_url,     &auth.oauth2.token_url, &auth.oauth2.client_id,
              &auth.oauth2.client_secret, &auth.oauth2.scope,     &auth.oauth2.redirect_uri,
              &auth.oauth2.username,      &auth.oauth2.password,  &auth.oauth2.audience};
  }
  return {};
}

}  // namespace corvanite
