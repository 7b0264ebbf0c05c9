#pragma once
// Starting another program. The child gets only the descriptors it is meant to have:
// sockets made through Asio are not closed on exec, and a child that kept a copy of a
// listening socket (a browser started by xdg-open lives on) would hold its port after
// this process has closed it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace corvanite {

struct ChildStdio {
  std::optional<int> in;   //!< becomes the child's standard input
  std::optional<int> out;  //!< becomes the child's standard output
};

//! Starts `program` (looked up on PATH when it has no slash) with `args` after the
//! program name, its standard input and output on the given descriptors (else this
//! process's), standard error shared, and every other descriptor closed. Returns the
//! child's process id; the caller reaps it. The error's message is the system's reason
//! alone, for the caller's own sentence.
Result<pid_t> spawn_child(const std::string& program, const std::vector<std::string>& args, ChildStdio stdio = {});

}  // namespace corvanite
