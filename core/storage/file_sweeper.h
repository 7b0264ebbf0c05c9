#pragma once
#include <string>
#include <vector>

namespace corvanite {

//! Removes the files in the background, on a thread of its own; failures are ignored.
//! Returns at once.
void sweep_offloaded_files(std::vector<std::string> paths);

}  // namespace corvanite
