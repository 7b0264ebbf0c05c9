#pragma once
// The native export document as text: two spaces per level, no line break after the final
// brace, members in the order of the transfer records' field tables and left out as they
// say (an absent auth, no subfolders, an empty description). Written collection by
// collection and request by request, never as one tree.

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "core/reader/pretty_json_writer.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! One folder object at the writer's position, its subfolders recursively.
void write_transfer_folder_json(reader::PrettyJsonWriter& w, const Folder& folder);
//! The member "variables" (key and array) of the object being written.
void write_transfer_variables_json(reader::PrettyJsonWriter& w, std::span<const Variable> variables);

//! The whole document's text.
std::string write_native_document(const Document& document);

//! A document of this system's version, stamped with `exported_at` in RFC 3339 UTC
//! ("+00:00", a fraction of 3, 6 or 9 digits only when there is one).
Document native_export_document(std::vector<Collection> collections, std::vector<Environment> environments,
                                std::chrono::system_clock::time_point exported_at);

}  // namespace corvanite::transfer
