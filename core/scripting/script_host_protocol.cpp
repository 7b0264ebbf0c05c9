#include "core/scripting/script_host_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

std::string script_send_error_answer(std::string_view error) {
  nlohmann::ordered_json answer;
  answer["error"] = error;
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string script_send_response_answer(const ScriptResponse& response, std::string_view body) {
  nlohmann::ordered_json answer;
  answer["response"] = reader::to_json(response);
  answer["body"] = body;
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const reader::RecordSpec<ScriptHostReply>& describe_record(reader::tag<ScriptHostReply>) {
  static constexpr std::array kFields{
      field<&ScriptHostReply::outcome>("outcome", Presence::Required),
      field<&ScriptHostReply::host_reusable>("host_reusable"),
      field<&ScriptHostReply::peak_rss_bytes>("peak_rss_bytes"),
  };
  static constexpr reader::RecordSpec<ScriptHostReply> kSpec{"ScriptHostReply", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptHostReply)

const reader::RecordSpec<ScriptHostCall>& describe_record(reader::tag<ScriptHostCall>) {
  static constexpr std::array kFields{
      field<&ScriptHostCall::id>("id", Presence::Required),
      field<&ScriptHostCall::name>("name", Presence::Required),
      field<&ScriptHostCall::arguments>("arguments"),
  };
  static constexpr reader::RecordSpec<ScriptHostCall> kSpec{"ScriptHostCall", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptHostCall)

const reader::RecordSpec<ScriptHostCallReply>& describe_record(reader::tag<ScriptHostCallReply>) {
  static constexpr std::array kFields{
      field<&ScriptHostCallReply::id>("id", Presence::Required),
      field<&ScriptHostCallReply::result>("result"),
      field<&ScriptHostCallReply::error>("error"),
  };
  static constexpr reader::RecordSpec<ScriptHostCallReply> kSpec{"ScriptHostCallReply", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptHostCallReply)

namespace {

CoreError io_error(std::string_view what, int err) {
  return CoreError{CoreErrorKind::Internal, fmt::format("{}: {}", what, std::strerror(err))};
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send() for sockets (no SIGPIPE when the peer is gone); write() for anything else.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("could not write to the script host", errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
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
    if (n == 0) {
      if (done == 0) return false;
      return make_error(CoreErrorKind::Internal, "the script host's message was cut short");
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Result<std::array<char, 5>> frame_head(ScriptHostMessage type, std::size_t payload_size) {
  if (payload_size + 1 > kMaxScriptHostFrameBytes) {
    return make_error(CoreErrorKind::Internal, "the script message is too large");
  }
  const auto length = static_cast<std::uint32_t>(payload_size + 1);
  return std::array<char, 5>{static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                             static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24),
                             static_cast<char>(type)};
}

}  // namespace

Status write_script_host_frame(int fd, ScriptHostMessage type, std::string_view payload) {
  const auto head = CORV_TRY(frame_head(type, payload.size()));
  CORV_TRY(write_all(fd, head.data(), head.size()));
  return write_all(fd, payload.data(), payload.size());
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
  if (length == 0 || length > kMaxScriptHostFrameBytes) {
    return make_error(CoreErrorKind::Internal, fmt::format("the script host sent a frame of {} bytes", length));
  }
  ScriptHostFrame frame{static_cast<ScriptHostMessage>(head[4]), std::string(length - 1, '\0')};
  if (length > 1 && !CORV_TRY(read_all(fd, frame.payload.data(), frame.payload.size()))) {
    return make_error(CoreErrorKind::Internal, "the script host's message was cut short");
  }
  return frame;
}

}  // namespace corvanite
