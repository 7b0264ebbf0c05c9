#pragma once
// The OAuth 2.0 step of a send: right before the request is prepared, make sure a usable
// access token is stored for the request's rendered OAuth 2.0 configuration. A stored
// token that has not expired is used; an expired or unreadable one is refreshed, or a new
// one requested where the grant needs no browser. Each outcome leaves one note; a missing
// or expired token that cannot be replaced fails the send with what to click.
//
// A stored token is used, refreshed or replaced only by a request that may send it
// (oauth2_token_use, token_owner.h: of the owner that obtained it, its settings holding the
// secret it was obtained with); another request of the same settings obtains its own where
// the grant needs no browser, and is refused with why otherwise.
//
// Refreshing and requesting run under the token key's lock: two sends (or a send and the
// refresh command) meeting the same expired token make one token request, and the later
// one uses the token the first stored.
//
// A token fetched while another program holds the database is used all the same: its
// keychain entries are written at once, and its record waits for the database with the
// history's writes (store_issued_oauth2_token), listed meanwhile for lookups: a later send
// in the hold uses it, and a later refresh sends the refresh token it brought.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/models/auth_config.h"
#include "core/oauth/token_client.h"
#include "core/oauth/token_owner.h"
#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/models/request_tab.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/store_retry.h"

namespace corvanite {

struct SendContext;
struct CollectionSummary;

//! The `oauth2` section as sends use it: its two secrets read from the keychain as the
//! entries of `owner`, whose auth it is (a reference it may not use is refused, as a send
//! refuses it: collection_secrets.h), and its `{{variables}}` resolved with the scope's
//! variables (names without a value stay).
Result<OAuth2Auth> render_oauth2_config(const SendContext& engine, const ExecScope& scope, const AuthConfig& auth,
                                        const SecretOwner& owner);

//! The templates step of `render_oauth2_config` alone, for a section whose secrets are
//! already read.
Result<OAuth2Auth> resolve_oauth2_templates(const SendContext& engine, const ExecScope& scope, const OAuth2Auth& config);

//! The label a newly requested token is stored under: `Request "<name>"` for the
//! request's own authentication, else the source label itself (`Folder "x"`, …).
std::string oauth2_token_label(std::string_view auth_source, std::string_view request_name);

//! Who asks when `tab` (its auth the effective one, from `auth_source`) is sent: the
//! collection it is located in, whose secrets its send reads (tab_secret_owner), none for a
//! tab of no collection; and its token label.
OAuth2TokenAsker oauth2_token_asker(std::span<const CollectionSummary> collections, const RequestTabState& tab,
                                    std::string_view auth_source);

//! The step for an effective authentication of type `oauth2` whose secrets the send has
//! already read from the keychain (under its owner checks), asked by `asker`; its notes, at most one, and
//! the token it obtained, if it obtained one (the request carries that one as issued). The
//! record of a token it fetches is tried as `tries` says (what is left of the send's wait
//! for a held database, send_database_wait.h).
boost::asio::awaitable<Result<OAuth2SendToken>> ensure_oauth2_token(SendContext engine, ExecScope scope,
                                                                    AuthConfig auth, OAuth2TokenAsker asker,
                                                                    HeldWriteTries tries);

}  // namespace corvanite
