// Imports: pasted commands (the dispatcher, each program's reader and the three shell
// splitters), import files (the file reader and dispatcher, and each format's importer
// over the document it reads) and a Bruno collection folder (written into a temporary
// folder, read as the importer reads it).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/importers/curl/curl_import.h"
#include "core/importers/fetch/fetch_import.h"
#include "core/importers/grpcurl/grpcurl_import.h"
#include "core/importers/httpie/httpie_import.h"
#include "core/importers/mqtt_cli/mqtt_cli_import.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/importers/shell/shell_split.h"
#include "core/importers/ws_cli/ws_cli_import.h"
#include "core/mock/import/openapi_routes.h"
#include "core/transfer/bruno/bru_parser.h"
#include "core/transfer/chain_places.h"
#include "core/transfer/bruno/bruno_folder_import.h"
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
  auto document = import_document(input);
  if (!document) return;
  auto parsed = parse_import_source(*document, "fuzz");
  if (!parsed) return;
  // What the preview says of each collection's chained values: the places the requests
  // share and the references read from the file.
  for (const Collection& collection : parsed->collections) (void)imported_chain_warnings(collection.root, collection.name);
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

namespace {

//! A folder of files as one input: each "== <relative path>" line starts the file of that
//! path, what comes before the first one is "request.bru". Paths keep to the folder: empty,
//! "." and ".." components are dropped.
struct FolderInput {
  std::vector<std::pair<std::filesystem::path, std::string_view>> files;
};

FolderInput split_folder_input(std::string_view input) {
  FolderInput folder;
  std::filesystem::path path = "request.bru";
  constexpr std::string_view kMark = "== ";
  std::size_t start = 0;
  for (int file = 0; file < 64; ++file) {
    std::size_t mark = input.starts_with(kMark) && start == 0 ? 0 : input.find("\n== ", start);
    const bool last = mark == std::string_view::npos || file == 63;
    const std::size_t end = last ? input.size() : mark;
    if (end > start || file > 0) folder.files.emplace_back(path, input.substr(start, end - start));
    if (last) break;
    const std::size_t name_start = input[mark] == '\n' ? mark + 1 + kMark.size() : kMark.size();
    std::size_t name_end = input.find('\n', name_start);
    if (name_end == std::string_view::npos) name_end = input.size();
    path.clear();
    std::string_view name = input.substr(name_start, name_end - name_start);
    for (int part = 0; part < 8 && !name.empty(); ++part) {
      const auto slash = name.find('/');
      const std::string_view component = name.substr(0, slash);
      name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
      if (component.empty() || component == "." || component == ".." || component.find('\0') != std::string_view::npos)
        continue;
      path /= std::string(component);
    }
    if (path.empty()) path = "request.bru";
    start = std::min(name_end + 1, input.size());
  }
  return folder;
}

}  // namespace

CORVANITE_FUZZ_TARGET(bruno_folder, 1 << 18) {
  namespace fs = std::filesystem;
  static const fs::path root = fs::temp_directory_path() / ("corvanite-fuzz-bruno-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  for (const auto& [path, text] : split_folder_input(input).files) {
    const fs::path file = root / path;
    fs::create_directories(file.parent_path(), ec);
    if (fs::is_directory(file, ec)) continue;  // a folder of that name came first
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  (void)import_bruno_folder(root);
  fs::remove_all(root, ec);
}
