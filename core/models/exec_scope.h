#pragma once
// The execution scope of one send: what a runner (data run, flow node, scheduled
// check, environment diff) changes about the ordinary request road. It is passed
// explicitly down the road as a parameter; work that a send spawns gets a copy only
// where the code hands one over. A send from a request tab uses the default scope.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanite {

class StorageMask;

struct ExecScope {
  //! The environment to use instead of the active one.
  std::optional<std::string> environment_id;
  //! The id the send's execution gets (its `execution_id` and its key among the recent
  //! executions) instead of a new one. Upstream sends of the request get their own.
  std::optional<std::string> execution_id;
  //! The key the send registers under as in flight (default: the request tab's id).
  std::optional<std::string> cancel_key;
  //! Variables with JSON values for templates (objects keep their member order); shared, read-only.
  std::shared_ptr<const std::map<std::string, nlohmann::ordered_json>> json_variables;
  //! JSON-valued names that stand above `json_variables` (a flow node's `input` over the
  //! run's context), so that one name more needs no copy of the rest; shared, read-only.
  std::shared_ptr<const std::map<std::string, nlohmann::ordered_json>> json_overlay;
  //! Variables for templates and scripts, in order; shared, read-only.
  std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> variables;
  //! (index, count) of the run iteration this send belongs to.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> iteration;
  //! When true, the send is not recorded in the history.
  bool skip_history = false;
  //! When false, the tab's text goes out as written: no template and no chained value is
  //! resolved (a replay of a captured request must arrive as it was captured).
  bool resolve_templates = true;
  //! When true, a redirect is followed only within the origin it came from; a redirect
  //! elsewhere ends the send with the redirect response itself.
  bool same_origin_redirects_only = false;
  //! When false, the request goes out with its own header rows only: no User-Agent,
  //! Accept or Accept-Encoding is added, no cookie of the jar and no Content-Type taken
  //! from the body (a replay of a captured request must carry the headers it came with).
  bool add_default_headers = true;
  //! Told the mask of what a send stores once the send is prepared, whether it then
  //! succeeds or fails; the sends it sets off first (upstream requests, a script's own
  //! sends) tell theirs too. A runner that keeps a record of its own (a flow run) masks
  //! that record with them. Called on the send's thread.
  std::function<void(std::shared_ptr<const StorageMask>)> on_storage_mask;
};

//! The scope in force when a caller has none: every member at its default.
inline const ExecScope& default_exec_scope() {
  static const ExecScope scope{};
  return scope;
}

}  // namespace corvanite
