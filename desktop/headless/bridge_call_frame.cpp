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

//! The four hex digits at `at` as a number, or none.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

std::optional<std::uint32_t> call_id_behind_lone_surrogates(std::string_view text) {
  // The text with each lone surrogate's escape written as U+FFFD's: escapes stand only
  // inside strings, so a backslash outside one leaves the text unreadable as it is.
  std::string repaired;
  bool replaced = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      repaired += c;
      continue;
    }
    if (c == '"') in_string = false;
    if (c != '\\') {
      repaired += c;
      continue;
    }
    const std::optional<unsigned> unit = i + 1 < text.size() && text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      // Another escape: it and the character it escapes go on as they are.
      repaired += text.substr(i, 2);
      ++i;
      continue;
    }
    const std::optional<unsigned> low =
        *unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' ? hex4(text, i + 8)
                                                                                           : std::nullopt;
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      repaired += text.substr(i, 12);  // a pair
      i += 11;
      continue;
    }
    repaired += "\\ufffd";
    replaced = true;
    i += 5;
  }
  if (!replaced) return std::nullopt;
  const std::optional<BridgeCallFrame> frame = read_bridge_call_frame(repaired);
  if (!frame) return std::nullopt;
  return frame->id;
}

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
