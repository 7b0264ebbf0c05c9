/*
 * Keeps a waiting write's body as a file named by its digest, and reads it back from the JSON form
 * an entry carries. Keeping takes a counted hold on the path, then writes the file if it is
 * absent; reading checks the form first, then the file's length and digest against it. Holds and
 * removals meet under one mutex and are matched by path text, so paths must be spelled as
 * stored_path_of spells them.
 */
#include "core/storage/kept_body_files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/storage/history.h"
#include "core/storage/history_body_files.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/storage.h"
#include "core/util/sha256.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

CoreError not_a_body_file(std::string_view why) {
  return CoreError{CoreErrorKind::SerializationError, fmt::format("A kept body file is not one: {}", why)};
}

// Upper-case digits fail too: the text becomes a file name and is later compared, as text, with
// the digest of the bytes read.
bool is_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

//! The path the history stores for the body file of `sha256` in the storage's folder.
std::string stored_path_of(const Storage& storage, std::string_view sha256) {
  return utf8_lossy(body_file_path(storage.responses_dir, sha256).string());
}

//! The digest and length of a form, when it is one.
struct NamedBody {
  std::string sha256;
  std::uint64_t size = 0;
};
// Every check passes before a path is built from the form, so a malformed digest never reaches the
// file system.
Result<NamedBody> named_body(const nlohmann::json& form) {
  if (!form.is_object()) return std::unexpected(not_a_body_file("not an object"));
  const auto sha = form.find("sha256");
  if (sha == form.end() || !sha->is_string() || !is_digest(sha->get_ref<const std::string&>())) {
    return std::unexpected(not_a_body_file("no `sha256` of 64 lower-case hexadecimal digits"));
  }
  const auto size = form.find("size");
  // A negative or fractional number, such as -1 or 12.5, is refused here, so the conversion below
  // cannot wrap or round.
  if (size == form.end() || !size->is_number_unsigned()) return std::unexpected(not_a_body_file("no number `size`"));
  const auto bytes = size->get<std::uint64_t>();
  // The bound itself is allowed: 268435456 bytes pass, 268435457 do not.
  if (bytes > kKeptBodyFile.max_bytes) {
    return std::unexpected(not_a_body_file(fmt::format("`size` {} is past the bound of {}", bytes,
                                                       file_limit_text(kKeptBodyFile))));
  }
  return NamedBody{sha->get<std::string>(), bytes};
}

}  // namespace

// The count stays as it is: the hold changes owner, and the emptied source releases nothing when
// destroyed.
BodyFileNames::Hold::Hold(Hold&& other) noexcept
    : names_(std::exchange(other.names_, nullptr)), path_(std::move(other.path_)) {}

BodyFileNames::Hold& BodyFileNames::Hold::operator=(Hold&& other) noexcept {
  // Without this test, a self-assignment would release the hold and leave the object empty.
  if (this != &other) {
    let_go();
    names_ = std::exchange(other.names_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

BodyFileNames::Hold::~Hold() { let_go(); }

void BodyFileNames::Hold::let_go() noexcept {
  if (!names_) return;
  {
    const std::lock_guard lock(names_->mutex_);
    // An entry goes when its count reaches 0, so a path's presence alone means it is held. With
    // two holds on a path, the first release leaves 1 and the second erases it.
    if (auto it = names_->holds_.find(path_); it != names_->holds_.end() && --it->second == 0) names_->holds_.erase(it);
  }
  // Reset only after the lock is released: this may be the last owner, and the mutex is destroyed
  // with it.
  names_.reset();
}

BodyFileNames::Hold BodyFileNames::hold(const std::shared_ptr<BodyFileNames>& names, std::string path) {
  if (!names) return {};
  {
    const std::lock_guard lock(names->mutex_);
    // A path not yet in the map starts at 0, so its first hold makes it 1.
    ++names->holds_[path];
  }
  return Hold(names, std::move(path));
}

bool BodyFileNames::named(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  return holds_.contains(path);
}

void BodyFileNames::remove_unnamed(const std::vector<std::string>& paths) {
  const std::lock_guard lock(mutex_);
  for (const auto& path : paths) {
    if (holds_.contains(path)) continue;
    // A file already gone or not removable sets only this code, and the remaining paths are still
    // tried.
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

Result<KeptBodyFile> keep_body_in_file(const Storage& storage, std::string_view body, std::optional<std::string> sha256) {
  KeptBodyFile kept;
  // A digest passed in spares hashing the body; it must be the body's own, or read_kept_body_file
  // will refuse the file.
  kept.sha256 = sha256 ? std::move(*sha256) : sha256_hex(body);
  kept.size = body.size();
  kept.path = stored_path_of(storage, kept.sha256);
  // Held before it is looked for: a sweep that comes after the look leaves it.
  kept.hold = BodyFileNames::hold(storage.history_upkeep ? storage.history_upkeep->body_file_names : nullptr, kept.path);
  const std::filesystem::path file = body_file_path(storage.responses_dir, kept.sha256);
  std::error_code ec;
  // A file of that name is whole (each is written under a temporary name, then renamed).
  if (std::filesystem::exists(file, ec)) return kept;
  std::filesystem::create_directories(storage.responses_dir, ec);
  // On a failure in either step the function returns early, and destroying `kept` lets its hold
  // go.
  const auto partial = CORV_TRY(write_partial_body_file(storage.responses_dir, body, file));
  CORV_TRY(rename_body_file(partial, file));
  return kept;
}

BodyFileNames::Hold hold_kept_body_file(const Storage& storage, const nlohmann::json& form) {
  auto path = kept_body_file_path(storage, form);
  if (!path || !storage.history_upkeep) return {};
  return BodyFileNames::hold(storage.history_upkeep->body_file_names, std::move(*path));
}

std::optional<std::string> kept_body_file_path(const Storage& storage, const nlohmann::json& form) {
  auto named = named_body(form);
  if (!named) return std::nullopt;
  return stored_path_of(storage, named->sha256);
}

std::move_only_function<void()> sweep_once_written(const Storage& storage, std::vector<std::string> paths) {
  return [db = std::weak_ptr<DbHandle>(storage.db), upkeep = std::weak_ptr<HistoryUpkeep>(storage.history_upkeep),
          paths = std::move(paths)]() mutable {
    // Only the connection and the upkeep are filled in, locked when the function runs; if either
    // is gone, nothing is swept.
    Storage held;
    held.db = db.lock();
    held.history_upkeep = upkeep.lock();
    if (!held.db || !held.history_upkeep || paths.empty()) return;
    sweep_offloaded_files(held, std::move(paths));
  };
}

nlohmann::json kept_body_form(const KeptBodyFile& file) { return {{"sha256", file.sha256}, {"size", file.size}}; }

Result<std::shared_ptr<const std::string>> read_kept_body_file(const Storage& storage, const nlohmann::json& form) {
  const NamedBody named = CORV_TRY(named_body(form));
  const std::filesystem::path file = body_file_path(storage.responses_dir, named.sha256);
  // The entry's own length serves as the read bound: for a size of 10, a file of 11 bytes is over
  // it, and one of 9 is caught by the length comparison below.
  const FileKind kind{kKeptBodyFile.noun, named.size, kKeptBodyFile.links};
  FileRead read = read_checked_file(file, kind);
  if (!read) return std::unexpected(not_a_body_file(fmt::format("'{}': {}", file.string(), read.error().text)));
  if (read->size() != named.size) {
    return std::unexpected(
        not_a_body_file(fmt::format("'{}' holds {} bytes, not {}", file.string(), read->size(), named.size)));
  }
  // Catches a file of the right length whose bytes differ.
  if (const std::string digest = sha256_hex(*read); digest != named.sha256) {
    return std::unexpected(not_a_body_file(
        fmt::format("the SHA-256 of '{}' is {}, not {}", file.string(), digest, named.sha256)));
  }
  return std::make_shared<const std::string>(std::move(*read));
}

}  // namespace corvanite
