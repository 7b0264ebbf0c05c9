#pragma once
#include <string>
#include <string_view>

namespace corvanite {

//! Hides `{{name}}` placeholders so that templated GraphQL and templated Variables JSON still
//! parse: each placeholder whose inner text holds no line break and no `{` becomes as many
//! underscores as it has bytes (GraphQL, or inside a JSON string), or, in JSON outside a
//! string, a quoted run of underscores of the same length. The result has the text's byte
//! length, so lines and offsets stay those of the user's text.
std::string mask_templates(std::string_view text, bool json_mode);

}  // namespace corvanite
