#pragma once
// The values of the demo API's ordinary root fields (queries and mutations), and the
// process's one to-do list that the to-do fields read and change.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

//! The value of `root_type`.`field` ("Query" or "Mutation") for arguments that already
//! carry the schema's defaults, or the error text of the field. Arguments of the wrong
//! JSON kind fall back, never fail. Waits only for the to-do list's lock.
std::expected<nlohmann::ordered_json, std::string> demo_resolve_root_field(std::string_view root_type,
                                                                           std::string_view field,
                                                                           const nlohmann::ordered_json& arguments);

}  // namespace corvanite
