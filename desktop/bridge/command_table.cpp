/*
 * Finds a command's row by exact name and starts it with the call. The rows keep the order they
 * were given in; a separate list of indexes is sorted by name for binary search. The call is moved
 * out only on a hit, so after a miss its reply handle can still reject it.
 */
#include "desktop/bridge/command_table.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/bridge/rejections.h"

namespace corvanite::desktop {

CommandTable::CommandTable(std::vector<CommandRow> rows) : rows_(std::move(rows)) {
  by_name_.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) by_name_[i] = i;
  std::sort(by_name_.begin(), by_name_.end(), [&](auto a, auto b) { return rows_[a].name < rows_[b].name; });
  // Sorting puts equal names side by side, so comparing neighbours finds every duplicate.
  for (std::size_t i = 1; i < by_name_.size(); ++i) {
    // A programming error in the table itself; caught by the first test run.
    if (rows_[by_name_[i - 1]].name == rows_[by_name_[i]].name)
      throw std::logic_error("duplicate command name in the command table: " + std::string(rows_[by_name_[i]].name));
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [&](std::size_t i, std::string_view n) { return rows_[i].name < n; });
  // The search gives the first name not less than the one sought, which may be a longer or later
  // name.
  if (it == by_name_.end() || rows_[*it].name != name) return nullptr;
  return &rows_[*it];
}

bool invoke_dispatch(const CommandTable& table, const CommandEnv& env, CommandCall& call) {
  const CommandRow* row = table.find(call.name);
  if (!row) return false;  // the call stays with the caller, unanswered
  if (!row->starts_on_caller_lane) call.caller_lane = nullptr;
  row->start(env, std::move(call));
  return true;
}

}  // namespace corvanite::desktop

namespace corvanite::desktop {

void dispatch_call(const CommandTable& table, const CommandEnv& env, CommandCall call) {
  if (!invoke_dispatch(table, env, call)) call.reply.reject(command_not_found_text(call.name));
}

}  // namespace corvanite::desktop
