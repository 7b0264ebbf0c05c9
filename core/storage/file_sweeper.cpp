/*
 * Deletes files one by one on a detached thread that owns the list.
 */
#include "core/storage/file_sweeper.h"

#include <filesystem>
#include <thread>

namespace corvanite {

void sweep_offloaded_files(std::vector<std::string> paths) {
  if (paths.empty()) return;
  std::thread([paths = std::move(paths)] {
    for (const auto& path : paths) {
      // With the error code, a failed removal does not throw, which would end the process.
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }).detach();
}

}  // namespace corvanite
