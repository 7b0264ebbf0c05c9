#pragma once
// The YAML pass of the body toggles: block mappings and block sequences read line by line
// by indentation, without a YAML parser. An unticked key or item goes with all its lines;
// a block whose entries all go leaves `{}` or `[]` after the key or dash that opened it.
// Never fails: text it cannot read matches fewer paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/processing/body_toggles/text_edit.h"

namespace corvanite::body_toggles {

struct YamlKey {
  std::string key;
  std::size_t colon = 0;     //!< offset of the ":" within the content
  bool opens_block = false;  //!< the value is empty, a comment, or only an anchor or tag
};

//! The key of a line's content, or none.
std::optional<YamlKey> read_yaml_key(std::string_view content);
//! A value without its trailing comment.
std::string_view cut_yaml_comment(std::string_view value);
//! Whether a value is only an anchor (`&name`) or a tag (`!name`).
bool is_anchor_or_tag_only(std::string_view value);

std::vector<TextEdit> yaml_toggle_edits(std::string_view text, const PathSet& paths);

//! Every key and item the pass recognises, in text order, each to the end of its last line.
std::vector<ToggleSite> yaml_toggle_sites(std::string_view text);

}  // namespace corvanite::body_toggles
