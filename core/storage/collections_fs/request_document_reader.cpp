/*
 * Parses one request file's text, choosing the format from the file name and not from the content,
 * and turns a reader fault into a syntax-error record.
 */
#include "core/storage/collections_fs/request_document_reader.h"

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/parse_error_messages.h"

namespace corvanite {

reader::DocumentFormat request_document_format(const std::filesystem::path& path) {
  auto extension = folded_extension(path.filename().native());
  // An empty extension result compares unequal to "toml" and so falls to YAML without a check of
  // its own; "get.TOML" is folded first and gives TOML.
  return extension == "toml" ? reader::DocumentFormat::Toml : reader::DocumentFormat::Yaml;
}

std::expected<DiskRequestDocument, CollectionParseError> parse_request_document(std::string_view text,
                                                                                const std::filesystem::path& path,
                                                                                std::string_view collection_id) {
  // Chosen once and used for both the parse and the error, so the message names the format the
  // text was really read as.
  const reader::DocumentFormat format = request_document_format(path);
  auto document = reader::read_document<DiskRequestDocument>(text, format);
  if (document) return std::move(*document);
  const std::string shown_name = file_name_text(path).value_or("unknown");
  return std::unexpected(collection_syntax_error(collection_id, path, shown_name, format, document.error()));
}

}  // namespace corvanite
