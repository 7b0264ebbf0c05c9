#pragma once
// Captured hits that were answered but still waited for the database when the engine
// stopped, as the file of writes kept aside holds them (kept_writes.h, kind
// "webhook_hits"), and their store at the next start.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"
#include "core/webhook/hit_store.h"

namespace corvanite {

inline constexpr std::string_view kKeptHitsKind = "webhook_hits";

//! The entry of the file for `hits`: each hit's stored form and its body in base64.
KeptWrite kept_hits_entry(const std::vector<CapturedHit>& hits);

//! Stores an entry of that kind as one batch (WebhookHitWriter). SerializationError for an
//! entry that is not one.
Status write_kept_hits(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
