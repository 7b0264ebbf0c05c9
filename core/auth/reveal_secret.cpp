#include "core/auth/reveal_secret.h"

#include "core/storage/secret_vault.h"

namespace corvanite {

Result<std::string> reveal_auth_secret(const SecretVault& vault, std::string_view value) {
  static constexpr std::string_view kReference = "$keychain:";
  static constexpr std::string_view kAuthIds = "auth:";
  if (!value.starts_with(kReference)) return std::string(value);
  const std::string_view id = value.substr(kReference.size());
  if (!id.starts_with(kAuthIds)) {
    return make_error(CoreErrorKind::InvalidConfig, "Only auth secrets can be revealed here");
  }
  return get_secret(vault, id);
}

}  // namespace corvanite
