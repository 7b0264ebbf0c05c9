#include "core/http/decoding/content_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/http/request_head.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! Output grows in pieces of this size, so memory follows what was really produced.
constexpr std::size_t kPiece = 64 * 1024;

//! One step's output, and whether the output limit stopped it before its input ended.
struct StepOutput {
  std::string bytes;
  bool cut = false;
};
using StepResult = std::expected<StepOutput, std::string>;

//! zlib's stream formats by their `windowBits`.
enum class ZlibFormat { Gzip, Zlib, RawDeflate };

int window_bits(ZlibFormat format) {
  switch (format) {
    case ZlibFormat::Gzip: return 15 + 16;
    case ZlibFormat::Zlib: return 15;
    case ZlibFormat::RawDeflate: return -15;
  }
  return 15;
}

StepResult inflate_bytes(std::string_view input, ZlibFormat format, std::uint64_t max_output) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits(format)) != Z_OK) return std::unexpected(std::string("out of memory"));
  std::string out;
  std::array<unsigned char, kPiece> piece;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT32_MAX));
  std::size_t fed = stream.avail_in;
  std::string failure;
  bool ended = false;
  while (out.size() < max_output) {
    if (stream.avail_in == 0 && fed < input.size()) {
      const std::size_t next = std::min<std::size_t>(input.size() - fed, UINT32_MAX);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
      stream.avail_in = static_cast<uInt>(next);
      fed += next;
    }
    stream.next_out = piece.data();
    stream.avail_out = static_cast<uInt>(piece.size());
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = piece.size() - stream.avail_out;
    out.append(reinterpret_cast<const char*>(piece.data()),
               std::min<std::uint64_t>(produced, max_output - out.size()));
    if (rc == Z_STREAM_END) {
      ended = true;
      // Several gzip members follow each other in one body (concatenated files).
      // Anything else after the data is ignored.
      const std::size_t used = fed - stream.avail_in;
      const std::string_view rest = input.substr(used);
      if (format == ZlibFormat::Gzip && rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0x1f &&
          static_cast<unsigned char>(rest[1]) == 0x8b) {
        inflateReset(&stream);
        ended = false;
        continue;
      }
      break;
    }
    if (rc == Z_BUF_ERROR && produced == 0) {
      if (stream.avail_in == 0 && fed < input.size()) continue;  // refilled above
      failure = "unexpected end of file";
      break;
    }
    if (rc != Z_OK) {
      failure = stream.msg ? stream.msg : zError(rc);
      break;
    }
  }
  if (failure.empty() && !ended && out.size() >= max_output) {
    // The output filled up exactly: one more call tells whether anything followed.
    unsigned char probe = 0;
    stream.next_out = &probe;
    stream.avail_out = 1;
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const std::string_view rest = input.substr(fed - stream.avail_in);
    const bool another_member = format == ZlibFormat::Gzip && rest.size() >= 2 &&
                                static_cast<unsigned char>(rest[0]) == 0x1f && static_cast<unsigned char>(rest[1]) == 0x8b;
    ended = rc == Z_STREAM_END && stream.avail_out == 1 && !another_member;
  }
  const bool cut = out.size() >= max_output && !ended;
  inflateEnd(&stream);
  if (!failure.empty()) return std::unexpected(std::move(failure));
  // Reaching the cap ends the step as a success too.
  return StepOutput{std::move(out), cut};
}

StepResult brotli_bytes(std::string_view input, std::uint64_t max_output) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::unexpected(std::string("out of memory"));
  std::string out;
  std::array<std::uint8_t, kPiece> piece;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  std::size_t avail_in = input.size();
  std::string failure;
  while (out.size() < max_output) {
    std::uint8_t* next_out = piece.data();
    std::size_t avail_out = piece.size();
    const auto rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const std::size_t produced = piece.size() - avail_out;
    out.append(reinterpret_cast<const char*>(piece.data()), std::min<std::uint64_t>(produced, max_output - out.size()));
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      failure = "unexpected end of input";
      break;
    }
    failure = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
    break;
  }
  bool finished = BrotliDecoderIsFinished(state);
  if (failure.empty() && !finished && out.size() >= max_output) {
    // The output filled up exactly: one more call tells whether anything followed.
    std::uint8_t probe = 0;
    std::uint8_t* next_out = &probe;
    std::size_t avail_out = 1;
    const auto rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    finished = rc == BROTLI_DECODER_RESULT_SUCCESS && avail_out == 1;
  }
  const bool cut = out.size() >= max_output && !finished;
  BrotliDecoderDestroyInstance(state);
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return StepOutput{std::move(out), cut};
}

StepResult zstd_bytes(std::string_view input, std::uint64_t max_output) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  if (!stream) return std::unexpected(std::string("out of memory"));
  std::string out;
  std::array<char, kPiece> piece;
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  std::string failure;
  std::size_t hint = 1;
  bool ended = false;
  while (out.size() < max_output) {
    ZSTD_outBuffer target{piece.data(), piece.size(), 0};
    hint = ZSTD_decompressStream(stream, &target, &in);
    if (ZSTD_isError(hint)) {
      failure = ZSTD_getErrorName(hint);
      break;
    }
    out.append(piece.data(), std::min<std::uint64_t>(target.pos, max_output - out.size()));
    // 0: the frame is complete and flushed. Asking again with no input left would start
    // a new frame and report it truncated (a body of exactly 64 KiB did that).
    if (hint == 0 && in.pos == in.size) {
      ended = true;
      break;
    }
    const bool output_full = target.pos == target.size;
    if (in.pos == in.size && !output_full) {
      failure = "Data corruption detected: truncated frame";
      break;
    }
  }
  // Output that stopped at the limit before the last frame was complete was cut.
  const bool cut = out.size() >= max_output && !ended;
  ZSTD_freeDStream(stream);
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return StepOutput{std::move(out), cut};
}

}  // namespace

std::vector<std::string> split_content_codings(std::string_view header) {
  std::vector<std::string> codings;
  std::size_t start = 0;
  while (start <= header.size()) {
    const auto comma = header.find(',', start);
    const auto end = comma == std::string_view::npos ? header.size() : comma;
    const std::string_view piece = trim_unicode_whitespace(header.substr(start, end - start));
    if (!piece.empty()) codings.push_back(ascii_lower(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return codings;
}

DecodedBody decode_content(SharedBytes raw, std::string_view content_encoding, std::uint64_t max_output,
                           bool* cut_at_limit) {
  if (cut_at_limit != nullptr) *cut_at_limit = false;
  if (!raw) raw = std::make_shared<const std::string>();
  const auto codings = split_content_codings(content_encoding);
  SharedBytes current = std::move(raw);
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    const std::string& name = *it;
    StepResult step;
    if (name == "identity") {
      continue;  // the bytes pass on unchanged (shared, not copied)
    } else if (name == "gzip" || name == "x-gzip") {
      step = inflate_bytes(*current, ZlibFormat::Gzip, max_output);
    } else if (name == "deflate") {
      // Servers label both zlib-wrapped and bare DEFLATE data "deflate"; only the
      // second attempt's error is reported.
      step = inflate_bytes(*current, ZlibFormat::Zlib, max_output);
      if (!step) step = inflate_bytes(*current, ZlibFormat::RawDeflate, max_output);
    } else if (name == "br") {
      step = brotli_bytes(*current, max_output);
    } else if (name == "zstd") {
      step = zstd_bytes(*current, max_output);
    } else {
      return std::unexpected(fmt::format("unsupported Content-Encoding '{}'", name));
    }
    if (!step) return std::unexpected(fmt::format("failed to decode '{}' body: {}", name, step.error()));
    if (step->cut && cut_at_limit != nullptr) *cut_at_limit = true;
    current = std::make_shared<const std::string>(std::move(step->bytes));  // the previous buffer goes here
  }
  return current;
}

boost::asio::awaitable<DecodedBody> read_decoded_body(boost::asio::thread_pool& pool, SharedBytes raw,
                                                      std::string content_encoding, std::uint64_t max_output,
                                                      bool* cut_at_limit) {
  // Named before the co_await: see spawn_blocking. The flag is written by the job and
  // read here after it has ended.
  auto cut = std::make_shared<bool>(false);
  auto job = [raw = std::move(raw), content_encoding = std::move(content_encoding), max_output,
              cut]() mutable -> Result<DecodedBody> {
    return decode_content(std::move(raw), content_encoding, max_output, cut.get());
  };
  auto decoded = co_await spawn_blocking(pool, std::move(job));
  if (cut_at_limit != nullptr) *cut_at_limit = *cut;
  if (!decoded) co_return std::unexpected(decoded.error().message);
  co_return std::move(*decoded);
}

}  // namespace corvanite
