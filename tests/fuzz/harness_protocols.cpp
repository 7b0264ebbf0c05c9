// The other readers of the wire: SSE, cookies, URLs and hosts (and the proxy's host
// filter), forms, multipart bodies, media types, MQTT packets, Socket.IO and Engine.IO
// packets, gRPC frames and messages, GraphQL documents, a request's variables and
// introspection answers, PEM files.

#include <google/protobuf/descriptor.h>
#include <nlohmann/json.hpp>

#include "core/chaining/chain_refs.h"
#include "core/http/body/request_body.h"
#include "core/http/cookies/cookie.h"
#include "core/http/cookies/cookie_file.h"
#include "core/http/mime_essence.h"
#include "core/http/streaming/sse_parser.h"
#include "core/http/tls/pem_sections.h"
#include "core/protocols/graphql/document/graphql_document.h"
#include "core/proxy/filter/host_address.h"
#include "core/proxy/filter/host_patterns.h"
#include "core/protocols/graphql/document/parser.h"
#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/grpc/descriptors.h"
#include "core/protocols/grpc/json/message_decode.h"
#include "core/protocols/grpc/json/message_json.h"
#include "core/protocols/grpc/wire/framing.h"
#include "core/protocols/mqtt/codec/packet_codec.h"
#include "core/protocols/mqtt/codec/topic_filter.h"
#include "core/protocols/mqtt/packet_text.h"
#include "core/protocols/socketio/packet_codec.h"
#include "core/reader/json_parser.h"
#include "core/url/form_urlencoded.h"
#include "core/util/json_depth.h"
#include "core/url/host.h"
#include "core/url/url.h"
#include "core/capture/media_type.h"
#include "core/capture/multipart.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;


//! A message type with a field of every kind, for the gRPC message readers.
const google::protobuf::Descriptor& fuzz_message_type() {
  static const auto descriptors = [] {
    std::vector<ProtoSourceText> texts{{"fuzz.proto", R"(syntax = "proto3";
package fuzz;
import "google/protobuf/any.proto";
import "google/protobuf/struct.proto";
import "google/protobuf/timestamp.proto";
import "google/protobuf/duration.proto";
import "google/protobuf/wrappers.proto";
import "google/protobuf/field_mask.proto";
enum Colour { COLOUR_UNSPECIFIED = 0; RED = 1; GREEN = 2; }
message Inner { string name = 1; repeated int32 ids = 2; Inner next = 3; }
message Everything {
  double f_double = 1; float f_float = 2; int32 f_int32 = 3; int64 f_int64 = 4;
  uint32 f_uint32 = 5; uint64 f_uint64 = 6; sint32 f_sint32 = 7; sint64 f_sint64 = 8;
  fixed32 f_fixed32 = 9; fixed64 f_fixed64 = 10; sfixed32 f_sfixed32 = 11; sfixed64 f_sfixed64 = 12;
  bool f_bool = 13; string f_string = 14; bytes f_bytes = 15; Colour colour = 16;
  Inner inner = 17; repeated Inner inners = 18; map<string, Inner> by_name = 19; map<int64, string> by_id = 20;
  oneof choice { string text = 21; int32 number = 22; }
  optional string maybe = 23; repeated Colour colours = 24; repeated double packed = 25;
  google.protobuf.Any any = 26; google.protobuf.Struct object = 27; google.protobuf.Value value = 28;
  google.protobuf.Timestamp at = 29; google.protobuf.Duration after = 30;
  google.protobuf.StringValue wrapped = 31; google.protobuf.FieldMask mask = 32;
}
)"}};
    auto compiled = compile_proto_texts(std::move(texts), {"fuzz.proto"});
    if (!compiled) {
      std::fprintf(stderr, "the fuzz message type does not compile: %s\n", compiled.error().message.c_str());
      std::abort();
    }
    return *compiled;
  }();
  return *descriptors->pool->FindMessageTypeByName("fuzz.Everything");
}

}  // namespace

CORVANITE_FUZZ_TARGET(sse, 1 << 20) {
  // In two pieces, so that lines and events cross a piece boundary.
  SseParser parser;
  std::vector<SseEvent> events;
  const std::size_t half = input.size() / 2;
  parser.feed(input.substr(0, half), false, events);
  parser.feed(input.substr(half), true, events);
}

CORVANITE_FUZZ_TARGET(set_cookie, 1 << 16) {
  if (auto attributes = parse_set_cookie(input)) (void)raw_cookie_text(*attributes);
  (void)parse_cookie_date(input);
  (void)parse_utc_seconds(input);
}

CORVANITE_FUZZ_TARGET(cookie_jar, 1 << 20) { (void)parse_cookie_jar(input); }

CORVANITE_FUZZ_TARGET(url, 1 << 16) {
  if (auto parsed = url::parse_url(input)) {
    (void)parsed->href();
    (void)parsed->path_and_query();
  }
  // The first line as the base of the rest.
  if (auto lines = fuzz::first_line(input)) {
    if (auto base = url::parse_url(lines->first)) (void)url::parse_url(lines->second, &*base);
  }
}

CORVANITE_FUZZ_TARGET(host, 1 << 16) {
  (void)url::parse_host(input, false);
  (void)url::parse_host(input, true);
  if (auto pieces = url::parse_ipv6(input)) (void)url::serialize_ipv6(*pieces);
  (void)url::percent_decode(input);
  // The capture proxy's host filter: the first line a pattern, the rest a request's host.
  (void)host_address(input);
  if (auto lines = fuzz::first_line(input)) (void)host_matches_pattern(lines->first, lines->second);
}

CORVANITE_FUZZ_TARGET(form_urlencoded, 1 << 20) { (void)parse_form_urlencoded(input); }

CORVANITE_FUZZ_TARGET(multipart, 1 << 20) {
  // The first line is the Content-Type value, the rest the body.
  if (auto lines = fuzz::first_line(input)) (void)parse_multipart_parts(lines->first, lines->second);
}

CORVANITE_FUZZ_TARGET(media_type, 1 << 16) {
  if (auto media_type = parse_media_type(input)) (void)media_type_text(*media_type);
  (void)mime_essence(input);
}

CORVANITE_FUZZ_TARGET(mqtt, 1 << 20) {
  std::string_view rest = input;
  for (int packet = 0; packet < 4096 && !rest.empty(); ++packet) {
    auto decoded = decode_mqtt_packet(rest, kMqttClientMaxPacket);
    if (!decoded || !*decoded) return;
    (void)describe_mqtt_packet((*decoded)->packet);
    rest.remove_prefix((*decoded)->size);
  }
  (void)check_mqtt_topic_filter(input);
}

CORVANITE_FUZZ_TARGET(socketio, 1 << 20) {
  // An Engine.IO message: "0" the open packet (JSON), "4" a Socket.IO packet.
  (void)packet_preview(input);
  if (input.starts_with('0')) (void)reader::parse_json_value(input.substr(1), reader::RepeatedKeys::Merge);
  if (input.starts_with('4')) {
    if (auto packet = decode_socketio_packet(input.substr(1))) (void)encode_socketio_packet(*packet);
  }
}

CORVANITE_FUZZ_TARGET(grpc_frames, 1 << 20) {
  GrpcFrameReader reader(kGrpcMaxMessageBytes, kGrpcClientFrameTexts, "200 OK");
  const std::size_t half = input.size() / 2;
  for (const std::string_view piece : {input.substr(0, half), input.substr(half)}) {
    reader.feed(piece);
    for (int message = 0; message < 4096; ++message) {
      auto frame = reader.next();
      if (!frame || !*frame) break;
      (void)grpc_frame_payload(std::move(**frame), "gzip", 1 << 20, kGrpcClientFrameTexts, "200 OK");
    }
  }
  (void)reader.finish();
}

CORVANITE_FUZZ_TARGET(grpc_message, 1 << 20) {
  // Bytes from a server, as their JSON; text from the user, as checked and encoded.
  const auto& type = fuzz_message_type();
  (void)decode_grpc_message_json(type, input);
  (void)json_to_protobuf(type, input);
}

CORVANITE_FUZZ_TARGET(graphql, 1 << 20) {
  if (auto document = parse_graphql_document(input)) (void)list_graphql_operations(*document);
  (void)parse_schema_document(input);
  (void)parse_graphql_value(input);
  (void)build_schema_from_sdl(input);
}

CORVANITE_FUZZ_TARGET(graphql_variables, 1 << 20) {
  // The tab's variables as they are sent (their JSON within the nesting bound, or why
  // not), and as the placeholders of chained values are found in them.
  RequestTabState tab;
  tab.body = "query Q($id: ID) { node(id: $id) { id } }";
  tab.graphql.operation_name = "Q";
  tab.graphql_variables = fuzz::expand_nesting(input);
  (void)build_graphql_body(tab);
  (void)parse_chain_refs(tab);
}

CORVANITE_FUZZ_TARGET(graphql_introspection, 1 << 22) {
  // As an introspection answer is read: JSON nested past the bound is no answer.
  if (auto answer = parse_json_bounded<nlohmann::json>(input)) (void)schema_from_introspection(std::move(*answer));
}

CORVANITE_FUZZ_TARGET(pem, 1 << 20) { (void)parse_pem_text(input); }
