#pragma once
// Reading one command frame that a page sent over the bridge: JSON text
// {"t":"call","id":<u32>,"cmd":"<name>","args":…}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite::desktop {

struct BridgeCallFrame {
  std::uint32_t id = 0;
  //! False: the frame has a usable id but is not a well-formed call (it gets a rejection).
  bool is_call = false;
  std::string cmd;
  nlohmann::json args;  //!< null when the frame has none (or a null one)
};

//! None when the text is not a JSON object with an unsigned 32-bit `id`.
std::optional<BridgeCallFrame> read_bridge_call_frame(std::string_view text);

}  // namespace corvanite::desktop
