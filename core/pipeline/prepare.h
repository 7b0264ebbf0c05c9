#pragma once
// Request preparation: a request tab turned into the request that is sent, with the
// effective authentication and network settings in place, every template resolved and
// the authentication written into headers, query or cookie.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/models/placed_secrets.h"
#include "core/models/request_tab.h"
#include "core/processing/templating/template_context.h"

namespace corvanite {
struct SendContext;
struct Storage;
struct CollectionSummary;
class SendDatabaseWait;
struct CollectionStore;
}  // namespace corvanite

namespace corvanite::pipeline {

//! The collection list as it is now (none without a collection store): the walks work on
//! it, never under the store's lock, and an edit made meanwhile gives the store a new list
//! instead of changing this one.
std::shared_ptr<const std::vector<CollectionSummary>> collection_snapshot(const SendContext& engine);


struct PreparedRequest {
  RequestTabState tab;                        //!< as it will be sent
  std::vector<std::string> unresolved_variables;
  std::string network_source;                 //!< "Request", a folder or collection label, or "Global"
  //! The collection whose keychain entries the network settings' references name (the
  //! level they come from); empty for the global settings, which are the data folder's.
  std::string network_collection_id;
  std::string auth_scheme;                    //!< display name of `tab.auth.type`
  std::string auth_source;                    //!< "Request", a folder or collection label, or "None"
  std::vector<std::string> auth_notes;
  std::optional<std::string> auth_warning;    //!< only when the caller allowed auth problems as warnings
  //! Why templates were left unresolved by a resolution limit.
  std::vector<std::string> template_warnings;
  //! The secrets this send knows it used, which never reach anything lasting in the clear:
  //! secrets read from the keychain for it (auth slots, passphrase, proxy password), the
  //! secret variables its templates resolved and every credential the auth step placed.
  std::vector<std::string> secret_values;
  //! Where its templates put secret variables' values into `tab` (url, rows, body).
  RequestPlacedSecrets placed_secrets;
  //! The secret variables its pre-request script read, and what of `tab` the script wrote.
  ScriptReadSecrets script_secrets;
  //! Header names whose values the auth step set.
  std::vector<std::string> auth_header_names;
  //! Query parameters the auth step appended, as written into the URL ("name=value").
  std::vector<std::string> auth_query_params;
  //! The send's wait for a held database, shared by its writes (send_database_wait.h);
  //! none: its rows wait one busy timeout of their own.
  std::shared_ptr<SendDatabaseWait> database_wait;
};

//! The tab with its effective authentication, where it came from, and the secret values
//! read from the keychain for it.
struct EffectiveAuth {
  RequestTabState tab;
  std::string source;
  std::vector<std::string> keychain_values;
};

//! The tab's own authentication (source "Request"), or for a tab that inherits the
//! nearest folder's or its collection's (their label), else type `none` (source "None").
//! Only the secret slots of the selected scheme are read from the keychain, so a stale
//! secret of a scheme not in use does not fail the send; a reference is read only when it
//! names an auth entry of its owner's kind (collection_secrets.h).
Result<EffectiveAuth> resolve_effective_auth(const SendContext& engine, RequestTabState tab);

//! Where the effective authentication came from and what was read for it.
struct AuthOrigin {
  std::string source;
  std::vector<std::string> keychain_values;
};
//! The same on the tab where it stands: its auth becomes the effective one.
Result<AuthOrigin> apply_effective_auth(const SendContext& engine, RequestTabState& tab);

//! Values of the tab's `$chain(...)` references taken from the latest stored responses,
//! without sending anything: each id names a request of the tab's own collection first
//! (load_referenced_response). Never fails; references without a value are left out.
ChainValues resolve_stored_chain_values(const Storage& storage, const CollectionStore* collections,
                                        const RequestTabState& tab);

//! Resolves url, enabled header / url-encoded / form rows (key, then value), body,
//! GraphQL variables and the selected scheme's text fields, in that order.
//! With `placed`, where secrets went in the url, the header, URL-encoded and form rows,
//! the body and the GraphQL variables.
void resolve_request_templates(RequestTabState& tab, TemplateContext& context, std::vector<std::string>& unresolved,
                               RequestPlacedSecrets* placed = nullptr);

struct FinalizeOptions {
  std::vector<std::string> auth_notes;   //!< the caller's notes, ahead of the auth step's
  bool allow_auth_warning = false;       //!< true only for `prepare_request`
  std::vector<std::pair<std::string, std::string>> extra_variables;  //!< the highest variable layer
  std::vector<std::string> keychain_values;  //!< from resolve_effective_auth
  //! The secrets the pre-request script read, and the variables it set to values that
  //! hold one (variables_holding_read_secrets): their templates place those secrets.
  std::vector<std::string> script_read_secrets;
  std::vector<std::string> script_secret_holders;
  //! The OAuth 2.0 access token the send's token step obtained, which the request carries
  //! as issued (its record may still wait for a database another program holds); none:
  //! the stored token.
  std::optional<std::string> oauth2_access_token;
};

//! The shared last step of every sender. `scope` is the execution scope of the send (the
//! environment and runner variables it uses).
Result<PreparedRequest> finalize_request(const SendContext& engine, const ExecScope& scope, RequestTabState tab,
                                         ChainValues chain_values, std::string auth_source, FinalizeOptions options);
//! The same on a request whose `tab` holds the tab and whose other fields are still empty.
Status finalize_prepared_request(const SendContext& engine, const ExecScope& scope, PreparedRequest& prepared,
                                 ChainValues chain_values, std::string auth_source, FinalizeOptions options);

//! The variables of one send: globals and environment of the scope, the script variables
//! of `collection`, the runner's variables, then the caller's rows (the highest layer).
Result<VariableScope> build_variable_scope(const SendContext& engine, const ExecScope& scope,
                                           const CollectionSummary* collection,
                                           std::vector<std::pair<std::string, std::string>> extra);
//! The same for the collection that holds the tab (find_tab_collection), if any.
Result<VariableScope> build_variable_scope(const SendContext& engine, const ExecScope& scope, const RequestTabState& tab,
                                           std::vector<std::pair<std::string, std::string>> extra);

//! The request as it would be sent, nothing run: auth problems become `auth_warning`.
//! `scope` chooses the environment (a load test's, else the active one).
Result<PreparedRequest> prepare_request(const SendContext& engine, RequestTabState tab,
                                        const ExecScope& scope = default_exec_scope());

//! InvalidConfig naming the header (or the URL) when a CR, LF or NUL is in the URL, a
//! header name or an enabled header value: values can come from other servers' responses
//! through chaining and must not split the request head.
Status check_request_head_text(const RequestTabState& tab);

}  // namespace corvanite::pipeline
