#pragma once
// The one entry point of the collection-file readers: parse a YAML or TOML text and read
// a described record from it, giving the record or one error with its line and column.
//
// YAML: the first document is loaded and its root read in the Yaml mode with a fresh read
// state (depth budget 128, alias limit 100 per event of the document). When the read
// succeeds, a stored loading error (syntax error, "unknown anchor") and then a second
// document are still failures. The message is the reader's full text: the path of the node
// at fault, the error, and " at line L column C" unless the node starts at line 1,
// column 1; line and column are the error's place, or 1 and 1 when it has none.
//
// TOML: the text is parsed whole and its top-level table read in the Toml mode. The message
// is bare; line and column (in bytes) are those of the innermost value being read, or of
// the syntax error (toml_error_position).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"
#include "core/reader/toml_loader.h"
#include "core/reader/yaml_loader.h"

namespace corvanite::reader {

enum class DocumentFormat { Yaml, Toml };

struct DocumentError {
  std::string message;
  std::uint32_t line = 1;
  std::uint32_t column = 1;

  bool operator==(const DocumentError&) const = default;
};

template <class T>
using DocumentRead = std::expected<T, DocumentError>;

//! The message and place of a failed YAML read.
DocumentError yaml_document_error(const ReadFailure& failure);
//! The message and place of a failed TOML read.
DocumentError toml_document_error(const ReadFailure& failure);
DocumentError toml_document_error(std::string_view text, const TomlError& error);
//! The state of one read of a loaded document.
YamlReadState yaml_read_state(const YamlDocument& doc);

template <class T>
DocumentRead<T> read_yaml_document(std::string_view text) {
  YamlDocument doc = load_yaml(text);
  YamlReadState state = yaml_read_state(doc);
  YamlReadScope scope(state);
  if (!doc.root()) return std::unexpected(yaml_document_error(*doc.load_error()));
  auto record = Codec<T>::read(*doc.root(), ReadMode::Yaml);
  if (!record) return std::unexpected(yaml_document_error(record.error()));
  if (doc.load_error()) return std::unexpected(yaml_document_error(*doc.load_error()));
  if (doc.more_documents()) {
    return std::unexpected(yaml_document_error(
        ReadFailure{std::string(msg::kMoreThanOneDocument), {}, {}, FailurePlace::MessageOnly}));
  }
  return std::move(*record);
}

template <class T>
DocumentRead<T> read_toml_document(std::string_view text) {
  auto root = load_toml(text);
  if (!root) return std::unexpected(toml_document_error(text, root.error()));
  auto record = Codec<T>::read(*root, ReadMode::Toml);
  if (!record) return std::unexpected(toml_document_error(record.error()));
  return std::move(*record);
}

template <class T>
DocumentRead<T> read_document(std::string_view text, DocumentFormat format) {
  return format == DocumentFormat::Yaml ? read_yaml_document<T>(text) : read_toml_document<T>(text);
}

}  // namespace corvanite::reader
