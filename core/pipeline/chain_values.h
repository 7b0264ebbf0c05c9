#pragma once
// The `{{$chain(...)}}` values of one send: for each reference, the upstream request's
// latest recorded response is used, or the upstream request is sent first (through a
// nested chaining run) when the reference's policy asks for it, and its answer is used
// (as its row keeps it, whether or not the row has reached the database yet). A send that
// would close a loop on the chain path is refused; each upstream request is sent at most
// once per run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/chaining/chain_refs.h"
#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/http/execution_result.h"
#include "core/http/telemetry.h"
#include "core/processing/templating/template_context.h"

namespace corvanite {

struct SendContext;
struct CollectionStore;

struct ResolvedChainValues {
  ChainValues values;                     //!< placeholder -> value
  std::vector<ChainedValueInfo> used;     //!< one per reference, in resolution order
};

//! The name of the saved request the id names from `collection_id` (find_saved_request_in),
//! or the id itself when no collection holds it.
std::string request_display_name(const CollectionStore* store, std::string_view request_id,
                                 const std::optional<std::string>& collection_id = std::nullopt);

//! InvalidConfig "Chained requests form a loop: A → B → A. …" naming the chain path and
//! the request that closes the loop.
CoreError chain_loop_error(const CollectionStore* store, const std::vector<std::string>& chain,
                           std::string_view repeated);

//! The value's first 60 characters, then "…" when it is longer.
std::string chain_value_preview(std::string_view value);

//! "body", "header", "cookie" and "last_response", "if_missing_or_expired", "always_run".
std::string_view chain_source_text(ChainSource source);
std::string_view trigger_policy_text(TriggerPolicy policy);

//! Resolves `refs` in order. `chain` is the run's chain path, ending with the run's own
//! request id. Upstream sends report through a relay of `on_event`. With `confined_to`,
//! references to requests outside that collection are left unresolved. A reference's id
//! names a request of `own_collection` (the sending request's; none: `confined_to`) first,
//! and its latest response is that collection's (load_chain_response). An id two files of
//! that collection hold, nothing telling which keeps it, is refused naming the files
//! (refuse_shared_request_id). One that leads to another collection's request the user has
//! not allowed (chain_reach.h) fails the whole resolution with chain_outside_error before
//! anything is read or sent for it.
boost::asio::awaitable<Result<ResolvedChainValues>> resolve_chain_values(
    SendContext engine, ExecScope scope, std::vector<ChainRef> refs, std::vector<std::string> chain, EventSink on_event,
    std::optional<std::string> confined_to = std::nullopt, std::optional<std::string> own_collection = std::nullopt);

}  // namespace corvanite
