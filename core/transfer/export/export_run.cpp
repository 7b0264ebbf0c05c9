/*
 * Plans an export or carries it out, each time from a fresh build, so data changed after the plan
 * shows up in the export. The plan keeps only names, counts and warnings. The export goes through
 * write_export_files, which settles and checks each path before the first write, then creates
 * folders and replaces files one by one. The first error ends the run and is returned to the
 * caller.
 */
#include "core/transfer/export/export_run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/storage/collections_fs/collection_names.h"
#include "core/transfer/export/export_tree.h"
#include "core/util/atomic_file.h"
#include "core/util/export_target.h"
#include "core/util/utf8.h"

namespace corvanite::transfer {

namespace fs = std::filesystem;

namespace {

std::string_view extension_of(ExportFormat format) { return format == ExportFormat::Bruno ? "" : "json"; }

//! Where each file goes, all checked before the first is written.
Result<std::vector<fs::path>> export_paths(const std::vector<ExportFile>& files, const std::string& target) {
  // Here `target` is the full path of the file, so the rendered name is not used.
  if (is_single_file_export(files)) return std::vector<fs::path>{fs::path(target)};
  std::vector<fs::path> paths;
  paths.reserve(files.size());
  for (const ExportFile& file : files) paths.push_back(fs::path(target) / CORV_TRY(resolve_folder_path(file.name)));
  return paths;
}

std::string path_text(const fs::path& path) {
  std::string text = utf8_lossy(path.string());
  std::ranges::replace(text, '\\', '/');
  return text;
}

Status write_export_file(const fs::path& path, std::string_view content, AtomicFileMode mode) {
  // A bare file name has an empty parent; it needs no folder, and create_directories could fail on
  // an empty path.
  if (const fs::path parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      return make_error(CoreErrorKind::StorageError,
                        fmt::format("Cannot create '{}': {}", parent.string(), ec.message()));
    }
  }
  auto written = replace_file_atomically(path, content, mode);
  if (!written) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Cannot write '{}': {}", path.string(), std::strerror(written.error().error)));
  }
  return {};
}

}  // namespace

// A lone file such as "a/b.json" still counts as a folder export, because its name needs a folder
// to be created under the target.
bool is_single_file_export(const std::vector<ExportFile>& files) {
  return files.size() == 1 && files.front().name.find('/') == std::string::npos;
}

Result<ExportPlan> export_collections_plan(const SendContext& engine, const ExportOptions& options) {
  ExportBundle bundle = CORV_TRY(build_export_files(engine, options));
  ExportPlan plan;
  // This must come before the loop below, which moves the names out of the bundle that the test
  // reads.
  plan.single_file = is_single_file_export(bundle.files);
  for (ExportFile& file : bundle.files) plan.file_names.push_back(std::move(file.name));
  plan.extension = extension_of(options.format);
  plan.secrets_in_plain_text = bundle.secrets_in_plain_text;
  plan.warnings = std::move(bundle.warnings);
  return plan;
}

Result<std::vector<std::string>> write_export_files(const std::vector<ExportFile>& files, const std::string& target,
                                                    bool private_files) {
  const std::vector<fs::path> paths = CORV_TRY(export_paths(files, target));
  // A separate pass, so that one refused target stops the export while no file has been touched.
  for (const fs::path& path : paths) CORV_TRY(check_export_target(path));
  const AtomicFileMode mode = private_files ? AtomicFileMode::Private : AtomicFileMode::KeepExisting;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // An error here returns in place of the list, so the caller does not learn which files were
    // already written.
    CORV_TRY(write_export_file(paths[i], files[i].content, mode));
    written.push_back(path_text(paths[i]));
  }
  return written;
}

Result<ExportResult> export_collections(const SendContext& engine, const ExportOptions& options,
                                        const std::string& target) {
  const ExportBundle bundle = CORV_TRY(build_export_files(engine, options));
  ExportResult result;
  // The count covers the whole bundle: one plain secret in one of three files makes all three
  // private.
  result.files = CORV_TRY(write_export_files(bundle.files, target, bundle.secrets_in_plain_text > 0));
  result.collections = static_cast<std::uint32_t>(bundle.collections.size());
  result.environments = static_cast<std::uint32_t>(bundle.environments.size());
  for (const Collection& collection : bundle.collections) {
    result.requests += static_cast<std::uint32_t>(count_tree_requests(collection.root));
  }
  result.warnings = bundle.warnings;
  return result;
}

}  // namespace corvanite::transfer
