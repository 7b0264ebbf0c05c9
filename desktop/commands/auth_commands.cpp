// Authentication commands, in the order of the typed command list.

#include "desktop/commands/auth_commands.h"

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/auth/reveal_secret.h"
#include "core/runtime/blocking.h"
#include "core/storage/storage.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {
namespace {

//! The keychain read may wait on the Secret Service: it runs on the blocking pool.
boost::asio::awaitable<Result<std::string>> reveal_auth_secret_task(std::string value, const Storage& storage,
                                                                    Runtime& runtime) {
  auto work = [vault = &storage.vault, value = std::move(value)] { return reveal_auth_secret(*vault, value); };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(work));
}

}  // namespace

std::vector<CommandRow> auth_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&reveal_auth_secret_task>(
      "reveal_auth_secret", {"value"},
      "Read an auth secret from the OS keychain (`$keychain:auth:...`) for the reveal button."));
  return rows;
}

}  // namespace corvanite::desktop
