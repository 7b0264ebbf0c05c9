#pragma once
// The parsed forms of GraphQL documents: executable documents (operations and fragments)
// and schema documents (type-system definitions and extensions). Every name is an owned
// copy; positions are 1-based lines and columns, columns counted in characters (a tab is
// one character).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/reader/type_tags.h"

namespace corvanite {

struct GraphqlPosition {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  bool operator==(const GraphqlPosition&) const = default;
};

//! A GraphQL value literal. `text` holds the variable's or enum value's name, the number as
//! written, or the string's value (escapes and block-string indentation resolved).
struct GraphqlValue {
  enum class Kind : std::uint8_t { Variable, Int, Float, String, Boolean, Null, Enum, List, Object };
  Kind kind = Kind::Null;
  std::string text;
  bool boolean = false;
  bool block = false;                     //!< a string written as a block string
  std::vector<GraphqlValue> items;        //!< list items, or object field values
  std::vector<std::string> field_names;   //!< object field names, parallel to `items`
};

//! A type reference: named, list of `of[0]`, or non-null of `of[0]`.
struct GraphqlTypeRef {
  enum class Kind : std::uint8_t { Named, List, NonNull };
  Kind kind = Kind::Named;
  std::string name;                 //!< Named only
  std::vector<GraphqlTypeRef> of;   //!< List and NonNull: exactly one
  bool operator==(const GraphqlTypeRef&) const = default;

  static GraphqlTypeRef named(std::string name) { return {Kind::Named, std::move(name), {}}; }
  static GraphqlTypeRef list(GraphqlTypeRef inner) { return {Kind::List, {}, {std::move(inner)}}; }
  static GraphqlTypeRef non_null(GraphqlTypeRef inner) { return {Kind::NonNull, {}, {std::move(inner)}}; }
  //! The name inside all the wrappers.
  const std::string& named_type() const;
};

struct GraphqlArgument {
  std::string name;
  GraphqlValue value;
};

struct GraphqlDirective {
  std::string name;
  std::vector<GraphqlArgument> arguments;
  GraphqlPosition position;  //!< the at sign
};

struct GraphqlSelection {
  enum class Kind : std::uint8_t { Field, FragmentSpread, InlineFragment };
  Kind kind = Kind::Field;
  GraphqlPosition position;            //!< the field's alias or name, or the spread's `...`
  std::optional<std::string> alias;    //!< Field only
  std::string name;                    //!< the field's name, or the spread fragment's name
  std::optional<std::string> type_condition;  //!< InlineFragment only, when written
  std::vector<GraphqlArgument> arguments;
  std::vector<GraphqlDirective> directives;
  std::vector<GraphqlSelection> selections;
};

struct GraphqlVariableDefinition {
  std::string name;  //!< without the dollar sign
  GraphqlTypeRef type;
  std::optional<GraphqlValue> default_value;
  std::vector<GraphqlDirective> directives;
  GraphqlPosition position;  //!< the dollar sign
};

enum class GraphqlOperationKind : std::uint8_t { Query, Mutation, Subscription };
inline constexpr std::array<std::string_view, 3> kGraphqlOperationKindNames{"query", "mutation", "subscription"};
constexpr reader::EnumSpec describe_enum(reader::tag<GraphqlOperationKind>) {
  return {"GraphqlOperationKind", kGraphqlOperationKindNames};
}

struct GraphqlOperation {
  GraphqlOperationKind kind = GraphqlOperationKind::Query;
  bool shorthand = false;  //!< a bare selection set
  std::optional<std::string> name;
  std::vector<GraphqlVariableDefinition> variables;
  std::vector<GraphqlDirective> directives;
  std::vector<GraphqlSelection> selections;
  GraphqlPosition position;  //!< the keyword, or the shorthand's brace
};

struct GraphqlFragment {
  std::string name;
  std::string type_condition;
  std::vector<GraphqlDirective> directives;
  std::vector<GraphqlSelection> selections;
  GraphqlPosition position;  //!< the `fragment` keyword
};

//! An executable document: its operations and fragments in document order.
struct GraphqlDocument {
  std::vector<std::variant<GraphqlOperation, GraphqlFragment>> definitions;
};

// ---- schema documents ----

struct SdlInputValue {
  std::optional<std::string> description;
  std::string name;
  GraphqlTypeRef type;
  std::optional<GraphqlValue> default_value;
  std::vector<GraphqlDirective> directives;
};

struct SdlField {
  std::optional<std::string> description;
  std::string name;
  std::vector<SdlInputValue> args;
  GraphqlTypeRef type;
  std::vector<GraphqlDirective> directives;
};

struct SdlEnumValue {
  std::optional<std::string> description;
  std::string name;
  std::vector<GraphqlDirective> directives;
};

//! One type-system definition or extension; which members are filled depends on `kind`.
struct SdlDefinition {
  enum class Kind : std::uint8_t { Schema, Scalar, Object, Interface, Union, Enum, InputObject, Directive };
  Kind kind = Kind::Scalar;
  bool extension = false;
  std::optional<std::string> description;
  std::string name;  //!< empty for a schema definition
  //! Schema: the root operation types, each (query / mutation / subscription, type name).
  std::vector<std::pair<GraphqlOperationKind, std::string>> root_types;
  std::vector<std::string> interfaces;  //!< Object, Interface
  std::vector<GraphqlDirective> directives;
  std::vector<SdlField> fields;              //!< Object, Interface
  std::vector<SdlInputValue> input_values;   //!< InputObject fields, Directive arguments
  std::vector<std::string> members;          //!< Union
  std::vector<SdlEnumValue> enum_values;     //!< Enum
  std::vector<std::string> locations;        //!< Directive
  bool repeatable = false;                   //!< Directive
  GraphqlPosition position;
};

struct GraphqlSchemaDocument {
  std::vector<SdlDefinition> definitions;
};

}  // namespace corvanite
