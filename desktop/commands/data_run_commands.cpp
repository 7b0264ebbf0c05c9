#include "desktop/commands/data_run_commands.h"

#include <string>

#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/dataset_commands.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

Result<DatasetPreview> data_dataset_load(const CoreEngine& engine, std::string path) {
  return load_and_keep_dataset(engine.data_runs->datasets, path);
}

Result<DatasetPreview> data_dataset_parse(const CoreEngine& engine, std::string text, DatasetFormat format) {
  return parse_and_keep_dataset(engine.data_runs->datasets, text, format);
}

}  // namespace

std::vector<CommandRow> data_run_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&data_dataset_load>>(
      "data_dataset_load", {"path"},
      "Parse a `.csv` / `.json` data file in C++ and keep it for a run. Returns the preview."));
  rows.push_back(bind_command<on_blocking_pool<&data_dataset_parse>>(
      "data_dataset_parse", {"text", "format"}, "Parse pasted CSV / JSON text and keep it for a run."));
  return rows;
}

}  // namespace corvanite::desktop
