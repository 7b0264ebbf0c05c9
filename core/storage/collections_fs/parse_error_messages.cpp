/*
 * Builds the CollectionParseError records for a failed read and for a syntax fault. Both builders
 * fill `file_path` from the path itself and use the separate shown name only in the message.
 */
#include "core/storage/collections_fs/parse_error_messages.h"

#include <fmt/core.h>

#include "core/storage/collections_fs/collection_file_text.h"

namespace corvanite {

std::string_view document_format_name(reader::DocumentFormat format) {
  return format == reader::DocumentFormat::Toml ? "TOML" : "YAML";
}

// A failed read has no position in the text, so line and column stay empty.
CollectionParseError collection_read_error(std::string_view collection_id, const std::filesystem::path& path,
                                           std::string_view shown_name, std::string_view reason) {
  return CollectionParseError{
      .collection_id = std::string(collection_id),
      .file_path = collection_path_text(path),
      .message = fmt::format("Failed to read '{}': {}", shown_name, reason),
      .line = std::nullopt,
      .column = std::nullopt,
  };
}

CollectionParseError collection_syntax_error(std::string_view collection_id, const std::filesystem::path& path,
                                             std::string_view shown_name, reader::DocumentFormat format,
                                             const reader::DocumentError& error) {
  return CollectionParseError{
      .collection_id = std::string(collection_id),
      .file_path = collection_path_text(path),
      .message = fmt::format("{} syntax error in '{}' at line {}, column {}: {}", document_format_name(format),
                             shown_name, error.line, error.column, error.message),
      .line = error.line,
      .column = error.column,
  };
}

}  // namespace corvanite
