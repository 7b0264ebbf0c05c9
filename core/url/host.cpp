/*
 * Turns the host part of a URL into its serialised text and kind. parse_host picks the route:
 * brackets mean IPv6, a non-special scheme means an opaque host that is only escaped, and the rest
 * is percent-decoded, brought to ASCII, checked, and then read as IPv4 if its last label looks
 * like a number. The order matters, since each check works on the result of the step before. The
 * escaping helpers are also what the URL parser encodes its other parts with.
 */
#include "core/url/host.h"

#include <idn2.h>

#include <cstdlib>
#include <vector>

#include "core/util/text.h"

namespace corvanite::url {

namespace {

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, so a `%` found here is no longer part of an escape that was
// decoded, and it is refused.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  // The result has at least one part, so callers can use back() without a check: empty text gives
  // one empty part, and `a.` gives `a` and an empty part.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One IPv4 part in decimal, octal (leading 0) or hex (0x); values above 2^32 saturate
// so that the range checks below reject them. None when a digit is out of its radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    // `0x` with nothing behind it leaves no digits and reads as 0.
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The cap also keeps the next round within 64 bits, however many digits follow.
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;
  }
  return value;
}

bool ends_in_a_number(std::string_view text) {
  auto parts = split_dots(text);
  // One trailing dot is ignored, so `1.2.3.4.` is still taken as an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view text) {
  const std::string error = "invalid IPv4 address";
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(error);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected(error);
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(error);
  }
  // The last number fills all the bytes the earlier ones leave. `127.1` has two numbers, so the
  // limit is 1 << 24, and the result is (127 << 24) + 1, or 127.0.0.1. With four numbers the limit
  // is 256.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(error);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool needs_idna(std::string_view domain) {
  for (unsigned char c : domain) {
    if (c >= 0x80) return true;
  }
  // A punycode label is plain ASCII, yet it has to be validated by the library too, so the `xn--`
  // prefix is looked for in either case and in each label.
  for (auto label : split_dots(domain)) {
    if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
  }
  return false;
}

// UTS 46 ToASCII with the URL Standard's choices: non-transitional, no STD3 rules.
// ASCII input without punycode labels only needs lower-casing.
std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
  if (!needs_idna(domain)) {
    return ascii_lower(domain);
  }
  char* output = nullptr;
  const int rc = idn2_to_ascii_8z(domain.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK || output == nullptr) {
    if (output) idn2_free(output);
    return std::unexpected(std::string("invalid international domain name"));
  }
  // libidn2 allocated the buffer, so it is copied and then given back with idn2_free, not with
  // delete.
  std::string out(output);
  idn2_free(output);
  return out;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // `%` is in none of these sets, so escapes already present in the input pass through and aren't
  // encoded twice.
  const bool c0 = c < 0x20 || c > 0x7E;
  if (set == EncodeSet::C0Control) return c0;
  if (set == EncodeSet::Fragment) return c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  // Path builds on this set and Userinfo on Path. Fragment stands apart: it escapes the backquote,
  // which Query leaves, but not `#`.
  const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A `%` without two hex digits behind it is copied as it is: `%4` and `%zz` come out
    // unchanged.
    if (input[i] == '%' && i + 2 < input.size() && hex_digit_value(input[i + 1]) >= 0 &&
        hex_digit_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // Index of the piece just after the `::`, or -1 while none was seen.
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The `::` itself takes up one piece, which stays zero, so it stands for at least one zero
    // piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second `::` would make the number of zeros ambiguous.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_digit_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex but belong to a dotted IPv4 tail, so go back and read them
      // again as decimal.
      p -= length;
      // The tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something: `1:` is refused, while `1::` gets past here
      // and meets the second colon on the next round.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after the `::` to the end. For `1::2`, piece 0 is 1, compress is 2 and
    // piece 2 holds 2; one swap puts that 2 into piece 7 and leaves zeros between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is written as "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Strictly greater, so of two equally long runs the first wins; starting best_len at 1 keeps a
    // lone zero from being shortened.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // Unless the run starts the address, the piece before it has already written one colon, so
      // only one more is needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out;
}

std::expected<ParsedHost, std::string> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected(std::string("invalid IPv6 address"));
    auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return std::unexpected(std::string("invalid IPv6 address"));
    std::string text = "[";
    text += serialize_ipv6(*pieces);
    text += ']';
    return ParsedHost{std::move(text), HostKind::Ipv6};
  }
  if (not_special) {
    std::string out;
    for (unsigned char c : input) {
      // An opaque host isn't decoded, so the check sees the raw bytes and `%2F` stays as written.
      if (is_forbidden_host_byte(c)) return std::unexpected(std::string("invalid domain character"));
      percent_encode_byte(out, c, EncodeSet::C0Control);
    }
    return ParsedHost{out, out.empty() ? HostKind::Empty : HostKind::Opaque};
  }
  const std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  if (ascii->empty()) return std::unexpected(std::string("empty host"));
  // Checked on the decoded ASCII form, so that `a%2Fb` can't bring a slash into the host.
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_byte(c)) return std::unexpected(std::string("invalid domain character"));
  }
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::unexpected(v4.error());
    return ParsedHost{serialize_ipv4(*v4), HostKind::Ipv4};
  }
  return ParsedHost{*ascii, HostKind::Domain};
}

}  // namespace corvanite::url
