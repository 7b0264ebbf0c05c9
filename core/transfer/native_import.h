#pragma once
// Reading the native export document back into the transfer model: strict about the shape
// of what it reads, silent about members it does not know, and all or nothing.

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/value.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The document (a JSON object with `corvanite_export`, parsed with repeated keys merged)
//! as a ParsedImport of format `corvanite`. A missing member or a value of the wrong type
//! anywhere fails the whole document with InvalidConfig "This Corvanite export is damaged:
//! <reason> at line L column C"; version 2 or higher reads with the newer-version warning.
Result<ParsedImport> import_native_document(const reader::Value& document);

// The records below the document, each read in the command form by its field table
// (object by key or array by position); errors are the bare reader messages.
Result<Collection> import_collection_value(const reader::Value& v);
Result<Environment> import_environment_value(const reader::Value& v);
Result<Folder> import_folder_value(const reader::Value& v);
Result<std::vector<Folder>> import_folder_list_value(const reader::Value& v);
Result<std::vector<RequestTabState>> import_request_list_value(const reader::Value& v);
Result<std::vector<Variable>> import_variable_list_value(const reader::Value& v);

//! The same from the document's text; a text that is no JSON, or nests deeper than the
//! readers go, is a damaged document too.
Result<ParsedImport> import_native_document_text(std::string_view text);

}  // namespace corvanite::transfer
