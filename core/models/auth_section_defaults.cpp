#include "core/models/auth_section_defaults.h"

namespace corvanite {

// Every section compares member by member (`operator==` = default); its default
// constructor holds exactly the defaults the writers leave out.

bool auth_config_is_default(const AuthConfig& auth) { return auth == default_auth_config(); }
bool basic_auth_is_default(const BasicAuth& basic) { return basic == BasicAuth{}; }
bool bearer_auth_is_default(const BearerAuth& bearer) { return bearer == BearerAuth{}; }
bool api_key_auth_is_default(const ApiKeyAuth& api_key) { return api_key == ApiKeyAuth{}; }
bool digest_auth_is_default(const DigestAuth& digest) { return digest == DigestAuth{}; }
bool jwt_auth_is_default(const JwtAuth& jwt) { return jwt == JwtAuth{}; }
bool oauth2_auth_is_default(const OAuth2Auth& oauth2) { return oauth2 == OAuth2Auth{}; }
bool aws_sigv4_auth_eq(const AwsSigV4Auth& a, const AwsSigV4Auth& b) { return a == b; }

}  // namespace corvanite
