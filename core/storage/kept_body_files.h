#pragma once
// The bodies of writes that wait for the database (a send's rows, a webhook hit), and of
// the entries kept aside for the next start, live in body files of the responses folder,
// named by their SHA-256 as history names large bodies ("<sha256>.bin"): an entry names
// its body's digest and length, never a path, so that the file of writes kept aside stays
// small whatever the bodies.
//
// While a waiting write or a kept entry names a body file, no sweep removes it, though no
// history row names it (BodyFileNames). Once the write is in the database, its body file
// is handed to the sweep, which removes it unless a row or another write still names it.
//
// An entry is read from a file anyone may have written to: the digest must be 64
// lower-case hexadecimal digits (so the name stays inside the responses folder), the file a
// regular file (no link) of the length the entry says, and its bytes must have that digest.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/util/checked_file.h"

namespace corvanite {

struct Storage;

//! A body file named by an entry kept aside, as read at the next start: within what a
//! send may receive (256 MiB), no link followed.
inline constexpr FileKind kKeptBodyFile{"body file of a write kept aside", 256 * kMiB, FileLinks::Refuse};

//! The body files that writes waiting for the database, or entries kept aside, name: each
//! counted for as long as one holds it. Shared by every copy of the storage.
class BodyFileNames : public std::enable_shared_from_this<BodyFileNames> {
 public:
  //! One write's hold on one file, for as long as it lives.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();
    explicit operator bool() const noexcept { return names_ != nullptr; }

   private:
    friend class BodyFileNames;
    Hold(std::shared_ptr<BodyFileNames> names, std::string path) noexcept
        : names_(std::move(names)), path_(std::move(path)) {}
    void let_go() noexcept;
    std::shared_ptr<BodyFileNames> names_;
    std::string path_;
  };

  //! A hold on `path` (a body file's path as the history stores it).
  static Hold hold(const std::shared_ptr<BodyFileNames>& names, std::string path);
  bool named(const std::string& path) const;
  //! Removes each of `paths` that no write holds, under the lock that holds take, so that
  //! a write that holds a file after this looks for it afresh (keep_body_in_file).
  void remove_unnamed(const std::vector<std::string>& paths);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t, std::less<>> holds_;  //!< path -> number of holds
};

//! A body kept in its body file for a waiting write: its digest, its length, and the
//! write's hold on the file.
struct KeptBodyFile {
  std::string sha256;
  std::uint64_t size = 0;
  std::string path;  //!< as the history stores paths (forward slashes)
  BodyFileNames::Hold hold;
};

//! Puts `body` in its body file in the storage's responses folder, holding it first (so no
//! sweep takes it meanwhile), unless it is there already; `sha256` when known. StorageError
//! "Failed to write offloaded response payload '<path>': <reason>" when it cannot be written.
Result<KeptBodyFile> keep_body_in_file(const Storage& storage, std::string_view body,
                                       std::optional<std::string> sha256 = std::nullopt);

//! A hold on the body file an entry names (kept_body_form), for as long as the entry stays in
//! the file of writes kept aside; nothing for a form that is not one.
BodyFileNames::Hold hold_kept_body_file(const Storage& storage, const nlohmann::json& form);

//! The body file's path an entry's form names (kept_body_form); none for a form that is not one.
std::optional<std::string> kept_body_file_path(const Storage& storage, const nlohmann::json& form);

//! What hands `paths` to sweep_offloaded_files once the write of an entry that named them
//! is in the database (KeptWriteNote::when_written): on the lane of the storage's upkeep,
//! while that is still there (it is held weakly: the note lives in the upkeep's file).
std::move_only_function<void()> sweep_once_written(const Storage& storage, std::vector<std::string> paths);

//! How an entry names the body: {"sha256": "<64 hex digits>", "size": <bytes>}.
nlohmann::json kept_body_form(const KeptBodyFile& file);

//! The body an entry names, read from its file as the top of this file says.
//! SerializationError "A kept body file is not one: …" naming what is wrong.
Result<std::shared_ptr<const std::string>> read_kept_body_file(const Storage& storage, const nlohmann::json& form);

}  // namespace corvanite
