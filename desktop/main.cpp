// The corvanite executable. Until the desktop window exists it builds the engine on
// the user's data directory and prints a one-screen status.

#include <cstdio>

#include <fmt/core.h>

#include "core/engine.h"
#include "core/storage/migrations.h"

int main() {
  using namespace corvanite;
  auto engine = new_core_engine();
  if (!engine) {
    std::fprintf(stderr, "%s\n", fatal_startup_message(engine.error()).c_str());
    return 1;
  }
  int version = -1;
  if (auto guard = lock_db(engine->storage)) {
    if (auto v = schema_version(guard->db())) version = *v;
  }
  auto vault = engine->storage.vault.store->check_available();

  fmt::print("Corvanite {}\n", CORVANITE_VERSION);
  fmt::print("  data directory : {}\n", engine->data_dir.string());
  fmt::print("  database       : {} (schema version {})\n", engine->storage.db_path.string(), version);
  fmt::print("  secret vault   : {}\n", vault ? "OS keychain available" : "unavailable: " + vault.error().message);
  fmt::print("Engine ready.\n");
  return 0;
}
