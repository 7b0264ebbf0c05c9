/*
 * Tells whether a keyring and its command-line client can be used, and captures what a command
 * prints.
 */
#include "tests/support/test_keyring.h"

#include <cstdio>
#include <cstdlib>

namespace corvanite::testing {

std::string keyring_unavailable(SecretServiceStore& store) {
  auto available = store.check_available();
  return available ? std::string() : available.error().message;
}

// Only the variable's presence counts: set to 0 or left empty, it still makes the keyring
// required.
bool keyring_required() { return std::getenv("CORVANITE_TEST_KEYRING") != nullptr; }

bool secret_tool_installed() { return std::system("command -v secret-tool >/dev/null 2>&1") == 0; }

// The text is empty too when the pipe cannot be opened.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace corvanite::testing
