#pragma once
// Reading one request file's text into its DiskRequestDocument.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/reader/document_reader.h"
#include "core/storage/collections_fs/collection_parse_error.h"
#include "core/storage/collections_fs/disk_request_document.h"

namespace corvanite {

//! TOML when the file name's extension, ASCII letters folded, is `toml`; YAML otherwise
//! (no extension, or one that is not valid text, included).
reader::DocumentFormat request_document_format(const std::filesystem::path& path);

//! Reads the text of the request file at `path` in the format its extension names. A YAML
//! text must hold exactly one document; a blank text is a fault like any other. A fault
//! is the syntax-error record naming the file (shown by its name, or "unknown" when the
//! name is not valid UTF-8) with the fault's line and column.
std::expected<DiskRequestDocument, CollectionParseError> parse_request_document(std::string_view text,
                                                                                const std::filesystem::path& path,
                                                                                std::string_view collection_id);

}  // namespace corvanite
