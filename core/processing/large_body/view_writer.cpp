/*
 * Turns pieces of text and indented line breaks into bytes on a descriptor, gathering small writes
 * in one buffer and sending pieces as large as the buffer straight through. Byte and line counters
 * advance as data is accepted, not as it reaches the descriptor, so index offsets include what is
 * still buffered. The first errno stops further writing, and `finish` must come last to push out
 * the rest and report it.
 */
#include "core/processing/large_body/view_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/processing/large_body/view_store.h"

namespace corvanite {

ViewWriter::ViewWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

void ViewWriter::count_line(std::uint64_t offset_after_lf) {
  ++lines_;
  if (lines_ % kLinesPerIndexEntry == 0) index_.push_back(offset_after_lf);
}

void ViewWriter::write_view_text(std::string_view bytes) {
  if (bytes.empty()) return;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
    // bytes_ does not include this piece yet, so it is the offset where the piece starts.
    count_line(bytes_ + static_cast<std::uint64_t>(lf - bytes.data()) + 1);
    p = lf + 1;
  }
  if (bytes.size() >= kBufferBytes) {
    // Buffered bytes come first in the file, so they must go out before the direct write.
    flush();
    for (std::size_t done = 0; done < bytes.size() && error_ == 0;) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    bytes_ += bytes.size();
  } else {
    write_token(bytes);
  }
  last_ = bytes.back();
}

void ViewWriter::write_view_newline(std::size_t depth) {
  const std::size_t len = 1 + 2 * depth;
  if (indent_.size() < len) indent_.resize(len, ' ');
  write_token(std::string_view(indent_).substr(0, len));
  // bytes_ already counts the token: at depth 2 with 15 bytes, len is 5, the LF sits at 10 and the
  // line starts at 11.
  count_line(bytes_ - len + 1);
  last_ = depth > 0 ? ' ' : '\n';
}

void ViewWriter::flush() {
  for (std::size_t done = 0; done < buffer_.size() && error_ == 0;) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void ViewWriter::restart() {
  buffer_.clear();
  if (error_ == 0 && (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)) error_ = errno;
  bytes_ = 0;
  lines_ = 0;
  index_.assign(1, 0);
  last_ = 0;
}

Result<void> ViewWriter::finish() {
  flush();
  if (error_ != 0) return std::unexpected(view_file_error_errno(error_));
  return {};
}

}  // namespace corvanite
