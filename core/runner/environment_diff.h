#pragma once
// "Run & Diff Environments": one tab's request sent against two environments at once,
// the two responses opened as an ordinary diff of the engine's store.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/processing/diff/diff_types.h"

namespace corvanite {

struct RunContext;
class Runtime;

//! The in-flight key of one side's send: "<tab id>::env-diff-<left|right>".
std::string environment_diff_key(std::string_view tab_id, std::string_view side);

//! A recent execution as a side whose `environment_name` is the label, untrimmed.
Result<DiffSide> load_environment_diff_side(const RunContext& engine, std::string_view execution_id,
                                            std::string_view label);

//! Both sends run to their end; the first failing side (left first) fails the whole with
//! its environment's name as context, and then no diff opens.
boost::asio::awaitable<Result<ResponseDiffReport>> run_environment_diff(RunContext engine, Runtime& runtime,
                                                                        RequestTabState tab, std::string left_env_id,
                                                                        std::string right_env_id, DiffOptions options);

//! Cancels both sides' sends of the tab; true when either was in flight.
bool cancel_environment_diff(RunContext& engine, std::string_view tab_id);

}  // namespace corvanite
