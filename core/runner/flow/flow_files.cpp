#include "core/runner/flow/flow_files.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_store.h"
#include "core/engine.h"
#include "core/util/atomic_file.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

CoreError flow_file_unreadable(const std::string& path, const std::string& reason) {
  return CoreError{CoreErrorKind::StorageError, fmt::format("Could not read '{}': {}", path, reason)};
}

CoreError flow_file_too_large(const std::string& path) {
  return CoreError{CoreErrorKind::InvalidConfig,
                   fmt::format("'{}' is larger than {} MB; it is not a flow file.", path, kFlowFileMaxBytes / (1024 * 1024))};
}

std::string errno_text(int error) { return std::generic_category().message(error); }

//! The file's bytes, at most the limit: a read that passes it (a file that grew since its
//! size was looked at, a FIFO, a device) is refused as too large.
Result<std::string> read_flow_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(flow_file_unreadable(path, errno_text(errno)));
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kFlowFileMaxBytes) {
    return std::unexpected(flow_file_too_large(path));
  }
  // Opened without waiting, so that a FIFO nobody writes to cannot hold the worker at the
  // open; its reads then wait as usual and end at the limit or when the writers are gone.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(flow_file_unreadable(path, errno_text(errno)));
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string bytes;
  bytes.resize(kFlowFileMaxBytes + 1);
  std::size_t filled = 0;
  std::optional<int> failure;
  // Each read either adds bytes or ends the loop; the buffer holds one byte past the limit.
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = errno;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failure) return std::unexpected(flow_file_unreadable(path, errno_text(*failure)));
  if (filled > kFlowFileMaxBytes) return std::unexpected(flow_file_too_large(path));
  bytes.resize(filled);
  if (!is_valid_utf8(bytes)) return std::unexpected(flow_file_unreadable(path, "stream did not contain valid UTF-8"));
  return bytes;
}

}  // namespace

Status flow_export(const CoreEngine& engine, const std::string& flow_id, const std::string& path) {
  std::optional<FlowDocument> stored = CORV_TRY(load_flow(engine.storage, flow_id));
  if (!stored) return make_error(CoreErrorKind::NotFound, fmt::format("Flow '{}' does not exist", flow_id));
  const std::string text = json_pretty_write_flow_document(*stored);
  return write_exported_file(path, text);
}

Result<FlowDocument> flow_import(const CoreEngine& engine, const std::string& path) {
  const std::string text = CORV_TRY(read_flow_file(path));
  auto parsed = parse_flow_document(text);
  if (!parsed) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' is not an Corvanite flow file: {}", path, parsed.error().message));
  }
  FlowDocument document = std::move(*parsed);
  renew_flow_ids(document);
  document.created_at.clear();
  return save_flow(engine, std::move(document));
}

}  // namespace corvanite
