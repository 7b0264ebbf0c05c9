#include "core/runner/flow/flow_files.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/runner/run_context.h"
#include "core/reader/record_table.h"
#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_store.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/atomic_file.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<FlowImportedRequest>& describe_record(reader::tag<FlowImportedRequest>) {
  static constexpr std::array kFields{
      CORV_FIELD(FlowImportedRequest, request_id),
      CORV_FIELD(FlowImportedRequest, name, reader::Presence::Defaulted,
                 "The saved request's name; `None` when no collection holds the id."),
  };
  static constexpr reader::RecordSpec<FlowImportedRequest> kSpec{
      "FlowImportedRequest", kFields, "A saved collection request that a node of an imported flow sends."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowImportedRequest)

const reader::RecordSpec<FlowImportResult>& describe_record(reader::tag<FlowImportResult>) {
  static constexpr std::array kFields{
      CORV_FIELD(FlowImportResult, flow, reader::Presence::Defaulted, "The flow as stored."),
      field<&FlowImportResult::schedule_paused>(
          "schedule_paused", reader::Presence::Defaulted,
          "The file's schedule is kept but switched off until the user switches it on in the flow studio."),
      CORV_FIELD(FlowImportResult, saved_requests, reader::Presence::Defaulted,
                 "The saved requests its HTTP Request nodes send, each once."),
      CORV_FIELD(FlowImportResult, notes, reader::Presence::Defaulted,
                 "What the user should know before running it."),
  };
  static constexpr reader::RecordSpec<FlowImportResult> kSpec{"FlowImportResult", kFields,
                                                              "A flow file stored as a new flow."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowImportResult)

namespace {

CoreError flow_file_unreadable(const std::string& path, const std::string& reason) {
  return CoreError{CoreErrorKind::StorageError, fmt::format("Could not read '{}': {}", path, reason)};
}

CoreError flow_file_too_large(const std::string& path) {
  return CoreError{CoreErrorKind::InvalidConfig,
                   fmt::format("'{}' is larger than {} MB; it is not a flow file.", path, kFlowFileMaxBytes / (1024 * 1024))};
}

std::string errno_text(int error) { return std::generic_category().message(error); }

//! The file's bytes, at most the limit: a read that passes it (a file that grew since its
//! size was looked at, a FIFO, a device) is refused as too large.
Result<std::string> read_flow_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(flow_file_unreadable(path, errno_text(errno)));
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kFlowFileMaxBytes) {
    return std::unexpected(flow_file_too_large(path));
  }
  // Opened without waiting, so that a FIFO nobody writes to cannot hold the worker at the
  // open; its reads then wait as usual and end at the limit or when the writers are gone.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(flow_file_unreadable(path, errno_text(errno)));
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string bytes;
  bytes.resize(kFlowFileMaxBytes + 1);
  std::size_t filled = 0;
  std::optional<int> failure;
  // Each read either adds bytes or ends the loop; the buffer holds one byte past the limit.
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = errno;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failure) return std::unexpected(flow_file_unreadable(path, errno_text(*failure)));
  if (filled > kFlowFileMaxBytes) return std::unexpected(flow_file_too_large(path));
  bytes.resize(filled);
  if (!is_valid_utf8(bytes)) return std::unexpected(flow_file_unreadable(path, "stream did not contain valid UTF-8"));
  return bytes;
}

//! "1 s", "2 min", "1 h": the interval as the flow studio writes it.
std::string interval_text(std::uint32_t secs) {
  if (secs > 0 && secs % 3600 == 0) return fmt::format("{} h", secs / 3600);
  if (secs > 0 && secs % 60 == 0) return fmt::format("{} min", secs / 60);
  return fmt::format("{} s", secs);
}

//! The name as the store will keep it, made distinct from every stored flow's name:
//! "<name> (imported)", then "(imported 2)", "(imported 3)", ...
Result<std::string> distinct_import_name(const RunContext& engine, const std::string& name) {
  std::string base(trim_unicode_whitespace(name));
  if (base.empty()) base = std::string(kUntitledFlowName);
  const std::vector<std::string> stored = CORV_TRY(list_flow_names(engine.storage));
  const std::unordered_set<std::string> taken(stored.begin(), stored.end());
  if (!taken.contains(base)) return base;
  std::string candidate = base + " (imported)";
  // Each try is a different name, so at most one more try than there are names.
  for (std::size_t n = 2; taken.contains(candidate) && n <= taken.size() + 1; ++n) {
    candidate = fmt::format("{} (imported {})", base, n);
  }
  return candidate;
}

//! The saved requests the document's HTTP Request nodes name, in node order, each once.
std::vector<FlowImportedRequest> named_saved_requests(const RunContext& engine, const FlowDocument& document) {
  std::vector<FlowImportedRequest> found;
  std::unordered_set<std::string> listed;
  for (const FlowNode& node : document.nodes) {
    const auto* http = std::get_if<FlowHttpConfig>(&node.config.settings);
    if (http == nullptr || !http->request_id || !listed.insert(*http->request_id).second) continue;
    FlowImportedRequest request{*http->request_id, std::nullopt};
    if (engine.collections) {
      if (auto saved = find_saved_request(*engine.collections, *http->request_id)) request.name = saved->name;
    }
    found.push_back(std::move(request));
  }
  return found;
}

std::vector<std::string> import_notes(const FlowImportResult& result) {
  std::vector<std::string> notes;
  if (result.schedule_paused) {
    const std::optional<FlowSchedule> schedule = flow_schedule(result.flow);
    notes.push_back(fmt::format(
        "Its schedule (every {}) is switched off: the flow runs only when you start it, until you switch the "
        "schedule on in the flow studio.",
        interval_text(schedule ? schedule->every_secs : 1)));
  }
  std::vector<std::string> names;
  std::vector<std::string> missing;
  for (const FlowImportedRequest& request : result.saved_requests) {
    if (request.name) {
      names.push_back(fmt::format("\"{}\"", *request.name));
    } else {
      missing.push_back(fmt::format("\"{}\"", request.request_id));
    }
  }
  if (!names.empty()) {
    notes.push_back(fmt::format("Its HTTP Request nodes send these saved requests, with their saved auth: {}.",
                                fmt::join(names, ", ")));
  }
  if (!missing.empty()) {
    notes.push_back(fmt::format("Its HTTP Request nodes name saved requests that no collection holds: {}.",
                                fmt::join(missing, ", ")));
  }
  return notes;
}

}  // namespace

Status flow_export(const RunContext& engine, const std::string& flow_id, const std::string& path) {
  std::optional<FlowDocument> stored = CORV_TRY(load_flow(engine.storage, flow_id));
  if (!stored) return make_error(CoreErrorKind::NotFound, fmt::format("Flow '{}' does not exist", flow_id));
  const std::string text = json_pretty_write_flow_document(*stored);
  return write_exported_file(path, text);
}

Result<FlowImportResult> flow_import(const RunContext& engine, const std::string& path) {
  const std::string text = CORV_TRY(read_flow_file(path));
  auto parsed = parse_flow_document(text);
  if (!parsed) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' is not an Corvanite flow file: {}", path, parsed.error().message));
  }
  FlowDocument document = std::move(*parsed);
  renew_flow_ids(document);
  document.created_at.clear();
  // A file is not the user's own edit: whatever it schedules waits for the user.
  pause_flow_schedules(document);
  document.name = CORV_TRY(distinct_import_name(engine, document.name));
  FlowImportResult result;
  result.flow = CORV_TRY(save_flow(engine, std::move(document)));
  const std::optional<FlowSchedule> schedule = flow_schedule(result.flow);
  result.schedule_paused = schedule && schedule->paused;
  result.saved_requests = named_saved_requests(engine, result.flow);
  result.notes = import_notes(result);
  return result;
}

}  // namespace corvanite
