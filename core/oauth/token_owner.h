#pragma once
// Whose a stored OAuth 2.0 token is, decided in one place. A token's key holds only public
// settings (token URL, client id, scope, …), which anyone can copy into a file: a request
// of a crafted collection with the same settings would otherwise have the user's live
// token sent to whatever host its URL names. So a record names its owner, the collection
// whose requests obtained it (or the tabs of no collection), and a request may send it, or
// refresh it, only when it is of that owner and its settings hold the secret the token was
// obtained with, where the grant has one (client_secret for every grant but the implicit
// one, password for the password grant), compared with the token's own keychain entries.
// Within a collection every level shares it, as its files all come from one place.
//
// A record stored before records named their owner is the asker's when the asker's
// settings hold the non-empty secret the token was obtained with, or, for a grant without
// a secret, when its label names the same request, folder or collection as the asker's
// (`Request "Get Profile"`) and the asker is a tab of no collection or of a collection
// registered here before the token was obtained: a collection opened later, whatever it
// names its requests, cannot have obtained it. The next store of its key records the
// owner. Reading writes nothing.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/models/auth_config.h"
#include "core/oauth/token_store.h"
#include "core/storage/secret_vault.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Who asks for a token: the owner its request belongs to, and the label its token is
//! stored under (oauth2_token_label).
struct OAuth2TokenAsker {
  OAuth2TokenOwner owner;
  std::string label;
};

//! What a request may do with the stored token of its settings' key.
enum class OAuth2TokenUse {
  Own,            //!< its owner's, obtained with the secret the settings hold
  OwnUnrecorded,  //!< a record without an owner that the settings' secret, or its label, shows the asker's
  OtherOwner,     //!< another collection's (or the tabs of no collection's, or theirs)
  OtherSecret,    //!< obtained with another client secret or password than the settings hold
  Unproven,       //!< a record without an owner, no secret to compare, another label
};

//! True for Own and OwnUnrecorded: the token may be sent and refreshed.
bool may_send_token(OAuth2TokenUse use);

//! Decides it for `record` and a request whose rendered settings are `settings` (secrets
//! read, templates resolved). Reads the token's keychain entries of its secrets, and for a
//! record without an owner and no secret to compare, when the asker's collection was
//! registered.
OAuth2TokenUse oauth2_token_use(const Storage& storage, const OAuth2TokenRecord& record,
                                const OAuth2TokenAsker& asker, const OAuth2Auth& settings);

//! AuthError telling why a use other than Own and OwnUnrecorded sends nothing, and what to
//! click instead.
CoreError oauth2_token_refusal(OAuth2TokenUse use);

}  // namespace corvanite
