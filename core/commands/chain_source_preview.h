#pragma once
// The two looks at a saved request's latest recorded response that the "Chain from
// request" picker takes: the response itself (headers, cookies, the start of the body)
// and the value a chained reference with a given source and path would take. Both read
// the database and parse bodies of up to 16 MiB: callers run them on the blocking pool.
// Neither shows anything of another collection's answer that the tab's collection may not
// read; the first keeps the user's choice to allow it where one is given.

#include <optional>
#include <string>
#include <string_view>

#include "core/chaining/chain_types.h"
#include "core/chaining/recorded_responses.h"
#include "core/error.h"

namespace corvanite {

struct SendContext;

//! The body text the picker receives: 256 KiB at most.
inline constexpr std::size_t kChainPreviewBodyBytes = 262'144;

ChainSourcePreview chain_source_preview(const RecordedResponse& response);

//! The preview of the latest recorded response, none when the request was never recorded.
//! `collection_id` is the collection of the tab whose reference it shows: the id names the
//! request a send of that tab reads (load_referenced_response), its own collection's first;
//! another collection's that `collection_id` may not read is refused (chain_outside_error).
//! With `allow_collection_id`, the user's choice comes first: the chains of `collection_id`
//! may read the answers of that collection from now on (allow_chain_reads, kept in this
//! data folder); nothing is kept for a tab in no collection, which reads any.
Result<std::optional<ChainSourcePreview>> get_chain_source(
    const SendContext& engine, std::string_view request_id,
    const std::optional<std::string>& collection_id = std::nullopt,
    const std::optional<std::string>& allow_collection_id = std::nullopt);

//! The value taken from the latest recorded response of the request the id names from
//! `collection_id`, as get_chain_source finds it; NotFound "'<name>' has not been sent yet"
//! (the saved request's name, else the id) when there is none.
Result<std::string> preview_chain_value(const SendContext& engine, std::string_view request_id, ChainSource source,
                                        std::string_view path,
                                        const std::optional<std::string>& collection_id = std::nullopt);

}  // namespace corvanite
