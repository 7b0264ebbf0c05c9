#pragma once
// The decoder that undoes a streamed body's content coding while it arrives, so that
// live events show decoded text. Only a single coding is decoded live; the final
// result's body is decoded again as a whole.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

enum class StreamDecoderKind : std::uint8_t { Gzip, Deflate, Brotli, Zstd };

//! The codings of a `Content-Encoding` text in header order: split at commas, trimmed of
//! Unicode white space, empty pieces and "identity" dropped, ASCII lower case.
std::vector<std::string> live_content_codings(std::string_view header);

struct LiveDecoderChoice {
  std::optional<StreamDecoderKind> decoder;
  std::optional<std::string> note;  //!< why events show raw bytes, when they do
};

//! One coding it can decode: that decoder; none: neither decoder nor note; anything
//! else: no decoder and a note for the user.
LiveDecoderChoice choose_live_decoder(std::optional<std::string_view> content_encoding);

//! A decoder fed piece by piece. Output leaves through the callback in pieces of at most
//! 64 KiB; nothing is accumulated.
class StreamDecoder {
 public:
  using Output = std::function<void(std::string_view)>;

  static std::unique_ptr<StreamDecoder> create(StreamDecoderKind kind);
  virtual ~StreamDecoder() = default;

  //! Decodes `input`; an error text when the data is corrupt, when the decoder accepts
  //! none of a non-empty input, or when the decoded total passes 256 MiB.
  std::expected<void, std::string> write(std::string_view input, const Output& output);

 protected:
  //! Decodes all of `input`; `consumed` reports how much was taken.
  virtual std::expected<void, std::string> decode(std::string_view input, std::size_t& consumed,
                                                  const Output& output) = 0;

  //! Set once the output limit is passed: decoding stops at the next piece.
  bool halted_ = false;

 private:
  std::uint64_t produced_ = 0;
};

}  // namespace corvanite
