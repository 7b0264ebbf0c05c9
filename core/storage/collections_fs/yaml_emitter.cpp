/*
 * Writes YAML through libyaml's event interface, one event per call. Calls must follow the
 * document's structure: `begin_document`, then nested mappings and sequences with a key before
 * each mapping value, then `finish`, which returns the text. The output gathers in `State`, next
 * to the first error and the last key. Once an error is recorded, later events are refused with
 * that same error. The scalar style is picked so that a text is not read back as a number, boolean
 * or null.
 */
#include "core/storage/collections_fs/yaml_emitter.h"

#include <climits>

#include <fmt/format.h>
#include <yaml.h>

#include "core/reader/yaml_scalars.h"

namespace corvanite {

namespace {

bool all_digits(std::string_view text, unsigned base) {
  if (text.empty()) return false;
  for (char c : text) {
    // 99 is above any base used here, so a character that is no hex digit fails the test below.
    // With base 8, `9` fails as well.
    unsigned d = 99;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    if (d >= base) return false;
  }
  return true;
}

// Removes one sign at most: `+-1` becomes `-1`, which no digit test accepts.
std::string_view without_sign(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return text;
}

//! Any width: a number too large for 64 bits is still no text to a YAML reader.
bool integer_syntax(std::string_view text) {
  text = without_sign(text);
  for (auto [prefix, base] : {std::pair{"0x", 16u}, std::pair{"0o", 8u}, std::pair{"0b", 2u}}) {
    // A prefix settles the matter: `0x1F` is an integer, while a bare `0x` leaves no digits and is
    // not.
    if (text.starts_with(prefix)) return all_digits(text.substr(2), base);
  }
  return all_digits(text, 10);  // includes the leading-zero forms such as 08 and 007
}

// Accepts digits with an optional point and exponent. `1.`, `.5` and `1e5` pass; `.` has no digit
// and `1e` has no exponent digits, so both fail. The whole text must be used up, so `1.2.3` is no
// float.
bool float_syntax(std::string_view text) {
  text = without_sign(text);
  for (std::string_view special : {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"}) {
    if (text == special) return true;
  }
  std::size_t i = 0, digits = 0;
  auto run = [&] {
    std::size_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++n;
    return n;
  };
  digits += run();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += run();
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (run() == 0) return false;
  }
  return i == text.size();
}

//! Whether a literal block carries the text unchanged: a reader turns CR and the Unicode
//! line and paragraph separators into line feeds, and drops trailing white space of a
//! line; libyaml itself refuses other control characters in a block.
bool literal_block_keeps(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return false;
    if (c < 0x20 && c != '\n' && c != '\t') return false;
    if (c == 0x7F) return false;
    // White space counts as trailing before a line feed and at the very end of the text.
    if ((c == ' ' || c == '\t') && (i + 1 == text.size() || text[i + 1] == '\n')) return false;
    const std::string_view rest = text.substr(i);
    // Compared as whole UTF-8 sequences: U+0085, U+2028, U+2029 and the byte order mark U+FEFF.
    if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9") ||
        rest.starts_with("\xEF\xBB\xBF")) {
      return false;
    }
  }
  return true;
}

// The write handler libyaml calls with each filled buffer. Returning 1 reports success; 0 would
// make the emitter fail.
int append_output(void* data, unsigned char* buffer, std::size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

}  // namespace

bool yaml_plain_reads_as_non_text(std::string_view text) {
  // An empty text gets false here, and `text` quotes it by a test of its own.
  if (text.empty()) return false;
  return reader::yaml::is_null_text(text) || reader::yaml::bool_of_text(text).has_value() || integer_syntax(text) ||
         float_syntax(text);
}

// libyaml holds the address of `out` as its output handle, so a `State` must stay in one place for
// as long as the emitter lives.
struct YamlEmitter::State {
  yaml_emitter_t emitter{};
  std::string out;
  std::string last_key;
  std::string error;
};

YamlEmitter::YamlEmitter() : state_(std::make_unique<State>()) {
  yaml_emitter_t& e = state_->emitter;
  yaml_emitter_initialize(&e);
  yaml_emitter_set_output(&e, append_output, &state_->out);
  yaml_emitter_set_encoding(&e, YAML_UTF8_ENCODING);
  // Lets characters outside ASCII go out as themselves instead of as escapes.
  yaml_emitter_set_unicode(&e, 1);
  yaml_emitter_set_width(&e, -1);  // never fold a long line: diffs stay one line per value
  yaml_emitter_set_indent(&e, 2);
  yaml_emitter_set_break(&e, YAML_LN_BREAK);
}

YamlEmitter::~YamlEmitter() { yaml_emitter_delete(&state_->emitter); }

// Checks only; the event is handed over by the macro below. `initialized` is the result of
// building the event, and a failure is reported under the last key, or without a name when no key
// has been written yet.
YamlStatus YamlEmitter::emit(bool initialized) {
  if (!state_->error.empty()) return std::unexpected(state_->error);
  if (!initialized) {
    state_->error = state_->last_key.empty() ? std::string("a text is not valid UTF-8")
                                             : fmt::format("the value of `{}` is not valid UTF-8", state_->last_key);
    return std::unexpected(state_->error);
  }
  return {};
}

// Each event is handed to the emitter right after it is initialised; the emitter owns it
// from then on, also when emitting fails.
#define CORV_YAML_EMIT(init_call)                                                           \
  do {                                                                                      \
    yaml_event_t event{};                                                                   \
    if (auto ready = emit((init_call) != 0); !ready) return std::unexpected(ready.error()); \
    if (!yaml_emitter_emit(&state_->emitter, &event)) {                                     \
      const char* problem = state_->emitter.problem;                                        \
      state_->error = problem ? problem : "the YAML emitter failed";                        \
      return std::unexpected(state_->error);                                                \
    }                                                                                       \
  } while (0)

YamlStatus YamlEmitter::begin_document() {
  CORV_YAML_EMIT(yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING));
  // The last argument makes the document start implicit, so no `---` line is written.
  CORV_YAML_EMIT(yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1));
  return {};
}

std::expected<std::string, std::string> YamlEmitter::finish() {
  CORV_YAML_EMIT(yaml_document_end_event_initialize(&event, 1));
  CORV_YAML_EMIT(yaml_stream_end_event_initialize(&event));
  if (!yaml_emitter_flush(&state_->emitter)) return std::unexpected(std::string("the YAML emitter failed to flush"));
  // The text is moved out, so `finish` ends the use of this emitter and is called once.
  return std::move(state_->out);
}

YamlStatus YamlEmitter::scalar(std::string_view value, int style) {
  // libyaml takes the length as an `int`, so the size is checked before the cast below could cut
  // it.
  if (value.size() > static_cast<std::size_t>(INT_MAX)) {
    state_->error = fmt::format("the value of `{}` is too long", state_->last_key);
    return std::unexpected(state_->error);
  }
  // libyaml copies the bytes and does not write to them; the cast only satisfies its signature.
  auto* bytes = reinterpret_cast<yaml_char_t*>(const_cast<char*>(value.data()));
  // No tag is given, so both implicit flags are set, which lets plain and quoted scalars go out
  // untagged.
  CORV_YAML_EMIT(yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes, static_cast<int>(value.size()), 1, 1,
                                              static_cast<yaml_scalar_style_t>(style)));
  return {};
}

YamlStatus YamlEmitter::key(std::string_view name) {
  // Stored before the scalar is written, so an error in the key or in the value after it names
  // this key.
  state_->last_key = std::string(name);
  return scalar(name, YAML_PLAIN_SCALAR_STYLE);
}

// Picks the style by content. `true` and `007` are single-quoted so that they stay texts. `a` and
// `b` on two lines become a literal block, but with a space after the `a` the block would lose it,
// so the text is double-quoted with escapes. In the remaining cases libyaml chooses, and quotes
// where plain is not possible.
YamlStatus YamlEmitter::text(std::string_view value) {
  int style = YAML_ANY_SCALAR_STYLE;
  if (value.empty() || yaml_plain_reads_as_non_text(value)) {
    style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
  } else if (value.find('\n') != std::string_view::npos) {
    style = literal_block_keeps(value) ? YAML_LITERAL_SCALAR_STYLE : YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  }
  return scalar(value, style);
}

// Skips the test `text` makes, so it suits only words that no reader takes for a number, boolean
// or null.
YamlStatus YamlEmitter::name(std::string_view value) { return scalar(value, YAML_PLAIN_SCALAR_STYLE); }

YamlStatus YamlEmitter::boolean(bool value) { return scalar(value ? "true" : "false", YAML_PLAIN_SCALAR_STYLE); }

YamlStatus YamlEmitter::integer(std::uint64_t value) {
  return scalar(fmt::format("{}", value), YAML_PLAIN_SCALAR_STYLE);
}

YamlStatus YamlEmitter::begin_mapping() {
  CORV_YAML_EMIT(yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE));
  return {};
}

YamlStatus YamlEmitter::end_mapping() {
  CORV_YAML_EMIT(yaml_mapping_end_event_initialize(&event));
  return {};
}

// The start event fixes the style before an item is seen, so the caller must say up front whether
// any will come. An empty sequence is written as `[]`, another with one `- ` item per line.
YamlStatus YamlEmitter::begin_sequence(bool empty) {
  CORV_YAML_EMIT(yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                                      empty ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE));
  return {};
}

YamlStatus YamlEmitter::end_sequence() {
  CORV_YAML_EMIT(yaml_sequence_end_event_initialize(&event));
  return {};
}

#undef CORV_YAML_EMIT

}  // namespace corvanite
