// Writes the interface's typed bindings and the JSON schema of the command types from
// the application's command table: corvanite_gen_bindings <output folder>.

#include <cstdio>

#include "desktop/bindings/bindings_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  auto written = corvanite::desktop::write_bindings(corvanite::desktop::app_command_table(), argv[1]);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
