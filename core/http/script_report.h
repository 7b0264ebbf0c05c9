#pragma once
// The script report: what the scripts of one send did, carried by the execution result to
// the user interface (Test Results and Console) and to the runners.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reader/record_reader.h"
#include "core/models/script_records.h"

namespace corvanite {

//! One `console.*` call.
struct ScriptConsoleEntry {
  ScriptPhase phase = ScriptPhase::PreRequest;
  std::string level;
  std::string message;

  bool operator==(const ScriptConsoleEntry&) const = default;
};

//! How one phase went.
struct ScriptPhaseReport {
  ScriptPhase phase = ScriptPhase::PreRequest;
  std::uint32_t duration_ms = 0;  //!< wall time of the phase, waits on sends included
  std::optional<std::string> error;
  std::optional<std::uint32_t> error_line;
  bool timed_out = false;

  bool operator==(const ScriptPhaseReport&) const = default;
};

//! A variable a script set or removed.
struct ScriptVariableChange {
  ScriptPhase phase = ScriptPhase::PreRequest;
  std::string scope;   //!< "local", "environment", "collection" or "globals"
  std::string key;
  std::string change;  //!< "set" or "unset"
  std::optional<std::string> value_preview;

  bool operator==(const ScriptVariableChange&) const = default;
};

//! What `pm.execution.setNextRequest(...)` asked for; no target ends the iteration.
struct NextRequest {
  std::optional<std::string> target;

  bool operator==(const NextRequest&) const = default;
};

//! Everything the scripts of one send did.
struct ScriptReport {
  std::vector<ScriptPhaseReport> phases;
  std::vector<ScriptConsoleEntry> console;
  std::vector<ScriptTestResult> tests;
  std::vector<ScriptVariableChange> variable_changes;
  bool environment_changed = false;
  //! Absent when no phase called `setNextRequest`; the key is then left out.
  std::optional<NextRequest> next_request;

  bool operator==(const ScriptReport&) const = default;
};

CORV_DECLARE_RECORD(ScriptConsoleEntry);
CORV_DECLARE_RECORD(ScriptPhaseReport);
CORV_DECLARE_RECORD(ScriptVariableChange);
CORV_DECLARE_RECORD(NextRequest);
CORV_DECLARE_RECORD(ScriptReport);

}  // namespace corvanite
