// The chain picker's looks at a saved request's latest recorded response, in the order of
// the typed command list. Both read the database and parse the body on the blocking pool.

#include "desktop/commands/chaining_commands.h"

#include "core/commands/chain_source_preview.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

std::vector<CommandRow> chaining_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&get_chain_source>>(
      "get_chain_source", {"requestId", "collectionId"},
      "Latest stored response of a saved request (for the \"Chain from request\" picker), or `null`\n"
      "when it was never sent. `collectionId`: the collection of the tab the chain is for; the id\n"
      "names that collection's request first, as the tab's send reads it."));
  rows.push_back(bind_command<on_blocking_pool<&preview_chain_value>>(
      "preview_chain_value", {"requestId", "source", "path", "collectionId"},
      "Evaluate a JSONPath (body), header or cookie name against a request's latest response\n"
      "(the request found as `get_chain_source` finds it)."));
  return rows;
}

}  // namespace corvanite::desktop
