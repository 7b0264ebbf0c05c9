// The chain picker's looks at a saved request's latest recorded response, in the order of
// the typed command list. Both read the database and parse the body on the blocking pool;
// the first also keeps the user's choice to allow a chain to another collection, as every
// write that may meet the database held is tried (writes_on_blocking_pool).

#include "desktop/commands/chaining_commands.h"

#include "core/commands/chain_source_preview.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

//! What get_chain_source did not keep when the database stayed held (held_refusal.h).
constexpr char kChainChoiceNotKept[] = "the choice to allow the chain was not kept";

}  // namespace

std::vector<CommandRow> chaining_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<writes_on_blocking_pool<&get_chain_source, kChainChoiceNotKept>>(
      "get_chain_source", {"requestId", "collectionId", "allowCollectionId"},
      "Latest stored response of a saved request (for the \"Chain from request\" picker), or `null`\n"
      "when it was never sent. `collectionId`: the collection of the tab the chain is for; the id\n"
      "names that collection's request first, as the tab's send reads it. Another collection's\n"
      "request is refused until the user allows that collection: `allowCollectionId` (the user\n"
      "picked its request, or clicked Allow) keeps in this data folder that the chains of\n"
      "`collectionId` may read its answers, before the response is read."));
  rows.push_back(bind_command<on_blocking_pool<&preview_chain_value>>(
      "preview_chain_value", {"requestId", "source", "path", "collectionId"},
      "Evaluate a JSONPath (body), header or cookie name against a request's latest response\n"
      "(the request found as `get_chain_source` finds it)."));
  return rows;
}

}  // namespace corvanite::desktop
