#include "desktop/headless/bridge_call_frame.h"

namespace corvanite::desktop {

std::optional<BridgeCallFrame> read_bridge_call_frame(std::string_view text) {
  nlohmann::json frame = nlohmann::json::parse(text, nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) return std::nullopt;
  const auto id_field = frame.find("id");
  if (id_field == frame.end() || !id_field->is_number_unsigned() || id_field->get<std::uint64_t>() > 0xFFFFFFFFull) {
    return std::nullopt;
  }
  BridgeCallFrame out;
  out.id = static_cast<std::uint32_t>(id_field->get<std::uint64_t>());
  const auto kind = frame.find("t");
  const auto cmd = frame.find("cmd");
  if (kind == frame.end() || *kind != "call" || cmd == frame.end() || !cmd->is_string()) return out;
  out.is_call = true;
  out.cmd = cmd->get<std::string>();
  if (auto args = frame.find("args"); args != frame.end()) out.args = std::move(*args);
  return out;
}

}  // namespace corvanite::desktop
