/*
 * Builds short texts from close frames and GraphQL error values, which the session puts into entry
 * notes and end summaries. Both functions accept any input of their type and fall back to the bare
 * code or to compact JSON when nothing more readable is there.
 */
#include "core/protocols/graphql/subscription/subscription_texts.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/jsonpath/value_text.h"

namespace corvanite {

namespace {

//! The close codes that the GraphQL-over-WebSocket protocols give a meaning.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 9> kGraphqlCloseCodeNames{{
    {4400, "invalid message"},
    {4401, "unauthorized (connection_init was refused)"},
    {4403, "forbidden"},
    {4406, "subprotocol not acceptable"},
    {4408, "connection initialisation timeout"},
    {4409, "a subscription with this id already exists"},
    {4429, "too many initialisation requests"},
    {4499, "terminated"},
    {4500, "internal server error"},
}};

//! An object's string `message`, or nothing.
const std::string* message_text(const reader::Value& value) {
  // The result points into `value` and is valid only as long as that lives. A `message` that is
  // not a string counts as missing.
  if (!value.is_object()) return nullptr;
  const reader::Value* message = value.find("message");
  return message != nullptr && message->is_string() ? &message->text : nullptr;
}

}  // namespace

std::string describe_graphql_close(const std::optional<GraphqlCloseFrame>& frame) {
  if (!frame) return "no close code";
  std::string text = std::to_string(frame->code);
  // The codes in the table are distinct, so at most one name is added. 4429 without a reason gives
  // "4429 too many initialisation requests"; 1000 with the reason "bye" gives "1000: bye".
  for (const auto& [code, name] : kGraphqlCloseCodeNames) {
    if (code == frame->code) {
      text += ' ';
      text += name;
    }
  }
  if (!frame->reason.empty()) {
    text += ": ";
    text += frame->reason;
  }
  return text;
}

std::string describe_graphql_errors(const reader::Value& errors) {
  if (errors.is_string()) return errors.text;
  if (const std::string* message = message_text(errors)) return *message;
  // Past this line the value is an array: `[{"message":"a"},7]` gives "a; 7", and an empty array
  // gives an empty text.
  if (!errors.is_array()) return jsonpath::compact_json(errors);
  std::string text;
  for (std::size_t i = 0; i < errors.items.size(); ++i) {
    if (i > 0) text += "; ";
    const reader::Value& item = errors.items[i];
    if (const std::string* message = message_text(item)) {
      text += *message;
    } else {
      jsonpath::append_compact_json(text, item);
    }
  }
  return text;
}

}  // namespace corvanite
