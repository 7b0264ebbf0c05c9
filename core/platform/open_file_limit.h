#pragma once
// The process's limit of open files: the soft limit raised to the hard one, so that a
// load test's thousands of connections fit (the usual soft limit is 1024).

namespace corvanite {

//! Once per process; later calls do nothing. A refusal is ignored (the limit stays).
void raise_open_file_limit();

}  // namespace corvanite
