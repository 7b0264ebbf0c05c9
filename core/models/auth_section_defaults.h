#pragma once
// Whether an authentication section holds its defaults: the one test that decides which
// sections the compact form, the export document and the collection files leave out.
// Texts compare byte for byte (a prefix "bearer" is not the default); `type` plays no
// part in the scheme tests, so the settings of a scheme not in use survive a switch.

#include "core/models/auth_config.h"

namespace corvanite {

//! `type` `inherit` and every scheme at its default (`default_auth_config`).
bool auth_config_is_default(const AuthConfig& auth);

bool basic_auth_is_default(const BasicAuth& basic);       //!< username and password empty
bool bearer_auth_is_default(const BearerAuth& bearer);    //!< token empty, prefix exactly "Bearer"
bool api_key_auth_is_default(const ApiKeyAuth& api_key);  //!< key and value empty, location header
bool digest_auth_is_default(const DigestAuth& digest);    //!< username and password empty
bool jwt_auth_is_default(const JwtAuth& jwt);             //!< every field at the `JwtAuth` default
bool oauth2_auth_is_default(const OAuth2Auth& oauth2);    //!< every field at the `OAuth2Auth` default
//! The five texts pairwise equal; the writers compare with an all-empty record.
bool aws_sigv4_auth_eq(const AwsSigV4Auth& a, const AwsSigV4Auth& b);

}  // namespace corvanite
