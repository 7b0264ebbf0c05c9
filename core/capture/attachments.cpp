/*
 * Stores captured bytes as files and can point a request tab at such a file as its body. File work
 * runs on a thread pool through spawn_blocking while the coroutine waits, and the folder is
 * created before the file is written. Failures come back as a Status, and a tab is changed only
 * after its file has been written.
 */
#include "core/capture/attachments.h"

#include <cstring>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <unicode/uchar.h>

#include "core/models/request_tab.h"
#include "core/platform/data_dir.h"
#include "core/runtime/blocking.h"
#include "core/util/atomic_file.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::size_t kAttachmentNameMaxChars = 120;

// Expects the bytes of one code point. Letters and numbers of any script are kept, so "é" stays,
// while a space, a slash or invalid UTF-8 is refused and becomes "_" in the caller.
bool is_kept_name_char(std::string_view piece) {
  if (piece.size() == 1) {
    const char c = piece.front();
    if (c == '-' || c == '.' || c == '_') return true;
  }
  if (!is_valid_utf8(piece)) return false;
  const auto code_point = static_cast<UChar32>(decode_utf8_piece(piece));
  return u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(code_point) & U_GC_N_MASK) != 0;
}

//! A StorageError with the folder or file named in `failure_template`; a failure of the
//! pool's task itself (an Internal error from spawn_blocking) is reported by that fact.
CoreError attachment_failure(const CoreError& error, const char* failure_template, const std::filesystem::path& at) {
  if (error.kind != CoreErrorKind::Internal) return error;
  return CoreError{CoreErrorKind::StorageError,
                   fmt::format(fmt::runtime(failure_template), at.string(), "background task failed")};
}

}  // namespace

// For "../a b.txt" the slash and the space become "_" and the leading dots are cut, which gives
// "_a_b.txt". A text that is empty or only dots gives `fallback`, which is returned without any
// cleaning.
std::string attachment_file_name(std::string_view text, std::string_view fallback) {
  std::vector<std::string_view> kept;
  for (std::string_view piece : utf8_code_points(text)) kept.push_back(is_kept_name_char(piece) ? piece : "_");
  std::size_t first = 0;
  std::size_t last = kept.size();
  while (first < last && kept[first] == ".") ++first;
  while (last > first && kept[last - 1] == ".") --last;
  if (first == last) return std::string(fallback);
  std::string out;
  // The limit counts code points, not bytes, so a multi-byte character is never cut in half.
  for (std::size_t i = first; i < last && i - first < kAttachmentNameMaxChars; ++i) out.append(kept[i]);
  return out;
}

boost::asio::awaitable<Status> write_attachment(boost::asio::thread_pool& pool, std::filesystem::path path,
                                                std::string_view bytes) {
  static constexpr const char* kCreateFailure = "Cannot create '{}': {}";
  static constexpr const char* kWriteFailure = "Cannot write '{}': {}";
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent folder, so there is nothing to create.
  if (!folder.empty()) {
    auto create = [folder]() -> Status { return create_data_subdir(folder, kCreateFailure); };
    Status created = co_await spawn_blocking(pool, std::move(create));
    if (!created) co_return std::unexpected(attachment_failure(created.error(), kCreateFailure, folder));
  }
  // The path is copied into the task but `bytes` is only a view, so the caller must keep its
  // buffer alive and unchanged until this coroutine finishes.
  auto write = [path, bytes]() -> Status {
    auto written = replace_file_atomically(path, bytes, AtomicFileMode::Private);
    if (!written) {
      return make_error(CoreErrorKind::StorageError,
                        fmt::format(fmt::runtime(kWriteFailure), path.string(), std::strerror(written.error().error)));
    }
    return {};
  };
  Status wrote = co_await spawn_blocking(pool, std::move(write));
  if (!wrote) co_return std::unexpected(attachment_failure(wrote.error(), kWriteFailure, path));
  co_return Status{};
}

boost::asio::awaitable<Status> attach_body_file(boost::asio::thread_pool& pool, RequestTabState& tab,
                                                std::filesystem::path folder, std::string_view body) {
  // The name is fixed, so a second body written to the same folder replaces the first; bodies that
  // must both be kept need separate folders.
  const std::filesystem::path path = folder / "body.bin";
  Status written = co_await write_attachment(pool, path, body);
  if (!written) co_return written;
  // Reached only after a successful write, so on failure the tab keeps its old mode and body.
  // `body` is no longer read by now, so it may even be a view of `tab.body`.
  tab.body_mode = BodyMode::Binary;
  tab.body = utf8_lossy(path.string());
  co_return Status{};
}

}  // namespace corvanite
