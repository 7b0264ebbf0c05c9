#pragma once
// Files of response views live in responses/views with the extension "view"; they
// belong to one run of the application only.

#include <atomic>
#include <filesystem>
#include <memory>

namespace corvanite {

struct ViewStore {
  std::filesystem::path folder;                                     //!< responses/views
  std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
};

//! Deletes the stale *.view files of an earlier run (errors ignored) and returns an empty store.
ViewStore open_view_store(const std::filesystem::path& views_folder);

}  // namespace corvanite
