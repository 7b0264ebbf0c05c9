#include "core/storage/kept_writes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <algorithm>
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

//! The text of the file, built entry by entry in one buffer.
class FileText {
 public:
  FileText() : text_(kOpening) {}
  //! The size of the file once `entry` is added (and closed).
  std::uint64_t size_with(const std::string& entry) const {
    return text_.size() + (entries_ > 0 ? 1 : 0) + entry.size() + kClosing.size();
  }
  void add(const std::string& entry) {
    if (entries_++ > 0) text_ += ',';
    text_ += entry;
  }
  std::string close() && {
    text_ += kClosing;
    return std::move(text_);
  }

  static constexpr std::string_view kOpening = "{\"writes\":[";
  static constexpr std::string_view kClosing = "]}";

 private:
  std::string text_;
  std::size_t entries_ = 0;
};

//! The least a file takes: its opening and closing.
constexpr std::uint64_t kEmptyFileBytes = FileText::kOpening.size() + FileText::kClosing.size();

std::string kept_entry_text(KeptWrite write) {
  return entry_text(nlohmann::json{{"kind", std::move(write.kind)}, {"entry", std::move(write.entry)}});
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

std::uint64_t kept_entry_bytes(const KeptWrite& write) {
  if (write.kind.empty()) return 0;
  return kept_entry_text(write).size() + 1;
}

std::shared_ptr<KeptWritesFile> KeptWritesFile::make(std::filesystem::path path, std::uint64_t max_bytes) {
  return std::shared_ptr<KeptWritesFile>(new KeptWritesFile(std::move(path), max_bytes));
}

KeptWritesFile::KeptWritesFile(std::filesystem::path path, std::uint64_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {
  // What a file left by the last run holds takes its room until it is written back (one
  // that is not a regular file within the bound is set aside when it is read).
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path_, ec);
  if (!ec && std::filesystem::is_regular_file(status)) {
    const auto size = std::filesystem::file_size(path_, ec);
    if (!ec && size <= max_bytes_) in_file_.store(size);
  }
}

KeptWritesFile::Room::Room(Room&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

KeptWritesFile::Room& KeptWritesFile::Room::operator=(Room&& other) noexcept {
  if (this != &other) {
    give_back();
    file_ = std::exchange(other.file_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

KeptWritesFile::Room::~Room() { give_back(); }

void KeptWritesFile::Room::give_back() noexcept {
  if (!file_) return;
  file_->in_rooms_.fetch_sub(bytes_, std::memory_order_relaxed);
  file_.reset();
  bytes_ = 0;
}

std::uint64_t KeptWritesFile::room_left() const noexcept {
  const std::uint64_t taken =
      std::max(in_file_.load(std::memory_order_relaxed), kEmptyFileBytes) + in_rooms_.load(std::memory_order_relaxed);
  return taken >= max_bytes_ ? 0 : max_bytes_ - taken;
}

KeptWritesFile::Room KeptWritesFile::make_room(const std::shared_ptr<KeptWritesFile>& file, std::uint64_t bytes) {
  if (!file) return {};
  std::uint64_t rooms = file->in_rooms_.load(std::memory_order_relaxed);
  do {
    const std::uint64_t in_file = std::max(file->in_file_.load(std::memory_order_relaxed), kEmptyFileBytes);
    if (in_file > file->max_bytes_ || rooms > file->max_bytes_ - in_file || bytes > file->max_bytes_ - in_file - rooms) {
      return {};
    }
  } while (!file->in_rooms_.compare_exchange_weak(rooms, rooms + bytes, std::memory_order_relaxed));
  return Room(file, bytes);
}

void KeptWritesFile::set_noters(KeptWriteNoters noters) {
  const std::lock_guard lock(mutex_);
  noters_ = std::move(noters);
}

void KeptWritesFile::note_locked(const nlohmann::json& entries) {
  for (std::size_t i = notes_.size(); i < entries.size(); ++i) {
    const nlohmann::json& kept = entries[i];
    KeptWriteNote note;
    const auto named = kept.is_object() ? kept.find("kind") : kept.end();
    if (named != kept.end() && named->is_string() && kept.contains("entry")) {
      if (const auto noter = noters_.find(named->get_ref<const std::string&>()); noter != noters_.end()) {
        note = noter->second(kept["entry"]);
      }
    }
    notes_.push_back(std::move(note));
  }
}

nlohmann::json KeptWritesFile::read_locked() {
  const FileKind kind{kKeptWritesFile.noun, max_bytes_, kKeptWritesFile.links};
  FileRead read = read_checked_file(path_, kind);
  std::string why;
  if (read) {
    if (auto entries = parse_kept_entries(*read)) {
      in_file_.store(read->size());
      return std::move(*entries);
    }
    why = "it is not a file of writes kept aside";
  } else {
    if (read.error().reason == FileFault::Reason::System && read.error().os_error == ENOENT) {
      in_file_.store(0);
      notes_.clear();
      return nlohmann::json::array();
    }
    why = read.error().text;
  }
  in_file_.store(0);
  notes_.clear();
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
  std::vector<KeptWriteMaker> makers;
  makers.reserve(writes.size());
  for (auto& write : writes) makers.push_back([write = std::move(write)]() mutable { return std::move(write); });
  return keep(std::move(makers));
}

Result<KeptWritesKept> KeptWritesFile::keep(std::vector<KeptWriteMaker> makers) {
  KeptWritesKept outcome;
  if (makers.empty()) return outcome;
  const std::lock_guard lock(mutex_);
  FileText text;
  {
    const nlohmann::json held = read_locked();
    for (const auto& entry : held) text.add(entry_text(entry));
  }
  try {
    // One entry built at a time, and let go of once it is text. (The makers, which hold
    // the writes and their rooms, go only once the file that holds them is written.)
    for (auto& make : makers) {
      KeptWrite write = make();
      if (write.kind.empty()) continue;
      const std::string entry = kept_entry_text(std::move(write));
      if (text.size_with(entry) > max_bytes_) {
        ++outcome.dropped;
        continue;
      }
      text.add(entry);
      ++outcome.kept;
    }
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::SerializationError, fmt::format("Writes kept aside not written: {}", e.what()));
  }
  if (outcome.kept == 0) return outcome;
  std::string whole = std::move(text).close();
  CORV_TRY(write_file_atomically(path_, whole));
  in_file_.store(whole.size());
  return outcome;
}

void KeptWritesFile::drop_first_locked(std::size_t count) {
  nlohmann::json entries = read_locked();
  // The file no longer begins with what was written (it was set aside meanwhile): what
  // stands there now is someone else's.
  if (entries.size() < count) {
    notes_.clear();
    return;
  }
  // The entries written are in the database: what their stores held for them goes.
  for (std::size_t i = 0; i < count && !notes_.empty(); ++i) {
    KeptWriteNote note = std::move(notes_.front());
    notes_.pop_front();
    if (note.when_written) note.when_written();
  }
  std::error_code ec;
  if (entries.size() == count) {
    std::filesystem::remove(path_, ec);
    in_file_.store(0);
    return;
  }
  FileText text;
  for (std::size_t i = count; i < entries.size(); ++i) text.add(entry_text(entries[i]));
  std::string whole = std::move(text).close();
  if (Status rewritten = write_file_atomically(path_, whole); !rewritten) {
    // The old file stays whole: losing what still waits is worse than writing again what
    // was written from it, which adds nothing (each entry names its rows).
    spdlog::error("The writes kept aside could not be written back in part: {}", rewritten.error().display());
    return;
  }
  in_file_.store(whole.size());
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
      in_file_.store(0);
      notes_.clear();
      return back;
    }
    // What each entry's store holds for it while it stays (its latest response, its body
    // file), made once, as the entries are first read.
    note_locked(entries);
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
