#pragma once
// Comparing two responses: open a diff, recompute it with new options, Run & Diff two
// environments and cancel it, and read a revision's text view as raw bytes.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> response_diff_command_rows();

//! `read_diff_text`, which answers with raw bytes and has no typed-list entry.
std::vector<CommandRow> diff_text_command_rows();

}  // namespace corvanite::desktop
