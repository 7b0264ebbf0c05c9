// The live sessions' readers of what a server sends: a GraphQL-over-WebSocket server
// message as the subscription reads and records it, a close frame as it is worded, a
// Socket.IO packet as the session records it (its binary attachments put back into its
// data), an upgrade refusal's body, and a received payload as a live entry keeps it.

#include <algorithm>
#include <string>
#include <vector>

#include "core/jsonpath/value_text.h"
#include "core/protocols/graphql/subscription/subscription_texts.h"
#include "core/protocols/graphql/subscription/subscription_wire.h"
#include "core/protocols/live/live_batch.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/socketio/packet_codec.h"
#include "core/protocols/socketio/socketio_session.h"
#include "core/protocols/websocket/ws_handshake.h"
#include "core/reader/json_parser.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;

LiveEventSink drop_live_events() {
  return [](LiveEvent) {};
}

//! A GraphQL subscription server's text message, as the session records it.
void read_graphql_message(std::string_view text, LiveBatch& batch) {
  auto message = parse_server_message(text);
  if (!message) return;
  const reader::Value* errors = message->payload.is_object() ? message->payload.find("errors") : nullptr;
  if (errors != nullptr && !errors->is_null()) (void)describe_graphql_errors(*errors);
  (void)describe_graphql_errors(message->payload);
  push_live_entry(batch, LiveDirection::Received, live_packet_new(message->type.value_or("unknown")),
                  jsonpath::compact_json(message->payload));
}

//! A Socket.IO packet (after the Engine.IO "4"), as the session records it; a binary
//! packet gets as many attachments as it announces (at most 16).
void read_socketio_packet(std::string_view text) {
  auto packet = decode_socketio_packet(text);
  if (!packet) return;
  if (packet->data) {
    const std::vector<std::string> attachments(std::min<std::uint64_t>(packet->attachments, 16), std::string("a\0b", 3));
    nlohmann::ordered_json tree = reader::value_to_json(*packet->data);
    fill_socketio_placeholders(tree, attachments);
    if (auto filled = reader::value_from_json(tree)) packet->data = std::move(*filled);
  }
  (void)socketio_connect_error_reason(packet->data);
  SocketIoSession session(nullptr, LiveBatch(drop_live_events()), "/");
  (void)handle_socketio_packet(session, *packet);
}

}  // namespace

CORVANITE_FUZZ_TARGET(live_messages, 1 << 20) {
  LiveBatch batch(drop_live_events());
  read_graphql_message(input, batch);
  if (input.starts_with('4')) read_socketio_packet(input.substr(1));
  // A close frame: its code in the first two bytes, its reason after them.
  if (input.size() >= 2) {
    const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(input[0]) << 8) |
                                                 static_cast<unsigned char>(input[1]));
    const std::string reason(input.substr(2, 123));
    (void)describe_graphql_close(GraphqlCloseFrame{code, reason});
    (void)describe_close_code(code, reason);
  }
  (void)describe_upgrade_refusal(400, input);
  push_live_entry(batch, LiveDirection::Received, live_packet_new("message"), input);
  (void)looks_like_json_document(input);
}
