/*
 * Reads a Bruno folder from disk into one collection and its environments. The entry point settles
 * the name and `collection.bru`, then read_bru_folder and read_sub_folder call each other down the
 * tree, and the environments follow. One FolderWalk accompanies the whole run with the root, the
 * file reader, the notes and the chain of open folders. Optional files that cannot be read count
 * as missing, whereas an unreadable request file or tree folder ends the import with an error.
 */
#include "core/transfer/bruno/bruno_folder_import.h"

#include <algorithm>
#include <optional>

#include <fmt/core.h>

#include "core/importers/common/import_blocks.h"
#include "core/reader/json_parser.h"
#include "core/transfer/bruno/bru_parser.h"
#include "core/util/checked_file.h"
#include "core/util/utf8.h"

namespace corvanite::transfer {

namespace fs = std::filesystem;

namespace {

// State of one import. `read` is a reference, so the caller's reader must outlive the walk.
// `ancestors` is a stack of the current path, not a list of all visited folders: two sibling links
// to one folder are both read, and only a loop is refused.
struct FolderWalk {
  fs::path root;
  const FileReader& read;
  ImportNotes notes;
  std::vector<fs::path> ancestors;  //!< canonical paths of the folders being read, outermost first
};

//! Whether the entry is a link to something outside the chosen folder: the import reads
//! nothing outside it. A dangling link leads nowhere; reading it fails as for a missing file.
bool leads_outside(const fs::path& entry, const FolderWalk& walk) {
  // symlink_status looks at the link itself, where plain status would report on its target. Only
  // the last path component is examined, because the walk has already checked the folders above it
  // on its way down.
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(entry, ec))) return false;
  if (!fs::exists(entry, ec)) return false;
  return !resolves_inside(walk.root, entry);
}

//! The whole file, checked before it is read (a FIFO, a device or a huge file is refused
//! at once), when it reads as UTF-8 text. A link inside the chosen folder is followed.
Result<std::string> read_text_file(const fs::path& path, const FolderWalk& walk) {
  std::error_code ec;
  const bool link = fs::is_symlink(fs::symlink_status(path, ec));
  // Links are followed only when the path is itself one. Callers run leads_outside first, so a
  // link that gets this far resolved inside the root or was dangling at that check.
  const FileKind kind{kBrunoFile.noun, kBrunoFile.max_bytes, link ? FileLinks::Follow : FileLinks::Refuse};
  auto text = walk.read(path, kind);
  if (!text) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Cannot read '{}': {}", path.string(), text.error().text));
  }
  if (!is_valid_utf8(*text)) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Cannot read '{}': not valid UTF-8 text", path.string()));
  }
  return std::move(*text);
}

//! A file that may be missing (`bruno.json`, `collection.bru`, `folder.bru`, an
//! environment): none when it cannot be read or is a link out of the chosen folder.
std::optional<std::string> read_optional(const fs::path& path, const FolderWalk& walk) {
  if (leads_outside(path, walk)) return std::nullopt;
  auto text = read_text_file(path, walk);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// An empty result means the name is not valid UTF-8; callers put a fixed name in its place or let
// the folder's `meta` block supply one.
std::string utf8_name(const fs::path& path) {
  std::string name = path.filename().string();
  return is_valid_utf8(name) ? name : std::string();
}

//! Whether the name ends in ".bru" with something before the dot.
bool has_bru_extension(std::string_view name) {
  // "a.b.bru" passes because the last dot counts; ".bru" fails with its dot at 0, and "a.BRU"
  // fails because case matters.
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "bru";
}

//! The entries of a directory in byte order of their names; entries that cannot be read
//! are left out.
Result<std::vector<fs::path>> list_sorted(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(bru_read_error(dir, ec));
  std::vector<fs::path> entries;
  // A failed step turns the iterator into the end iterator, so the listing stops with the entries
  // collected so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // Directory iteration has no set order. Sorting makes the warnings repeatable and decides
  // between items of equal `seq`; by bytes, "B.bru" comes before "a.bru".
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return entries;
}

// Variable is filled by position: the third value is the secret flag, the fourth the enabled flag.
Variable variable_from_row(const BruRow& row) {
  return Variable{row.key, importers::normalize_imported_templates(row.value), false, row.enabled, ""};
}

// "~token" gives a disabled secret named "token". The value stays empty because the list holds
// names only.
Variable secret_variable(std::string_view item) {
  const bool disabled = item.starts_with('~');
  if (disabled) item.remove_prefix(1);
  return Variable{std::string(item), "", true, !disabled, ""};
}

// Stability matters: items with the same `seq` stay in file name order, and those without a usable
// one all share kMissingBruSeq, so they come last, again by name. The keys must not be NaN, or the
// comparison would be no valid ordering.
template <class T>
void sort_by_key(std::vector<std::pair<double, T>>& items) {
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

Result<void> read_bru_folder(const fs::path& dir, Folder& target, FolderWalk& walk);

//! One sub-folder: its `folder.bru`, then its contents. None when it leads back to a folder
//! on the current path.
Result<std::optional<std::pair<double, Folder>>> read_sub_folder(const fs::path& dir, FolderWalk& walk) {
  std::error_code ec;
  // The canonical path has its links resolved, so a loop is found whatever the link is called:
  // "a/back" pointing to "a" resolves to "a", which is already on the stack. If resolving fails,
  // the test is passed over and the path as given goes on the stack.
  const fs::path canonical = fs::canonical(dir, ec);
  if (!ec && std::find(walk.ancestors.begin(), walk.ancestors.end(), canonical) != walk.ancestors.end()) {
    walk.notes.warnings.push_back(
        fmt::format("'{}' leads back to a folder that contains it; it was skipped.",
                    dir.lexically_relative(walk.root).string()));
    return std::nullopt;
  }
  Folder folder;
  folder.name = utf8_name(dir);
  double seq = kMissingBruSeq;
  if (const auto text = read_optional(dir / "folder.bru", walk)) {
    const auto blocks = split_bru_blocks(*text);
    if (const BruBlock* meta = find_bru_block(blocks, "meta")) {
      // The name in the file wins over the directory's, and is settled before the auth is read
      // because auth warnings name the folder.
      if (std::string name = bru_dict_value(meta->lines, "name"); !name.empty()) folder.name = std::move(name);
      seq = parse_bru_seq(bru_dict_value(meta->lines, "seq"));
    }
    if (const BruBlock* auth = find_bru_block(blocks, "auth")) {
      AuthConfig config = auth_from_bru(bru_dict_value(auth->lines, "mode"), blocks, folder.name, walk.notes);
      // Inheriting is expressed by leaving the folder's auth unset.
      if (config.type != AuthType::Inherit) folder.auth = std::move(config);
    }
  }
  walk.ancestors.push_back(ec ? dir : canonical);
  auto read = read_bru_folder(dir, folder, walk);
  // Popped before the result is checked, so the stack is balanced on failure as well.
  walk.ancestors.pop_back();
  if (!read) return std::unexpected(std::move(read.error()));
  return std::pair{seq, std::move(folder)};
}

// Replaces the requests and sub-folders of `target`; its name and auth, set by the caller
// beforehand, are left alone. Items are first gathered with their `seq` and moved over once
// sorted, so on an error `target` is still untouched.
Result<void> read_bru_folder(const fs::path& dir, Folder& target, FolderWalk& walk) {
  const std::vector<fs::path> entries = CORV_TRY(list_sorted(dir));
  std::vector<std::pair<double, RequestTabState>> requests;
  std::vector<std::pair<double, Folder>> folders;
  for (const auto& entry : entries) {
    const std::string name = utf8_name(entry);
    std::error_code ec;
    // This follows links, so a link to a directory is handled as a folder and needs the check for
    // leading outside.
    if (fs::is_directory(entry, ec)) {
      // Skipped at every depth; the top-level `environments` folder is read separately by
      // read_environments.
      if (name == "environments" || name == "node_modules" || name.starts_with('.')) continue;
      if (leads_outside(entry, walk)) {
        walk.notes.warnings.push_back(fmt::format("'{}' leads out of the chosen folder; it was skipped.",
                                                  entry.lexically_relative(walk.root).string()));
        continue;
      }
      auto folder = CORV_TRY(read_sub_folder(entry, walk));
      // None means the folder led back to an ancestor; the warning has been added already.
      if (folder) folders.push_back(std::move(*folder));
      continue;
    }
    // The extension is checked on the bytes: a name that is not UTF-8 still counts.
    if (!has_bru_extension(entry.filename().native()) || name == "collection.bru" || name == "folder.bru") continue;
    if (leads_outside(entry, walk)) {
      walk.notes.warnings.push_back(fmt::format("{}: a link to a file outside the chosen folder, skipped.", name));
      continue;
    }
    const std::string text = CORV_TRY(read_text_file(entry, walk));
    // The extension test guarantees at least one character before the four of ".bru": "Get
    // user.bru" gives "Get user".
    const std::string stem = name.empty() ? "Request" : name.substr(0, name.size() - 4);
    auto parsed = parse_bru_request(text, stem, walk.notes);
    if (!parsed) {
      walk.notes.warnings.push_back(fmt::format("{}: no HTTP method block, skipped.", name));
      continue;
    }
    requests.push_back(std::move(*parsed));
  }
  sort_by_key(requests);
  sort_by_key(folders);
  target.requests.clear();
  target.folders.clear();
  for (auto& [seq, request] : requests) target.requests.push_back(std::move(request));
  for (auto& [seq, folder] : folders) target.folders.push_back(std::move(folder));
  return {};
}

// Nothing here ends the import: a missing directory gives an empty list, and an environment file
// that cannot be read is passed over.
std::vector<Environment> read_environments(const fs::path& dir, const FolderWalk& walk) {
  std::vector<Environment> out;
  if (leads_outside(dir, walk)) return out;
  auto entries = list_sorted(dir);
  if (!entries) return out;
  for (const auto& entry : *entries) {
    if (!has_bru_extension(entry.filename().native())) continue;
    const auto text = read_optional(entry, walk);
    if (!text) continue;
    const std::string name = utf8_name(entry);
    Environment environment;
    environment.name = name.empty() ? "Environment" : name.substr(0, name.size() - 4);
    const auto blocks = split_bru_blocks(*text);
    // Plain variables come first, then secrets, whatever the order of the blocks. A file with
    // neither block still gives an environment, without variables.
    if (const BruBlock* vars = find_bru_block(blocks, "vars")) {
      for (const auto& row : bru_dict_rows(vars->lines)) environment.variables.push_back(variable_from_row(row));
    }
    if (const BruBlock* secrets = find_bru_block(blocks, "vars:secret")) {
      for (const auto& item : bru_list_items(secrets->lines)) environment.variables.push_back(secret_variable(item));
    }
    out.push_back(std::move(environment));
  }
  return out;
}

// Takes the string `name` from the manifest first. A missing manifest, broken JSON or a `name` of
// another type falls back to the directory's name, and after that to a fixed one.
std::string collection_name(const fs::path& folder, const FolderWalk& walk) {
  if (const auto manifest = read_optional(folder / "bruno.json", walk)) {
    const auto doc = reader::parse_json_value(*manifest);
    const reader::Value* name = doc && doc->is_object() ? doc->find("name") : nullptr;
    if (name && name->is_string()) return name->text;
  }
  fs::path normal = folder.lexically_normal();
  // A trailing separator leaves the last component empty: "x/demo/" is cut to "x/demo", which
  // gives "demo".
  if (!normal.has_filename()) normal = normal.parent_path();
  std::string own = normal.filename().string();
  if (own.empty() || own == "." || own == "..") own = fs::absolute(folder).lexically_normal().filename().string();
  if (!own.empty() && own != "." && own != ".." && is_valid_utf8(own)) return own;
  return "Bruno collection";
}

}  // namespace

CoreError bru_read_error(const fs::path& path, const std::error_code& error) {
  return CoreError{CoreErrorKind::StorageError, fmt::format("Cannot read '{}': {}", path.string(), error.message())};
}

Result<ParsedImport> import_bruno_folder(const fs::path& chosen, const FileReader& read) {
  // A file chosen by a bare relative name has an empty parent: the current folder.
  const fs::path folder = chosen.empty() ? fs::path(".") : chosen;
  // Positional, so the order of FolderWalk's members matters. The collection's name is read
  // through this walk, hence it is created first.
  FolderWalk walk{folder, read, {}, {}};
  Collection collection;
  collection.name = collection_name(folder, walk);
  collection.root.name = collection.name;
  if (const auto text = read_optional(folder / "collection.bru", walk)) {
    const auto blocks = split_bru_blocks(*text);
    const BruBlock* auth = find_bru_block(blocks, "auth");
    AuthConfig config = auth_from_bru(auth ? bru_dict_value(auth->lines, "mode") : std::string(), blocks,
                                      collection.name, walk.notes);
    if (config.type != AuthType::Inherit) collection.root.auth = std::move(config);
    if (const BruBlock* vars = find_bru_block(blocks, "vars:pre-request")) {
      for (const auto& row : bru_dict_rows(vars->lines)) collection.variables.push_back(variable_from_row(row));
    }
    if (find_bru_block(blocks, "headers") || find_bru_block(blocks, "script:pre-request")) {
      walk.notes.warnings.push_back("Collection-level headers / scripts in collection.bru were skipped.");
    }
  }
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  // With the root on the stack, a link inside the tree that points back to the chosen folder is
  // recognised as a loop.
  walk.ancestors.push_back(ec ? folder : canonical);
  CORV_TRY(read_bru_folder(folder, collection.root, walk));

  ParsedImport out;
  out.format = ImportFormat::Bruno;
  out.environments = read_environments(folder / "environments", walk);
  // The count is complete only after the tree has been read, and the warning must be added before
  // the list is moved out on the next line.
  if (walk.notes.script_count > 0) walk.notes.warnings.push_back(bruno_scripts_warning(walk.notes.script_count));
  out.warnings = std::move(walk.notes.warnings);
  out.collections.push_back(std::move(collection));
  return out;
}

}  // namespace corvanite::transfer
