// Imports: pasted commands (the dispatcher, each program's reader and the three shell
// splitters) and import files (the file reader and dispatcher, and each format's
// importer over the document it reads).

#include <string>

#include "core/importers/curl/curl_import.h"
#include "core/importers/fetch/fetch_import.h"
#include "core/importers/grpcurl/grpcurl_import.h"
#include "core/importers/httpie/httpie_import.h"
#include "core/importers/mqtt_cli/mqtt_cli_import.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/importers/shell/shell_split.h"
#include "core/importers/ws_cli/ws_cli_import.h"
#include "core/mock_chaos/import/openapi_routes.h"
#include "core/transfer/bruno/bru_parser.h"
#include "core/transfer/bruno/bruno_json_import.h"
#include "core/transfer/har.h"
#include "core/transfer/import_paths.h"
#include "core/transfer/import_source.h"
#include "core/transfer/insomnia/insomnia_import.h"
#include "core/transfer/native_import.h"
#include "core/transfer/openapi/openapi_import.h"
#include "core/transfer/postman/postman_import.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;
using namespace corvanite::importers;
using namespace corvanite::transfer;

//! Pasted text is read up to 16 MB; a fuzz input needs far less to reach every path.
constexpr std::size_t kPasteMax = 1 << 16;

//! The pasted text as the dispatcher reads it, starting with `program` unless it already
//! does (so that the corpus stays on that program's reader).
void paste_as(std::string_view program, std::string_view input) {
  if (input.starts_with(program)) {
    (void)tokenize_pasted_command(input);
    return;
  }
  std::string text(program);
  text += ' ';
  text += input;
  (void)tokenize_pasted_command(text);
}

//! The document of an import file (JSON, else YAML), as every importer receives it.
std::optional<reader::Value> import_document(std::string_view input) {
  auto document = parse_import_text(input, "fuzz.json");
  if (!document) return std::nullopt;
  return std::move(*document);
}

}  // namespace

CORVANITE_FUZZ_TARGET(paste, kPasteMax) { (void)tokenize_pasted_command(input); }

CORVANITE_FUZZ_TARGET(paste_curl, kPasteMax) { paste_as("curl", input); }
CORVANITE_FUZZ_TARGET(paste_fetch, kPasteMax) {
  WarningList warnings;
  (void)parse_fetch_call(input, warnings);
}
CORVANITE_FUZZ_TARGET(paste_httpie, kPasteMax) { paste_as("http", input); }
CORVANITE_FUZZ_TARGET(paste_grpcurl, kPasteMax) { paste_as("grpcurl", input); }
CORVANITE_FUZZ_TARGET(paste_websocket, kPasteMax) {
  paste_as("wscat", input);
  paste_as("websocat", input);
}
CORVANITE_FUZZ_TARGET(paste_mqtt, kPasteMax) {
  paste_as("mosquitto_pub", input);
  paste_as("mosquitto_sub", input);
}

CORVANITE_FUZZ_TARGET(shell_split, kPasteMax) {
  (void)split_posix_command(input);
  (void)split_cmd_command(input);
  (void)split_powershell_command(input);
}

CORVANITE_FUZZ_TARGET(import_file, 1 << 20) {
  if (auto document = import_document(input)) (void)parse_import_source(*document, "fuzz");
}

CORVANITE_FUZZ_TARGET(postman, 1 << 20) {
  auto document = import_document(input);
  if (!document) return;
  (void)import_postman_collection(*document);
  (void)import_postman_environment(*document);
}

CORVANITE_FUZZ_TARGET(insomnia, 1 << 20) {
  if (auto document = import_document(input)) (void)import_insomnia(*document);
}

CORVANITE_FUZZ_TARGET(bruno_bru, 1 << 20) {
  ImportNotes notes;
  (void)parse_bru_request(input, "fuzz", notes);
}

CORVANITE_FUZZ_TARGET(bruno_json, 1 << 20) {
  if (auto document = import_document(input)) (void)import_bruno_json(*document);
}

CORVANITE_FUZZ_TARGET(har, 1 << 20) {
  if (auto document = import_document(input)) (void)import_har(*document, "fuzz");
}

CORVANITE_FUZZ_TARGET(openapi, 1 << 20) {
  auto document = import_document(input);
  if (!document) return;
  (void)import_openapi(*document);
  (void)import_openapi_mock_routes(*document, "fuzz");
}

CORVANITE_FUZZ_TARGET(native, 1 << 20) { (void)import_native_document_text(input); }
