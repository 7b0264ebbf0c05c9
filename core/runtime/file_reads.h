#pragma once
// Checked file reads (core/util/checked_file.h) on the runtime's file-read lane, with the
// runtime's time-out. The caller never waits longer than the time-out, nor past its own
// cancellation: it then resumes at once with TimedOut or Stopped, and the read, told to
// stop, ends on its own on the lane (its result is dropped). A read that hangs in the file
// system so holds one of the lane's few workers, never the caller, and the lane lets the
// next reads wait in turn instead of taking more threads.

#include <chrono>
#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/runtime/blocking_lane.h"
#include "core/util/checked_file.h"

namespace corvanite {

class Runtime;

//! The runtime's file-read lane and its time-out.
BlockingLane& file_read_lane(Runtime& runtime);
std::chrono::milliseconds file_read_timeout(const Runtime& runtime);

//! The fault of a read given up on: "it could not be read within 10 s" or "the read was
//! cancelled".
FileFault lane_give_up_fault(LaneGiveUp reason, std::chrono::milliseconds timeout);

//! read_checked_file on the runtime's file-read lane, within its time-out.
boost::asio::awaitable<FileRead> read_file_on_lane(Runtime& runtime, std::filesystem::path path, FileKind kind);

//! The same for a caller that is no coroutine.
FileRead read_file_waiting(Runtime& runtime, const std::filesystem::path& path, const FileKind& kind);

//! A FileReader that reads on the runtime's lane (read_file_waiting). It holds the runtime
//! weakly, and reads on the calling thread once the runtime is gone, before its threads
//! have started and on the lane's own workers.
FileReader lane_file_reader(const std::shared_ptr<Runtime>& runtime);

}  // namespace corvanite
