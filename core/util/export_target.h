#pragma once
// Where an export may write the file a user pointed at. The file is written beside its
// target and renamed into place, so a target that is something other than a regular file
// (a FIFO, a device, a directory, a socket) would be replaced by the rename, or would
// stall or swallow the write: such a target is refused before anything is written.

#include <filesystem>

#include "core/error.h"

namespace corvanite {

//! StorageError "Cannot write '<path>': it is a FIFO, which an export never replaces" (or
//! a directory, a character device, a block device, a socket, not a regular file) for a
//! target that exists and is no regular file. A link counts as what it points to; a
//! missing target passes.
Status check_export_target(const std::filesystem::path& path);

}  // namespace corvanite
