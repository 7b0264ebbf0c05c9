#include "core/commands/get_new_token.h"

#include <utility>

#include "core/oauth/sign_in_cancel.h"
#include "core/oauth/token_client.h"
#include "core/oauth/token_key_lock.h"
#include "core/oauth/token_store.h"
#include "core/pipeline/oauth2_on_send.h"
#include "core/pipeline/prepare.h"
#include "core/context/send_context.h"
#include "core/runtime/blocking.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

namespace {

bool is_browser_grant(OAuth2GrantType grant) {
  return grant == OAuth2GrantType::AuthorizationCode || grant == OAuth2GrantType::Implicit;
}

}  // namespace

boost::asio::awaitable<Result<OAuth2TokenRecord>> oauth2_get_new_token(SendContext engine, AuthConfig auth,
                                                                       std::string label,
                                                                       pipeline::AuthEditorScope scope,
                                                                       OAuth2ProgressSink progress,
                                                                       SignInTiming timing) {
  // The keychain and the variables are read on the blocking pool, the two secrets as the
  // entries of the auth's owner: a section that names another owner's secret is refused,
  // as its send refuses it, and nothing of it goes to the token URL.
  OAuth2TokenOwner owner;
  auto render = [&engine, &auth, &scope, &owner]() -> Result<OAuth2Auth> {
    RequestTabState tab = new_request_tab(scope.request_id.value_or("oauth2-get-new-token"), "oauth2");
    tab.collection_id = scope.collection_id;
    const auto collections = pipeline::collection_snapshot(engine);
    const SecretOwner secrets_owner = pipeline::auth_editor_owner(*collections, scope, tab);
    owner.collection_id = secrets_owner.collection_id;
    return render_oauth2_config(engine, default_exec_scope(), auth, secrets_owner);
  };
  auto rendering = spawn_blocking(blocking_pool(*engine.runtime), std::move(render));
  auto rendered = co_await std::move(rendering);
  if (!rendered) co_return std::unexpected(std::move(rendered).error());
  OAuth2Auth config = std::move(*rendered);

  Result<OAuth2TokenResponse> response;
  if (is_browser_grant(config.grant_type)) {
    auto flow = oauth_authorization_code_flow(engine, config, progress, timing);
    response = co_await std::move(flow);
  } else {
    auto request = request_oauth2_token(engine, config);
    response = co_await std::move(request);
  }
  if (!response) co_return std::unexpected(std::move(response).error());

  // One store of a key at a time, as a send's and a refresh's: a refresh that waits for
  // this one then reads the refresh token it brought.
  auto lock = lock_token_key(oauth2_token_key(config));
  auto guard = co_await std::move(lock);
  if (!guard) co_return std::unexpected(std::move(guard).error());
  auto store = store_oauth2_token_async(engine, config, std::move(label), std::move(*response), std::move(owner));
  auto stored = co_await std::move(store);
  if (!stored) co_return std::unexpected(std::move(stored).error());
  emit_oauth2_progress(progress, "done", "Access token stored in the OS keychain");
  co_return std::move(*stored);
}

void oauth2_cancel(const SendContext& engine) {
  if (engine.oauth_sign_in_cancel) engine.oauth_sign_in_cancel->fire();
}

}  // namespace corvanite
