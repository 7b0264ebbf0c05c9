#include "core/storage/kept_writes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/storage/db_lane.h"
#include "core/storage/store_retry.h"
#include "core/util/atomic_file.h"
#include "core/util/json_depth.h"

namespace corvanite {

namespace {

//! How many names a file set aside tries before it gives up ("<name>.unreadable-1000").
constexpr int kSetAsideNames = 1000;

//! The text of one entry in the file.
std::string entry_text(const nlohmann::json& entry) {
  return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

//! The file's text for entries already written as texts.
std::string file_text(const std::vector<std::string>& entries) {
  std::size_t size = 16;
  for (const auto& entry : entries) size += entry.size() + 1;
  std::string text;
  text.reserve(size);
  text += "{\"writes\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += entries[i];
  }
  text += "]}";
  return text;
}

}  // namespace

std::optional<nlohmann::json> parse_kept_entries(std::string_view text) {
  auto document = parse_json_bounded<nlohmann::json>(text, kMaxJsonNesting);
  if (!document || !document->is_object()) return std::nullopt;
  const auto writes = document->find("writes");
  if (writes == document->end() || !writes->is_array()) return std::nullopt;
  return std::move(*writes);
}

std::optional<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path) {
  for (int n = 1; n <= kSetAsideNames; ++n) {
    std::filesystem::path target = path;
    target += n == 1 ? std::string(".unreadable") : fmt::format(".unreadable-{}", n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without a rename that refuses to replace: looked at first, then moved.
    std::error_code ec;
    if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found) continue;
    std::filesystem::rename(path, target, ec);
    if (!ec) return target;
    return std::nullopt;
  }
  return std::nullopt;
}

std::shared_ptr<KeptWritesFile> KeptWritesFile::make(std::filesystem::path path, std::uint64_t max_bytes) {
  return std::shared_ptr<KeptWritesFile>(new KeptWritesFile(std::move(path), max_bytes));
}

KeptWritesFile::KeptWritesFile(std::filesystem::path path, std::uint64_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {}

nlohmann::json KeptWritesFile::read_locked() {
  const FileKind kind{kKeptWritesFile.noun, max_bytes_, kKeptWritesFile.links};
  FileRead read = read_checked_file(path_, kind);
  std::string why;
  if (read) {
    if (auto entries = parse_kept_entries(*read)) return std::move(*entries);
    why = "it is not a file of writes kept aside";
  } else {
    if (read.error().reason == FileFault::Reason::System && read.error().os_error == ENOENT) {
      return nlohmann::json::array();
    }
    why = read.error().text;
  }
  // Never replaced, never read again: its entries may still be worth something to whoever
  // looks at it, and nothing at the name holds up a start.
  if (const auto aside = set_aside_unreadable(path_)) {
    spdlog::error("database: '{}' was not read ({}); it was set aside as '{}'", path_.string(), why, aside->string());
  } else {
    spdlog::error("database: '{}' was not read ({}), nor could it be set aside", path_.string(), why);
  }
  return nlohmann::json::array();
}

Result<KeptWritesKept> KeptWritesFile::keep(std::vector<KeptWrite> writes) {
  KeptWritesKept outcome;
  std::size_t to_keep = 0;
  for (const auto& write : writes) to_keep += write.kind.empty() ? 0 : 1;
  if (to_keep == 0) return outcome;
  const std::lock_guard lock(mutex_);
  nlohmann::json held = read_locked();
  std::vector<std::string> texts;
  texts.reserve(held.size() + to_keep);
  std::uint64_t size = file_text({}).size();
  for (const auto& entry : held) {
    texts.push_back(entry_text(entry));
    size += texts.back().size() + 1;
  }
  held = nlohmann::json();
  try {
    for (auto& write : writes) {
      if (write.kind.empty()) continue;
      std::string text =
          entry_text(nlohmann::json{{"kind", std::move(write.kind)}, {"entry", std::move(write.entry)}});
      write.entry = nlohmann::json();
      if (size + text.size() + 1 > max_bytes_) {
        ++outcome.dropped;
        continue;
      }
      size += text.size() + 1;
      texts.push_back(std::move(text));
      ++outcome.kept;
    }
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::SerializationError, fmt::format("Writes kept aside not written: {}", e.what()));
  }
  if (outcome.kept == 0) return outcome;
  CORV_TRY(write_file_atomically(path_, file_text(texts)));
  return outcome;
}

void KeptWritesFile::drop_first_locked(std::size_t count) {
  nlohmann::json entries = read_locked();
  // The file no longer begins with what was written (it was set aside meanwhile): what
  // stands there now is someone else's.
  if (entries.size() < count) return;
  std::error_code ec;
  if (entries.size() == count) {
    std::filesystem::remove(path_, ec);
    return;
  }
  std::vector<std::string> texts;
  texts.reserve(entries.size() - count);
  for (std::size_t i = count; i < entries.size(); ++i) texts.push_back(entry_text(entries[i]));
  if (Status rewritten = write_file_atomically(path_, file_text(texts)); !rewritten) {
    // The old file stays whole: losing what still waits is worse than writing again what
    // was written from it, which adds nothing (each entry names its rows).
    spdlog::error("The writes kept aside could not be written back in part: {}", rewritten.error().display());
  }
}

KeptWritesBack KeptWritesFile::write_back(const KeptWriteReaders& readers) {
  KeptWritesBack back;
  nlohmann::json entries;
  {
    const std::lock_guard lock(mutex_);
    entries = read_locked();
    if (entries.empty()) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path_, ec))) std::filesystem::remove(path_, ec);
      return back;
    }
  }
  // Entries from the front that are done (written, or dropped): they leave the file.
  std::size_t done = 0;
  for (auto& kept : entries) {
    const auto named = kept.is_object() ? kept.find("kind") : kept.end();
    const std::string kind = named != kept.end() && named->is_string() ? named->get<std::string>() : std::string();
    const auto reader = readers.find(kind);
    if (reader == readers.end() || !kept.contains("entry")) {
      ++back.dropped;
      ++done;
      spdlog::error("A write kept aside of kind '{}' has no store that takes it: dropped", kind);
      continue;
    }
    Status written = reader->second(kept["entry"]);
    if (written) {
      ++back.written;
    } else if (is_worth_trying_again(written.error())) {
      // Once one waits for the database, those behind it wait too: their order is kept.
      break;
    } else {
      ++back.dropped;
      spdlog::error("A write kept aside ({}) could not be written: {}", kind, written.error().display());
    }
    ++done;
  }
  back.left = entries.size() - done;
  if (done == 0) return back;
  // Inside a batch of the database lane, what was written is kept only with its commit.
  DbLane::when_batch_done([file = shared_from_this(), done](const Status& batch) {
    if (!batch) return;
    const std::lock_guard lock(file->mutex_);
    file->drop_first_locked(done);
  });
  return back;
}

Result<const std::string*> kept_text_member(const nlohmann::json& entry, std::string_view member,
                                            std::string_view what) {
  if (entry.is_object()) {
    const auto found = entry.find(member);
    if (found != entry.end() && found->is_string()) return &found->get_ref<const std::string&>();
  }
  return make_error(CoreErrorKind::SerializationError, fmt::format("A kept {} is not one: no `{}`", what, member));
}

}  // namespace corvanite
