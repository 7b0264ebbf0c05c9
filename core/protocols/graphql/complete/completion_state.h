#pragma once
// The tokens, frames and walk state behind complete_graphql. Internal to the completion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/protocols/graphql/complete/completion_records.h"
#include "core/protocols/graphql/schema/graphql_schema.h"
#include "core/protocols/graphql/validate/validation_context.h"

namespace corvanite {

struct CompletionToken {
  enum class Kind : std::uint8_t {
    Name,     //!< an identifier
    Punct,    //!< one character that is no name, literal or white space (a whole UTF-8 sequence)
    Spread,   //!< "..."
    Literal,  //!< a string, block string, number or `{{placeholder}}`
  };
  Kind kind = Kind::Punct;
  std::string_view text;  //!< views the document; empty for a literal

  bool is_name() const { return kind == Kind::Name; }
  bool is_name(std::string_view name) const { return kind == Kind::Name && text == name; }
  bool is_punct(char c) const { return kind == Kind::Punct && text.size() == 1 && text[0] == c; }
};

//! The tokens of the bytes before `end`. Any byte sequence gives tokens; nothing fails.
std::vector<CompletionToken> lex_graphql_tokens(std::string_view text, std::size_t end);

struct SelectionSetFrame {
  std::optional<std::string> type;  //!< absent when neither document nor schema settle it
};

struct ArgumentsFrame {
  bool value_expected = false;  //!< a colon was seen and its value is not finished
  std::optional<std::string> current;  //!< the argument name written last
  std::vector<GraphqlInputValueInfo> args;  //!< of the field or directive; empty when unknown
  std::vector<std::string> given;
};

struct ObjectValueFrame {
  bool value_expected = false;
  std::optional<std::string> type;  //!< the input object type
  std::optional<std::string> current;
  std::vector<std::string> given;
};

struct ListValueFrame {
  std::optional<std::string> element_type;  //!< type text of the elements, e.g. `[ID!]`
};

struct VariableDefinitionsFrame {
  bool in_type = false;  //!< the cursor is in a variable's type
};

using CompletionFrame =
    std::variant<SelectionSetFrame, ArgumentsFrame, ObjectValueFrame, ListValueFrame, VariableDefinitionsFrame>;

//! What the next top-level (or fragment) "{" opens.
struct PendingRoot {
  enum class Kind : std::uint8_t { None, Operation, TypeCondition, FragmentKeyword };
  Kind kind = Kind::None;
  std::optional<std::string> type;  //!< Operation and TypeCondition
};

struct CompletionState {
  PendingRoot pending_root;
  std::vector<CompletionFrame> frames;  //!< innermost last
  //! (name, type text without spaces) of every variable definition since the last operation began.
  std::vector<std::pair<std::string, std::string>> variables;
  //! (name, type condition) of every fragment definition of the whole document.
  std::vector<std::pair<std::string, std::string>> fragments;
  std::optional<std::string> last_field;
  std::optional<std::string> last_directive;
  const GraphqlSchema* schema = nullptr;
  GraphqlTypeIndex types_by_name;
};

//! Replays the tokens before the word; leaves the context in `state`.
void walk_completion_tokens(CompletionState& state, const std::vector<CompletionToken>& tokens);

//! The type text of the value expected at the cursor, from the innermost frame only.
std::optional<std::string> expected_input_type(const CompletionState& state);
//! The element type of a type text: `[Episode!]!` gives `Episode!`, `Episode` itself.
std::optional<std::string> element_type_of(const std::optional<std::string>& type_text);
//! The name inside every wrapper of a type text; none when absent or unparsable.
std::optional<std::string> named_type_of(const std::optional<std::string>& type_text);

const GraphqlTypeInfo* lookup_type(const CompletionState& state, std::string_view name);
//! Object, interface and union types in schema order.
std::vector<const GraphqlTypeInfo*> composite_types(const GraphqlSchema& schema);
//! The types of those names found in the index, in the order of the names.
std::vector<const GraphqlTypeInfo*> possible_type_infos(const CompletionState& state,
                                                        const std::vector<std::string>& names);

//! Variables, then enum values or `true` / `false` for the expected type.
void complete_values(const CompletionState& state, const std::optional<std::string>& expected, bool after_dollar,
                     std::vector<GraphqlCompletionItem>& items);

//! The items of the context. `tokens` are those before the word; `before_word` is the
//! byte before the word ('\0' at the document's start).
std::vector<GraphqlCompletionItem> completion_items(const CompletionState& state,
                                                    const std::vector<CompletionToken>& tokens, char before_word);

}  // namespace corvanite
