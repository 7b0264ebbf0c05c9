#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/protocols/graphql/document/document.h"

namespace corvanite {

//! `ID`, `[ID]`, `ID!`, `[ID!]!`: a type reference as GraphQL writes it.
std::string type_ref_text(const GraphqlTypeRef& type);
//! The inverse of type_ref_text, tolerant of white space around the parts; nothing for an
//! empty text, empty brackets, an unclosed bracket or a name with other characters than
//! ASCII letters, digits and `_` (a name may start with a digit).
std::optional<GraphqlTypeRef> parse_type_ref(std::string_view text);

}  // namespace corvanite
