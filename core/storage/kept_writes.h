#pragma once
// Writes kept aside when the engine stops while the database is held: what was still
// waiting for another try then (acknowledged webhook hits, history rows, latest responses,
// the runs' records, a token's record, the shared mock state's write) goes into a file of
// its own in the data folder, written whole and then renamed, and the next start writes it
// into the database, then removes the file.
// Each entry names its kind, and the store of that kind reads it back; each entry
// carries the identity of its rows, so that one written twice (a start that ended before
// it could say which entries it wrote) adds nothing the second time.
//
// The file: {"writes": [{"kind": "...", "entry": {...}}, ...]}, oldest first. Bodies are
// in body files of their own, which entries name (kept_body_files.h); other bytes that need
// not be text are written in base64 by each kind.
//
// What is acknowledged as waiting is kept: each write, when it is acknowledged (a send told
// its rows wait, a hit answered), takes room in the file for its entry (KeptWritesFile::Room),
// within the file's bound less what the file holds already, and one that finds no room is
// refused then, never dropped at the stop.
//
// The file lies in the data folder, where anyone may put anything at its name: it is read
// as an outside file (a regular file only, at most kKeptWritesFile's bytes, JSON nested
// within the bound). Anything else there is set aside under a name of its own and the
// start goes on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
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

//! One write kept aside: the kind of store that writes it, and its form for that store.
//! A write with no kind keeps nothing (what it stands for is in the file already).
struct KeptWrite {
  std::string kind;
  nlohmann::json entry;
};

//! The text a store kept under `member` of its entry (a record in its stored form);
//! SerializationError "A kept <what> is not one: no `<member>`" for an entry without it.
Result<const std::string*> kept_text_member(const nlohmann::json& entry, std::string_view member,
                                            std::string_view what);

//! The file's name in the data folder.
inline constexpr std::string_view kKeptWritesFileName = "waiting-writes.json";

//! The file as a kind of file read from outside: a stop keeps within this bound, and a
//! larger file is set aside unread. (A start reads the whole file before it writes it back.)
//! The writes that wait take their room within it; with their bodies in files of their own,
//! an entry is the size of its row's texts: thousands fit.
inline constexpr FileKind kKeptWritesFile{"file of writes kept aside", 64 * kMiB, FileLinks::Refuse};

//! The bytes `write` takes in the file: its entry's text and the comma beside it (0 for a
//! write with no kind, which keeps nothing).
std::uint64_t kept_entry_bytes(const KeptWrite& write);

//! Builds one write's entry when it is kept: a stop builds them one at a time.
using KeptWriteMaker = std::move_only_function<KeptWrite()>;

//! What a store holds in memory for one of its entries while the entry stays in the file
//! (the latest response it carries, for readers; a hold on the body file it names), and
//! what it does once the entry's write is in the database (hands its body file to the
//! sweep). `held` goes when the entry leaves the file.
struct KeptWriteNote {
  std::shared_ptr<void> held;
  std::move_only_function<void()> when_written;
};
//! Makes the note of an entry of its kind; called for each entry as the file is first read.
using KeptWriteNoter = std::function<KeptWriteNote(const nlohmann::json& entry)>;
using KeptWriteNoters = std::map<std::string, KeptWriteNoter, std::less<>>;

//! Writes one kept entry back into the database; a failure keeps it in the file.
using KeptWriteReader = std::function<Status(const nlohmann::json& entry)>;
using KeptWriteReaders = std::map<std::string, KeptWriteReader, std::less<>>;

//! What writing the kept writes back did.
struct KeptWritesBack {
  std::size_t written = 0;  //!< entries written and gone from the file
  std::size_t left = 0;     //!< entries that stay in the file (the database refused them for now)
  std::size_t dropped = 0;  //!< entries no reader takes, or that no reader could read
};

//! What keeping writes aside did.
struct KeptWritesKept {
  std::size_t kept = 0;     //!< writes now in the file
  std::size_t dropped = 0;  //!< writes that would have taken the file past its bound
};

//! The entries of a file of writes kept aside, read from its text: none when the text is
//! not such a file (not JSON, nested past the bound, not of the form above).
std::optional<nlohmann::json> parse_kept_entries(std::string_view text);

//! The file of writes kept aside, and its one writer: the stores that keep writes at a stop
//! (the hit feed, the history's waiting writes) and the start's write-back all go through
//! one of these, which lets one of them at a time read and replace the file.
class KeptWritesFile : public std::enable_shared_from_this<KeptWritesFile> {
 public:
  static std::shared_ptr<KeptWritesFile> make(std::filesystem::path path,
                                              std::uint64_t max_bytes = kKeptWritesFile.max_bytes);
  KeptWritesFile(const KeptWritesFile&) = delete;
  KeptWritesFile& operator=(const KeptWritesFile&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  //! Room in the file for one write's entry of at most `bytes` (kept_entry_bytes), taken
  //! while the write waits and given back when it goes (it was written, or kept).
  class Room {
   public:
    Room() = default;
    Room(Room&& other) noexcept;
    Room& operator=(Room&& other) noexcept;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room();
    explicit operator bool() const noexcept { return file_ != nullptr; }

   private:
    friend class KeptWritesFile;
    Room(std::shared_ptr<KeptWritesFile> file, std::uint64_t bytes) noexcept : file_(std::move(file)), bytes_(bytes) {}
    void give_back() noexcept;
    std::shared_ptr<KeptWritesFile> file_;
    std::uint64_t bytes_ = 0;
  };
  //! Room for `bytes`; empty when what the file holds, with the room the waiting writes
  //! took, leaves not that much within the bound.
  static Room make_room(const std::shared_ptr<KeptWritesFile>& file, std::uint64_t bytes);
  //! The bytes still free for rooms.
  std::uint64_t room_left() const noexcept;

  //! The notes of entries (KeptWriteNote), by kind; before the first write_back.
  void set_noters(KeptWriteNoters noters);

  //! Adds the writes that `makers` build, one at a time, behind those the file holds
  //! already, writing the whole file anew and renaming it into place. A write that would
  //! take the file past its bound is not kept (counted in `dropped`); those behind it that
  //! fit are. On a failure to write the file the old one stays as it was, and the error
  //! says why.
  Result<KeptWritesKept> keep(std::vector<KeptWriteMaker> makers);
  Result<KeptWritesKept> keep(std::vector<KeptWrite> writes);

  //! Hands each entry of the file, in order, to the reader of its kind, until one meets
  //! the database held (is_worth_trying_again): that one and those behind it stay. Once
  //! the entries written are kept (at once, or with the commit of the database lane's
  //! batch this runs in), they leave the file; the file goes when none is left. Nothing
  //! without a file. Entries no reader takes or can read are dropped, logged.
  KeptWritesBack write_back(const KeptWriteReaders& readers);

 private:
  KeptWritesFile(std::filesystem::path path, std::uint64_t max_bytes);
  //! The entries the file holds (none without a file); anything at the name that is not
  //! such a file is set aside first. Under mutex_.
  nlohmann::json read_locked();
  //! Takes the first `count` entries off the file (written by a write-back). Under mutex_.
  void drop_first_locked(std::size_t count);
  //! Notes the entries from notes_.size() on. Under mutex_.
  void note_locked(const nlohmann::json& entries);

  std::filesystem::path path_;
  std::uint64_t max_bytes_;
  std::mutex mutex_;
  //! The bytes of the file as it was last read or written (0: none); the rooms given out.
  std::atomic<std::uint64_t> in_file_{0};
  std::atomic<std::uint64_t> in_rooms_{0};
  KeptWriteNoters noters_;               //!< under mutex_
  std::deque<KeptWriteNote> notes_;      //!< of the file's first entries, in order; under mutex_
};

//! Moves what stands at `path` (a file, a directory, a FIFO, a link) to
//! "<path>.unreadable", or "<path>.unreadable-2" and so on when those are taken: never over
//! something set aside earlier. The name it got; none when it could not be moved.
std::optional<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

}  // namespace corvanite
