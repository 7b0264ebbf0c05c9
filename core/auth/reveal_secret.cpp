#include "core/auth/reveal_secret.h"

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

namespace {

//! The slot whose entries end in ":<slot>", as the base of `id` does; none for another id.
std::optional<std::size_t> slot_of_auth_id(std::string_view id) {
  const std::string_view base = secret_id_without_revision(id);
  for (std::size_t i = 0; i < kAuthSecretSlots.size(); ++i) {
    const std::string_view slot = kAuthSecretSlots[i];
    if (base.size() > slot.size() && base.ends_with(slot) && base[base.size() - slot.size() - 1] == ':') return i;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> reveal_auth_secret(const SecretVault& vault, std::string_view value, const SecretOwner* owner) {
  static constexpr std::string_view kAuthIds = "auth:";
  if (!is_secret_reference(value)) return std::string(value);
  const std::string_view id = value.substr(kKeychainPrefix.size());
  if (!id.starts_with(kAuthIds)) {
    return make_error(CoreErrorKind::InvalidConfig, "Only auth secrets can be revealed here");
  }
  // Only a collection's entries have owners to tell apart; any other auth id is the data
  // folder's, read as it is.
  if (!owner || !is_collection_secret_id(id)) return get_secret(vault, id);
  const auto slot = slot_of_auth_id(id);
  if (!slot) return std::unexpected(foreign_secret_error("Auth field", value));
  // The field as the owner's section would hold it: the owner check of every read, and the
  // read of every send.
  AuthConfig probe;
  *auth_secret_fields(probe)[*slot] = std::string(value);
  CORV_TRY(check_auth_secret_owner(probe, *owner, &vault));
  return read_referenced_secret(owner_vault(vault, *owner), auth_field_label(kAuthSecretSlots[*slot]), value,
                                [](const CoreError& error) { return error; });
}

}  // namespace corvanite
