#include "core/runtime/file_reads.h"

#include <fmt/format.h>

#include "core/runtime/runtime.h"
#include "core/runtime/lane_wait.h"

namespace corvanite {

BlockingLane& file_read_lane(Runtime& runtime) { return runtime.file_reads(); }

std::chrono::milliseconds file_read_timeout(const Runtime& runtime) { return runtime.file_read_timeout(); }

FileFault lane_give_up_fault(LaneGiveUp reason, std::chrono::milliseconds timeout) {
  if (reason == LaneGiveUp::Cancelled) return FileFault{FileFault::Reason::Stopped, 0, 0, "the read was cancelled"};
  const std::string within = timeout.count() % 1000 == 0 ? fmt::format("{} s", timeout.count() / 1000)
                                                         : fmt::format("{} ms", timeout.count());
  return FileFault{FileFault::Reason::TimedOut, 0, 0, fmt::format("it could not be read within {}", within)};
}

boost::asio::awaitable<FileRead> read_file_on_lane(Runtime& runtime, std::filesystem::path path, FileKind kind) {
  const std::chrono::milliseconds timeout = runtime.file_read_timeout();
  auto read = [path = std::move(path), kind](const std::atomic<bool>& stop) -> FileRead {
    return read_checked_file(path, kind, &stop);
  };
  auto give_up = [timeout](LaneGiveUp reason) -> FileRead {
    return std::unexpected(lane_give_up_fault(reason, timeout));
  };
  co_return co_await run_on_lane_within(runtime.file_reads(), timeout, std::move(read), std::move(give_up));
}

FileRead read_file_waiting(Runtime& runtime, const std::filesystem::path& path, const FileKind& kind) {
  const std::chrono::milliseconds timeout = runtime.file_read_timeout();
  auto read = [path, kind](const std::atomic<bool>& stop) -> FileRead { return read_checked_file(path, kind, &stop); };
  auto give_up = [timeout](LaneGiveUp reason) -> FileRead {
    return std::unexpected(lane_give_up_fault(reason, timeout));
  };
  return wait_on_lane_within(runtime.file_reads(), timeout, std::move(read), std::move(give_up));
}

FileReader lane_file_reader(const std::shared_ptr<Runtime>& runtime) {
  return [weak = std::weak_ptr<Runtime>(runtime)](const std::filesystem::path& path, const FileKind& kind) {
    const std::shared_ptr<Runtime> held = weak.lock();
    // In place where waiting on the lane would wait for nothing: on one of its own workers,
    // before the runtime's threads start (the engine reads its collections then), or once
    // its shutdown has begun (a collection reload on the watcher's thread as the engine
    // closes would otherwise wait out the whole read time-out).
    if (!held || !held->started() || held->shut_down() || held->runs_on_file_reader()) {
      return read_checked_file(path, kind);
    }
    return read_file_waiting(*held, path, kind);
  };
}

}  // namespace corvanite
