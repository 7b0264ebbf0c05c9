#pragma once
// The gRPC message framing of HTTP/2 bodies, for both ends of a call: each message is a
// flag byte (0 plain, 1 compressed), its length as 4 bytes big-endian, then its bytes.
// The size limit and the texts of every failure are parameters, so a client and a server
// word their failures each in their own way.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

inline constexpr std::uint64_t kGrpcMaxMessageBytes = 67'108'864;
inline constexpr std::size_t kGrpcFramePrefixBytes = 5;

//! A failure of the framing, as a gRPC status code and its message.
struct GrpcFrameError {
  std::int32_t code = 0;
  std::string message;
};

//! Failure texts as format patterns; the arguments each receives are listed.
struct GrpcFrameTexts {
  std::string_view truncated;                    //!< a body ends inside a message: none
  std::string_view decoded_too_large;            //!< length, limit
  std::string_view encoded_too_large;            //!< length, limit
  std::string_view invalid_flag;                 //!< flag byte, context
  std::string_view compressed_without_encoding;  //!< none
  std::string_view decompress_failed;            //!< decompressor's text, context
  std::string_view decompressed_too_large;       //!< limit
};

//! The client's texts ({context} is the response's HTTP status, e.g. "200 OK").
extern const GrpcFrameTexts kGrpcClientFrameTexts;

struct GrpcFrame {
  bool compressed = false;
  std::string payload;  //!< as it arrived (still compressed when flagged so)
};

//! One message with its prefix (flag 0, or 1 when `compressed`); the encoded-size error
//! when the message is longer than `max_message`.
std::expected<std::string, GrpcFrameError> grpc_frame_message(std::string_view message, std::uint64_t max_message,
                                                              const GrpcFrameTexts& texts, bool compressed = false);

//! Cuts messages out of a body as its pieces arrive.
class GrpcFrameReader {
 public:
  GrpcFrameReader(std::uint64_t max_message, const GrpcFrameTexts& texts, std::string context = {})
      : max_message_(max_message), texts_(&texts), context_(std::move(context)) {}

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  //! The next whole message, none while it is incomplete, or the error of a bad prefix
  //! (a flag byte other than 0 and 1, a length over the limit). Checks the prefix as
  //! soon as its 5 bytes are there.
  std::expected<std::optional<GrpcFrame>, GrpcFrameError> next();
  //! At the end of the body: the truncation error when bytes of a message remain.
  std::expected<void, GrpcFrameError> finish() const;
  //! Bytes held that are not a whole message yet.
  std::size_t pending_bytes() const { return buffer_.size() - at_; }

 private:
  std::uint64_t max_message_;
  const GrpcFrameTexts* texts_;
  std::string context_;
  std::string buffer_;
  std::size_t at_ = 0;
};

//! The message of a flagged frame under the body's grpc-encoding (empty when absent):
//! "gzip" is inflated up to `max_message` bytes; a flag without an encoding, a gzip
//! stream that does not decode and one that grows past the limit give their errors. An
//! encoding other than gzip and identity is refused before messages are read (see
//! `grpc_encoding_supported`).
std::expected<std::string, GrpcFrameError> grpc_frame_payload(GrpcFrame frame, std::string_view encoding,
                                                              std::uint64_t max_message, const GrpcFrameTexts& texts,
                                                              std::string_view context = {});

//! Whether an encoding named by grpc-encoding can be read ("gzip", "identity" or none).
bool grpc_encoding_supported(std::string_view encoding);

//! The gzip form of a message, for a sender that compresses its messages.
std::string grpc_gzip(std::string_view message);

}  // namespace corvanite
