#pragma once
// Reading the native export document back into the transfer model: strict about the shape
// of what it reads, silent about members it does not know, and all or nothing.

#include <string_view>

#include "core/error.h"
#include "core/reader/value.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The document (a JSON object with `corvanite_export`, parsed with repeated keys merged)
//! as a ParsedImport of format `corvanite`. A missing member or a value of the wrong type
//! anywhere fails the whole document with InvalidConfig "This Corvanite export is damaged:
//! <reason> at line L column C"; version 2 or higher reads with the newer-version warning.
Result<ParsedImport> import_native_document(const reader::Value& document);

//! The same from the document's text; a text that is no JSON, or nests deeper than the
//! readers go, is a damaged document too.
Result<ParsedImport> import_native_document_text(std::string_view text);

}  // namespace corvanite::transfer
