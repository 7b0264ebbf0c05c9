#pragma once
// Captured hits that were answered but still waited for the database when the engine
// stopped, as the file of writes kept aside holds them (kept_writes.h, kind
// "webhook_hits"), and their store at the next start. Each hit is an entry of its own, so
// that one that cannot be read again costs only itself. Its body is in its body file,
// which the entry names (kept_body_files.h); an entry of an older file, or of a hit whose
// body file could not be written, carries it in base64.
//
// A hit is answered only once its entry has room in the file (kept_hit_entry_bound), so a
// hit answered is a hit kept, whatever comes.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"
#include "core/webhook/hit_store.h"

namespace corvanite {

inline constexpr std::string_view kKeptHitsKind = "webhook_hits";

//! At least the bytes the entry of `hit` takes in the file (kept_entry_bytes), its body in
//! its body file: what the hit's room is taken for when it is answered. Walks its texts
//! once, building nothing.
std::uint64_t kept_hit_entry_bound(const StoredHit& hit);

//! Puts the hit's body in its body file, unless it is there already (or it has no body, or
//! no place): what a hit does once it waits. False when the file could not be written
//! (logged; its entry then carries the body in base64).
bool put_hit_body_in_file(const Storage& storage, CapturedHit& hit);

//! The entry of the file for one hit: its stored form, and its body named by its body file
//! (put_hit_body_in_file), or in base64 when it has none.
KeptWrite kept_hit_entry(const CapturedHit& hit);

//! The entries of the file for `hits`, one per hit (kept_hit_entry).
std::vector<KeptWrite> kept_hits_entries(const std::vector<CapturedHit>& hits);

//! Stores the hits of an entry of that kind as one batch (WebhookHitWriter), leaving out
//! those stored already (a write-back that ended before it could say so) and those that
//! do not read (logged), among them one whose body file is not the one it names.
//! SerializationError for an entry none of whose hits reads.
Status write_kept_hits(const Storage& storage, const nlohmann::json& entry);

//! What an entry of that kind holds while it stays in the file (KeptWriteNote): a hold on
//! each body file it names, which goes to the sweep once the entry is written. `storage`
//! is the engine's, with its upkeep.
KeptWriteNote note_kept_hits(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
