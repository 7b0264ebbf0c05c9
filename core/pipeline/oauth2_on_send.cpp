/*
 * Settles which OAuth 2.0 access token a send may carry and turns that choice into one note and,
 * after a token request, the token itself. Control starts in ensure_oauth2_token: it renders the
 * settings, derives the token key from them and lets decide pick between using the stored token,
 * refreshing it and requesting a new one. decide reads the stored record and the keychain without
 * writing to either, so it can run twice, before and after the wait for the key's lock.
 * refresh_stored and request_new do the fetching and run while that lock is held.
 */
#include "core/pipeline/oauth2_on_send.h"

#include <optional>
#include <variant>

#include <fmt/format.h>

#include "core/oauth/token_client.h"
#include "core/oauth/token_key_lock.h"
#include "core/oauth/token_store.h"
#include "core/context/send_context.h"
#include "core/pipeline/inheritance.h"
#include "core/pipeline/prepare.h"
#include "core/storage/secret_vault.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {

namespace {

// Also the answer when auto refresh is off and no record exists, so it tells the user where to
// click.
constexpr std::string_view kNoTokenMessage =
    "OAuth 2.0 has no access token yet. Open the Auth tab and click \"Get New Access Token\".";

//! What the stored token allows without a token request.
struct UseStored {
  // Shown with the send; the token text is not carried here, because ensure_oauth2_token returns
  // no token for this case.
  std::string note;
};
struct NeedsRefresh {
  // The record decide found, moved along so that the refresh works from its key, label and refresh
  // token flag without a second lookup.
  OAuth2TokenRecord record;
};
// Holds no data: a new request needs nothing from an older record, even if one exists.
struct NeedsNewToken {};
using Decision = std::variant<UseStored, NeedsRefresh, NeedsNewToken>;

// Client credentials and password grants can be repeated from the settings alone; another grant
// needs the user, so a failure there has to end in a message.
bool grant_needs_no_browser(OAuth2GrantType grant) {
  return grant == OAuth2GrantType::ClientCredentials || grant == OAuth2GrantType::Password;
}

// The checks run from cheapest refusal to use: record present, asker allowed, secret readable, not
// expired. An error result means the send fails with that text; the three alternatives of Decision
// mean it can go on.
Result<Decision> decide(const SendContext& engine, const OAuth2Auth& config, const std::string& key,
                        const OAuth2TokenAsker& asker) {
  auto found = CORV_TRY(find_oauth2_token(engine.storage, key));
  if (!found) {
    // With auto refresh off a missing token is an error at once, and no token request is made.
    if (!config.auto_refresh) return make_error(CoreErrorKind::AuthError, std::string(kNoTokenMessage));
    return Decision{NeedsNewToken{}};
  }
  // A token of another owner is neither sent nor refreshed here: the request obtains its
  // own where no browser is needed, and is told why otherwise.
  if (const OAuth2TokenUse use = oauth2_token_use(engine.storage, *found, asker, config); !may_send_token(use)) {
    // Both conditions are needed: a browser grant could not finish unattended, and with auto
    // refresh off no request may start by itself.
    if (config.auto_refresh && grant_needs_no_browser(config.grant_type)) return Decision{NeedsNewToken{}};
    return std::unexpected(oauth2_token_refusal(use));
  }
  // The record and the secret are stored apart, so a record can outlive its keychain entry.
  // Testing this before the expiry keeps a token with time left but no readable text from being
  // reported as usable.
  const bool readable = get_secret(engine.storage.vault, oauth2_secret_id(key, "access")).has_value();
  if (!readable) return Decision{NeedsRefresh{std::move(*found)}};
  if (!oauth2_token_is_expired(*found)) {
    // A token can be unexpired without a known number of minutes; it then gets the plain note
    // below. With 12 minutes left the note reads "expires in 12 min".
    if (auto minutes = oauth2_minutes_left(*found)) {
      return Decision{UseStored{fmt::format("Using stored access token (expires in {} min)", *minutes)}};
    }
    return Decision{UseStored{"Using stored access token"}};
  }
  if (!config.auto_refresh) {
    return make_error(CoreErrorKind::AuthError,
                      fmt::format("The OAuth 2.0 access token expired at {}. Click \"Get New Access Token\" or turn "
                                  "on auto refresh.",
                                  found->expires_at.value_or("")));
  }
  return Decision{NeedsRefresh{std::move(*found)}};
}

// The asker is split here: its label names the token and its owner is recorded with it. All
// arguments are taken by value, since the coroutine can outlive the caller's own copies while it
// waits.
boost::asio::awaitable<Result<OAuth2SendToken>> request_new(SendContext engine, OAuth2Auth config,
                                                            OAuth2TokenAsker asker, HeldWriteTries tries) {
  auto request = request_token_automatically(std::move(engine), std::move(config), std::move(asker.label),
                                              std::move(asker.owner), tries);
  co_return co_await std::move(request);
}

//! The refresh of an expired or unreadable token, falling back to a new token where the
//! grant allows it.
boost::asio::awaitable<Result<OAuth2SendToken>> refresh_stored(SendContext engine, OAuth2Auth config,
                                                               OAuth2TokenRecord record, OAuth2TokenAsker asker,
                                                               HeldWriteTries tries) {
  // Stays empty both when the record has no refresh token and when its keychain entry cannot be
  // read; either way a new token is requested.
  std::optional<std::string> refresh_token;
  if (record.has_refresh_token) {
    if (auto stored = get_secret(engine.storage.vault, oauth2_secret_id(record.key, "refresh"))) {
      refresh_token = std::move(*stored);
    }
  }
  if (!refresh_token) {
    auto request = request_new(std::move(engine), std::move(config), std::move(asker), tries);
    co_return co_await std::move(request);
  }
  // A starting value that both branches below overwrite. Keeping one result lets a client that
  // could not be built and a refused exchange share the same fallback.
  Result<OAuth2TokenResponse> response = make_error(CoreErrorKind::Internal, "no refresh was sent");
  if (auto client = build_oauth2_client(config); !client) {
    response = std::unexpected(std::move(client).error());
  } else {
    // engine and config are not moved here, because the fallback and the storing below still need
    // them.
    auto exchange = exchange_token_request(engine, refresh_token_request(*client, config, *refresh_token));
    response = co_await std::move(exchange);
  }
  if (!response) {
    // A refused refresh token is no dead end for these grants. For the others the send fails, and
    // the cause is quoted in the message.
    if (grant_needs_no_browser(config.grant_type)) {
      auto request = request_new(std::move(engine), std::move(config), std::move(asker), tries);
      co_return co_await std::move(request);
    }
    co_return make_error(CoreErrorKind::AuthError,
                         fmt::format("The access token expired and refreshing it failed ({}). Click \"Get New Access "
                                     "Token\".",
                                     response.error().display()));
  }
  // Copied before the response is moved into the store call, which would leave nothing to return.
  std::string access_token = response->access_token;
  // The refreshed record keeps its label and names the asker, whose it was shown to be.
  auto store = store_issued_oauth2_token(engine, config, record.label, std::move(*response), std::move(asker.owner),
                                         tries);
  auto stored = co_await std::move(store);
  // A failed store fails the send, although a token was issued.
  if (!stored) co_return std::unexpected(std::move(stored).error());
  co_return OAuth2SendToken{{"Access token was expired and has been refreshed"}, std::move(access_token)};
}

}  // namespace

// Secrets come first and templates second, so variables inside a secret's text are resolved too.
Result<OAuth2Auth> render_oauth2_config(const SendContext& engine, const ExecScope& scope, const AuthConfig& auth,
                                        const SecretOwner& owner) {
  AuthConfig copy = auth;
  // Set whatever type the caller passed, so that the steps below treat the section as OAuth 2.0.
  copy.type = AuthType::OAuth2;
  // Only the section's own two secrets: a stale secret of another scheme never fails it.
  for (std::string* field : auth_secret_fields(copy)) {
    // Compares addresses, not contents: two secrets with equal text stay distinct fields. The
    // clearing touches the copy, not the caller's auth.
    if (field != &copy.oauth2.client_secret && field != &copy.oauth2.password) field->clear();
  }
  CORV_TRY(resolve_auth_secret_slots(engine.storage.vault, copy, owner, selected_auth_secret_slots(AuthType::OAuth2)));
  return resolve_oauth2_templates(engine, scope, copy.oauth2);
}

Result<OAuth2Auth> resolve_oauth2_templates(const SendContext& engine, const ExecScope& scope, const OAuth2Auth& config) {
  // The template resolver works on whole requests, so the section is wrapped in a throwaway tab
  // and taken out again at the end.
  RequestTabState tab = new_request_tab("oauth-render", "oauth");
  tab.auth.type = AuthType::OAuth2;
  tab.auth.oauth2 = config;
  ChainValues chain_values = pipeline::resolve_stored_chain_values(engine.storage, engine.collections.get(), tab);
  VariableScope layers = CORV_TRY(load_variable_scopes(engine.storage, scope));
  // Variables handed over with the scope replace the loaded execution layer; without them the
  // loaded one stays.
  if (scope.variables) layers.execution_scope = *scope.variables;
  layers.json_variables = scope.json_variables;
  TemplateContext context = build_template_context(layers, std::move(chain_values));
  context.json_overlay = scope.json_overlay;
  // Required by the call but not read afterwards: a name without a value is no error in this step.
  std::vector<std::string> unresolved;
  pipeline::resolve_request_templates(tab, context, unresolved);
  return std::move(tab.auth.oauth2);
}

// For a request named Login, the source "Request" gives Request "Login", while Folder "x" is
// returned unchanged.
std::string oauth2_token_label(std::string_view auth_source, std::string_view request_name) {
  if (auth_source == "Request") return fmt::format("Request \"{}\"", request_name);
  return std::string(auth_source);
}

OAuth2TokenAsker oauth2_token_asker(std::span<const CollectionSummary> collections, const RequestTabState& tab,
                                    std::string_view auth_source) {
  // The effective auth is the tab's own or one inherited within the collection it is
  // located in: either way that collection's.
  return OAuth2TokenAsker{OAuth2TokenOwner{pipeline::tab_secret_owner(collections, tab).collection_id},
                          oauth2_token_label(auth_source, tab.name)};
}

boost::asio::awaitable<Result<OAuth2SendToken>> ensure_oauth2_token(SendContext engine, ExecScope scope,
                                                                    AuthConfig auth, OAuth2TokenAsker asker,
                                                                    HeldWriteTries tries) {
  // Rendering precedes the key, so the key is built from the values in effect and not from their
  // placeholders.
  auto rendered = resolve_oauth2_templates(engine, scope, auth.oauth2);
  if (!rendered) co_return std::unexpected(std::move(rendered).error());
  OAuth2Auth config = std::move(*rendered);
  const std::string key = oauth2_token_key(config);
  // A first look without the lock, so sends with a usable token do not queue behind a token
  // request.
  auto first = decide(engine, config, key, asker);
  if (!first) co_return std::unexpected(std::move(first).error());
  // An empty token tells the caller that none was obtained here and the stored one applies.
  if (auto* use = std::get_if<UseStored>(&*first)) co_return OAuth2SendToken{{std::move(use->note)}, std::nullopt};
  // A token request is due: one at a time per key, and whoever waited looks again.
  auto lock = lock_token_key(key);
  auto guard = co_await std::move(lock);
  // The guard is a local of this coroutine, so the lock lasts through the awaited work below,
  // including the storing. Releasing it earlier would let a waiting send look before the new
  // record is there.
  if (!guard) co_return std::unexpected(std::move(guard).error());
  auto again = decide(engine, config, key, asker);
  if (!again) co_return std::unexpected(std::move(again).error());
  if (auto* use = std::get_if<UseStored>(&*again)) co_return OAuth2SendToken{{std::move(use->note)}, std::nullopt};
  // The first decision is not used past the lock; acting on its record could spend a refresh token
  // that another send has already replaced.
  if (auto* refresh = std::get_if<NeedsRefresh>(&*again)) {
    auto work =
        refresh_stored(std::move(engine), std::move(config), std::move(refresh->record), std::move(asker), tries);
    co_return co_await std::move(work);
  }
  auto work = request_new(std::move(engine), std::move(config), std::move(asker), tries);
  co_return co_await std::move(work);
}

}  // namespace corvanite
