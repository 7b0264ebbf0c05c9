#pragma once
// Writes a view file while it is built: a 1 MiB buffer in front of the descriptor, the
// byte and line counters, and the line index (the offset of every 32nd line). A write
// failure is kept and reported by `finish`; later writes are dropped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite {

class ViewWriter {
 public:
  static constexpr std::size_t kBufferBytes = 1024 * 1024;

  explicit ViewWriter(int fd);

  //! Bytes as they are; every LF counts a line.
  void write_view_text(std::string_view bytes);
  //! LF and two spaces per depth level.
  void write_view_newline(std::size_t depth);
  //! Bytes known to hold no LF (JSON tokens): no line counting.
  void write_token(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferBytes) flush();
    buffer_.append(bytes);
    bytes_ += bytes.size();
    if (!bytes.empty()) last_ = bytes.back();
  }
  void write_byte(char c) {
    if (buffer_.size() + 1 > kBufferBytes) flush();
    buffer_ += c;
    ++bytes_;
    last_ = c;
  }

  //! Drops everything written so far: the file is emptied and the counters start again.
  void restart();

  //! Flushes; the first write error, if any.
  Result<void> finish();

  std::uint64_t byte_count() const { return bytes_; }
  std::uint32_t line_breaks() const { return lines_; }
  bool ends_with_lf() const { return last_ == '\n'; }
  std::vector<std::uint64_t> take_line_index() { return std::move(index_); }

 private:
  void count_line(std::uint64_t offset_after_lf);
  void flush();

  int fd_;
  std::string buffer_;
  std::uint64_t bytes_ = 0;
  std::uint32_t lines_ = 0;
  std::vector<std::uint64_t> index_{0};
  std::string indent_ = "\n";
  char last_ = 0;
  int error_ = 0;
};

}  // namespace corvanite
