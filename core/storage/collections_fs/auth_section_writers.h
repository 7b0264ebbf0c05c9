#pragma once
// The `auth` section of collection documents, in both formats: `type` first, then a
// sub-section for each scheme that holds anything other than its defaults, in the order
// basic, bearer, api_key, digest, jwt, aws, oauth2, whatever `type` says. A written
// sub-section holds all of its keys. `auth_section_json` is the one place that decides
// what the section holds; both formats write it.

#include <nlohmann/json.hpp>

#include "core/models/auth_config.h"
#include "core/storage/collections_fs/toml_printer.h"
#include "core/storage/collections_fs/yaml_emitter.h"

namespace corvanite {

//! The section's content as a JSON object: `type` and the non-default sub-sections.
nlohmann::ordered_json auth_section_json(const AuthConfig& auth);

//! The section as a table.
TomlTable toml_auth_table(const AuthConfig& auth);
//! `toml_auth_table` under the key `auth`.
void toml_put_auth_config(TomlTable& table, const AuthConfig& auth);

//! The section's mapping (its key is the caller's).
YamlStatus yaml_write_auth_config(YamlEmitter& out, const AuthConfig& auth);
//! The key `auth`, then `yaml_write_auth_config`.
YamlStatus yaml_write_auth_field(YamlEmitter& out, const AuthConfig& auth);

}  // namespace corvanite
