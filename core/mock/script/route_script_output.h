#pragma once
// Reading back what a route script run left: the script host's `JSON.stringify(__mock_out)`
// text, `{"decision":…,"vars":{…},"ops":[…],"logs":[…]}`. Each part is read on its own,
// and each var and state operation on its own too, so that one that cannot be read (a
// value nested past the state's bound, a decision of no kind) costs only itself: the call
// log is told what was left out and why. An output that does not read as one object gives
// nothing, as the run of a script whose output the host could not write.

#include <cstddef>
#include <string_view>

namespace corvanite {

struct RouteScriptOutcome;

//! The most lines of the call log that say what of the output was left out; past them one
//! line counts the rest.
inline constexpr std::size_t kRouteScriptOutputNoteLines = 10;

//! Reads the host's output text into the outcome's decision, vars, ops and logs. The
//! console lines are cut to kRouteScriptLogLineBytes; after them come a line for each part,
//! var or operation that was left out (at most kRouteScriptOutputNoteLines), and the two
//! together keep within kRouteScriptLogLines: the notes take their room from the end of the
//! console lines. A var's or an operation's value may nest as deeply as a state value
//! (kMaxStateValueNesting, the bound `mock_state_set` takes), the output's own levels on
//! top. A decision that cannot be read is left out, so the route's rules answer, and a line
//! says so; an output that is not one JSON object gives no decision, vars, ops or console
//! lines, and no line. Neither sets `error`.
void read_route_script_output(std::string_view collected, RouteScriptOutcome& outcome);

}  // namespace corvanite
