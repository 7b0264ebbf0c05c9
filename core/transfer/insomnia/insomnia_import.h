#pragma once
// The other tool's files as a whole: a resource list (one collection per workspace, its
// base environments as the collection's variables and their sub-environments as
// environments) or a collection document (one collection, its environments alike).
// Environment data is flattened into dotted keys.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/reader/value.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The document read as either form; a resource list that yields no collection and no
//! environment fails with InvalidConfig "This Insomnia export has no requests or
//! environments". The count warnings follow the readers' own.
Result<ParsedImport> import_insomnia(const reader::Value& document);

//! The variables of an environment's `data`: none when absent, otherwise flattened, and
//! those whose key is empty dropped.
std::vector<Variable> insomnia_env_variables(const reader::Value* data);

//! Appends one variable per leaf of `value`: members of an object extend `prefix` with
//! ".name"; any other value is a leaf whose text (arrays as compact JSON) becomes the value.
void flatten_insomnia_env_data(std::string_view prefix, const reader::Value& value, std::vector<Variable>& out);

}  // namespace corvanite::transfer
