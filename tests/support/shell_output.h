#pragma once
// The standard output of a shell command, for tests that compare with a Debian tool.

#include <string>

namespace corvanite::testing {

//! Runs `command` with /bin/sh and returns what it printed; the test fails when the command
//! cannot start or exits with a status other than 0.
std::string shell_output(const std::string& command);

//! A text as one single-quoted shell word.
std::string shell_quote(const std::string& text);

}  // namespace corvanite::testing
