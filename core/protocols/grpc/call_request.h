#pragma once
// A gRPC tab turned into the call it sends: the server endpoint, the ordered request
// metadata, the finalised tab and the warnings shown beside the call.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/protocols/live/messaging_connect.h"

namespace corvanite {
struct ProtocolContext;

//! The metadata of one call: keys in the order of their first insertion, the values of a
//! key in the order added. Keys ending in `-bin` hold raw bytes, the others text.
class GrpcMetadata {
 public:
  struct Entry {
    std::string key;
    std::vector<std::string> values;
  };
  void append(std::string key, std::string value);
  bool contains(std::string_view key) const;
  //! The values of `key`, or none.
  const std::vector<std::string>* values(std::string_view key) const;
  const std::vector<Entry>& entries() const { return entries_; }
  static bool is_binary_key(std::string_view key);

 private:
  std::vector<Entry> entries_;
};

inline constexpr std::string_view kGrpcUserAgent = "Corvanite/0.1.0 grpc";

struct GrpcCallRequest {
  GrpcEndpoint endpoint;
  GrpcMetadata metadata;
  RequestTabState tab;  //!< finalised: templates resolved, auth applied, effective network settings
  std::string client_cert_passphrase;
  std::vector<std::string> warnings;
};

//! The endpoint of a server address as the user wrote it (trimmed, templates resolved):
//! grpc:// and http:// plaintext, grpcs:// and https:// TLS, without a scheme TLS exactly
//! on port 443. InvalidConfig for an empty address, another scheme, an address that does
//! not parse or has no host.
Result<GrpcEndpoint> parse_grpc_address(std::string_view address);

//! The metadata of the tab's enabled header rows, with the default `user-agent` when no row
//! gives one; rows the transport sets itself are dropped with a warning appended to
//! `warnings`. InvalidConfig for a bad key, a `-bin` value that is not base64 or a text
//! value with control characters.
Result<GrpcMetadata> grpc_metadata_from_rows(const std::vector<KeyValueRow>& rows, std::vector<std::string>& warnings);

//! The prepared call of a gRPC tab. Reads the database and the keychain: callers on an io
//! thread run it on the blocking pool.
Result<GrpcCallRequest> grpc_request_prepare(const ProtocolContext& engine, RequestTabState tab);

}  // namespace corvanite
