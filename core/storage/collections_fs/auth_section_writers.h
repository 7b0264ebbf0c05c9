#pragma once
// The `auth` section of collection documents, in both formats: `type` first, then a
// sub-section for each scheme that holds anything other than its defaults, in the order
// basic, bearer, api_key, digest, jwt, aws, oauth2, whatever `type` says. A written
// sub-section holds all of its keys.

#include "core/models/auth_config.h"
#include "core/storage/collections_fs/toml_printer.h"
#include "core/storage/collections_fs/yaml_emitter.h"

namespace corvanite {

void toml_put_auth_type(TomlTable& table, AuthType type);
void toml_put_basic_auth(TomlTable& table, const BasicAuth& basic);
void toml_put_bearer_auth(TomlTable& table, const BearerAuth& bearer);
void toml_put_api_key_auth(TomlTable& table, const ApiKeyAuth& api_key);
void toml_put_digest_auth(TomlTable& table, const DigestAuth& digest);
void toml_put_jwt_auth(TomlTable& table, const JwtAuth& jwt);
void toml_put_aws_sigv4_auth(TomlTable& table, const AwsSigV4Auth& aws);
void toml_put_oauth2_auth(TomlTable& table, const OAuth2Auth& oauth2);
//! The whole section as a table: `type` and the non-default sub-tables.
TomlTable toml_auth_table(const AuthConfig& auth);
//! `toml_auth_table` under the key `auth`.
void toml_put_auth_config(TomlTable& table, const AuthConfig& auth);

//! The section's mapping (its key is the caller's).
YamlStatus yaml_write_auth_config(YamlEmitter& out, const AuthConfig& auth);
//! The key `auth`, then `yaml_write_auth_config`.
YamlStatus yaml_write_auth_field(YamlEmitter& out, const AuthConfig& auth);

}  // namespace corvanite
