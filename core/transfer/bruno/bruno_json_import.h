#pragma once
// Reading the one-file JSON export of a Bruno collection: items sorted by their `seq`,
// folders with their auth, requests with rows, bodies, auth and scripts, the environments
// and the collection variables. Pure functions of the document that never fail: a missing
// or mistyped member takes its default, and what is left out is reported in the notes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/value.h"
#include "core/transfer/import_source.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The collection, its environments and warnings (format Bruno) of a recognised export.
ParsedImport import_bruno_json(const reader::Value& document);

//! Appends the folders and requests of an item list to `folder`, each group in `seq` order.
void read_bruno_json_items(const reader::Value* items, Folder& folder, ImportNotes& notes);
RequestTabState read_bruno_json_request(const reader::Value& item, ImportNotes& notes);
//! `inherit` when the auth is missing; an unknown mode gives `none` and a warning naming `owner`.
AuthConfig read_bruno_json_auth(const reader::Value* auth, std::string_view owner, ImportNotes& notes);
//! One row per element (only those whose `type` equals `filter` when one is given).
std::vector<KeyValueRow> bruno_json_rows(const reader::Value* rows, std::optional<std::string_view> filter);

}  // namespace corvanite::transfer
