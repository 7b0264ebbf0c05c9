#pragma once
// "Get New Access Token": the grant of an auth configuration's `oauth2` section, run with
// progress, its token stored under a label.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/models/auth_config.h"
#include "core/oauth/oauth2_progress.h"
#include "core/oauth/sign_in.h"
#include "core/oauth/token_store.h"
#include "core/error.h"
#include "core/pipeline/inheritance.h"

namespace corvanite {

struct SendContext;

//! Renders the `oauth2` section (whatever `auth.type` says: its keychain references read
//! as the entries of the auth's owner, the editor's `scope`, as its send reads them, and
//! its `{{variables}}` resolved), runs its grant (the browser grants through the sign-in),
//! stores the token under `label` as the token of the scope's collection (the tabs of no
//! collection's without one) and sends "done". The stored configuration is the rendered
//! one. A failure at any step ends the call with that step's error and sends no further
//! event.
boost::asio::awaitable<Result<OAuth2TokenRecord>> oauth2_get_new_token(SendContext engine, AuthConfig auth,
                                                                       std::string label,
                                                                       pipeline::AuthEditorScope scope,
                                                                       OAuth2ProgressSink progress,
                                                                       SignInTiming timing = {});

//! Wakes every browser sign-in of the engine that waits at this moment.
void oauth2_cancel(const SendContext& engine);

}  // namespace corvanite
