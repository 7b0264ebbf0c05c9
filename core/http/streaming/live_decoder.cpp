/*
 * Decodes a compressed body piece by piece while it arrives. The header's codings select a decoder
 * kind, create builds the matching wrapper around zlib, Brotli or zstd, and write feeds it one
 * input piece at a time. The library state lives in the wrapper between writes, so one instance
 * must get the pieces of one body in order. Each wrapper loops over a 64 KiB output piece and
 * passes what it filled to the callback, where write counts it against the limit.
 */
#include "core/http/streaming/live_decoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>

#include <fmt/format.h>

#include "core/http/decoding/content_decoding.h"

namespace corvanite {

namespace {

constexpr std::size_t kOutputPiece = 64 * 1024;
//! Live output stops being decoded here: what a stream shows is bounded like the body.
constexpr std::uint64_t kMaxLiveDecodedBytes = 268'435'456;

// Serves both gzip and deflate. Reaching the end of the compressed data is remembered across
// writes in ended_, because the next gzip member may only arrive with a later piece.
class ZlibDecoder final : public StreamDecoder {
 public:
  // The window size is 15 bits (32 KiB); adding 16 makes zlib expect a gzip header and trailer,
  // while 15 alone expects the zlib wrapper. A failed setup is kept in ok_ and reported by the
  // first decode, as a constructor has no result to return.
  explicit ZlibDecoder(bool gzip) : gzip_(gzip) { ok_ = inflateInit2(&stream_, gzip ? 15 + 16 : 15) == Z_OK; }
  ~ZlibDecoder() override {
    if (ok_) inflateEnd(&stream_);
  }

 protected:
  std::expected<void, std::string> decode(std::string_view input, std::size_t& consumed,
                                          const Output& output) override {
    if (!ok_) return std::unexpected(std::string("out of memory"));
    std::array<unsigned char, kOutputPiece> piece;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      if (ended_) {
        // Data after the end: another gzip member, or bytes the decoder cannot take.
        if (stream_.avail_in == 0) break;
        // 0x1f is the first byte of a gzip member. Other trailing bytes are left untaken: if they
        // share a piece with the end of the data, consumed is just smaller than the piece, but a
        // later piece made only of them gives no progress and write reports an error.
        if (!gzip_ || stream_.next_in[0] != 0x1f) break;
        inflateReset(&stream_);
        ended_ = false;
      }
      stream_.next_out = piece.data();
      stream_.avail_out = static_cast<uInt>(piece.size());
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = piece.size() - stream_.avail_out;
      if (produced > 0) output(std::string_view(reinterpret_cast<const char*>(piece.data()), produced));
      // This comes before the result code is looked at, so that passing the output limit ends in a
      // normal return and write can report the limit itself.
      if (halted_) break;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      // Z_BUF_ERROR only means that no progress was possible, so it ends the loop without an
      // error. A full output piece keeps the loop going even with no input left, since zlib may
      // hold more: 200 KiB of output leaves in pieces of 64, 64, 64 and 8 KiB, and the 8 KiB one,
      // not full, ends the loop.
      if (rc == Z_BUF_ERROR || (rc == Z_OK && stream_.avail_in == 0 && stream_.avail_out != 0)) break;
      if (rc != Z_OK) {
        consumed = input.size() - stream_.avail_in;
        return std::unexpected(std::string(stream_.msg ? stream_.msg : "invalid compressed data"));
      }
    }
    consumed = input.size() - stream_.avail_in;
    return {};
  }

 private:
  z_stream stream_{};
  bool gzip_ = false;
  bool ok_ = false;
  bool ended_ = false;
};

class BrotliDecoder final : public StreamDecoder {
 public:
  BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliDecoder() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }

 protected:
  std::expected<void, std::string> decode(std::string_view input, std::size_t& consumed,
                                          const Output& output) override {
    if (!state_) return std::unexpected(std::string("out of memory"));
    std::array<std::uint8_t, kOutputPiece> piece;
    std::size_t available_in = input.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    for (;;) {
      std::size_t available_out = piece.size();
      std::uint8_t* next_out = piece.data();
      // The call advances next_in and lowers available_in itself, so the next round carries on
      // where this one stopped; only the output piece is set up afresh.
      const auto rc = BrotliDecoderDecompressStream(state_, &available_in, &next_in, &available_out, &next_out, nullptr);
      const std::size_t produced = piece.size() - available_out;
      if (produced > 0) output(std::string_view(reinterpret_cast<const char*>(piece.data()), produced));
      if (halted_) break;
      if (rc == BROTLI_DECODER_RESULT_ERROR) {
        consumed = input.size() - available_in;
        return std::unexpected(std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_))));
      }
      // Brotli says outright when output is still waiting, so unlike the other two decoders this
      // loop need not infer it from a full piece.
      if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
      break;  // needs more input, or the stream is complete
    }
    consumed = input.size() - available_in;
    return {};
  }

 private:
  BrotliDecoderState* state_;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {
    if (stream_) ZSTD_initDStream(stream_);
  }
  ~ZstdDecoder() override {
    if (stream_) ZSTD_freeDStream(stream_);
  }

 protected:
  std::expected<void, std::string> decode(std::string_view input, std::size_t& consumed,
                                          const Output& output) override {
    if (!stream_) return std::unexpected(std::string("out of memory"));
    std::array<char, kOutputPiece> piece;
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    for (;;) {
      ZSTD_outBuffer out{piece.data(), piece.size(), 0};
      // The return value is an error code or a hint about what remains; the hint is not used, and
      // progress is read from the positions in the two buffers.
      const std::size_t rc = ZSTD_decompressStream(stream_, &out, &in);
      if (out.pos > 0) output(std::string_view(piece.data(), out.pos));
      if (halted_) break;
      if (ZSTD_isError(rc)) {
        consumed = in.pos;
        return std::unexpected(std::string(ZSTD_getErrorName(rc)));
      }
      // More output may wait inside while the output piece came back full.
      if (in.pos < in.size || out.pos == out.size) continue;
      break;
    }
    consumed = in.pos;
    return {};
  }

 private:
  ZSTD_DStream* stream_;
};

}  // namespace

std::vector<std::string> live_content_codings(std::string_view header) {
  std::vector<std::string> codings = split_content_codings(header);
  // With "identity" gone, "gzip, identity" counts as the single coding gzip and can still be
  // decoded live.
  std::erase(codings, "identity");
  return codings;
}

LiveDecoderChoice choose_live_decoder(std::optional<std::string_view> content_encoding) {
  LiveDecoderChoice choice;
  if (!content_encoding) return choice;
  const auto codings = live_content_codings(*content_encoding);
  if (codings.empty()) return choice;
  if (codings.size() > 1) {
    choice.note = fmt::format(
        "The body has several content codings ({}): events show the raw bytes. The Body tab shows the decoded result.",
        fmt::join(codings, ", "));
    return choice;
  }
  const std::string& coding = codings.front();
  if (coding == "gzip" || coding == "x-gzip") choice.decoder = StreamDecoderKind::Gzip;
  else if (coding == "deflate") choice.decoder = StreamDecoderKind::Deflate;
  else if (coding == "br") choice.decoder = StreamDecoderKind::Brotli;
  else if (coding == "zstd") choice.decoder = StreamDecoderKind::Zstd;
  else {
    choice.note = fmt::format("The body is compressed with '{}', which cannot be decoded live: events show the raw bytes.",
                              coding);
  }
  return choice;
}

std::unique_ptr<StreamDecoder> StreamDecoder::create(StreamDecoderKind kind) {
  switch (kind) {
    case StreamDecoderKind::Gzip: return std::make_unique<ZlibDecoder>(true);
    case StreamDecoderKind::Deflate: return std::make_unique<ZlibDecoder>(false);
    case StreamDecoderKind::Brotli: return std::make_unique<BrotliDecoder>();
    case StreamDecoderKind::Zstd: return std::make_unique<ZstdDecoder>();
  }
  // Reached only with a value outside the enumeration.
  return nullptr;
}

std::expected<void, std::string> StreamDecoder::write(std::string_view input, const Output& output) {
  // An empty piece makes no progress by nature and would otherwise fail the last check below.
  if (input.empty()) return {};
  std::size_t consumed = 0;
  std::uint64_t produced = 0;
  bool over_limit = false;
  // Captures by reference, because the std::function made from it holds a copy that must update
  // the same counters. The piece that would pass the limit is dropped whole: with 268,400,000
  // bytes already out, a piece of 65,536 would make 268,465,536, above 268,435,456, so none of it
  // is passed on.
  auto counted = [&](std::string_view piece) {
    produced += piece.size();
    if (produced_ + produced > kMaxLiveDecodedBytes) {
      over_limit = true;
      halted_ = true;
      return;
    }
    output(piece);
  };
  auto decoded = decode(input, consumed, counted);
  produced_ += produced;
  // A decoding error takes precedence over the limit, and pieces passed on before either one have
  // already reached the callback.
  if (!decoded) return decoded;
  if (over_limit) return std::unexpected(std::string("decoded output exceeds 256 MB"));
  // Output without consumed input still counts as progress, since a decoder may be releasing data
  // it held back.
  if (consumed == 0 && produced == 0) return std::unexpected(std::string("the decoder accepted no more input"));
  return {};
}

}  // namespace corvanite
