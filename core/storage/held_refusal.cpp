/*
 * Swaps a held-database failure for the standard held error plus what was not saved.
 */
#include "core/storage/held_refusal.h"

#include <string>

#include "core/storage/database.h"
#include "core/storage/store_retry.h"

namespace corvanite {

CoreError refusal_while_held(CoreError failure, std::string_view not_saved) {
  if (!is_database_held(failure)) return failure;
  // The original message is dropped; only its storage code is carried over.
  CoreError refusal = database_held_error();
  refusal.message.append("; ").append(not_saved);
  refusal.storage_code = failure.storage_code;
  return refusal;
}

}  // namespace corvanite
