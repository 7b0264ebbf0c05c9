/*
 * Takes a specification file from bytes to mock routes: read, checked as UTF-8, stripped of a byte
 * order mark, parsed as JSON or else as YAML, then converted. A stage that fails ends the work
 * with its own error. The awaitable form only moves this blocking work to the pool.
 */
#include "core/mock/import/spec_file_routes.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "core/mock/import/openapi_routes.h"
#include "core/reader/json_parser.h"
#include "core/reader/yaml_plain_value.h"
#include "core/runtime/blocking.h"
#include "core/util/checked_file.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::string_view kSpecByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Result<ImportedRoutes> read_openapi_routes(const std::string& path, const std::atomic<bool>* stop) {
  FileRead read = read_checked_file(std::filesystem::path(path), kImportFile, stop);
  if (!read) {
    return make_error(CoreErrorKind::StorageError, fmt::format("Could not read {}: {}", path, read.error().text));
  }
  std::string text = std::move(*read);
  if (!is_valid_utf8(text)) {
    return make_error(CoreErrorKind::StorageError, fmt::format("Could not read {}: it is not UTF-8 text", path));
  }
  // The mark is itself valid UTF-8 and so passes the check above; it has to go before parsing, as
  // it is no part of the document's text.
  if (std::string_view(text).starts_with(kSpecByteOrderMark)) text.erase(0, kSpecByteOrderMark.size());
  // The JSON error is dropped when this fails, so a JSON file with a syntax error is reported in
  // the YAML parser's words.
  auto json = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (json) return import_openapi_mock_routes(*json, path);
  auto yaml = reader::yaml_plain_value_with_stage(text);
  if (!yaml) {
    const std::string& reason = yaml.error().error.message;
    if (yaml.error().stage == reader::YamlPlainStage::Conversion) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Unsupported YAML in the spec: {}", reason));
    }
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Not a JSON or YAML document: {}", reason));
  }
  return import_openapi_mock_routes(*yaml, path);
}

boost::asio::awaitable<Result<ImportedRoutes>> routes_from_openapi_file(Runtime& runtime, std::string path,
                                                                        std::shared_ptr<const std::atomic<bool>> stop) {
  // The job owns the path and a share of the stop flag, so both last as long as the read does.
  // Without a flag the pointer passed on is null.
  auto work = [path = std::move(path), stop = std::move(stop)]() { return read_openapi_routes(path, stop.get()); };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(work));
}

}  // namespace corvanite
