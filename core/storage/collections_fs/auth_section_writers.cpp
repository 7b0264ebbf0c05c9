/*
 * Turns an authentication configuration into one ordered JSON object and hands that object to the
 * TOML or the YAML side, so both start from the same content.
 */
#include "core/storage/collections_fs/auth_section_writers.h"

#include "core/storage/collections_fs/section_defaults.h"
#include "core/storage/collections_fs/toml_section_writers.h"
#include "core/storage/collections_fs/yaml_section_writers.h"

namespace corvanite {

nlohmann::ordered_json auth_section_json(const AuthConfig& auth) {
  // An ordered object keeps its keys as they are added, so the order of the lines below is the
  // order both writers receive.
  nlohmann::ordered_json section = nlohmann::ordered_json::object();
  section["type"] = reader::to_json(auth.type);
  // Each test looks at the values and not at the type, so changing the type does not drop what
  // another scheme holds.
  if (!basic_auth_is_default(auth.basic)) section["basic"] = reader::to_json(auth.basic);
  if (!bearer_auth_is_default(auth.bearer)) section["bearer"] = reader::to_json(auth.bearer);
  if (!api_key_auth_is_default(auth.api_key)) section["api_key"] = reader::to_json(auth.api_key);
  if (!digest_auth_is_default(auth.digest)) section["digest"] = reader::to_json(auth.digest);
  if (!jwt_auth_is_default(auth.jwt)) section["jwt"] = reader::to_json(auth.jwt);
  if (!aws_sigv4_auth_eq(auth.aws, AwsSigV4Auth{})) section["aws"] = reader::to_json(auth.aws);
  if (!oauth2_auth_is_default(auth.oauth2)) section["oauth2"] = reader::to_json(auth.oauth2);
  return section;
}

TomlTable toml_auth_table(const AuthConfig& auth) { return toml_table_of_record(auth_section_json(auth)); }

void toml_put_auth_config(TomlTable& table, const AuthConfig& auth) { table.put_table("auth", toml_auth_table(auth)); }

YamlStatus yaml_write_auth_config(YamlEmitter& out, const AuthConfig& auth) {
  return yaml_write_json(out, auth_section_json(auth));
}

YamlStatus yaml_write_auth_field(YamlEmitter& out, const AuthConfig& auth) {
  // The key has to come before its mapping; if it fails, the mapping is not written.
  CORV_TRY(out.key("auth"));
  return yaml_write_auth_config(out, auth);
}

}  // namespace corvanite
