#pragma once
// What the query editor receives for one completion request: the range of the word being
// completed and every candidate of the context at the cursor, unfiltered.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/type_tags.h"

namespace corvanite {

enum class GraphqlCompletionKind : std::uint8_t {
  Field,
  Argument,
  InputField,
  Type,
  EnumValue,
  Keyword,
  Variable,
  Fragment,
  Directive,
};
inline constexpr std::array<std::string_view, 9> kGraphqlCompletionKindNames{
    "field", "argument", "input_field", "type", "enum_value", "keyword", "variable", "fragment", "directive"};
constexpr reader::EnumSpec describe_enum(reader::tag<GraphqlCompletionKind>) {
  return {"GraphqlCompletionKind", kGraphqlCompletionKindNames};
}

//! One suggestion.
struct GraphqlCompletionItem {
  std::string label;  //!< the text inserted
  GraphqlCompletionKind kind = GraphqlCompletionKind::Field;
  std::optional<std::string> detail;  //!< signature or type shown beside the label
  std::optional<std::string> info;    //!< the schema description
  bool deprecated = false;
  bool operator==(const GraphqlCompletionItem&) const = default;
};

struct GraphqlCompletions {
  std::uint32_t from = 0;  //!< UTF-16 offset where the word being completed starts
  std::uint32_t to = 0;    //!< UTF-16 offset of the cursor
  std::vector<GraphqlCompletionItem> items;
  bool operator==(const GraphqlCompletions&) const = default;
};

CORV_DECLARE_RECORD(GraphqlCompletionItem);
CORV_DECLARE_RECORD(GraphqlCompletions);

}  // namespace corvanite
