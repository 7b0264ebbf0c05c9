/*
 * Turns gRPC messages into length-prefixed frames and back: one flag byte, four length bytes with
 * the highest first, then the payload. Outgoing messages go through grpc_frame_message, which only
 * sets the compressed flag, so a caller that wants compression passes bytes already packed by
 * grpc_gzip. Incoming bytes are cut into frames by GrpcFrameReader::next(), and grpc_frame_payload
 * then unpacks each frame under the stream's encoding. The status codes are fixed here, while the
 * wording comes from a GrpcFrameTexts.
 */
#include "core/protocols/grpc/wire/framing.h"

#include <zlib.h>

#include <fmt/format.h>

#include <memory>

#include "core/http/decoding/content_decoding.h"

namespace corvanite {

// Filled by position, so the order must follow the fields of GrpcFrameTexts. Placeholders take
// their arguments in the order the frame_error calls pass them.
const GrpcFrameTexts kGrpcClientFrameTexts{
    "Unexpected EOF decoding stream.",
    "Error, decoded message length too large: found {} bytes, the limit is: {} bytes",
    "Error, encoded message length too large: found {} bytes, the limit is: {} bytes",
    "protocol error: received message with invalid compression flag: {} (valid flags are 0 and 1) while receiving "
    "response with status: {}",
    "protocol error: received message with compressed-flag but no grpc-encoding was specified",
    "Error decompressing: {}, while receiving response with status: {}",
    "Error decompressing: size limit, of {} bytes, exceeded while decompressing message",
};

namespace {

constexpr std::int32_t kResourceExhausted = 8;
constexpr std::int32_t kOutOfRange = 11;
constexpr std::int32_t kInternal = 13;

// The pattern is known only at run time, so a placeholder without an argument throws from fmt
// instead of failing the build.
template <class... Args>
GrpcFrameError frame_error(std::int32_t code, std::string_view pattern, Args&&... args) {
  return GrpcFrameError{code, fmt::format(fmt::runtime(pattern), std::forward<Args>(args)...)};
}

}  // namespace

std::expected<std::string, GrpcFrameError> grpc_frame_message(std::string_view message, std::uint64_t max_message,
                                                              const GrpcFrameTexts& texts, bool compressed) {
  // The limit applies to the bytes as passed, so to the packed size of a compressed message. The
  // second test keeps the length within its 32-bit field.
  if (message.size() > max_message || message.size() > UINT32_MAX) {
    return std::unexpected(frame_error(kOutOfRange, texts.encoded_too_large, message.size(), max_message));
  }
  const auto n = static_cast<std::uint32_t>(message.size());
  std::string out;
  out.reserve(kGrpcFramePrefixBytes + message.size());
  out += static_cast<char>(compressed ? 1 : 0);
  // A 300-byte message gives 00 00 01 2C.
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((n >> shift) & 0xff);
  out += message;
  return out;
}

// An empty optional means more bytes are needed; nothing is consumed then, nor on an error, so a
// repeated call sees the same prefix.
std::expected<std::optional<GrpcFrame>, GrpcFrameError> GrpcFrameReader::next() {
  if (buffer_.size() - at_ < kGrpcFramePrefixBytes) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
  const unsigned flag = p[0];
  const std::uint64_t length = (std::uint64_t{p[1]} << 24) | (std::uint64_t{p[2]} << 16) |
                               (std::uint64_t{p[3]} << 8) | std::uint64_t{p[4]};
  if (flag > 1) return std::unexpected(frame_error(kInternal, texts_->invalid_flag, flag, context_));
  // Tested before the payload has arrived, so an oversized frame is refused from its five prefix
  // bytes.
  if (length > max_message_) {
    return std::unexpected(frame_error(kOutOfRange, texts_->decoded_too_large, length, max_message_));
  }
  // Cannot wrap below zero, since a whole prefix is known to be there.
  if (buffer_.size() - at_ - kGrpcFramePrefixBytes < length) return std::nullopt;
  GrpcFrame frame{flag == 1, buffer_.substr(at_ + kGrpcFramePrefixBytes, static_cast<std::size_t>(length))};
  at_ += kGrpcFramePrefixBytes + static_cast<std::size_t>(length);
  // Drop what was consumed once it outweighs what is left, so the buffer stays small.
  if (at_ == buffer_.size()) {
    buffer_.clear();
    at_ = 0;
  } else if (at_ > buffer_.size() / 2) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  return std::optional<GrpcFrame>(std::move(frame));
}

// Belongs at the end of the stream, once next() has no more frames: bytes left then are a cut-off
// frame, such as three of the five prefix bytes.
std::expected<void, GrpcFrameError> GrpcFrameReader::finish() const {
  if (pending_bytes() > 0) return std::unexpected(frame_error(kInternal, texts_->truncated));
  return {};
}

bool grpc_encoding_supported(std::string_view encoding) {
  return encoding.empty() || encoding == "gzip" || encoding == "identity";
}

std::expected<std::string, GrpcFrameError> grpc_frame_payload(GrpcFrame frame, std::string_view encoding,
                                                              std::uint64_t max_message, const GrpcFrameTexts& texts,
                                                              std::string_view context) {
  if (!frame.compressed) return std::move(frame.payload);
  // "identity" counts as supported, yet a frame flagged as compressed under it still ends here.
  if (encoding != "gzip") return std::unexpected(frame_error(kInternal, texts.compressed_without_encoding));
  bool cut = false;
  // One byte past the limit tells a message of exactly the limit from a larger one.
  auto decoded = decode_content(std::make_shared<const std::string>(std::move(frame.payload)), "gzip",
                                max_message + 1, &cut);
  if (!decoded) {
    std::string_view why = decoded.error();
    constexpr std::string_view prefix = "failed to decode 'gzip' body: ";
    if (why.starts_with(prefix)) why.remove_prefix(prefix.size());
    return std::unexpected(frame_error(kInternal, texts.decompress_failed, why, context));
  }
  // With a limit of 100 the decoder may produce 101 bytes: a result of 100 passes, 101 is refused.
  if (cut || (*decoded)->size() > max_message) {
    return std::unexpected(frame_error(kResourceExhausted, texts.decompressed_too_large, max_message));
  }
  return std::string(**decoded);
}

std::string grpc_gzip(std::string_view message) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized from deflateBound so that a single Z_FINISH call can write everything; the excess is
  // trimmed afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(message.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
  stream.avail_in = static_cast<uInt>(message.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace corvanite
