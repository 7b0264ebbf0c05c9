#pragma once
// Captured hits that were answered but still waited for the database when the engine
// stopped, as the file of writes kept aside holds them (kept_writes.h, kind
// "webhook_hits"), and their store at the next start. Each hit is an entry of its own, so
// that one that cannot be read again costs only itself.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"
#include "core/webhook/hit_store.h"

namespace corvanite {

inline constexpr std::string_view kKeptHitsKind = "webhook_hits";

//! The entries of the file for `hits`, one per hit: its stored form and its body in base64.
std::vector<KeptWrite> kept_hits_entries(const std::vector<CapturedHit>& hits);

//! Stores the hits of an entry of that kind as one batch (WebhookHitWriter), leaving out
//! those stored already (a write-back that ended before it could say so) and those that
//! do not read (logged). SerializationError for an entry none of whose hits reads.
Status write_kept_hits(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
