#pragma once
// Flow files: `flow_export` writes one stored flow as an indented JSON file that reads and
// compares well in git, and `flow_import` reads such a file (object or array form) and
// stores it as a new flow, with new ids for the flow, its nodes and its wires, so that a
// file can be imported any number of times beside the flow it came from. Both block on
// the disk and the database: callers run them on the blocking pool.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/runner/flow/flow_document.h"

namespace corvanite {

struct RunContext;

//! Bytes an import file may hold; the messages call it 10 MB.
inline constexpr std::size_t kFlowFileMaxBytes = 10u * 1024 * 1024;

//! Writes the stored flow to `path`, replacing a file there whole (a failed write leaves
//! it as it was). NotFound "Flow '<id>' does not exist"; StorageError "Could not write
//! '<path>': <reason>".
Status flow_export(const RunContext& engine, const std::string& flow_id, const std::string& path);

//! A saved collection request that an HTTP Request node of an imported flow sends.
struct FlowImportedRequest {
  std::string request_id;
  std::optional<std::string> name;  //!< the saved request's name; none when no saved request has the id

  bool operator==(const FlowImportedRequest&) const = default;
};

//! What an import stored, and what the user should know before running it.
struct FlowImportResult {
  FlowDocument flow;  //!< as stored
  //! The file's schedule is kept but switched off: the flow runs only when started until
  //! the user switches the schedule on in the flow studio.
  bool schedule_paused = false;
  //! The saved requests its HTTP Request nodes send, in node order, each id once.
  std::vector<FlowImportedRequest> saved_requests;
  //! Sentences for the user about the two above; empty when there is nothing to say.
  std::vector<std::string> notes;

  bool operator==(const FlowImportResult&) const = default;
};
CORV_DECLARE_RECORD(FlowImportedRequest);
CORV_DECLARE_RECORD(FlowImportResult);

//! Reads the flow file at `path` (at most kFlowFileMaxBytes, UTF-8) and stores it as a new
//! flow, with every schedule switched off and, when a stored flow has its name already,
//! named "<name> (imported)" (then "(imported 2)", ...). StorageError "Could not read
//! '<path>': <reason>"; InvalidConfig "'<path>' is larger than 10 MB; it is not a flow
//! file." or "'<path>' is not an Corvanite flow file: <reader's message>". A failed import
//! stores nothing.
Result<FlowImportResult> flow_import(const RunContext& engine, const std::string& path);

}  // namespace corvanite
