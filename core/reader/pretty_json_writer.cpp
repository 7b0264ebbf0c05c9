/*
 * Builds indented JSON in one growing string. has_items_ holds one flag per open container, so its
 * size is also the indentation depth. Value writers call begin_value before they append, which
 * places the comma and line break; key does this itself and sets after_key_, so that the value
 * stays on the key's line. Inside an object, each value needs a key first.
 */
#include "core/reader/pretty_json_writer.h"

#include "core/reader/json_writer.h"

namespace corvanite::reader {

void PrettyJsonWriter::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  newline(has_items_.size());
}

void PrettyJsonWriter::open(char bracket) {
  begin_value();
  out_ += bracket;
  has_items_.push_back(false);
}

void PrettyJsonWriter::close(char bracket) {
  // The flag is popped before the line break, so the bracket lines up with the line that opened
  // the container.
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items) newline(has_items_.size());
  out_ += bracket;
}

void PrettyJsonWriter::key(std::string_view name) {
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  newline(has_items_.size());
  out_ += '"';
  out_ += name;
  out_ += "\": ";
  after_key_ = true;
}

void PrettyJsonWriter::text(std::string_view value) {
  JsonWriter w(DoubleForm::Decimal, value.size() + 2);
  w.text(value);
  begin_value();
  out_ += w.str();
}

void PrettyJsonWriter::boolean(bool value) {
  begin_value();
  out_ += value ? "true" : "false";
}

void PrettyJsonWriter::unsigned_number(std::uint64_t value) {
  begin_value();
  out_ += std::to_string(value);
}

void PrettyJsonWriter::compact_value(std::string_view json) {
  begin_value();
  const std::size_t base = has_items_.size();
  // Nesting inside the fragment is tracked here, not in has_items_. For `{"x":[1,2]}` under one
  // open object, depth goes 1, 2, 3 and back to 1: the key sits at 4 spaces, the elements at 6,
  // the last brace at 2.
  std::size_t depth = base;
  const std::size_t n = json.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = json[i];
    switch (c) {
      case '"': {
        // Copy the whole text; an escape's second character is never its end.
        std::size_t j = i + 1;
        while (j < n && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
        out_.append(json.substr(i, j + 1 - i));
        i = j + 1;
        // i is already past the text, so the shared ++i must be skipped.
        continue;
      }
      case '{':
      case '[':
        if (i + 1 < n && (json[i + 1] == '}' || json[i + 1] == ']')) {
          out_ += c;
          out_ += json[i + 1];
          i += 2;
          continue;
        }
        out_ += c;
        newline(++depth);
        break;
      case '}':
      case ']':
        newline(--depth);
        out_ += c;
        break;
      case ',':
        out_ += ',';
        newline(depth);
        break;
      case ':': out_ += ": "; break;
      default: {
        // A number or literal: copy up to the next structural character.
        std::size_t j = i + 1;
        while (j < n && json[j] != ',' && json[j] != '}' && json[j] != ']') ++j;
        out_.append(json.substr(i, j - i));
        i = j;
        continue;
      }
    }
    ++i;
  }
}

}  // namespace corvanite::reader
