#pragma once
// Reading the files and folders a user chose to import: each path on its own, a failing
// path never stopping the others. A folder counts only as a Bruno collection (it holds
// `bruno.json`); every other file is parsed as JSON, else as YAML, and handed to the
// source dispatcher.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/transfer/import_types.h"
#include "core/transfer/transfer_model.h"
#include "core/util/checked_file.h"

namespace corvanite::transfer {

//! What every path gave, in path order. The positions in `collections` and `environments`
//! are the indexes an import's options name.
struct ImportedSources {
  std::vector<ImportSourceInfo> sources;
  std::vector<Collection> collections;
  std::vector<std::string> collection_paths;  //!< the path each collection came from, same order
  std::vector<Environment> environments;
  std::vector<std::string> warnings;  //!< "<file name>: <warning>" when more than one path was given
};

//! Largest file that is read: 64 MiB.
inline constexpr std::uintmax_t kMaxImportFileBytes = kImportFile.max_bytes;

//! Reads every path. Never fails as a whole: a path's failure is its source's `error`.
//! Keychain references that came with the files are blanked afterwards: in every auth
//! section and request auth, in every client-certificate passphrase and proxy URL password
//! (requests, folders and collection roots alike), and in every variable value. Requests
//! come out clean (not dirty) and without a collection id.
//! Every file is read through `read` (the engine passes its file-read lane), checked
//! first: a FIFO, a device or a directory fails its path at once ("Cannot read '<path>':
//! it is a FIFO, not a regular file").
ImportedSources import_from_paths(const std::vector<std::string>& paths, const FileReader& read = read_files_here());

//! The default name of what a file holds: its stem without trailing ".postman_collection"
//! and then ".corvanite" suffixes; "Imported" when the path has no usable last component.
std::string import_fallback_name(std::string_view path);

//! The document in a file's text: JSON, else YAML in the same value model (a YAML
//! document that model cannot hold fails as well). The failure names the file:
//! "'<file name>' is not a JSON or YAML file Corvanite can import".
Result<reader::Value> parse_import_text(std::string_view text, std::string_view file_name);

//! Empties the text when it is a keychain reference ("$keychain:" at its start).
void blank_keychain_reference(std::string& text);

}  // namespace corvanite::transfer
