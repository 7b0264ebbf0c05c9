#pragma once
// The two messages a collection's reader gives the user for a file: a failed read
// ("Failed to read '<file>': <reason>", no position) and a fault of the YAML or TOML
// reader ("<YAML|TOML> syntax error in '<file>' at line L, column C: <description>").

#include <filesystem>
#include <string_view>

#include "core/reader/document_reader.h"
#include "core/storage/collections_fs/collection_parse_error.h"

namespace corvanite {

//! "YAML" or "TOML".
std::string_view document_format_name(reader::DocumentFormat format);

//! The read failure of `path`, shown as `shown_name`; `reason` as the file layer words it.
CollectionParseError collection_read_error(std::string_view collection_id, const std::filesystem::path& path,
                                           std::string_view shown_name, std::string_view reason);

//! The syntax-error record of a reader fault in `path`, shown as `shown_name`, with the
//! fault's line and column (YAML: characters, TOML: bytes).
CollectionParseError collection_syntax_error(std::string_view collection_id, const std::filesystem::path& path,
                                             std::string_view shown_name, reader::DocumentFormat format,
                                             const reader::DocumentError& error);

}  // namespace corvanite
