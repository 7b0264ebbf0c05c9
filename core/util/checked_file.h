#pragma once
// Every file the engine reads because a user or a file named it (a CA bundle, a client
// key, a request body, a .proto file, a collection document, an import source) is checked
// before its bytes are read: opened without blocking (a FIFO would otherwise wait for a
// writer), looked at through the open descriptor (so that what is checked is what is
// read), read only when it is a regular file, and only up to the limit of its kind (a
// device or a huge file would otherwise fill the memory). Links are followed or refused
// per kind. The read itself runs on the runtime's file-read lane with a time-out
// (core/runtime/file_reads.h); this header is the check and the read.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvanite {

//! Whether a link as the last part of the path is followed.
enum class FileLinks {
  Follow,  //!< system files are commonly links (CA bundles in /etc/ssl, certbot's live/)
  Refuse,  //!< files inside a cloned folder: a link could name any file of the user's
};

//! One kind of file read on a user's or a file's say-so.
struct FileKind {
  std::string_view noun;    //!< names the file in messages: "CA bundle", "request file"
  std::uint64_t max_bytes;  //!< larger files are refused before anything is read
  FileLinks links;
};

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// The kinds and their limits. A bundle of every public root is about 200 KiB; the limits
// leave room for private trust stores and long documents while keeping one read far from
// what a device or a runaway file could hold.
inline constexpr FileKind kCaBundleFile{"CA bundle", 16 * kMiB, FileLinks::Follow};
inline constexpr FileKind kClientCertificateFile{"client certificate", 4 * kMiB, FileLinks::Follow};
inline constexpr FileKind kClientKeyFile{"private key", 4 * kMiB, FileLinks::Follow};
inline constexpr FileKind kProtoFile{".proto file", 16 * kMiB, FileLinks::Follow};
inline constexpr FileKind kSchemaFile{"schema file", 64 * kMiB, FileLinks::Follow};
//! A request document or manifest of a collection folder: a link is refused here, the
//! scanner decides about links itself (one that stays inside the collection is read).
inline constexpr FileKind kCollectionFile{"collection file", 16 * kMiB, FileLinks::Refuse};
//! A `.bru` file, `bruno.json` or `folder.bru` of a Bruno folder being imported; the walk
//! checks links itself, as the scanner does.
inline constexpr FileKind kBrunoFile{"Bruno file", 16 * kMiB, FileLinks::Refuse};
inline constexpr FileKind kImportFile{"import file", 64 * kMiB, FileLinks::Follow};
inline constexpr FileKind kBodyFile{"body file", 1024 * kMiB, FileLinks::Follow};

//! Why a file was not read.
struct FileFault {
  enum class Reason {
    System,      //!< open, fstat or read failed: `os_error`
    Link,        //!< a link where the kind refuses links
    NotRegular,  //!< a FIFO, a device, a directory or a socket
    TooLarge,    //!< over the kind's limit: `size` bytes (as far as it was read)
    TimedOut,    //!< not read within the lane's time-out
    Stopped,     //!< the caller was cancelled or the read was told to stop
  };
  Reason reason = Reason::System;
  int os_error = 0;
  std::uint64_t size = 0;
  std::string text;  //!< the reason as a phrase without the path: "it is a FIFO, not a regular file"
};

using FileRead = std::expected<std::string, FileFault>;

//! The whole file at `path`, checked as above on the calling thread. A file that grows
//! past the limit while it is read is refused as well. `stop`, when given, is looked at
//! between chunks.
FileRead read_checked_file(const std::filesystem::path& path, const FileKind& kind,
                           const std::atomic<bool>* stop = nullptr);

//! The check alone, on an open descriptor: none when `fd` is a regular file within the
//! kind's limit.
std::expected<std::uint64_t, FileFault> check_open_file(int fd, const FileKind& kind);

//! Whether `path`, every link on it followed, lies inside `root` (its links followed too).
//! A path that cannot be resolved (a broken link, a loop) lies nowhere.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& path);

//! "a <noun> may be at most <limit>" ("a collection file may be at most 16 MiB"): the
//! bound a too-large file is refused by, for writers that keep within it.
std::string file_limit_text(const FileKind& kind);

//! "Cannot read <noun> '<path>': <reason>", the one sentence for a file that was not read.
std::string file_fault_message(const std::filesystem::path& path, const FileKind& kind, const FileFault& fault);

//! How a caller reads checked files: on the file-read lane (the engine's), or here and now
//! (read_checked_file, for tools and tests that run no engine).
using FileReader = std::function<FileRead(const std::filesystem::path&, const FileKind&)>;

//! A reader that reads on the calling thread.
FileReader read_files_here();

}  // namespace corvanite
