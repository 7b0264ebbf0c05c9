#pragma once
// A real engine (temporary data folder, in-memory keychain) with collections in real
// temporary folders, for the tests of the collection, request and folder edits: saving
// requests with secrets, reading keychain entries straight from the credential store,
// listing a folder tree, and checking that no secret value reached a file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/secret_vault.h"
#include "core/util/slug.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/keychain_entries.h"

namespace corvanite::testing {

inline std::string extension_of(CollectionFormat format) { return format == CollectionFormat::Toml ? "toml" : "yaml"; }

class CollectionEditFixture : public EngineFixture {
 protected:
  //! A collection in its own folder below the test's temporary folder.
  CollectionSummary make_collection(std::string_view name, CollectionFormat format) {
    const std::string folder = (dir / ("work-" + slugify(name))).string();
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, name, folder,
                                                  format);
    EXPECT_TRUE(created) << created.error().message;
    return created.value_or(CollectionSummary{});
  }

  //! Saves a request (with a bearer token when one is given) and returns its id.
  std::string save_request(const std::string& collection_id, std::string_view name,
                           std::optional<std::string_view> folder = std::nullopt, std::string_view token = {}) {
    RequestTabState tab = new_request_tab("tab", std::string(name));
    tab.url = "https://example.test/" + slugify(name);
    if (!token.empty()) {
      tab.auth.type = AuthType::Bearer;
      tab.auth.bearer.token = std::string(token);
    }
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id, std::nullopt, tab,
                                            folder);
    EXPECT_TRUE(saved) << saved.error().message;
    if (!saved) return {};
    for (const auto& request : saved->requests) {
      if (request.name == name && request.folder_path == (folder ? std::optional<std::string>(*folder) : std::nullopt))
        return request.id;
    }
    ADD_FAILURE() << "saved request not listed: " << name;
    return {};
  }

  CollectionSummary collection(std::string_view id) {
    auto found = find_collection(*engine.collections, id);
    EXPECT_TRUE(found) << found.error().message;
    return found.value_or(CollectionSummary{});
  }

  //! The keychain entry as the credential store holds it, or "<none>".
  std::string secret(std::string_view id) {
    auto value = testing::any_entry_value(*keychain, id);
    return value ? *value : "<none>";
  }

  //! The value behind a `$keychain:<id>` reference, or "<none>".
  std::string secret_behind(std::string_view reference) {
    if (!is_secret_reference(reference)) return "<not a reference: " + std::string(reference) + ">";
    return secret(reference.substr(kKeychainPrefix.size()));
  }

  //! Every entry below `root`, relative, sorted; directories end in "/", links in "@".
  static std::vector<std::string> tree(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
      std::string rel = it->path().lexically_relative(root).generic_string();
      if (it->is_symlink()) rel += "@";
      else if (it->is_directory()) rel += "/";
      out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  //! The files below `root` that contain one of `values`.
  static std::vector<std::string> files_holding(const std::filesystem::path& root,
                                                const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
      if (it->is_symlink() || !it->is_regular_file()) continue;
      const std::string bytes = read_file_bytes(it->path());
      for (const auto& value : values) {
        if (bytes.find(value) != std::string::npos) out.push_back(it->path().string());
      }
    }
    return out;
  }
};

//! Makes writes into `directory` fail while it lives: the folder is made read-only, and
//! where that does not stop this process (it runs as root) the size of files it may write
//! is held at one byte, so a write of a whole document fails.
class FailingWrites {
 public:
  explicit FailingWrites(std::filesystem::path directory) : directory_(std::move(directory)) {
    ::chmod(directory_.c_str(), 0555);
    if (::access(directory_.c_str(), W_OK) == 0) {
      ::getrlimit(RLIMIT_FSIZE, &saved_);
      previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
      rlimit one = saved_;
      one.rlim_cur = 1;
      ::setrlimit(RLIMIT_FSIZE, &one);
      limited_ = true;
    }
  }
  ~FailingWrites() {
    if (limited_) {
      ::setrlimit(RLIMIT_FSIZE, &saved_);
      ::signal(SIGXFSZ, previous_handler_);
    }
    ::chmod(directory_.c_str(), 0755);
  }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

 private:
  std::filesystem::path directory_;
  rlimit saved_{};
  sighandler_t previous_handler_ = SIG_DFL;
  bool limited_ = false;
};

}  // namespace corvanite::testing
