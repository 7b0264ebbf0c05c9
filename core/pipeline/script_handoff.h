#pragma once
// What a request's scripts are handed and what they hand back, as plain records: the
// variables a phase sees, the request as a script sees it, the response summary of a
// test phase, and the write-back of the request a pre-request script changed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/http/execution_result.h"
#include "core/models/placed_secrets.h"
#include "core/models/request_tab.h"
#include "core/models/script_records.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/environment_records.h"

namespace corvanite {

struct SendContext;

//! Bodies handed to a script are cut to their first 10 MiB.
inline constexpr std::size_t kMaxScriptBodyBytes = 10'485'760;

//! The settings key of the global script variables.
inline constexpr std::string_view kScriptGlobalsKey = "scripting.globals";

//! The variables loaded for one script phase.
struct ScriptScopes {
  std::optional<EnvironmentDetail> environment;
  std::optional<CollectionSummary> collection;
  ScriptVariableMap globals;
  ScriptVariableMap environment_variables;
  ScriptVariableMap collection_variables;
  ScriptVariableMap data;
  ScriptVariableMap local;
};

//! The environment of the scope (or the active one) with its secrets read, the tab's
//! collection, the globals, the enabled environment variables with a non-blank key (the
//! later of a repeated key wins), the collection's variables, the scope's data values and
//! a copy of `local`. The first failure is returned unchanged.
Result<ScriptScopes> load_script_scopes(const SendContext& engine, const ExecScope& scope, const RequestTabState& tab,
                                        const ScriptVariableMap& local);

//! The tab as a script sees it: every row, disabled ones included; a file field shows its path.
ScriptRequest script_request_from_tab(const RequestTabState& tab);

//! The input of one phase: the code, the request shown, no response and no body (the
//! test phase adds them), the tab's name and id, the iteration of the execution scope (0
//! of 1 outside a data run), the names of the scopes' environment and collection, the five
//! maps and the send path's limits.
ScriptInput build_script_input(ScriptPhase phase, std::string code, const RequestTabState& tab, ScriptRequest request,
                               const ScriptScopes& scopes, const ExecScope& scope);

//! The request a test script is shown: the executed method, the final URL and the headers
//! sent, with the body mode, body and field rows of the tab as it was prepared.
ScriptRequest script_request_from_execution(const RequestTabState& prepared, const HttpExecutionResult& result);

//! The summary of an executed response; `body_cut` says the caller cut the body text.
ScriptResponse script_response_from_execution(const HttpExecutionResult& result, bool body_cut);

//! The first 10 MiB of `body` as UTF-8 (invalid sequences, a cut character included, as
//! U+FFFD), and whether it was cut.
std::pair<std::string, bool> script_body_text(std::string_view body);

//! The secrets of the scopes' environment as a script sees them, by key: the value of
//! each key whose last enabled variable is secret, when that value is not empty.
using ScriptSecretValues = std::map<std::string, std::string>;
ScriptSecretValues script_secret_values(const ScriptScopes& scopes);

//! The values of the secret variables among the environment variables a script read
//! (`environment_read`, by key): those whose value in the scopes' environment is a
//! secret's, non-empty, each once.
std::vector<std::string> script_read_secret_values(const ScriptScopes& scopes,
                                                   const std::vector<std::string>& environment_read);
std::vector<std::string> script_read_secret_values(const ScriptSecretValues& secrets,
                                                   const std::vector<std::string>& environment_read);

//! The variables a script set, in any scope it can write (`left` against `given`), to a
//! value that holds one of the secrets it read (`read`), each name once: a template that
//! places one of them places that secret.
std::vector<std::string> variables_holding_read_secrets(const ScriptScopes& given, const ScriptVars& left,
                                                        const std::vector<std::string>& read);

//! The secrets a pre-request script read (`values`) and what of the tab it wrote: `before`
//! is the tab as the script was given it, `after` as apply_script_request left it. A row
//! counts as written when no row of `before` has its id, key and value; the URL's and the
//! body's changed spans lie between what they kept of their text before, at either end.
ScriptReadSecrets script_read_secrets(std::vector<std::string> values, const RequestTabState& before,
                                      const RequestTabState& after);

//! The secrets a script read (`values`) for a request it sent itself (`sent`, as it wrote
//! it): the whole request is the script's.
ScriptReadSecrets script_sent_request_secrets(std::vector<std::string> values, const RequestTabState& sent);

//! Writes what a pre-request script left into `tab`: method (checked first; a method that
//! cannot be sent fails with ScriptError and leaves the tab unchanged), url, header rows,
//! body mode (an unknown name keeps the old one), body, URL-encoded rows, and the form
//! rows when the script changed them. When the tab's mode or the script's is `binary`,
//! mode and body stay the tab's: a file body is a local path, which a script must not
//! choose. Rows keep their id and description when they match
//! an old row by position or by key.
Status apply_script_request(RequestTabState& tab, const ScriptRequest& request);

}  // namespace corvanite
