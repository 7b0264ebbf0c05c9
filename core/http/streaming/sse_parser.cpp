#include "core/http/streaming/sse_parser.h"

#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
//! The data buffer takes another value while it holds at most this many bytes.
constexpr std::size_t kMaxDataBufferBytes = 16'777'215;

std::optional<std::uint32_t> parse_retry(std::string_view value, bool& valid) {
  valid = !value.empty();
  std::uint64_t n = 0;
  bool overflow = false;
  for (char c : value) {
    if (c < '0' || c > '9') {
      valid = false;
      return std::nullopt;
    }
    if (!overflow) {
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > UINT32_MAX) overflow = true;
    }
  }
  if (!valid || overflow) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

void SseParser::feed(std::string_view piece, bool final, std::vector<SseEvent>& out) {
  std::size_t start = 0;
  if (!bom_handled_ && !piece.empty()) {
    // A byte-order mark may arrive split across the first pieces: its start is held
    // until it is whole (skipped, still counted) or proves to be ordinary bytes.
    while (start < piece.size() && bom_prefix_.size() < kBom.size() && piece[start] == kBom[bom_prefix_.size()]) {
      bom_prefix_ += piece[start++];
    }
    if (bom_prefix_.size() == kBom.size()) {
      byte_count_ += kBom.size();
      bom_prefix_.clear();
      bom_handled_ = true;
    } else if (start < piece.size()) {
      bom_handled_ = true;
      const std::string held = std::move(bom_prefix_);
      bom_prefix_.clear();
      consume(held, out);
    }
  }
  if (bom_handled_) consume(piece.substr(start), out);
  if (final) {
    if (!bom_prefix_.empty()) {
      bom_handled_ = true;
      const std::string held = std::move(bom_prefix_);
      bom_prefix_.clear();
      consume(held, out);
    }
    if (!line_.empty()) sse_process_line(out);
    if (data_seen_) sse_dispatch_event(out);
  }
}

void SseParser::consume(std::string_view bytes, std::vector<SseEvent>& out) {
  for (char c : bytes) {
    ++byte_count_;
    if (cr_pending_) {
      cr_pending_ = false;
      if (c == '\n') continue;  // the second half of CR LF
    }
    if (c == '\n') {
      sse_process_line(out);
    } else if (c == '\r') {
      sse_process_line(out);
      cr_pending_ = true;
    } else {
      if (line_.size() >= kMaxStreamLineBytes) sse_process_line(out);
      line_ += c;
    }
  }
}

void SseParser::sse_process_line(std::vector<SseEvent>& out) {
  if (line_.empty()) {
    sse_dispatch_event(out);
    return;
  }
  // The line buffer is emptied on the way out, whichever way that is.
  struct ClearOnExit {
    std::string& line;
    ~ClearOnExit() { line.clear(); }
  } clear_on_exit{line_};
  const std::string_view line = line_;
  if (line.front() == ':') return;  // a comment
  const std::size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  std::string_view raw_value;
  if (colon != std::string_view::npos) {
    raw_value = line.substr(colon + 1);
    if (!raw_value.empty() && raw_value.front() == ' ') raw_value.remove_prefix(1);
  }
  std::string value = utf8_lossy(raw_value);
  if (name == "id") {
    if (value.find('\0') == std::string::npos) last_event_id_ = std::move(value);
  } else if (name == "retry") {
    bool valid = false;
    auto parsed = parse_retry(value, valid);
    if (valid) retry_ = parsed;  // a number that does not fit leaves no retry
  } else if (name == "event") {
    event_type_ = std::move(value);
  } else if (name == "data") {
    if (data_.size() <= kMaxDataBufferBytes) {
      data_ += value;
      data_ += '\n';
    }
    data_seen_ = true;
  }
}

void SseParser::sse_dispatch_event(std::vector<SseEvent>& out) {
  const std::uint64_t count = byte_count_;
  byte_count_ = 0;
  if (!data_seen_) {
    // Nothing to show: the block's bytes join the next event's count.
    event_type_.clear();
    byte_count_ = count;
    return;
  }
  SseEvent event;
  event.data = std::move(data_);
  data_.clear();
  if (!event.data.empty() && event.data.back() == '\n') event.data.pop_back();
  data_seen_ = false;
  event.event = event_type_.empty() ? std::string("message") : std::move(event_type_);
  event_type_.clear();
  if (!last_event_id_.empty()) event.id = last_event_id_;
  event.retry = retry_;
  retry_.reset();
  event.bytes = count;
  out.push_back(std::move(event));
}

}  // namespace corvanite
