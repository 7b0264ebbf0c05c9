#include "core/oauth/token_owner.h"

#include <array>
#include <optional>

#include "core/storage/collections_fs/collection_id_folders.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

enum class SecretMatch {
  Same,       //!< every secret of the grant equal, one at least not empty
  Different,  //!< one differs, or the token's own entry does not read
  None,       //!< the grant has no secret, or every one is empty on both sides
};

//! Equal without an early end at the first differing byte.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

//! The value the token was obtained with: the record's copy, its reference read.
std::optional<std::string> obtained_with(const SecretVault& vault, const std::string& stored) {
  if (!is_secret_reference(stored)) return stored;
  auto value = get_secret(vault, std::string_view(stored).substr(kKeychainPrefix.size()));
  if (!value) return std::nullopt;
  return std::move(*value);
}

SecretMatch secrets_match(const SecretVault& vault, const OAuth2TokenRecord& record, const OAuth2Auth& settings) {
  std::array<std::pair<const std::string*, const std::string*>, 2> secrets{};
  std::size_t count = 0;
  if (record.grant_type != OAuth2GrantType::Implicit) {
    secrets[count++] = {&record.config.client_secret, &settings.client_secret};
  }
  if (record.grant_type == OAuth2GrantType::Password) secrets[count++] = {&record.config.password, &settings.password};
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [stored, asked] = secrets[i];
    if (stored->empty() && asked->empty()) continue;
    const std::optional<std::string> obtained = obtained_with(vault, *stored);
    if (!obtained || !same_bytes(*obtained, *asked)) return SecretMatch::Different;
    any = any || !obtained->empty();
  }
  return any ? SecretMatch::Same : SecretMatch::None;
}

//! Whether the asker may be the one an unowned record's label names: a tab of no collection
//! (the user's own), or one of a collection registered here no later than the token was
//! obtained.
bool could_have_obtained(const Storage& storage, const OAuth2TokenRecord& record, const OAuth2TokenAsker& asker) {
  if (asker.owner.collection_id.empty()) return true;
  auto registered = collection_registered_at(storage, asker.owner.collection_id);
  if (!registered || !*registered) return false;
  const auto since = parse_rfc3339(**registered);
  const auto obtained = parse_rfc3339(record.obtained_at);
  if (!since || !obtained) return false;
  return std::pair(since->unix_seconds, since->nanoseconds) <= std::pair(obtained->unix_seconds, obtained->nanoseconds);
}

}  // namespace

bool may_send_token(OAuth2TokenUse use) { return use == OAuth2TokenUse::Own || use == OAuth2TokenUse::OwnUnrecorded; }

OAuth2TokenUse oauth2_token_use(const Storage& storage, const OAuth2TokenRecord& record,
                                const OAuth2TokenAsker& asker, const OAuth2Auth& settings) {
  if (record.owner && *record.owner != asker.owner) return OAuth2TokenUse::OtherOwner;
  const SecretMatch match = secrets_match(storage.vault, record, settings);
  if (match == SecretMatch::Different) return OAuth2TokenUse::OtherSecret;
  if (record.owner) return OAuth2TokenUse::Own;
  if (match == SecretMatch::Same) return OAuth2TokenUse::OwnUnrecorded;
  return record.label == asker.label && could_have_obtained(storage, record, asker) ? OAuth2TokenUse::OwnUnrecorded
                                                                                    : OAuth2TokenUse::Unproven;
}

CoreError oauth2_token_refusal(OAuth2TokenUse use) {
  std::string why;
  switch (use) {
    case OAuth2TokenUse::OtherOwner:
      why = "was obtained by the requests of another collection";
      break;
    case OAuth2TokenUse::OtherSecret:
      why = "was obtained with another client secret or password than these settings hold";
      break;
    case OAuth2TokenUse::Unproven:
      why = "was stored before tokens recorded whose they are, by another request, folder or collection";
      break;
    case OAuth2TokenUse::Own:
    case OAuth2TokenUse::OwnUnrecorded:
      why = "may be sent";
      break;
  }
  return CoreError{CoreErrorKind::AuthError,
                   "The stored OAuth 2.0 token for these settings " + why +
                       ", so it is not sent here. Open the Auth tab and click \"Get New Access Token\"."};
}

}  // namespace corvanite
