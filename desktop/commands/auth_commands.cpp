// Authentication commands, in the order of the typed command list.

#include "desktop/commands/auth_commands.h"

#include <vector>

#include "core/auth/oauth/token_client.h"
#include "core/auth/oauth/token_store.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

std::vector<CommandRow> auth_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&list_oauth2_tokens>(
      "list_oauth2_tokens", {}, "Stored OAuth 2.0 tokens (metadata only; token values stay in the OS keychain)."));
  rows.push_back(bind_command<&delete_oauth2_token>("delete_oauth2_token", {"key"}, "Delete a stored OAuth 2.0 token."));
  rows.push_back(bind_command<&refresh_oauth2_token>(
      "refresh_oauth2_token", {"key"},
      "Refresh a stored token (or request a new one for client-credentials / password grants)."));
  return rows;
}

}  // namespace corvanite::desktop
