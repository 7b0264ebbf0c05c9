/*
 * Writes nlohmann values as one-line JSON text, either through the library's recursive dump or
 * through a loop with its own stack. The loop hands scalars and keys to the recursive form, which
 * on them goes no deeper.
 */
#include "core/util/json_text.h"

#include <vector>

namespace corvanite {

std::string dump_compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_compact_any_depth(const nlohmann::ordered_json& value) {
  using Json = nlohmann::ordered_json;
  // One frame per open container: where it stands and whether a member was written.
  struct Frame {
    const Json* container;
    Json::const_iterator next;
    bool first = true;
  };
  std::string out;
  std::vector<Frame> open;
  const Json* pending = &value;
  for (;;) {
    if (pending != nullptr) {
      const Json& node = *pending;
      pending = nullptr;
      if (node.is_object() || node.is_array()) {
        out += node.is_object() ? '{' : '[';
        // The frame points into the caller's tree, which must stay unchanged until the loop ends.
        open.push_back(Frame{&node, node.cbegin()});
      } else {
        out += dump_compact(node);
      }
    }
    if (open.empty()) break;
    Frame& top = open.back();
    if (top.next == top.container->cend()) {
      out += top.container->is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (!top.first) out += ',';
    top.first = false;
    if (top.container->is_object()) {
      // Dumping the key as a JSON string gives it the same quotes, escapes and U+FFFD replacement
      // as a text value.
      out += dump_compact(Json(top.next.key()));
      out += ':';
    }
    pending = &*top.next;
    // Step on now: the next round may push a frame, and a growing vector would leave `top`
    // dangling.
    ++top.next;
  }
  return out;
}

}  // namespace corvanite
