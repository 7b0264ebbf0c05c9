#pragma once
// The header pairs of a mock answer: from a stored response (its values rendered as
// templates) or from a response a route script built (its values as they are), the pairs
// that survive an injected error answer, the rows the call log shows, and the rule-name
// part of a rule's note. A stored or scripted Content-Length never reaches an answer: the
// server sets the body's length itself.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/rows.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {

//! Enabled rows whose trimmed name is neither empty nor Content-Length (ignoring ASCII
//! case), in order: (trimmed name, value rendered against `variables`).
VariablePairs response_header_pairs(std::span<const KeyValueRow> rows, const VariablePairs& variables);

//! A script's headers in the order of their names: (trimmed name, value unchanged), empty
//! and Content-Length names left out.
VariablePairs script_header_pairs(const std::map<std::string, std::string>& headers);

//! False for Retry-After and Content-Type (ignoring ASCII case), which an injected error
//! answer brings its own of.
bool survives_injected_error(std::string_view name);

//! The pairs as the call log shows them: enabled rows with no id or description.
std::vector<KeyValueRow> header_rows_from_pairs(const VariablePairs& pairs);
//! The same written over `rows`, in the room of the list.
void write_header_rows_from_pairs(const VariablePairs& pairs, std::vector<KeyValueRow>& rows);

//! " '<name>'" for a named rule, nothing for an unnamed one.
std::string rule_name_suffix(std::string_view name);

}  // namespace corvanite
