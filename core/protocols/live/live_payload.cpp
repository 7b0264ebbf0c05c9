/*
 * Turns typed text into payload bytes and makes received data readable, in free functions that
 * keep no state between calls. Variable resolution loads its scope, builds a context and lets the
 * template engine fill the text. The hex and base64 decoders both walk the text through one code
 * point splitter, which lets them skip Unicode white space and lets the hex decoder quote a stray
 * character whole. The query, placeholder and close code helpers stand alone.
 */
#include "core/protocols/live/live_payload.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/protocols/protocol_context.h"
#include "core/models/exec_scope.h"
#include "core/processing/templating/template_context.h"
#include "core/storage/variable_scopes.h"
#include "core/url/host.h"
#include "core/util/base64.h"

namespace corvanite {

Result<std::string> resolve_live_payload(const ProtocolContext& engine, std::string_view text,
                                         std::vector<std::string>& unresolved) {
  // A failed load returns here, before `unresolved` has been touched.
  VariableScope scope = CORV_TRY(load_variable_scopes(engine.storage, default_exec_scope()));
  TemplateContext context = build_template_context(scope, {});
  return resolve_template(context, text, unresolved);
}

namespace {

//! The text split into its code points, each flagged as white space (Unicode) or not.
struct CodePoint {
  std::string_view bytes;
  bool space = false;
};

// The pieces are views into `text`, not copies, so they are valid only as long as the caller's
// buffer is.
std::vector<CodePoint> code_points_of(std::string_view text) {
  std::vector<CodePoint> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c;
    // Moves `at` past one code point and sets `c` negative for ill-formed UTF-8. Such bytes stay
    // in the output as a non-space piece, so a decoder still meets them and can refuse them.
    U8_NEXT(bytes, at, length, c);
    out.push_back({text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)),
                   c >= 0 && u_isUWhiteSpace(c)});
  }
  return out;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Call only after `is_hex_digit` has accepted `c`; other characters would give a meaningless
// number. 'b' gives 1 + 10 = 11.
int payload_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// "0x48, 65-6c" leaves the digits 48656c and gives the three bytes "Hel". Empty text, or
// separators alone, gives an empty payload and no error.
Result<std::string> decode_hex_payload(std::string_view text) {
  // Pieces between separators, each without one leading 0x, joined.
  std::vector<std::string_view> digits;  // code points that remain, in order
  std::vector<CodePoint> piece;
  auto end_piece = [&]() {
    std::size_t skip = 0;
    // Only one prefix goes per piece: in "0x0x41" the second x remains and is reported as a stray
    // character.
    if (piece.size() >= 2 && piece[0].bytes == "0" && (piece[1].bytes == "x" || piece[1].bytes == "X")) skip = 2;
    for (std::size_t i = skip; i < piece.size(); ++i) digits.push_back(piece[i].bytes);
    piece.clear();
  };
  for (const auto& cp : code_points_of(text)) {
    if (cp.space || cp.bytes == "," || cp.bytes == "-" || cp.bytes == ":") {
      end_piece();
    } else {
      piece.push_back(cp);
    }
  }
  // The text need not end in a separator, so the last piece is closed here.
  end_piece();
  // Runs before the parity check, so a stray character is named rather than counted as a digit. A
  // code point longer than one byte fails on its size, which makes `cp[0]` the whole character in
  // the lines below.
  for (auto cp : digits) {
    if (cp.size() != 1 || !is_hex_digit(cp[0])) {
      return make_error(CoreErrorKind::InvalidConfig,
                        "Hex payload contains '" + std::string(cp) + "', which is not a hex digit (use 0-9 and a-f)");
    }
  }
  // Counted over all pieces together, so "4 8" is a valid single byte, 0x48.
  if (digits.size() % 2 != 0) {
    return make_error(CoreErrorKind::InvalidConfig, "Hex payload has an odd number of digits (" +
                                                        std::to_string(digits.size()) + "); every byte needs two");
  }
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes += static_cast<char>(payload_hex_value(digits[i][0]) * 16 + payload_hex_value(digits[i + 1][0]));
  }
  return bytes;
}

Result<std::string> decode_base64_payload(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (const auto& cp : code_points_of(text)) {
    if (!cp.space) compact += cp.bytes;
  }
  // One alphabet throughout, `=` padding exact or absent, and the last symbol's unused bits zero.
  for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::Url}) {
    // The alphabets are tried whole, one after the other, so text mixing "+" with "_" fails both.
    // "QQ==" decodes to "A", while "QR==" is refused because its unused bits are not zero.
    auto bytes = base64_decode_checked(compact, alphabet, Base64Padding::Optional, Base64LastBits::MustBeZero);
    if (bytes) return std::move(*bytes);
  }
  return make_error(CoreErrorKind::InvalidConfig,
                    "Base64 payload is not valid (expected A-Z, a-z, 0-9, + / or - _, optional = padding)");
}

std::vector<std::pair<std::string, std::string>> strip_engineio_query(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  // Plus signs become spaces before percent decoding; in the other order an encoded plus would be
  // lost. "a+b%2Bc" becomes "a b+c".
  auto form_decode = [](std::string_view text) {
    std::string plus_as_space(text);
    for (char& c : plus_as_space) {
      if (c == '+') c = ' ';
    }
    return url::percent_decode(plus_as_space);
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Without a further "&" the rest becomes empty, which ends the loop.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Split before decoding, and at the first "=" only: "a=b=c" gives the value "b=c", and an
    // encoded "%3D" stays inside its key or value. A pair without "=" gets an empty value.
    const auto equals = pair.find('=');
    std::string key = form_decode(pair.substr(0, equals));
    std::string value = equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
    // Compared after decoding, so "%45IO=4" is dropped too; the match is case-sensitive, so "eio"
    // is kept.
    if (key == "transport" || key == "EIO") continue;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

void fill_socketio_placeholders(nlohmann::ordered_json& data, const std::vector<std::string>& attachments) {
  // Nodes still to visit, last in first out. The pointers stay valid because a node is changed
  // only when popped, before any of its children have been pushed.
  std::vector<nlohmann::ordered_json*> pending{&data};
  while (!pending.empty()) {
    nlohmann::ordered_json* node = pending.back();
    pending.pop_back();
    if (node->is_array()) {
      for (auto it = node->rbegin(); it != node->rend(); ++it) pending.push_back(&*it);
      continue;
    }
    if (!node->is_object()) continue;
    const auto flag = node->find("_placeholder");
    const auto num = node->find("num");
    // The sign is checked before the unsigned read below, since -1 would otherwise turn into a
    // huge index. A fractional type such as 1.0 does not count as whole.
    const bool whole_non_negative =
        num != node->end() && (num->is_number_unsigned() || (num->is_number_integer() && num->get<std::int64_t>() >= 0));
    // With two attachments, `num` 0 and 1 are replaced; 2 leaves the object as it is, and its
    // members are walked like any other's.
    if (flag != node->end() && *flag == true && whole_non_negative && num->get<std::uint64_t>() < attachments.size()) {
      const std::string& attachment = attachments[num->get<std::uint64_t>()];
      // Built apart from the node, because assigning to the node ends the `flag` and `num`
      // iterators that point into it.
      nlohmann::ordered_json replaced = nlohmann::ordered_json::object();
      replaced["$binary"] = base64_encode(attachment);
      replaced["size"] = attachment.size();
      *node = std::move(replaced);
      // The new object is not pushed, so inserted data is never searched for placeholders.
      continue;
    }
    // Gathered first so they can be pushed in reverse, which makes the stack visit them in
    // document order.
    std::vector<nlohmann::ordered_json*> members;
    for (auto& [key, value] : node->items()) members.push_back(&value);
    for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(*it);
  }
}

std::string describe_close_code(std::optional<std::uint16_t> code, std::string_view reason) {
  // Indexed by code minus 1000, so order matters and the 16 entries must match the range check
  // below: 1006 reads entry 6, "Abnormal Closure".
  static constexpr std::string_view kNames[] = {
      "Normal Closure",      "Going Away",          "Protocol Error",   "Unsupported Data",
      "Unknown",             "No Status Received",  "Abnormal Closure", "Invalid Payload Data",
      "Policy Violation",    "Message Too Big",     "Mandatory Extension", "Internal Error",
      "Service Restart",     "Try Again Later",     "Bad Gateway",      "TLS Handshake"};
  const std::uint16_t value = code.value_or(1005);
  // Stays for codes outside the three ranges, such as 2999 or 5000.
  std::string_view name = "Unknown";
  if (value >= 1000 && value <= 1015) {
    name = kNames[value - 1000];
  } else if (value >= 3000 && value <= 3999) {
    name = "Registered";
  } else if (value >= 4000 && value <= 4999) {
    name = "Application";
  }
  std::string text = std::to_string(value) + " " + std::string(name);
  if (!reason.empty()) text += ": " + std::string(reason);
  return text;
}

}  // namespace corvanite
