/*
 * Carries messages between the engine and the script host as length-prefixed frames over a stream
 * descriptor, and gives each record its field table for JSON. Writers build the five-byte head
 * first, which also enforces the size limit, then hand head and payload pieces to one gathering
 * write loop. Readers take the head, check its length, and only then allocate and fill the
 * payload. Nothing here locks a descriptor, so callers must keep two writers, or two readers, from
 * interleaving on the same one.
 */
#include "core/scripting/script_host_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

std::string script_send_error_answer(std::string_view error) {
  nlohmann::ordered_json answer;
  answer["error"] = error;
  // The replace handler turns invalid UTF-8 into U+FFFD; the default strict handler would throw
  // out of this function instead. An indent of -1 keeps the text on one line.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string script_send_response_answer(const ScriptResponse& response, std::string_view body) {
  nlohmann::ordered_json answer;
  answer["response"] = reader::to_json(response);
  // The body goes in as a JSON string beside the response record, so bytes that are not valid
  // UTF-8 reach the script as replacement characters, not as they were.
  answer["body"] = body;
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const reader::RecordSpec<ScriptHostReply>& describe_record(reader::tag<ScriptHostReply>) {
  // Static storage matters here: the spec refers to this table and is returned by reference, so
  // both must outlive the call.
  static constexpr std::array kFields{
      CORV_FIELD(ScriptHostReply, outcome, Presence::Required),
      CORV_FIELD(ScriptHostReply, host_reusable),
      CORV_FIELD(ScriptHostReply, peak_rss_bytes),
  };
  static constexpr reader::RecordSpec<ScriptHostReply> kSpec{"ScriptHostReply", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptHostReply)

const reader::RecordSpec<RouteScriptRun>& describe_record(reader::tag<RouteScriptRun>) {
  static constexpr std::array kFields{
      CORV_FIELD(RouteScriptRun, code, Presence::Required),
      CORV_FIELD(RouteScriptRun, input, Presence::Required),
      CORV_FIELD(RouteScriptRun, time_limit_ms),
      CORV_FIELD(RouteScriptRun, memory_limit_bytes),
      CORV_FIELD(RouteScriptRun, stack_limit_bytes),
  };
  static constexpr reader::RecordSpec<RouteScriptRun> kSpec{"RouteScriptRun", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(RouteScriptRun)

const reader::RecordSpec<RouteScriptHostReply>& describe_record(reader::tag<RouteScriptHostReply>) {
  static constexpr std::array kFields{
      CORV_FIELD(RouteScriptHostReply, collected),
      CORV_FIELD(RouteScriptHostReply, error),
      CORV_FIELD(RouteScriptHostReply, duration_ms),
      CORV_FIELD(RouteScriptHostReply, host_reusable),
      CORV_FIELD(RouteScriptHostReply, peak_rss_bytes),
  };
  static constexpr reader::RecordSpec<RouteScriptHostReply> kSpec{"RouteScriptHostReply", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(RouteScriptHostReply)

const reader::RecordSpec<ScriptHostCall>& describe_record(reader::tag<ScriptHostCall>) {
  static constexpr std::array kFields{
      CORV_FIELD(ScriptHostCall, id, Presence::Required),
      CORV_FIELD(ScriptHostCall, name, Presence::Required),
      CORV_FIELD(ScriptHostCall, arguments),
  };
  static constexpr reader::RecordSpec<ScriptHostCall> kSpec{"ScriptHostCall", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptHostCall)

const reader::RecordSpec<ScriptHostCallReply>& describe_record(reader::tag<ScriptHostCallReply>) {
  static constexpr std::array kFields{
      CORV_FIELD(ScriptHostCallReply, id, Presence::Required),
      CORV_FIELD(ScriptHostCallReply, result),
      CORV_FIELD(ScriptHostCallReply, error),
  };
  static constexpr reader::RecordSpec<ScriptHostCallReply> kSpec{"ScriptHostCallReply", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptHostCallReply)

namespace {

CoreError io_error(std::string_view what, int err) {
  return CoreError{CoreErrorKind::Internal, fmt::format("{}: {}", what, std::strerror(err))};
}

//! Writes the pieces in order, in as few calls as the descriptor takes them.
Status write_all(int fd, std::initializer_list<std::string_view> pieces) {
  // Four slots fit the largest frame written here, a RunScript: head, JSON length, JSON and body.
  std::array<iovec, 4> parts{};
  if (pieces.size() > parts.size()) return make_error(CoreErrorKind::Internal, "a frame has too many pieces");
  std::size_t count = 0;
  for (std::string_view piece : pieces) {
    // Skipping empty pieces keeps zero-length entries out of the count. The const_cast only
    // satisfies iovec's non-const pointer; the bytes are read, not changed.
    if (!piece.empty()) parts[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  iovec* next = parts.data();
  while (count > 0) {
    // sendmsg() for sockets (no SIGPIPE when the peer is gone); writev() for anything else.
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::writev(fd, next, static_cast<int>(count));
    if (n < 0) {
      // Interrupted before anything was written, so the same pieces can be offered again
      // unchanged.
      if (errno == EINTR) continue;
      return std::unexpected(io_error("could not write to the script host", errno));
    }
    auto written = static_cast<std::size_t>(n);
    // A stream may accept only part of the data. With pieces of 5, 4 and 100 bytes and 7 written,
    // the first is dropped, 2 remain, and the second then resumes at its third byte with 2 bytes
    // left.
    while (count > 0 && written >= next->iov_len) {
      written -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + written;
      next->iov_len -= written;
    }
  }
  return {};
}

//! Fills `out`; returns false on a clean end of stream before the first byte.
Result<bool> read_all(int fd, char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("could not read from the script host", errno));
    }
    // Zero means the peer closed its end. Only with nothing read yet is that a clean end; after a
    // partial read the message is incomplete and becomes an error.
    if (n == 0) {
      if (done == 0) return false;
      return make_error(CoreErrorKind::Internal, "the script host's message was cut short");
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::array<char, 4> little_endian(std::uint32_t n) {
  // Shifting gives the same byte order on any machine: 300 becomes 2C 01 00 00.
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>(n >> 24)};
}

Result<std::array<char, 5>> frame_head(ScriptHostMessage type, std::size_t payload_size) {
  // The length on the wire counts the type byte too, so the largest payload is one byte below the
  // frame limit. This check also makes the narrowing to 32 bits below lossless.
  if (payload_size + 1 > kMaxScriptHostFrameBytes) {
    return make_error(CoreErrorKind::Internal, "the script message is too large");
  }
  const auto length = little_endian(static_cast<std::uint32_t>(payload_size + 1));
  return std::array<char, 5>{length[0], length[1], length[2], length[3], static_cast<char>(type)};
}

}  // namespace

Status write_script_host_frame(int fd, ScriptHostMessage type, std::string_view payload) {
  const auto head = CORV_TRY(frame_head(type, payload.size()));
  return write_all(fd, {{head.data(), head.size()}, payload});
}

Status write_run_script_frame(int fd, const ScriptInput& input) {
  const std::string json = reader::to_json_text(input);
  const std::string_view body = input.response_body;
  // Each size is checked alone before they are added, so the sum passed to frame_head stays small
  // enough not to wrap.
  if (json.size() > kMaxScriptHostFrameBytes || body.size() > kMaxScriptHostFrameBytes) {
    return make_error(CoreErrorKind::Internal, "the script message is too large");
  }
  const auto head = CORV_TRY(frame_head(ScriptHostMessage::RunScript, 4 + json.size() + body.size()));
  const auto json_length = little_endian(static_cast<std::uint32_t>(json.size()));
  return write_all(fd, {{head.data(), head.size()}, {json_length.data(), json_length.size()}, json, body});
}

Result<RunScriptMessage> read_run_script_payload(std::string_view payload) {
  if (payload.size() < 4) return make_error(CoreErrorKind::Internal, "the script input was cut short");
  const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
  // The top byte is widened to unsigned before its shift, since shifting it as an int could reach
  // the sign bit.
  const std::uint32_t json_length = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
  // Subtracting from the payload size, already known to be at least 4, avoids the overflow that
  // adding to json_length could cause. In a 10-byte payload a JSON length of 6 passes with an
  // empty body, and 7 is refused.
  if (json_length > payload.size() - 4) return make_error(CoreErrorKind::Internal, "the script input was cut short");
  auto input = reader::read_json_text<ScriptInput>(payload.substr(4, json_length), reader::ReadMode::Command);
  if (!input) return std::unexpected(input.error());
  // The body is a view into the caller's payload, which must outlive the returned message.
  return RunScriptMessage{std::move(*input), payload.substr(4 + json_length)};
}

Result<std::string> script_host_frame_bytes(ScriptHostMessage type, std::string_view payload) {
  const auto head = CORV_TRY(frame_head(type, payload.size()));
  std::string bytes(head.data(), head.size());
  bytes.append(payload);
  return bytes;
}

Result<ScriptHostFrame> read_script_host_frame(int fd) {
  std::array<unsigned char, 5> head{};
  if (!CORV_TRY(read_all(fd, reinterpret_cast<char*>(head.data()), head.size()))) {
    return make_error(CoreErrorKind::Internal, "end of stream");
  }
  const std::uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24);
  // A valid length is at least 1 for the type byte, so 0 would underflow the subtraction below.
  // Checking the upper limit first also bounds the allocation.
  if (length == 0 || length > kMaxScriptHostFrameBytes) {
    return make_error(CoreErrorKind::Internal, fmt::format("the script host sent a frame of {} bytes", length));
  }
  ScriptHostFrame frame{static_cast<ScriptHostMessage>(head[4]), std::string(length - 1, '\0')};
  // A length of 1 means no payload, so nothing more is read. read_all reports false when the
  // stream ends before the payload's first byte, but the head has already arrived, so that is a
  // truncated frame here.
  if (length > 1 && !CORV_TRY(read_all(fd, frame.payload.data(), frame.payload.size()))) {
    return make_error(CoreErrorKind::Internal, "the script host's message was cut short");
  }
  return frame;
}

}  // namespace corvanite
