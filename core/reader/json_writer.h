#pragma once
// A compact JSON text writer that appends into one growable buffer: what a record's field
// table writes through when its JSON goes straight to text (channel messages), without
// building a document tree first. Commas are placed by the writer; texts are escaped as
// nlohmann's dump escapes them, and invalid UTF-8 is repaired (each maximal invalid
// subpart becomes U+FFFD), never refused.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanite::reader {

//! How a double is written. Both write a non-finite value as `null`.
enum class DoubleForm {
  Decimal,   //!< nlohmann's form, a whole number keeps ".0": "30.0", "0.25"
  Shortest,  //!< the shortest form that reads back to the same double: "30", "0.25"
};

class JsonWriter {
 public:
  explicit JsonWriter(DoubleForm doubles = DoubleForm::Decimal, std::size_t reserve = 128) : doubles_(doubles) {
    out_.reserve(reserve);
  }

  void begin_object() {
    separate();
    out_ += '{';
    needs_comma_ = false;
  }
  void end_object() {
    out_ += '}';
    needs_comma_ = true;
  }
  void begin_array() {
    separate();
    out_ += '[';
    needs_comma_ = false;
  }
  void end_array() {
    out_ += ']';
    needs_comma_ = true;
  }

  //! A member's key. Keys are field names and tags, which need no escaping.
  void key(std::string_view name) {
    separate();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    needs_comma_ = false;
  }

  void text(std::string_view value) {
    separate();
    escaped(value);
    needs_comma_ = true;
  }
  void boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    needs_comma_ = true;
  }
  void null() {
    separate();
    out_ += "null";
    needs_comma_ = true;
  }
  void unsigned_number(std::uint64_t value);
  void signed_number(std::int64_t value);
  void number(double value);
  //! A complete JSON value written elsewhere, appended unchanged.
  void raw(std::string_view json) {
    separate();
    out_ += json;
    needs_comma_ = true;
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (needs_comma_) out_ += ',';
  }
  void escaped(std::string_view value);

  std::string out_;
  DoubleForm doubles_;
  bool needs_comma_ = false;
};

}  // namespace corvanite::reader
