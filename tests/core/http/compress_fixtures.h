/*
 * Encodes test bodies in memory. The helpers for whole texts make a buffer for the largest
 * possible output, encode in one call and trim it to the real length; they throw
 * `std::runtime_error` when the encoder fails. The three zlib formats share one function and
 * differ only in the window bits. Long runs of zeros take a streaming path instead.
 */
#pragma once
// Compressed test bodies made with the same libraries' encoders.

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>

namespace corvanite::testing::compress {

//! windowBits 15+16: gzip, 15: zlib, -15: bare DEFLATE.
inline std::string deflate_with(const std::string& text, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // With room for the worst case, a single call with Z_FINISH can complete the stream, so any
  // result other than Z_STREAM_END is a failure.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  // zlib's input pointer is not const, but the encoder only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string gzip(const std::string& text) { return deflate_with(text, 15 + 16); }
inline std::string zlib_wrap(const std::string& text) { return deflate_with(text, 15); }
inline std::string raw_deflate(const std::string& text) { return deflate_with(text, -15); }

inline std::string brotli(const std::string& text) {
  // Goes in as the capacity of the buffer and comes out as the number of bytes written.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli");
  }
  out.resize(size);
  return out;
}

inline std::string zstd(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  // Errors come back in the same number as the size, so this check must precede the resize.
  if (ZSTD_isError(size)) throw std::runtime_error("zstd");
  out.resize(size);
  return out;
}

//! A gzip stream of `count` zero bytes, fed in pieces so the zeros never exist whole.
inline std::string gzip_zeros(std::uint64_t count) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char piece[65536];
  std::uint64_t left = count;
  int flush = Z_NO_FLUSH;
  do {
    // For 2.5 MiB the same block of zeros is fed as 1, 1 and 0.5 MiB, the last with Z_FINISH. A
    // count of 0 still makes one pass and gives a complete, empty stream.
    const std::size_t take = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(take);
    // A full output piece means that more may be waiting, so the encoder is called again with the
    // same flush value until it leaves room.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(piece);
      stream.avail_out = sizeof(piece);
      deflate(&stream, flush);
      out.append(piece, sizeof(piece) - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace corvanite::testing::compress
