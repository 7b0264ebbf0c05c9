#pragma once
// A bridge call frame written out with everything it holds, so that two readings of one
// frame can be compared whole: the id, whether it is a call, the name, the argument tree
// (value_tree_text.h) and the refused arguments.

#include <optional>
#include <string>

#include <fmt/core.h>

#include "desktop/headless/bridge_call_frame.h"
#include "tests/support/value_tree_text.h"

namespace corvanite::testing_support {

inline std::string bridge_frame_text(const std::optional<desktop::BridgeCallFrame>& frame) {
  if (!frame) return "no frame";
  std::string out = fmt::format("id {} {} cmd {}:{} args ", frame->id,
                                frame->is_call ? "call" : "not a call (" + frame->refusal + ")", frame->cmd.size(),
                                frame->cmd);
  append_tree_text(out, frame->args.tree);
  for (const auto& [key, reason] : frame->args.refused) out += fmt::format(" refused {}: {}", key, reason);
  return out;
}

}  // namespace corvanite::testing_support
