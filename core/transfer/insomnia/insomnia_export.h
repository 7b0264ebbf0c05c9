#pragma once
// The export in the other tool's resource-list form (format 4): one JSON document whose
// `resources` list holds, per collection, a workspace, its base environment, one
// sub-environment per exported environment, and its request groups and requests linked by
// `parentId`. Every resource gets a fresh random id; nothing stored is reused. Requests of
// protocols the format cannot hold (WebSocket, gRPC, MQTT, Socket.IO) are left out and
// counted. The writer works on copies and never changes what it is given.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/pretty_json_writer.h"
#include "core/transfer/export/export_formats.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The one file (`<name>.insomnia.json`) and the warnings of the format: the left-out
//! requests, then the JWT warning. `exported_at` stamps `__export_date`.
Result<FormatFiles> export_insomnia(const std::vector<Collection>& collections,
                                    const std::vector<Environment>& environments,
                                    std::chrono::system_clock::time_point exported_at);

//! Appends the requests, then the request groups (each followed by its own contents) of one
//! folder level to the open `resources` array, `metaSortKey` rising by 100.0 per resource
//! written. Requests left out add to `left_out`.
void write_insomnia_folder(reader::PrettyJsonWriter& w, const Folder& folder, std::string_view parent_id,
                           std::uint32_t& left_out);

//! The `data` object: each enabled variable's value as text, a repeated key keeping its
//! first place and its last value.
void write_insomnia_environment_data(reader::PrettyJsonWriter& w, const std::vector<Variable>& variables);

//! `{{name}}` written as `{{ _.name }}` for a bare name (letters, digits, `_`, `-`, `.`);
//! `{{$dynamic}}`, `{{_.x}}`, names with other characters and an unclosed `{{` stay.
std::string to_insomnia_template(std::string_view text);

//! The `body` object of a request.
void write_insomnia_request_body(reader::PrettyJsonWriter& w, const RequestTabState& request);

//! The `authentication` object: `{}` for inherit, JWT as an empty bearer token.
void write_insomnia_authentication(reader::PrettyJsonWriter& w, const AuthConfig& auth);

//! Whether JWT authentication occurs on the folder or anywhere below it.
bool folder_uses_jwt(const Folder& folder);

}  // namespace corvanite::transfer
