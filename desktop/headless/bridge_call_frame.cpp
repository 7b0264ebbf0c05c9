#include "desktop/headless/bridge_call_frame.h"

#include <array>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/reader/json_parser.h"
#include "core/reader/messages.h"

namespace corvanite::desktop {

const std::string_view kNotACallText = "The bridge frame is not a call: it needs \"t\":\"call\" and a text \"cmd\"";

namespace {

constexpr std::uint64_t kMaxId = 0xFFFFFFFFull;

//! The frame's keys whose repetition makes it no call, in the order they are reported.
constexpr std::array<std::string_view, 3> kCallKeys = {"t", "cmd", "args"};

std::string repeated_frame_key_text(std::string_view key) {
  return "The bridge frame is not a call: " + reader::msg::duplicate_field(key);
}

//! The members under `key` (the tree holds repeated keys, in byte order of the keys).
std::size_t count_of(const reader::Value& object, std::string_view key) {
  std::size_t n = 0;
  for (const auto& m : object.members) n += m.key == key ? 1 : 0;
  return n;
}

reader::Value* member_of(reader::Value& object, std::string_view key) {
  for (auto& m : object.members) {
    if (m.key == key) return &m.value;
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

//! Keeps in `least` the least (in byte order) of `key` and what it holds: an argument
//! with several repeated keys is refused naming that one, whichever way it was read.
void keep_least(const std::string*& least, const std::string& key) {
  if (least == nullptr || key < *least) least = &key;
}

//! The least key that some object in `v` holds twice (members sorted, so a repeat is
//! adjacent), or nullptr. The tree is at most reader::kMaxValueDepth deep.
const std::string* repeated_key_in(const reader::Value& v) {
  const std::string* least = nullptr;
  if (v.is_object()) {
    for (std::size_t k = 1; k < v.members.size(); ++k) {
      if (v.members[k - 1].key == v.members[k].key) keep_least(least, v.members[k].key);
    }
    for (const auto& m : v.members) {
      if (const std::string* key = repeated_key_in(m.value)) keep_least(least, *key);
    }
  } else if (v.kind == reader::ValueKind::Array) {
    for (const auto& item : v.items) {
      if (const std::string* key = repeated_key_in(item)) keep_least(least, *key);
    }
  }
  return least;
}

//! The argument object as the readers take it: an argument given twice, or holding a
//! repeated key, is refused (and left out of the tree).
CallArguments arguments_from_tree(reader::Value args) {
  CallArguments out;
  if (!args.is_object()) {
    out.tree = std::move(args);
    return out;
  }
  std::vector<reader::Member>& members = args.members;
  for (std::size_t k = 0; k < members.size();) {
    std::size_t end = k + 1;
    while (end < members.size() && members[end].key == members[k].key) ++end;
    const std::string* least = end - k > 1 ? &members[k].key : nullptr;
    for (std::size_t j = k; j < end; ++j) {
      if (const std::string* inner = repeated_key_in(members[j].value)) keep_least(least, *inner);
    }
    if (least != nullptr) {
      out.refused.emplace_back(members[k].key, reader::msg::duplicate_field(*least));
    } else {
      out.tree.members.push_back(std::move(members[k]));
    }
    k = end;
  }
  return out;
}

//! What the document's parser saw of repeated keys: the frame's own, and per argument the
//! least key repeated in it (the argument's own, when it is given twice).
struct RepeatedKeysSeen {
  std::set<std::string> frame;
  std::map<std::string, std::string> in_argument;  //!< argument -> its least repeated key
};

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
  auto parsed = reader::parse_json_as_document(text, reader::RepeatedKeys::Keep);
  if (!parsed) return {true, std::nullopt};
  reader::Value& frame = *parsed;
  if (!frame.is_object()) return {};
  if (count_of(frame, "id") > 1) return {};
  const reader::Value* id = member_of(frame, "id");
  if (id == nullptr || id->kind != reader::ValueKind::UInt || id->uint > kMaxId) return {};
  // A zero may have been written -0, which the document holds as a signed integer and
  // refuses as an id: that one is the document's to read.
  if (id->uint == 0) return {true, std::nullopt};
  BridgeCallFrame out;
  out.id = static_cast<std::uint32_t>(id->uint);
  for (const std::string_view key : kCallKeys) {
    if (count_of(frame, key) > 1) {
      out.refusal = repeated_frame_key_text(key);
      return {false, std::move(out)};
    }
  }
  const reader::Value* kind = member_of(frame, "t");
  reader::Value* cmd = member_of(frame, "cmd");
  if (kind == nullptr || !kind->is_string() || kind->text != "call" || cmd == nullptr || !cmd->is_string()) {
    out.refusal = kNotACallText;
    return {false, std::move(out)};
  }
  out.is_call = true;
  out.cmd = std::move(cmd->text);
  if (reader::Value* args = member_of(frame, "args"); args != nullptr && !args->is_null()) {
    // Arguments that are no object hold no argument to refuse; the document's merged
    // keys are theirs.
    if (!args->is_object() && repeated_key_in(*args) != nullptr) return {true, std::nullopt};
    out.args = arguments_from_tree(std::move(*args));
  }
  return {false, std::move(out)};
}

std::optional<BridgeCallFrame> read_bridge_call_frame_through_document(std::string_view text) {
  using Json = nlohmann::json;
  // The document keeps one value per key; the parser's events tell where a key came twice.
  RepeatedKeysSeen seen;
  std::vector<std::set<std::string>> open_objects;
  std::string frame_key;
  std::string argument;
  bool args_object = false;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        if (depth == 1) args_object = frame_key == "args";
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        if (depth == 1) args_object = false;
        break;
      case Json::parse_event_t::object_end: open_objects.pop_back(); break;
      case Json::parse_event_t::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        const bool again = !open_objects.back().insert(key).second;
        if (depth == 1) {
          frame_key = key;
          if (again) seen.frame.insert(key);
        } else if (args_object && frame_key == "args") {
          if (depth == 2) argument = key;
          if (again) {
            auto [at, added] = seen.in_argument.try_emplace(argument, key);
            if (!added && key < at->second) at->second = key;
          }
        }
        break;
      }
      default: break;
    }
    return true;
  };
  Json frame = Json::parse(text, watch, false);
  if (frame.is_discarded() || !frame.is_object()) return std::nullopt;
  if (seen.frame.contains("id")) return std::nullopt;
  const auto id_field = frame.find("id");
  if (id_field == frame.end() || !id_field->is_number_unsigned() || id_field->get<std::uint64_t>() > kMaxId) {
    return std::nullopt;
  }
  BridgeCallFrame out;
  out.id = static_cast<std::uint32_t>(id_field->get<std::uint64_t>());
  for (const std::string_view key : kCallKeys) {
    if (seen.frame.contains(std::string(key))) {
      out.refusal = repeated_frame_key_text(key);
      return out;
    }
  }
  const auto kind = frame.find("t");
  const auto cmd = frame.find("cmd");
  if (kind == frame.end() || *kind != "call" || cmd == frame.end() || !cmd->is_string()) {
    out.refusal = kNotACallText;
    return out;
  }
  out.is_call = true;
  out.cmd = cmd->get<std::string>();
  if (auto args = frame.find("args"); args != frame.end()) {
    if (args->is_object()) {
      for (const auto& [argument_key, least] : seen.in_argument) args->erase(argument_key);
    }
    out.args = arguments_from_json(*args);
    for (const auto& [argument_key, least] : seen.in_argument) {
      out.args.refused.emplace_back(argument_key, reader::msg::duplicate_field(least));
    }
  }
  return out;
}

std::optional<BridgeCallFrame> read_bridge_call_frame(std::string_view text) {
  OnePassCallFrame read = read_bridge_call_frame_in_one_pass(text);
  if (!read.declined) return std::move(read.frame);
  return read_bridge_call_frame_through_document(text);
}

}  // namespace corvanite::desktop
