#include "core/storage/collections_fs/auth_section_writers.h"

#include "core/storage/collections_fs/section_defaults.h"
#include "core/storage/collections_fs/toml_section_writers.h"
#include "core/storage/collections_fs/yaml_section_writers.h"

namespace corvanite {

void toml_put_auth_type(TomlTable& table, AuthType type) { toml_put_enum(table, "type", type); }
void toml_put_basic_auth(TomlTable& table, const BasicAuth& basic) { toml_put_record(table, "basic", basic); }
void toml_put_bearer_auth(TomlTable& table, const BearerAuth& bearer) { toml_put_record(table, "bearer", bearer); }
void toml_put_api_key_auth(TomlTable& table, const ApiKeyAuth& api_key) {
  toml_put_record(table, "api_key", api_key);
}
void toml_put_digest_auth(TomlTable& table, const DigestAuth& digest) { toml_put_record(table, "digest", digest); }
void toml_put_jwt_auth(TomlTable& table, const JwtAuth& jwt) { toml_put_record(table, "jwt", jwt); }
void toml_put_aws_sigv4_auth(TomlTable& table, const AwsSigV4Auth& aws) { toml_put_record(table, "aws", aws); }
void toml_put_oauth2_auth(TomlTable& table, const OAuth2Auth& oauth2) { toml_put_record(table, "oauth2", oauth2); }

TomlTable toml_auth_table(const AuthConfig& auth) {
  TomlTable table;
  toml_put_auth_type(table, auth.type);
  if (!basic_auth_is_default(auth.basic)) toml_put_basic_auth(table, auth.basic);
  if (!bearer_auth_is_default(auth.bearer)) toml_put_bearer_auth(table, auth.bearer);
  if (!api_key_auth_is_default(auth.api_key)) toml_put_api_key_auth(table, auth.api_key);
  if (!digest_auth_is_default(auth.digest)) toml_put_digest_auth(table, auth.digest);
  if (!jwt_auth_is_default(auth.jwt)) toml_put_jwt_auth(table, auth.jwt);
  if (!aws_sigv4_auth_eq(auth.aws, AwsSigV4Auth{})) toml_put_aws_sigv4_auth(table, auth.aws);
  if (!oauth2_auth_is_default(auth.oauth2)) toml_put_oauth2_auth(table, auth.oauth2);
  return table;
}

void toml_put_auth_config(TomlTable& table, const AuthConfig& auth) { table.put_table("auth", toml_auth_table(auth)); }

YamlStatus yaml_write_auth_config(YamlEmitter& out, const AuthConfig& auth) {
  CORV_TRY(out.begin_mapping());
  CORV_TRY(yaml_write_enum_field(out, "type", auth.type));
  if (!basic_auth_is_default(auth.basic)) CORV_TRY(yaml_write_record_field(out, "basic", auth.basic));
  if (!bearer_auth_is_default(auth.bearer)) CORV_TRY(yaml_write_record_field(out, "bearer", auth.bearer));
  if (!api_key_auth_is_default(auth.api_key)) CORV_TRY(yaml_write_record_field(out, "api_key", auth.api_key));
  if (!digest_auth_is_default(auth.digest)) CORV_TRY(yaml_write_record_field(out, "digest", auth.digest));
  if (!jwt_auth_is_default(auth.jwt)) CORV_TRY(yaml_write_record_field(out, "jwt", auth.jwt));
  if (!aws_sigv4_auth_eq(auth.aws, AwsSigV4Auth{})) CORV_TRY(yaml_write_record_field(out, "aws", auth.aws));
  if (!oauth2_auth_is_default(auth.oauth2)) CORV_TRY(yaml_write_record_field(out, "oauth2", auth.oauth2));
  return out.end_mapping();
}

YamlStatus yaml_write_auth_field(YamlEmitter& out, const AuthConfig& auth) {
  CORV_TRY(out.key("auth"));
  return yaml_write_auth_config(out, auth);
}

}  // namespace corvanite
