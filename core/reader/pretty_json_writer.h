#pragma once
// The pretty JSON writer of exported documents: two spaces per level, one member or
// element per line, a key followed by ": ", and `{}` / `[]` for an empty object or array;
// no line break after the last closing bracket. A record's value arrives as the compact
// text its field table writes (JsonWriter) and is laid out on the way in, so a document is
// streamed one record at a time and never held as a tree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite::reader {

class PrettyJsonWriter {
 public:
  explicit PrettyJsonWriter(std::size_t reserve = 4096) { out_.reserve(reserve); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  //! A member's key inside an open object: a field name, written as it stands (field
  //! names need no escaping).
  void key(std::string_view name);

  //! A text, escaped as the compact writer escapes it (invalid UTF-8 becomes U+FFFD).
  void text(std::string_view value);
  void boolean(bool value);
  void unsigned_number(std::uint64_t value);

  //! One complete value in the compact form JsonWriter writes (no white space outside
  //! texts), laid out at the current depth. Texts inside are copied unchanged.
  void compact_value(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void open(char bracket);
  void close(char bracket);
  //! Starts a value: after a key nothing; as an array element the comma, the line break
  //! and the indentation.
  void begin_value();
  void newline(std::size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  std::string out_;
  std::vector<bool> has_items_;  //!< one per open object or array: a member was written
  bool after_key_ = false;
};

}  // namespace corvanite::reader
