#pragma once
// Recognising one parsed source by its content alone and reading it into the transfer
// model. The tests run in a fixed order and the first that holds decides: the native
// document, a Postman collection (by its schema URL, then by `info` and an `item` list), a
// Postman environment, the two Insomnia export forms, a Bruno collection exported as JSON,
// a HAR log, an OpenAPI or Swagger document; anything else is refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/value.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! What the readers of other tools' files report back while they read one document.
struct ImportNotes {
  std::vector<std::string> warnings;
  //! Postman: collection and folder scripts skipped; Insomnia: request scripts rewritten;
  //! Bruno: requests that carry Bruno scripts or tests.
  std::uint32_t script_count = 0;
  //! Postman: path variables turned into templates; Insomnia: gRPC and WebSocket requests skipped.
  std::uint32_t other_count = 0;
};

//! The format that the detection order gives the document, or none when nothing holds.
//! A document whose `/info/schema` names the Postman collection schema is Postman even
//! without an `item` list (its reading then fails).
std::optional<ImportFormat> detect_import_format(const reader::Value& document);

//! The document (parsed from JSON or YAML, repeated keys merged) read by the reader of its
//! format. `fallback_name` names what a HAR log holds. Failures are InvalidConfig:
//! "Not a format Corvanite recognises. …", the Postman no-`item` message, the native
//! reader's damaged-document message, or, for a format this build has no reader for,
//! "<label> files are recognised, but this build of Corvanite cannot import them".
Result<ParsedImport> parse_import_source(const reader::Value& document, std::string_view fallback_name);

}  // namespace corvanite::transfer
