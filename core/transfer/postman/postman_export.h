#pragma once
// Writing collections and environments as Postman files: the collection document in format
// 2.1 (item tree of folders and requests, URL objects, bodies, auth rows, script events)
// and the environment file. Keys are written in a fixed order that is part of the format;
// nothing here fails, and a field the format has no place for is left out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/reader/json_writer.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! Where Postman publishes the JSON schema of collection format 2.1.0.
inline constexpr std::string_view kPostmanCollectionSchema =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

//! Appends the items of `folder` to an open array: every sub-folder (depth first), then
//! every HTTP or GraphQL request. A request of another protocol adds 1 to `skipped`.
void export_postman_collection(reader::JsonWriter& w, const Folder& folder, std::uint32_t& skipped);

//! One request item: name, request object (method, header, URL object, body, auth) and the
//! script events when a script is not blank.
void postman_request_item(reader::JsonWriter& w, const RequestTabState& request);

//! The auth object as compact JSON; none for `inherit`, which Postman expresses by leaving
//! the key out.
std::optional<std::string> postman_auth(const AuthConfig& auth);

//! One object per row; a row whose key and value are both empty is left out.
void postman_key_value_list(reader::JsonWriter& w, std::span<const KeyValueRow> rows);

//! Writes the event for `listen` ("prerequest" or "test") when the script is not blank;
//! false when nothing was written.
bool postman_script_event(reader::JsonWriter& w, std::string_view listen, std::string_view script);

void json_string_list(reader::JsonWriter& w, std::span<const std::string> texts);

//! The whole collection document, two spaces of indentation, no final line break.
std::string postman_collection_document(const Collection& collection, std::uint32_t& skipped);

//! The whole environment file, laid out the same way, with a fresh id.
std::string postman_environment_document(const Environment& environment);

}  // namespace corvanite::transfer
