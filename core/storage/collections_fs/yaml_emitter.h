#pragma once
// A YAML document written through libyaml's emitter, with the layout of collection files:
// block mappings indented by two, block sequences whose dash stands in the key's column,
// `[]` for an empty list, no line folding, UTF-8 written as is, and explicit scalar styles
// chosen by the rules that the collection readers use to type a plain scalar.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvanite {

//! Success, or the emitter's message.
using YamlStatus = std::expected<void, std::string>;

//! Whether a text written plain would read back as something other than that text: null
//! (~, null, Null, NULL), a boolean, an integer (decimal, or with a 0x, 0o or 0b prefix,
//! signed or not), a floating-point number (with .inf and .nan), or two or more digits
//! starting with 0. The empty text is left to the caller.
bool yaml_plain_reads_as_non_text(std::string_view text);

class YamlEmitter {
 public:
  YamlEmitter();
  ~YamlEmitter();
  YamlEmitter(const YamlEmitter&) = delete;
  YamlEmitter& operator=(const YamlEmitter&) = delete;

  //! Opens the stream and the document; the document's root is what comes next.
  YamlStatus begin_document();
  //! Closes the document and the stream; the whole text.
  std::expected<std::string, std::string> finish();

  //! A mapping key (a field name; written plain).
  YamlStatus key(std::string_view name);
  //! A text value: '' when empty; a literal block for a text with a line break where the
  //! block reads back unchanged, else double-quoted with escapes; single-quoted when plain
  //! would read as null, a boolean or a number; otherwise the emitter's own choice.
  YamlStatus text(std::string_view value);
  //! An enumeration's written form, plain.
  YamlStatus name(std::string_view value);
  YamlStatus boolean(bool value);
  YamlStatus integer(std::uint64_t value);

  YamlStatus begin_mapping();
  YamlStatus end_mapping();
  //! A block sequence, or `[]` when `empty` (close it with end_sequence all the same).
  YamlStatus begin_sequence(bool empty);
  YamlStatus end_sequence();

 private:
  struct State;
  YamlStatus scalar(std::string_view value, int style);
  YamlStatus emit(bool initialized);
  std::unique_ptr<State> state_;
};

}  // namespace corvanite
