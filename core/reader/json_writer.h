#pragma once
// A compact JSON text writer that appends into one growable buffer: what a record's field
// table writes through when its JSON goes straight to text (channel messages), without
// building a document tree first. Commas are placed by the writer; texts are escaped as
// nlohmann's dump escapes them, and invalid UTF-8 is repaired (each maximal invalid
// subpart becomes U+FFFD), never refused.
//
// The same calls can build a document tree instead (build_json_document), so that a record
// has one writer for its text and its document.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvanite::reader {

//! How a double is written. Both write a non-finite value as `null`.
enum class DoubleForm {
  Decimal,   //!< nlohmann's form, a whole number keeps ".0": "30.0", "0.25"
  Shortest,  //!< the shortest form that reads back to the same double: "30", "0.25"
  //! The shortest digits that read back to the same double, always a point between 1e-5
  //! and 1e16 ("120.0", "0.00001", "-0.0"), an exponent without "+" or leading zeros
  //! outside ("1e16", "1.5e-7"): the form of flow documents, data runs and schedules.
  ShortestWithPoint,
  //! As ShortestWithPoint, but outside the fixed range the exponent always carries its
  //! sign ("1e+16", "1e-6", "1.5e-7"): the form of load-test configurations and reports.
  ShortestWithPointSignedExponent,
};

//! `value` (finite) in DoubleForm::ShortestWithPoint, or with `signed_exponent` in
//! DoubleForm::ShortestWithPointSignedExponent.
std::string shortest_with_point_text(double value, bool signed_exponent = false);

class JsonWriter;

//! The document that `write` builds when it writes `value` through a JsonWriter: the tree
//! whose `dump()` is the text the same calls write (texts kept as they are, unrepaired;
//! numbers keep their signed, unsigned or floating kind).
nlohmann::ordered_json build_json_document(void (*write)(JsonWriter&, const void*), const void* value);

class JsonWriter {
 public:
  explicit JsonWriter(DoubleForm doubles = DoubleForm::Decimal, std::size_t reserve = 128) : doubles_(doubles) {
    out_.reserve(reserve);
  }

  void begin_object() {
    if (tree_ != nullptr) return tree_open(true);
    separate();
    out_ += '{';
    needs_comma_ = false;
  }
  void end_object() {
    if (tree_ != nullptr) return tree_close();
    out_ += '}';
    needs_comma_ = true;
  }
  void begin_array() {
    if (tree_ != nullptr) return tree_open(false);
    separate();
    out_ += '[';
    needs_comma_ = false;
  }
  void end_array() {
    if (tree_ != nullptr) return tree_close();
    out_ += ']';
    needs_comma_ = true;
  }

  //! A member's key. Keys are field names and tags, which need no escaping.
  void key(std::string_view name) {
    if (tree_ != nullptr) return tree_key(name);
    const bool comma = needs_comma_;
    put(name.size() + 3 + (comma ? 1 : 0), [&](char* at) {
      if (comma) *at++ = ',';
      *at++ = '"';
      if (!name.empty()) std::memcpy(at, name.data(), name.size());
      at += name.size();
      *at++ = '"';
      *at = ':';
    });
    needs_comma_ = false;
  }

  void text(std::string_view value) {
    if (tree_ != nullptr) return tree_text(value);
    separate();
    escaped(value);
    needs_comma_ = true;
  }
  void boolean(bool value) {
    if (tree_ != nullptr) return tree_boolean(value);
    separate();
    out_ += value ? "true" : "false";
    needs_comma_ = true;
  }
  void null() {
    if (tree_ != nullptr) return tree_null();
    separate();
    out_ += "null";
    needs_comma_ = true;
  }
  void unsigned_number(std::uint64_t value);
  void signed_number(std::int64_t value);
  void number(double value);
  //! A complete JSON value written elsewhere, appended unchanged.
  void raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  friend nlohmann::ordered_json build_json_document(void (*write)(JsonWriter&, const void*), const void* value);
  //! The tree being built, with the containers still open (json_writer.cpp).
  struct Tree;
  explicit JsonWriter(Tree& tree) : doubles_(DoubleForm::Decimal), tree_(&tree) {}

  void separate() {
    if (needs_comma_) out_ += ',';
  }
  //! Appends `size` bytes that `write` writes from the pointer it is given, with one
  //! check of the room (which grows as appending grows it).
  template <class Write>
  void put(std::size_t size, Write write) {
    const std::size_t old = out_.size();
    // The length is given back as asked for, not as the room handed in: when the text
    // grows, this library hands in all the room it made (more than was asked for).
    out_.resize_and_overwrite(old + size, [&](char* data, std::size_t) {
      write(data + old);
      return old + size;
    });
  }
  //! A number's text (never empty) as the next value, after its comma when one is due.
  void append_number_text(std::string_view digits);
  void escaped(std::string_view value);

  void tree_open(bool object);
  void tree_close();
  void tree_key(std::string_view name);
  void tree_text(std::string_view value);
  void tree_boolean(bool value);
  void tree_null();

  std::string out_;
  DoubleForm doubles_;
  bool needs_comma_ = false;
  Tree* tree_ = nullptr;  //!< set: the calls build this tree in place of text
};

}  // namespace corvanite::reader
