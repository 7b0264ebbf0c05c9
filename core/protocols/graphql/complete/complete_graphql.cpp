// The cursor, the word and its UTF-16 range, the early exits, and the replay of the tokens
// before the word through the frames of the document's nesting.

#include "core/protocols/graphql/complete/complete_graphql.h"

#include <algorithm>

#include "core/protocols/graphql/complete/completion_state.h"
#include "core/protocols/graphql/document/type_ref_text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

//! UTF-16 units of the character whose UTF-8 sequence starts at `at`, and its byte length.
//! An invalid sequence counts one unit per maximal subpart (as U+FFFD would).
std::pair<std::uint32_t, std::size_t> utf16_step(std::string_view text, std::size_t at) {
  const Utf8Step step = utf8_step(text, at);
  return {step.valid && step.length == 4 ? 2u : 1u, step.length};
}

const GraphqlFieldInfo* find_field(const CompletionState& state, const std::optional<std::string>& type_name,
                                   const std::optional<std::string>& field_name) {
  if (!type_name || !field_name) return nullptr;
  const GraphqlTypeInfo* type = lookup_type(state, *type_name);
  if (type == nullptr) return nullptr;
  for (const auto& field : type->fields) {
    if (field.name == *field_name) return &field;
  }
  return nullptr;
}

//! After a value closed inside an argument list or an input object, that value is done.
void value_finished(CompletionState& state) {
  if (state.frames.empty()) return;
  CompletionFrame& frame = state.frames.back();
  if (auto* args = std::get_if<ArgumentsFrame>(&frame)) args->value_expected = false;
  if (auto* object = std::get_if<ObjectValueFrame>(&frame)) object->value_expected = false;
}

//! The token at `at`, or null past the end.
const CompletionToken* token_at(const std::vector<CompletionToken>& tokens, std::size_t at) {
  return at < tokens.size() ? &tokens[at] : nullptr;
}

//! Returns the tokens to skip after the one at `i`.
std::size_t walk_top_level(CompletionState& state, const std::vector<CompletionToken>& tokens, std::size_t i) {
  const CompletionToken& token = tokens[i];
  const CompletionToken* next = token_at(tokens, i + 1);
  const GraphqlSchema& schema = *state.schema;
  auto& pending = state.pending_root;
  if (token.is_name("on") && pending.kind == PendingRoot::Kind::FragmentKeyword && next && next->is_name()) {
    pending = {PendingRoot::Kind::TypeCondition, std::string(next->text)};
    return 1;
  }
  if (token.is_name("query") || token.is_name("mutation") || token.is_name("subscription")) {
    const auto& root = token.text == "query"      ? schema.query_type
                       : token.text == "mutation" ? schema.mutation_type
                                                  : schema.subscription_type;
    pending = {PendingRoot::Kind::Operation, root};
    state.variables.clear();
  } else if (token.is_name("fragment")) {
    pending = {PendingRoot::Kind::FragmentKeyword, std::nullopt};
  } else if (token.is_punct('(') && pending.kind == PendingRoot::Kind::Operation) {
    state.frames.emplace_back(VariableDefinitionsFrame{});
  } else if (token.is_punct('{')) {
    std::optional<std::string> type;
    if (pending.kind == PendingRoot::Kind::Operation || pending.kind == PendingRoot::Kind::TypeCondition) {
      type = pending.type;
    } else {
      type = schema.query_type;  // an anonymous operation
      state.variables.clear();
    }
    pending = {};
    state.last_field.reset();
    state.frames.emplace_back(SelectionSetFrame{std::move(type)});
  }
  return 0;
}

std::size_t walk_selection_set(CompletionState& state, const std::vector<CompletionToken>& tokens, std::size_t i) {
  const CompletionToken& token = tokens[i];
  const CompletionToken* next = token_at(tokens, i + 1);
  const CompletionToken* after = token_at(tokens, i + 2);
  const std::optional<std::string> frame_type = std::get<SelectionSetFrame>(state.frames.back()).type;
  if (token.is_name()) {
    std::size_t skip = 0;
    if (next && next->is_punct(':') && after && after->is_name()) {
      state.last_field = std::string(after->text);  // the first name was an alias
      skip = 2;
    } else if (next && next->is_punct(':')) {
      skip = 1;
    } else {
      state.last_field = std::string(token.text);
    }
    state.last_directive.reset();
    state.pending_root = {};
    return skip;
  }
  if (token.is_punct('{')) {
    std::optional<std::string> type;
    if (state.pending_root.kind == PendingRoot::Kind::TypeCondition) {
      type = state.pending_root.type;
    } else if (frame_type && state.last_field) {
      if (*state.last_field == "__typename") {
        type = "String";
      } else if (const GraphqlFieldInfo* field = find_field(state, frame_type, state.last_field)) {
        type = field->named_type;
      }
    }
    state.pending_root = {};
    state.last_field.reset();
    state.last_directive.reset();
    state.frames.emplace_back(SelectionSetFrame{std::move(type)});
  } else if (token.is_punct('}')) {
    state.frames.pop_back();
    state.last_field.reset();
  } else if (token.is_punct('(')) {
    ArgumentsFrame frame;
    if (state.last_directive) {
      for (const auto& directive : state.schema->directives) {
        if (directive.name == *state.last_directive) {
          frame.args = directive.args;
          break;
        }
      }
    } else if (const GraphqlFieldInfo* field = find_field(state, frame_type, state.last_field)) {
      frame.args = field->args;
    }
    state.frames.emplace_back(std::move(frame));
  } else if (token.is_punct('@') && next && next->is_name()) {
    state.last_directive = std::string(next->text);
    return 1;
  } else if (token.kind == CompletionToken::Kind::Spread) {
    std::size_t skip = 0;
    if (next && next->is_name("on") && after && after->is_name()) {
      state.pending_root = {PendingRoot::Kind::TypeCondition, std::string(after->text)};
      skip = 2;
    } else if (next && next->is_name()) {
      skip = 1;  // a named fragment spread
    } else {
      // An inline fragment without a type condition keeps the selection set's type.
      state.pending_root = {PendingRoot::Kind::TypeCondition, frame_type};
    }
    state.last_field.reset();
    return skip;
  }
  return 0;
}

std::size_t walk_value_frame(CompletionState& state, const std::vector<CompletionToken>& tokens, std::size_t i) {
  const CompletionToken& token = tokens[i];
  const CompletionToken* next = token_at(tokens, i + 1);
  CompletionFrame& frame = state.frames.back();
  auto* args = std::get_if<ArgumentsFrame>(&frame);
  auto* object = std::get_if<ObjectValueFrame>(&frame);
  bool& value_expected = args ? args->value_expected : object->value_expected;
  if (token.is_name()) {
    if (value_expected) {
      value_expected = false;  // an enum value, true, false or null
    } else {
      auto& given = args ? args->given : object->given;
      auto& current = args ? args->current : object->current;
      given.emplace_back(token.text);
      current = std::string(token.text);
    }
    return 0;
  }
  if (token.is_punct(':')) {
    value_expected = true;
  } else if (token.kind == CompletionToken::Kind::Literal) {
    value_expected = false;
  } else if (token.is_punct('$')) {
    value_expected = false;
    if (next && next->is_name()) return 1;
  } else if (token.is_punct('[')) {
    auto element = element_type_of(expected_input_type(state));
    state.frames.emplace_back(ListValueFrame{std::move(element)});
  } else if (token.is_punct('{')) {
    auto type = named_type_of(expected_input_type(state));
    state.frames.emplace_back(ObjectValueFrame{false, std::move(type), std::nullopt, {}});
  } else if (token.is_punct(')')) {
    if (args) state.frames.pop_back();
  } else if (token.is_punct('}')) {
    if (object) {
      state.frames.pop_back();
      value_finished(state);
    }
  }
  return 0;
}

std::size_t walk_list_value(CompletionState& state, const std::vector<CompletionToken>& tokens, std::size_t i) {
  const CompletionToken& token = tokens[i];
  const std::optional<std::string> element = std::get<ListValueFrame>(state.frames.back()).element_type;
  if (token.is_punct('[')) {
    state.frames.emplace_back(ListValueFrame{element_type_of(element)});
  } else if (token.is_punct(']')) {
    state.frames.pop_back();
    value_finished(state);
  } else if (token.is_punct('{')) {
    state.frames.emplace_back(ObjectValueFrame{false, named_type_of(element), std::nullopt, {}});
  }
  return 0;
}

std::size_t walk_variable_definitions(CompletionState& state, const std::vector<CompletionToken>& tokens, std::size_t i) {
  const CompletionToken& token = tokens[i];
  const CompletionToken* next = token_at(tokens, i + 1);
  auto& frame = std::get<VariableDefinitionsFrame>(state.frames.back());
  if (token.is_punct('$') && next && next->is_name()) {
    std::string type_text;
    if (const CompletionToken* colon = token_at(tokens, i + 2); colon && colon->is_punct(':')) {
      for (std::size_t k = i + 3; k < tokens.size(); ++k) {
        const CompletionToken& part = tokens[k];
        if (!part.is_name() && !part.is_punct('[') && !part.is_punct(']') && !part.is_punct('!')) break;
        type_text += part.text;
      }
    }
    state.variables.emplace_back(std::string(next->text), std::move(type_text));
    frame.in_type = false;
    return 1;  // the colon and the type are replayed by the rules below
  }
  if (token.is_punct(':')) {
    frame.in_type = true;
  } else if (token.is_name() || token.kind == CompletionToken::Kind::Literal || token.is_punct('=')) {
    frame.in_type = false;
  } else if (token.is_punct(')')) {
    state.frames.pop_back();
  }
  return 0;
}

//! The fragment definitions of the whole document: every run `fragment X on Y`.
void scan_fragments(CompletionState& state, const std::vector<CompletionToken>& tokens) {
  for (std::size_t i = 0; i + 3 < tokens.size(); ++i) {
    if (tokens[i].is_name("fragment") && tokens[i + 1].is_name() && tokens[i + 2].is_name("on") &&
        tokens[i + 3].is_name()) {
      state.fragments.emplace_back(std::string(tokens[i + 1].text), std::string(tokens[i + 3].text));
    }
  }
}

}  // namespace

void walk_completion_tokens(CompletionState& state, const std::vector<CompletionToken>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::size_t skip = 0;
    if (state.frames.empty()) {
      skip = walk_top_level(state, tokens, i);
    } else {
      const CompletionFrame& frame = state.frames.back();
      if (std::holds_alternative<SelectionSetFrame>(frame)) {
        skip = walk_selection_set(state, tokens, i);
      } else if (std::holds_alternative<ListValueFrame>(frame)) {
        skip = walk_list_value(state, tokens, i);
      } else if (std::holds_alternative<VariableDefinitionsFrame>(frame)) {
        skip = walk_variable_definitions(state, tokens, i);
      } else {
        skip = walk_value_frame(state, tokens, i);
      }
    }
    i += skip;
  }
}

std::optional<std::string> element_type_of(const std::optional<std::string>& type_text) {
  if (!type_text) return std::nullopt;
  auto parsed = parse_type_ref(*type_text);
  if (!parsed) return std::nullopt;
  GraphqlTypeRef rest = std::move(*parsed);
  if (rest.kind == GraphqlTypeRef::Kind::NonNull) rest = GraphqlTypeRef(rest.of.front());
  if (rest.kind == GraphqlTypeRef::Kind::List) return type_ref_text(rest.of.front());
  return type_ref_text(rest);
}

std::optional<std::string> named_type_of(const std::optional<std::string>& type_text) {
  if (!type_text) return std::nullopt;
  auto parsed = parse_type_ref(*type_text);
  if (!parsed) return std::nullopt;
  return parsed->named_type();
}

std::optional<std::string> expected_input_type(const CompletionState& state) {
  if (state.frames.empty()) return std::nullopt;
  const CompletionFrame& frame = state.frames.back();
  if (const auto* args = std::get_if<ArgumentsFrame>(&frame)) {
    if (!args->current) return std::nullopt;
    for (const auto& arg : args->args) {
      if (arg.name == *args->current) return arg.type;
    }
  } else if (const auto* object = std::get_if<ObjectValueFrame>(&frame)) {
    if (!object->type || !object->current) return std::nullopt;
    const GraphqlTypeInfo* type = lookup_type(state, *object->type);
    if (type == nullptr) return std::nullopt;
    for (const auto& input : type->input_fields) {
      if (input.name == *object->current) return input.type;
    }
  } else if (const auto* list = std::get_if<ListValueFrame>(&frame)) {
    return list->element_type;
  }
  return std::nullopt;
}

GraphqlCompletions complete_graphql(const GraphqlSchema& schema, std::string_view document, std::uint32_t offset) {
  // The cursor: the byte where the UTF-16 count reaches the offset (past a character
  // whose two units the offset splits), or the end.
  std::size_t cursor = 0;
  std::uint32_t units = 0;
  while (cursor < document.size() && units < offset) {
    const auto [width, length] = utf16_step(document, cursor);
    units += width;
    cursor += length;
  }
  std::size_t word_start = cursor;
  while (word_start > 0 && is_word_char(document[word_start - 1])) --word_start;

  GraphqlCompletions result;
  result.to = units;
  result.from = units - static_cast<std::uint32_t>(cursor - word_start);  // the word is ASCII

  // In a comment, or inside a string on the cursor's line: nothing to offer.
  const std::size_t line_feed = document.substr(0, cursor).rfind('\n');
  const std::string_view line = document.substr(line_feed == std::string_view::npos ? 0 : line_feed + 1,
                                                cursor - (line_feed == std::string_view::npos ? 0 : line_feed + 1));
  if (line.find('#') != std::string_view::npos) return result;
  if (std::count(line.begin(), line.end(), '"') % 2 == 1) return result;

  const std::vector<CompletionToken> tokens = lex_graphql_tokens(document, word_start);
  CompletionState state;
  state.schema = &schema;
  state.types_by_name = index_types_by_name(schema.types);
  scan_fragments(state, lex_graphql_tokens(document, document.size()));
  walk_completion_tokens(state, tokens);
  const char before_word = word_start > 0 ? document[word_start - 1] : '\0';
  result.items = completion_items(state, tokens, before_word);
  return result;
}

}  // namespace corvanite
