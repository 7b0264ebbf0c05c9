// The POSIX shell splitter.

#include <cstdint>

#include "core/importers/shell/shell_split.h"
#include "core/importers/shell/word_builder.h"
#include "core/util/text.h"

namespace corvanite::importers {

namespace {

using shell_detail::has_lower_case;
using shell_detail::is_name_char;
using shell_detail::is_split_blank;
using shell_detail::name_length;
using shell_detail::WordBuilder;

constexpr std::string_view kUnclosedDouble = "The command has an unclosed double quote (\").";

//! At a `$` (text[at] == '$'): a variable reference, or the `$` as an ordinary byte.
//! Returns the index after what was consumed.
std::size_t expand_posix_variable(WordBuilder& b, std::string_view text, std::size_t at) {
  // The braced form accepts lower-case names and ends at the first closing brace. An operator and
  // the text after it are dropped: ${HOST:-localhost}/v1 becomes a reference to HOST, and reading
  // goes on at /v1.
  if (at + 1 < text.size() && text[at + 1] == '{') {
    const std::size_t close = text.find('}', at + 2);
    if (close != std::string_view::npos) {
      const std::string_view inner = text.substr(at + 2, close - at - 2);
      const std::size_t n = name_length(inner, 0);
      const bool name_ok = n > 0 && !(inner[0] >= '0' && inner[0] <= '9');
      if (name_ok && (n == inner.size() || std::string_view(":-=?+").find(inner[n]) != std::string_view::npos)) {
        b.add_variable_reference(inner.substr(0, n));
        return close + 1;
      }
    }
  } else {
    const std::size_t n = name_length(text, at + 1);
    const std::string_view name = text.substr(at + 1, n);
    // Without braces a name with a lower-case letter is left as text, so $API_TOKEN becomes a
    // reference while $filter in a query string stays. Names starting with a digit, such as $1,
    // stay as well.
    if (n > 0 && !(name[0] >= '0' && name[0] <= '9') && !has_lower_case(name)) {
      b.add_variable_reference(name);
      return at + 1 + n;
    }
  }
  // Only the dollar sign is consumed; the caller reads what follows by its own rules.
  b.add('$');
  return at + 1;
}

//! Reads a double-quoted part starting after its opening quote; the index after the
//! closing quote.
Result<std::size_t> read_double_quoted(WordBuilder& b, std::string_view text, std::size_t i) {
  // Set before any character is read, so that an empty pair of quotes also counts as a word begun.
  b.in_word = true;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c == '$') {
      i = expand_posix_variable(b, text, i);
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= text.size()) {
        b.add('\\');
        break;
      }
      const char next = text[i + 1];
      if (next == '\n') {
        i += 2;
      } else if (next == '\r' && i + 2 < text.size() && text[i + 2] == '\n') {
        i += 3;
      } else if (next == '"' || next == '$' || next == '\\' || next == '`') {
        b.add(next);
        i += 2;
      } else {
        // Before any other character the backslash is itself text, and that character is read on
        // the next turn. A \n in a double-quoted JSON body therefore stays two characters.
        b.add('\\');
        i += 1;
      }
      continue;
    }
    b.add(c);
    ++i;
  }
  // Reached only when the text ran out before a closing quote.
  return make_error(CoreErrorKind::InvalidConfig, std::string(kUnclosedDouble));
}

//! The hex digits at `at`, at most `max`; their count and value.
std::pair<std::size_t, std::uint32_t> read_digits(std::string_view text, std::size_t at, std::size_t max, int base) {
  // Serves octal as well as hex. A count of 0 tells the caller that no digit was there, which the
  // value 0 alone could not. The longest run asked for, 8 hex digits, just fits the 32 bits.
  std::size_t n = 0;
  std::uint32_t value = 0;
  while (n < max && at + n < text.size()) {
    const int d = base == 16 ? hex_digit_value(text[at + n])
                             : (text[at + n] >= '0' && text[at + n] <= '7' ? text[at + n] - '0' : -1);
    if (d < 0) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    ++n;
  }
  return {n, value};
}

//! Reads an ANSI-C part starting after `$'`; the index after the closing quote.
Result<std::size_t> read_ansi_c(WordBuilder& b, std::string_view text, std::size_t i) {
  b.in_word = true;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') return i + 1;
    // A backslash as the very last byte is taken as text, and the loop then ends in the
    // unclosed-string error.
    if (c != '\\' || i + 1 >= text.size()) {
      b.add(c);
      ++i;
      continue;
    }
    const char e = text[i + 1];
    // From here on i stands after the escape letter, and the cases that read more start there.
    i += 2;
    switch (e) {
      case '"': case '\'': case '?': case '\\': b.add(e); break;
      case 'a': b.add('\x07'); break;
      case 'b': b.add('\x08'); break;
      case 'e': case 'E': b.add('\x1B'); break;
      case 'f': b.add('\x0C'); break;
      case 'n': b.add('\n'); break;
      case 'r': b.add('\r'); break;
      case 't': b.add('\t'); break;
      case 'v': b.add('\x0B'); break;
      case 'c':
        if (i < text.size()) {
          // Keeps the low five bits, which makes a control character: A is 0x41 and gives 0x01.
          b.add(static_cast<char>(text[i] & 0x1F));
          ++i;
        } else {
          b.add("\\c");
        }
        break;
      case 'x': case 'u': case 'U': {
        const std::size_t max = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        const auto [n, value] = read_digits(text, i, max, 16);
        if (n == 0) {
          b.add('\\');
          b.add(e);
          break;
        }
        i += n;
        if (e == 'x') {
          b.add(static_cast<char>(value));
        } else {
          std::string encoded;
          // Surrogates and values above 0x10FFFF have no valid UTF-8 form and become the
          // replacement character.
          append_utf8(encoded, (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF ? 0xFFFD : value);
          b.add(encoded);
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          // The first digit was already consumed as e, so reading starts one back and i advances
          // by one less than the count. For \101 three digits give 65, the letter A, and i moves
          // on by 2.
          const auto [n, value] = read_digits(text, i - 1, 3, 8);
          i += n - 1;
          b.add(static_cast<char>(value & 0xFF));
        } else {
          b.add('\\');
          b.add(e);
        }
    }
  }
  return make_error(CoreErrorKind::InvalidConfig, "The command has an unclosed $'\xE2\x80\xA6' string.");
}

// True for an empty word as well.
bool all_digits(std::string_view word) {
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Quotes do not end a word, so adjoining parts run together: a"b"'c' is the one word abc. The
// first separator outside quotes ends the reading, and what was split up to there is the result.
Result<ShellSplit> split_posix_command(std::string_view text) {
  WordBuilder b;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_split_blank(c)) {
      b.finish_word();
      ++i;
    } else if (c == '"') {
      i = CORV_TRY(read_double_quoted(b, text, i + 1));
    } else if (c == '\'') {
      // Nothing is escaped inside single quotes, so the next one always closes. A literal quote is
      // written by leaving the quotes: 'it'\''s' gives it's.
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) {
        return make_error(CoreErrorKind::InvalidConfig, "The command has an unclosed single quote (').");
      }
      b.add(text.substr(i + 1, close - i - 1));
      b.in_word = true;
      i = close + 1;
    } else if (c == '$') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        i = CORV_TRY(read_double_quoted(b, text, i + 2));
      } else if (i + 1 < text.size() && text[i + 1] == '\'') {
        i = CORV_TRY(read_ansi_c(b, text, i + 2));
      } else {
        i = expand_posix_variable(b, text, i);
      }
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        ++i;
      } else if (text[i + 1] == '\n') {
        i += 2;
      } else if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') {
        i += 3;
      } else {
        b.add(text[i + 1]);
        i += 2;
      }
    } else if (c == '#' && !b.in_word) {
      const std::size_t eol = text.find('\n', i);
      i = eol == std::string_view::npos ? text.size() : eol;
    } else if (c == ';' || c == '|' ||
               (c == '&' && (i + 1 >= text.size() || is_split_blank(text[i + 1]) || text[i + 1] == '&'))) {
      b.split.cut = true;
      break;
    } else if ((c == '<' || c == '>') && (!b.in_word || all_digits(b.word))) {
      // Digits directly before the mark are a file descriptor, as in 2>, and are thrown away with
      // it. After any other text in the word the mark is an ordinary character.
      b.word.clear();
      b.in_word = false;
      ++i;
      if (i < text.size() && text[i] == '>') ++i;
      if (i < text.size() && text[i] == '&') {
        // In 2>&1 the target is part of the redirection and is skipped here, so the next word is
        // kept.
        ++i;
        while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '-')) ++i;
      } else {
        // The target is a file name still to come, as in > out.txt, so the builder is told to
        // leave out the next word.
        b.discard_next = true;
      }
    } else {
      b.add(c);
      ++i;
    }
  }
  b.finish_word();
  // A member of a local is not moved implicitly; without std::move the words would be copied.
  return std::move(b.split);
}

}  // namespace corvanite::importers
