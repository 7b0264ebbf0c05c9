/*
 * Turns the ways a gRPC call can end into a status, and a status into what is displayed. A header
 * block, a bare HTTP status and an HTTP/2 transport failure each have a function that yields a
 * GrpcRawStatus; grpc_status_from_trailers then makes a GrpcStatusInfo of it, with the code named
 * and the details decoded. The details bytes go through a small protobuf walker before descriptors
 * are consulted, so malformed bytes give a placeholder row instead of a failure. The functions
 * share no state but the constant table of code names.
 */
#include "core/protocols/grpc/wire/status.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <nghttp2/nghttp2.h>

#include <fmt/format.h>

#include <array>
#include <memory>

#include "core/protocols/grpc/json/message_decode.h"
#include "core/url/host.h"
#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

// The index is the numeric status code, so the order is fixed: 5 gives NOT_FOUND and 16 gives
// UNAUTHENTICATED.
constexpr std::array<std::string_view, 17> kCodeNames{
    "OK",        "CANCELLED",         "UNKNOWN",        "INVALID_ARGUMENT", "DEADLINE_EXCEEDED", "NOT_FOUND",
    "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED", "OUT_OF_RANGE",
    "UNIMPLEMENTED", "INTERNAL",       "UNAVAILABLE",    "DATA_LOSS",        "UNAUTHENTICATED"};

// Containment is a case-sensitive substring test against the text gathered so far. Starting from
// "write failed", the parts "broken pipe" and "pipe" give "write failed: broken pipe", as the
// second is already there. An empty text takes the part without a separator.
void append_unless_contained(std::string& text, std::string_view part) {
  if (part.empty() || text.find(part) != std::string::npos) return;
  if (text.empty()) {
    text = part;
  } else {
    text += ": ";
    text += part;
  }
}

// An HTTP/1.1 answer read as HTTP/2 (its first bytes make a frame that is no SETTINGS, or
// one of absurd size), a bad preface, or the peer breaking the protocol at the start.
bool speaks_no_http2(const H2Failure& failure) {
  switch (failure.library_code) {
    case NGHTTP2_ERR_SETTINGS_EXPECTED:
    case NGHTTP2_ERR_BAD_CLIENT_MAGIC:
    case NGHTTP2_ERR_FRAME_SIZE_ERROR:
    case NGHTTP2_ERR_PROTO:
      return true;
    default:
      break;
  }
  // Other library codes, 0 included, are judged by the words of the failure and its causes.
  // "connection error" and "protocol" must both occur, though not side by side, so "connection
  // error: timed out" does not match.
  const std::string lower = ascii_lower(h2_failure_text(failure));
  return lower.find("frame with invalid size") != std::string::npos ||
         lower.find("invalid preface") != std::string::npos ||
         (lower.find("connection error") != std::string::npos && lower.find("protocol") != std::string::npos);
}

//! The field of one length-delimited or varint entry of a protobuf message.
struct WireField {
  std::uint32_t number = 0;
  std::uint32_t wire_type = 0;
  std::string bytes;  //!< length-delimited fields only
};

// The fields of a message in order (only length-delimited ones keep their bytes); none
// when the bytes are no protobuf message.
std::optional<std::vector<WireField>> wire_fields(std::string_view bytes) {
  namespace io = google::protobuf::io;
  io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  std::vector<WireField> out;
  for (;;) {
    // ReadTag gives 0 at the end of the input as well as for a bad tag, so a proper end is
    // recognised by position before reading. Empty input therefore yields an empty list, not a
    // failure.
    if (in.CurrentPosition() == static_cast<int>(bytes.size())) return out;
    const std::uint32_t tag = in.ReadTag();
    if (tag == 0) return std::nullopt;
    // The tag holds the field number above three bits of wire type: 0x1A is 26, which gives number
    // 3 and wire type 2.
    const std::uint32_t number = tag >> 3;
    if (number == 0) return std::nullopt;
    out.push_back(WireField{number, tag & 7, {}});
    // Scalar values are read just to move past them and to notice input that ends early. The group
    // wire types 3 and 4 fall to the default and refuse the whole message.
    switch (tag & 7) {
      case 0: {
        std::uint64_t ignored = 0;
        if (!in.ReadVarint64(&ignored)) return std::nullopt;
        break;
      }
      case 1: {
        std::uint64_t ignored = 0;
        if (!in.ReadLittleEndian64(&ignored)) return std::nullopt;
        break;
      }
      case 2: {
        std::uint32_t length = 0;
        if (!in.ReadVarint32(&length) || !in.ReadString(&out.back().bytes, static_cast<int>(length))) {
          return std::nullopt;
        }
        break;
      }
      case 5: {
        std::uint32_t ignored = 0;
        if (!in.ReadLittleEndian32(&ignored)) return std::nullopt;
        break;
      }
      default:
        return std::nullopt;
    }
  }
}

// Decoding is all or nothing up to the JSON step: one malformed entry discards the rows gathered
// before it and leaves the single placeholder row, whose size is that of the whole input. Field
// numbers other than 1 to 3 are passed over.
std::vector<GrpcErrorDetail> decode_details(std::string_view details, const google::protobuf::DescriptorPool* pool) {
  if (details.empty()) return {};
  const auto not_a_status = [&] {
    return std::vector<GrpcErrorDetail>{
        {"(grpc-status-details-bin is not a google.rpc.Status)", std::nullopt, static_cast<std::uint32_t>(details.size())}};
  };
  auto fields = wire_fields(details);
  if (!fields) return not_a_status();
  std::vector<GrpcErrorDetail> out;
  // google.rpc.Status: 1 code (varint), 2 message (text), 3 details (Any: 1 type_url, 2 value).
  for (const WireField& field : *fields) {
    if (field.number == 1 && field.wire_type != 0) return not_a_status();
    if (field.number == 2 && (field.wire_type != 2 || !is_valid_utf8(field.bytes))) return not_a_status();
    if (field.number != 3) continue;
    if (field.wire_type != 2) return not_a_status();
    auto any = wire_fields(field.bytes);
    if (!any) return not_a_status();
    // Checked before the bytes are used, because a field of another wire type has empty bytes and
    // would otherwise pass for an empty type_url or value.
    for (const WireField& part : *any) {
      if ((part.number == 1 || part.number == 2) && part.wire_type != 2) return not_a_status();
    }
    GrpcErrorDetail detail;
    std::string value;
    // When a number is repeated, the last occurrence wins, as protobuf does for singular fields.
    for (WireField& part : *any) {
      if (part.number == 1) detail.type_url = std::move(part.bytes);
      if (part.number == 2) value = std::move(part.bytes);
    }
    detail.size = static_cast<std::uint32_t>(value.size());
    // The type name follows the last slash: "host/pkg.Type" gives "pkg.Type". Without a slash the
    // whole type_url is taken as the name.
    const std::size_t slash = detail.type_url.rfind('/');
    const std::string type_name = slash == std::string::npos ? detail.type_url : detail.type_url.substr(slash + 1);
    // A null pool is allowed and leaves the types compiled into the program. A type found in
    // neither place still gets its row, with type_url and size but no JSON.
    const google::protobuf::Descriptor* type = pool ? pool->FindMessageTypeByName(type_name) : nullptr;
    if (!type) type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(type_name);
    if (type) {
      // A value that does not decode keeps its size only.
      if (auto json = decode_grpc_message_json(*type, value)) detail.json = std::move(*json);
    }
    out.push_back(std::move(detail));
  }
  return out;
}

}  // namespace

std::string_view grpc_code_name(std::int64_t code) {
  // The range is tested on the signed value, before the cast that would turn a negative code into
  // a huge index.
  if (code < 0 || code >= static_cast<std::int64_t>(kCodeNames.size())) return "UNKNOWN_CODE";
  return kCodeNames[static_cast<std::size_t>(code)];
}

std::string h2_failure_text(const H2Failure& failure) {
  std::string text = failure.text;
  for (const auto& cause : failure.causes) append_unless_contained(text, cause);
  return text;
}

GrpcRawStatus describe_h2_error(const H2Failure& failure) {
  GrpcRawStatus status;
  status.local = true;
  const std::string text = h2_failure_text(failure);
  // Cancellation is tested first, so a cancelled operation is reported as such even when its
  // library code or text also looks like a protocol failure.
  if (failure.cancelled) {
    status.code = kGrpcCancelled;
    status.message = fmt::format("Request cancelled ({})", text);
  } else if (speaks_no_http2(failure)) {
    status.code = kGrpcUnavailable;
    status.message = fmt::format(
        "HTTP/2 connection failed ({}). Is this a gRPC server? Plaintext servers need grpc://, TLS servers grpcs://",
        text);
  } else {
    status.code = kGrpcUnavailable;
    status.message = fmt::format("Connection error: {}", text);
  }
  return status;
}

GrpcMetadata grpc_metadata_from_headers(const std::vector<HeaderPair>& headers) {
  GrpcMetadata out;
  for (const auto& [name, value] : headers) {
    // The emptiness test has to come first, since front() on an empty string is undefined.
    if (name.empty() || name.front() == ':') continue;
    if (GrpcMetadata::is_binary_key(name)) {
      auto bytes = base64_decode(value);
      out.append(name, bytes ? std::move(*bytes) : value);
    } else {
      out.append(name, value);
    }
  }
  return out;
}

std::optional<GrpcRawStatus> grpc_status_from_headers(const std::vector<HeaderPair>& headers) {
  const HeaderPair* code = nullptr;
  for (const auto& row : headers) {
    // The first grpc-status row decides; the loop below drops any further ones. An exact
    // comparison is enough for HTTP/2, where field names are lower case.
    if (row.first == "grpc-status") {
      code = &row;
      break;
    }
  }
  if (!code) return std::nullopt;
  GrpcRawStatus status;
  const std::string& digits = code->second;
  // Accepts exactly "0" to "9" and "10" to "16". "07", "17", an empty value or one with spaces
  // becomes code 2, so the code stays within the name table.
  const bool one = digits.size() == 1 && digits[0] >= '0' && digits[0] <= '9';
  const bool two = digits.size() == 2 && digits[0] == '1' && digits[1] >= '0' && digits[1] <= '6';
  status.code = one ? digits[0] - '0' : two ? 10 + (digits[1] - '0') : kGrpcUnknown;
  std::vector<HeaderPair> rest;
  for (const auto& [name, value] : headers) {
    if (name == "grpc-status") continue;
    if (name == "grpc-message") {
      std::string decoded = url::percent_decode(value);
      if (is_valid_utf8(decoded)) {
        status.message = std::move(decoded);
      } else {
        // An unreadable message replaces the code as well: "5" with such a message is reported as
        // 2, not as NOT_FOUND.
        status.code = kGrpcUnknown;
        status.message = "Error deserializing status message header: invalid utf-8 sequence";
      }
    } else if (name == "grpc-status-details-bin") {
      // Details that are not base64 are left out; the status itself stands.
      status.details = base64_decode(value).value_or(std::string());
    } else {
      rest.emplace_back(name, value);
    }
  }
  // The three grpc-* status rows were held back above, so they do not show up again as metadata.
  status.metadata = grpc_metadata_from_headers(rest);
  return status;
}

GrpcRawStatus grpc_status_from_http(std::uint16_t http_status) {
  GrpcRawStatus status;
  if (http_status == 200) {
    status.code = kGrpcUnknown;
    status.message =
        "protocol error: missing grpc-status trailer, stream was terminated without a final status (possible "
        "truncation by a proxy or load balancer)";
    return status;
  }
  switch (http_status) {
    case 400: status.code = kGrpcInternal; break;
    // 16 is UNAUTHENTICATED and, below, 7 is PERMISSION_DENIED; neither has a named constant in
    // the header.
    case 401: status.code = 16; break;
    case 403: status.code = 7; break;
    case 404: status.code = kGrpcUnimplemented; break;
    case 429:
    case 502:
    case 503:
    case 504: status.code = kGrpcUnavailable; break;
    default: status.code = kGrpcUnknown; break;
  }
  status.message = fmt::format("grpc-status header missing, mapped from HTTP status code {}", http_status);
  return status;
}

GrpcStatusInfo grpc_status_from_trailers(const GrpcRawStatus& status, const google::protobuf::DescriptorPool* pool) {
  GrpcStatusInfo info;
  // A transport failure recorded in `source` makes the status local even when the flag was not
  // set.
  info.local = status.local || status.source.has_value();
  info.details = decode_details(status.details, pool);
  info.code = status.code;
  info.message = status.message;
  // Code 2 sent by the server keeps its code and message; only a local one is rewritten. With
  // message "stream broken" and source "connection reset" the text becomes "Connection lost:
  // stream broken: connection reset".
  if (info.local && status.code == kGrpcUnknown) {
    info.code = kGrpcUnavailable;
    std::string text = status.message;
    if (status.source) append_unless_contained(text, *status.source);
    info.message = fmt::format("Connection lost: {}", text);
  }
  // Named from info.code, not status.code, so that a rewritten status reads UNAVAILABLE.
  info.name = std::string(grpc_code_name(info.code));
  return info;
}

std::vector<KeyValueRow> grpc_metadata_rows(const GrpcMetadata& metadata) {
  std::vector<KeyValueRow> rows;
  for (const auto& entry : metadata.entries()) {
    const std::string key = ascii_lower(entry.key);
    const bool binary = GrpcMetadata::is_binary_key(key);
    for (const auto& value : entry.values) {
      std::string shown = binary ? base64_encode(value) : utf8_lossy(value);
      if (binary) {
        while (!shown.empty() && shown.back() == '=') shown.pop_back();
      }
      rows.push_back(KeyValueRow{"", key, std::move(shown), "", true});
    }
  }
  return rows;
}

}  // namespace corvanite
