// The shared mock state's commands. Their bodies may load or save the state (the
// database) and run on the blocking pool.

#include "desktop/commands/mock_state_commands.h"

#include <string>
#include <vector>

#include "core/mock/state/mock_state.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

Result<std::vector<MockStateEntry>> mock_state_list_body(const CoreEngine& engine) {
  return list_mock_state_entries(*engine.mock_state);
}

Result<std::vector<MockStateEntry>> mock_state_set_body(const CoreEngine& engine, std::string key, std::string value) {
  return set_mock_state_value(*engine.mock_state, key, value);
}

Result<std::vector<MockStateEntry>> mock_state_delete_body(const CoreEngine& engine, std::string key) {
  return delete_mock_state_key(*engine.mock_state, key);
}

Status mock_state_clear_body(const CoreEngine& engine) { return clear_mock_state(*engine.mock_state); }

//! Changes of the mock state land in the order they were called.
constexpr char kMockStateWrites[] = "mock state";

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kMockStateNotChanged[] = "the shared state was not changed";

}  // namespace

std::vector<CommandRow> mock_state_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&mock_state_list_body>>(
      "mock_state_list", {}, "The state shared by every mock server (route scripts, `{{state.*}}`, State rules)."));
  rows.push_back(bind_command<writes_in_call_order<&mock_state_set_body, kMockStateWrites, kMockStateNotChanged>>(
      "mock_state_set", {"key", "value"},
      "Set one shared state key. `value` is JSON; any other text is stored as a string."));
  rows.push_back(bind_command<writes_in_call_order<&mock_state_delete_body, kMockStateWrites, kMockStateNotChanged>>(
      "mock_state_delete", {"key"}, ""));
  rows.push_back(bind_command<writes_in_call_order<&mock_state_clear_body, kMockStateWrites, kMockStateNotChanged>>(
      "mock_state_clear", {}, ""));
  return rows;
}

}  // namespace corvanite::desktop
