// Authentication commands, in the order of the typed command list.

#include "desktop/commands/auth_commands.h"

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/auth/jwt/jwt_inspection.h"
#include "core/pipeline/jwt_preview.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

JwtInspection inspect_jwt(std::string token, std::optional<std::string> key, bool secret_base64) {
  return decode_jwt(token, key, secret_base64);
}

//! Reads the keychain and the variables and signs (RSA keys take milliseconds): on the
//! blocking pool. The engine outlives every command call.
boost::asio::awaitable<Result<JwtInspection>> preview_jwt(AuthConfig auth, const CoreEngine& engine,
                                                          Runtime& runtime) {
  auto work = [engine = &engine, auth = std::move(auth)]() mutable {
    return pipeline::preview_jwt(*engine, std::move(auth));
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(work));
}

}  // namespace

std::vector<CommandRow> auth_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&inspect_jwt>(
      "inspect_jwt", {"token", "key", "secretBase64"},
      "Decode a JWT and, with `key`, verify its signature (HMAC secret or PEM public key)."));
  rows.push_back(bind_command<&preview_jwt>("preview_jwt", {"auth"},
                                            "Sign the JWT this auth config would send now, and decode it."));
  return rows;
}

}  // namespace corvanite::desktop
