// The served page's file picker and dropped files. A browser shows no native open or save
// dialog for the engine's files, so the served page draws its own from one folder's
// listing at a time and the folders to start in; and a page is never told a dropped
// file's path, so a dropped file is kept as a private copy that the import reads by path.
// Nothing here reads a file's contents or writes outside the data folder.

#include "desktop/commands/file_picker_commands.h"

#include <string>

#include "core/files/directory_listing.h"
#include "core/files/dropped_files.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! A folder of a network mount can take its time: on the blocking pool.
boost::asio::awaitable<Result<DirectoryListing>> list_directory_command(std::string path, bool show_hidden,
                                                                        Runtime& runtime) {
  auto job = [path = std::move(path), show_hidden] { return list_directory(path, show_hidden); };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

StartFolders list_start_folders(const CoreEngine& engine) { return start_folders(engine.data_dir); }

boost::asio::awaitable<Result<std::string>> keep_dropped_file_command(std::string name, std::string text,
                                                                      const CoreEngine& engine) {
  auto job = [dir = engine.data_dir, name = std::move(name), text = std::move(text)] {
    return keep_dropped_file(dir, name, text);
  };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(job));
}

}  // namespace

std::vector<CommandRow> file_picker_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&list_directory_command>(
      "list_directory", {"path", "showHidden"},
      "One folder for the served page's file picker: each entry's name, kind, size and time,\n"
      "folders first. `path` is absolute or starts with `~`. Names starting with \".\" only\n"
      "with `showHidden`. No file is opened; errors name the path."));
  rows.push_back(bind_command<&list_start_folders>(
      "list_start_folders", {}, "The home folder and the engine's data folder, where a file picker can start."));
  rows.push_back(bind_command<&keep_dropped_file_command>(
      "keep_dropped_file", {"name", "text"},
      "A text file dropped on the import dialog, kept as a private copy under the data folder\n"
      "(its own name in a folder of a random name); answers the copy's path, for the import."));
  return rows;
}

}  // namespace corvanite::desktop
