/*
 * Builds the header rows of a gRPC request from the caller's metadata and deadline. Reserved keys
 * are dropped from the metadata first, so the protocol's own rows, added last, are the sole ones
 * under those names.
 */
#include "core/protocols/grpc/wire/call_head.h"

#include <array>

#include "core/util/base64.h"
#include "core/util/text.h"

namespace corvanite {

std::string grpc_timeout_value(std::uint32_t deadline_ms) {
  struct Unit {
    char letter;
    std::uint64_t per_ms_num;  // units per millisecond = num / den
    std::uint64_t per_ms_den;
  };
  constexpr std::array<Unit, 6> units{{{'n', 1'000'000, 1},
                                       {'u', 1'000, 1},
                                       {'m', 1, 1},
                                       {'S', 1, 1'000},
                                       {'M', 1, 60'000},
                                       {'H', 1, 3'600'000}}};
  for (const Unit& unit : units) {
    // Multiplied before dividing, in 64 bits, so nothing overflows and coarse units round down.
    // 100 ms is 100000000 in n, nine digits, so the loop goes on to "100000u"; 100000500 ms ends
    // as "100000S".
    const std::uint64_t value = std::uint64_t{deadline_ms} * unit.per_ms_num / unit.per_ms_den;
    if (value <= 99'999'999) return std::to_string(value) + unit.letter;
  }
  return std::to_string(std::uint64_t{deadline_ms} / 3'600'000) + 'H';  // never reached for 32-bit milliseconds
}

std::vector<HeaderPair> grpc_request_headers(const GrpcMetadata& metadata, std::uint32_t deadline_ms) {
  std::vector<HeaderPair> rows;
  auto reserved = [](std::string_view key) {
    return key == "te" || key == "content-type" || key == "grpc-message" || key == "grpc-message-type" ||
           key == "grpc-status";
  };
  for (const auto& entry : metadata.entries()) {
    // HTTP/2 field names must be lower case, and the reserved test compares exactly: "TE" would
    // otherwise slip past it.
    const std::string key = ascii_lower(entry.key);
    if (reserved(key)) continue;
    for (const auto& value : entry.values) {
      if (GrpcMetadata::is_binary_key(key)) {
        // Header values must be text, so values under binary keys are encoded; the padding the
        // encoder adds is cut off below.
        std::string text = base64_encode(value);
        while (!text.empty() && text.back() == '=') text.pop_back();
        rows.emplace_back(key, std::move(text));
      } else {
        rows.emplace_back(key, value);
      }
    }
  }
  if (deadline_ms != 0) rows.emplace_back("grpc-timeout", grpc_timeout_value(deadline_ms));
  rows.emplace_back("te", "trailers");
  rows.emplace_back("content-type", "application/grpc");
  rows.emplace_back("grpc-accept-encoding", std::string(kGrpcAcceptEncoding));
  return rows;
}

}  // namespace corvanite
