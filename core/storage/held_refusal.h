#pragma once
// How a write that the database held for all of its time is refused to whoever asked for
// it: the held error's words (database_held_error, store_retry.h), which name the other
// program, and then what was not saved, in the same voice:
//   "database is locked: another program holds the database; the environment was not saved"
// A failure that is not the database held is told as it came. The refusal keeps the
// database's code, so that a write tried again still knows it for a held database.

#include <string_view>
#include <utility>

#include "core/error.h"

namespace corvanite {

//! `failure` as its caller hears it: for a database held (is_database_held), the held
//! error's text followed by "; " and `not_saved` (such as "the flow was not saved");
//! any other failure unchanged.
CoreError refusal_while_held(CoreError failure, std::string_view not_saved);

//! The same for an outcome: a success passes through.
template <class T>
Result<T> refused_while_held(Result<T> outcome, std::string_view not_saved) {
  if (outcome) return outcome;
  return std::unexpected(refusal_while_held(std::move(outcome).error(), not_saved));
}

}  // namespace corvanite
