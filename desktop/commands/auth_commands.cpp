// Authentication commands, in the order of the typed command list.

#include "desktop/commands/auth_commands.h"

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/auth/jwt/jwt_inspection.h"
#include "core/commands/get_new_token.h"
#include "core/oauth/oauth2_progress.h"
#include "core/oauth/token_client.h"
#include "core/oauth/token_store.h"
#include "core/commands/auth_secret_reveal.h"
#include "core/commands/jwt_preview.h"
#include "core/runtime/blocking.h"
#include "core/storage/storage.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

//! The keychain read may wait on the Secret Service: it runs on the blocking pool. The
//! engine outlives every command call.
boost::asio::awaitable<Result<std::string>> reveal_auth_secret_task(std::string value,
                                                                    std::optional<RequestTabState> tab,
                                                                    const CoreEngine& engine, Runtime& runtime) {
  auto work = [engine = &engine, value = std::move(value), tab = std::move(tab)] {
    return pipeline::reveal_tab_auth_secret(*engine, value, tab);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(work));
}

}  // namespace

namespace {

//! The progress goes out on the caller's channel; an event the interface no longer takes
//! is dropped and the sign-in goes on.
//! The editor names whose auth it is, as for the JWT preview: the keychain secrets are read
//! as that owner's and the token is its collection's.
boost::asio::awaitable<Result<OAuth2TokenRecord>> oauth2_get_new_token_task(AuthConfig auth, std::string label,
                                                                            Channel<OAuth2Progress> on_progress,
                                                                            std::optional<std::string> collection_id,
                                                                            std::optional<std::string> folder_path,
                                                                            std::optional<std::string> request_id,
                                                                            const CoreEngine& engine) {
  auto channel = std::make_shared<Channel<OAuth2Progress>>(std::move(on_progress));
  OAuth2ProgressSink sink = [channel](const OAuth2Progress& event) { (void)channel->send(event); };
  pipeline::AuthEditorScope scope{std::move(collection_id), std::move(folder_path), std::move(request_id)};
  auto run = oauth2_get_new_token(engine, std::move(auth), std::move(label), std::move(scope), std::move(sink));
  co_return co_await std::move(run);
}

JwtInspection inspect_jwt(std::string token, std::optional<std::string> key, bool secret_base64) {
  return decode_jwt(token, key, secret_base64);
}

//! Reads the keychain and the variables and signs (RSA keys take milliseconds): on the
//! blocking pool. The engine outlives every command call.
//! The editor names whose auth it shows (a request tab, a folder or a collection), so that
//! the secret is read as that owner's, as its send reads it.
boost::asio::awaitable<Result<JwtInspection>> preview_jwt(AuthConfig auth, std::optional<std::string> collection_id,
                                                          std::optional<std::string> folder_path,
                                                          std::optional<std::string> request_id,
                                                          const CoreEngine& engine, Runtime& runtime) {
  pipeline::JwtPreviewScope scope{std::move(collection_id), std::move(folder_path), std::move(request_id)};
  auto work = [engine = &engine, auth = std::move(auth), scope = std::move(scope)]() mutable {
    return pipeline::preview_jwt(*engine, std::move(auth), scope);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(work));
}

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kTokenNotDeleted[] = "the token was not deleted";

}  // namespace

std::vector<CommandRow> auth_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&oauth2_get_new_token_task>(
      "oauth2_get_new_token", {"auth", "label", "onProgress", "collectionId", "folderPath", "requestId"},
      "\"Get New Access Token\": run the OAuth 2.0 grant of `auth`. Interactive grants stream an\n"
      "`open_browser` progress event with the URL to open; Corvanite waits on the redirect URI.\n"
      "The editor names whose auth it is, as for `preview_jwt`: its keychain secrets are read as\n"
      "that owner's, and the token is stored as its collection's (no collection: the tabs of none)."));
  rows.push_back(bind_command<&oauth2_cancel>("oauth2_cancel", {},
                                              "Cancel a browser sign-in that is waiting for its redirect."));
  rows.push_back(bind_command<&list_oauth2_tokens>(
      "list_oauth2_tokens", {}, "Stored OAuth 2.0 tokens (metadata only; token values stay in the OS keychain)."));
  rows.push_back(bind_command<writes_on_blocking_pool<&delete_oauth2_token, kTokenNotDeleted>>(
      "delete_oauth2_token", {"key"}, "Delete a stored OAuth 2.0 token."));
  rows.push_back(bind_command<&refresh_oauth2_token>(
      "refresh_oauth2_token", {"key"},
      "Refresh a stored token (or request a new one for client-credentials / password grants)."));
  rows.push_back(bind_command<&inspect_jwt>(
      "inspect_jwt", {"token", "key", "secretBase64"},
      "Decode a JWT and, with `key`, verify its signature (HMAC secret or PEM public key)."));
  rows.push_back(bind_command<&preview_jwt>(
      "preview_jwt", {"auth", "collectionId", "folderPath", "requestId"},
      "Sign the JWT this auth config would send now, and decode it. The editor names whose auth it is:\n"
      "a request tab (`requestId`, its `collectionId`), a folder (`collectionId`, `folderPath`) or a\n"
      "collection (`collectionId`); its keychain secret is read as that owner's."));
  rows.push_back(bind_command<&reveal_auth_secret_task>(
      "reveal_auth_secret", {"value", "tab"},
      "Read an auth secret from the OS keychain (`$keychain:auth:...`) for the reveal button."));
  return rows;
}

}  // namespace corvanite::desktop
