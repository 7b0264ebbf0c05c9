#pragma once
// Reading back what a route script run left: the script host's `JSON.stringify(__mock_out)`
// text, `{"decision":…,"vars":{…},"ops":[…],"logs":[…]}`. Each part is read on its own,
// and each var and state operation on its own too, so that one that cannot be read (a
// value nested past the state's bound) costs only itself: the call log is told what was
// left out and why.

#include <string_view>

namespace corvanite {

struct RouteScriptOutcome;

//! Reads the host's output text into the outcome's decision, vars, ops and logs. The
//! console lines are cut to kRouteScriptLogLineBytes and the first kRouteScriptLogLines
//! kept; after them come a line for each var or operation that was left out. A var's or an
//! operation's value may nest as deeply as a state value (kMaxStateValueNesting, the bound
//! `mock_state_set` takes), the output's own levels on top. A decision that cannot be read,
//! or an output that is not one JSON object, fails the run: `error` names why, unless the
//! script's own error stands (the reason is then a line of its own).
void read_route_script_output(std::string_view collected, RouteScriptOutcome& outcome);

}  // namespace corvanite
