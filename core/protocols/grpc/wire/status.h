#pragma once
// gRPC statuses: the one a server sends in its trailers, the ones the framing and the
// HTTP/2 transport make, and their form for display (code name, message, decoded
// details, whether the client ended the call itself). Locality is a flag that only the
// client's own code sets: a server cannot make its status look local by its metadata.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/hop_types.h"
#include "core/models/rows.h"
#include "core/protocols/grpc/call_request.h"

namespace google::protobuf {
class DescriptorPool;
}  // namespace google::protobuf

namespace corvanite {

inline constexpr std::int32_t kGrpcOk = 0, kGrpcCancelled = 1, kGrpcUnknown = 2, kGrpcInternal = 13,
                              kGrpcUnavailable = 14, kGrpcUnimplemented = 12;

//! A status as the call reports it, before it is prepared for display.
struct GrpcRawStatus {
  std::int32_t code = kGrpcOk;
  std::string message;
  std::string details;    //!< grpc-status-details-bin, base64-decoded; empty when absent
  GrpcMetadata metadata;  //!< the rest of the header block that held the status
  //! The text of the transport failure that broke the call after its head, when any.
  std::optional<std::string> source;
  //! Made by the client (a transport failure, a cancel), not sent by the server.
  bool local = false;
};

struct GrpcErrorDetail {
  std::string type_url;
  std::optional<std::string> json;  //!< decoded when the type is known
  std::uint32_t size = 0;
};

struct GrpcStatusInfo {
  std::int32_t code = 0;
  std::string name;
  std::string message;
  std::vector<GrpcErrorDetail> details;
  bool local = false;
};

//! "OK" .. "UNAUTHENTICATED" for 0-16, "UNKNOWN_CODE" otherwise.
std::string_view grpc_code_name(std::int64_t code);

//! What went wrong on an HTTP/2 connection, as the transport saw it.
struct H2Failure {
  bool cancelled = false;     //!< the operation was abandoned by this side
  int library_code = 0;       //!< the HTTP/2 library's error code, 0 when none
  std::string text;           //!< its own text
  std::vector<std::string> causes;  //!< underlying causes, first cause first
};

//! The failure's text with each cause appended after ": " unless already contained.
std::string h2_failure_text(const H2Failure& failure);

//! A transport failure as a local status: 1 "Request cancelled (…)" when cancelled; 14
//! "HTTP/2 connection failed (…). Is this a gRPC server? …" when what arrived is no
//! HTTP/2 (an HTTP/1.1 answer, a bad preface, a protocol failure of the connection); 14
//! "Connection error: …" otherwise.
GrpcRawStatus describe_h2_error(const H2Failure& failure);

//! The status held by a header block (trailers, or the head of a trailers-only answer),
//! or none when it holds no grpc-status.
std::optional<GrpcRawStatus> grpc_status_from_headers(const std::vector<HeaderPair>& headers);

//! The status of an answer whose end carried no grpc-status: code 2 with the
//! missing-trailer text for HTTP 200, else the HTTP-to-gRPC code map.
GrpcRawStatus grpc_status_from_http(std::uint16_t http_status);

//! A status ready for display: code name, details decoded (through `pool` first, then the
//! well-known types), a local status of code 2 shown as 14 "Connection lost: …".
GrpcStatusInfo grpc_status_from_trailers(const GrpcRawStatus& status, const google::protobuf::DescriptorPool* pool);

//! One row per value, keys in first-insertion order; binary values in base64.
std::vector<KeyValueRow> grpc_metadata_rows(const GrpcMetadata& metadata);

//! Received header rows as metadata: pseudo-headers skipped, `-bin` values base64-decoded
//! (kept as sent when they do not decode).
GrpcMetadata grpc_metadata_from_headers(const std::vector<HeaderPair>& headers);

}  // namespace corvanite
