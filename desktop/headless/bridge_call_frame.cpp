#include "desktop/headless/bridge_call_frame.h"

#include <nlohmann/json.hpp>

#include "core/reader/json_parser.h"

namespace corvanite::desktop {
namespace {

constexpr std::uint64_t kMaxId = 0xFFFFFFFFull;

reader::Value* member_of(reader::Value& object, std::string_view key) {
  for (auto& m : object.members) {
    if (m.key == key) return &m.value;  // each key once: the tree is in the document's form
  }
  return nullptr;
}

}  // namespace

OnePassCallFrame read_bridge_call_frame_in_one_pass(std::string_view text) {
  auto parsed = reader::parse_json_as_document(text);
  if (!parsed) return {true, std::nullopt};
  reader::Value& frame = *parsed;
  if (!frame.is_object()) return {};
  const reader::Value* id = member_of(frame, "id");
  if (id == nullptr || id->kind != reader::ValueKind::UInt || id->uint > kMaxId) return {};
  // A zero may have been written -0, which the document holds as a signed integer and
  // refuses as an id: that one is the document's to read.
  if (id->uint == 0) return {true, std::nullopt};
  BridgeCallFrame out;
  out.id = static_cast<std::uint32_t>(id->uint);
  const reader::Value* kind = member_of(frame, "t");
  reader::Value* cmd = member_of(frame, "cmd");
  if (kind == nullptr || !kind->is_string() || kind->text != "call" || cmd == nullptr || !cmd->is_string()) {
    return {false, std::move(out)};
  }
  out.is_call = true;
  out.cmd = std::move(cmd->text);
  if (reader::Value* args = member_of(frame, "args"); args != nullptr && !args->is_null()) {
    out.args.tree = std::move(*args);
  }
  return {false, std::move(out)};
}

std::optional<BridgeCallFrame> read_bridge_call_frame_through_document(std::string_view text) {
  nlohmann::json frame = nlohmann::json::parse(text, nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) return std::nullopt;
  const auto id_field = frame.find("id");
  if (id_field == frame.end() || !id_field->is_number_unsigned() || id_field->get<std::uint64_t>() > kMaxId) {
    return std::nullopt;
  }
  BridgeCallFrame out;
  out.id = static_cast<std::uint32_t>(id_field->get<std::uint64_t>());
  const auto kind = frame.find("t");
  const auto cmd = frame.find("cmd");
  if (kind == frame.end() || *kind != "call" || cmd == frame.end() || !cmd->is_string()) return out;
  out.is_call = true;
  out.cmd = cmd->get<std::string>();
  if (auto args = frame.find("args"); args != frame.end()) out.args = arguments_from_json(*args);
  return out;
}

std::optional<BridgeCallFrame> read_bridge_call_frame(std::string_view text) {
  OnePassCallFrame read = read_bridge_call_frame_in_one_pass(text);
  if (!read.declined) return std::move(read.frame);
  return read_bridge_call_frame_through_document(text);
}

}  // namespace corvanite::desktop
