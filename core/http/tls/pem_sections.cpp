/*
 * Splits PEM text into labelled sections and decodes their base64 bodies. parse_pem_text walks the
 * lines with the open label as its state: outside a section it looks for a BEGIN marker, inside it
 * collects body text until the END marker with the same label, then pem_base64_decode turns the
 * joined body into bytes. The first malformed section ends the parse with an error, and sections
 * read before it are not returned.
 */
#include "core/http/tls/pem_sections.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace corvanite {

namespace {

//! One section larger than this is refused (bytes of base64 text).
constexpr std::size_t kMaxSectionBytes = 256u * 1024 * 1024;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::expected<std::string, std::string> pem_base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  // Six bits come in per symbol and a byte goes out once eight are there; the mask drops older
  // bits. "QUI=" yields 'A' at the second symbol and 'B' at the third, with two bits left over.
  int bits = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = base64_value(c);
    // A symbol after '=' is refused like an unknown character; the offset counts in the joined
    // body, not in the file.
    if (v < 0 || padding > 0) return std::unexpected(fmt::format("invalid symbol at offset {}", i));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Six bits left over mean a lone last symbol, which cannot make up a byte; two or four are
  // normal.
  if (padding > 2 || bits >= 6) return std::unexpected(std::string("invalid length"));
  return out;
}

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

bool marker(std::string_view line, std::string_view kind, std::string& label) {
  const std::string prefix = fmt::format("-----{} ", kind);
  if (!line.starts_with(prefix) || !line.ends_with("-----") || line.size() < prefix.size() + 5) return false;
  // "-----BEGIN CERTIFICATE-----" has 27 characters; less 11 for the prefix and 5 for the closing
  // dashes, the label's 11 remain.
  label = std::string(line.substr(prefix.size(), line.size() - prefix.size() - 5));
  return true;
}

}  // namespace

Result<std::vector<PemSection>> parse_pem_text(std::string_view text) {
  std::vector<PemSection> sections;
  std::optional<std::string> open_label;
  std::string body;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Stepping past the end stops the loop after the last line; a final newline merely adds one
    // empty line.
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    const std::string_view line = trim_line(raw);
    std::string label;
    if (!open_label) {
      if (marker(line, "BEGIN", label)) {
        open_label = label;
        body.clear();
      }
      // Text outside a section is skipped, so notes between certificates do no harm.
      continue;
    }
    if (marker(line, "END", label)) {
      if (label != *open_label) {
        return make_error(CoreErrorKind::InvalidConfig, fmt::format("illegal section end: {}", std::string(line)));
      }
      auto der = pem_base64_decode(body);
      if (!der) return make_error(CoreErrorKind::InvalidConfig, fmt::format("base64 decode error: {}", der.error()));
      sections.push_back({*open_label, std::move(*der)});
      open_label.reset();
      continue;
    }
    if (marker(line, "BEGIN", label)) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("illegal section start: {}", std::string(line)));
    }
    // Header lines of old encrypted PEM ("Proc-Type: …") are not base64 and not kept.
    if (line.find(':') != std::string_view::npos) continue;
    body.append(line);
    if (body.size() > kMaxSectionBytes) {
      return make_error(CoreErrorKind::InvalidConfig, "PEM section exceeds maximum allowed size of 256 MB");
    }
  }
  if (open_label) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("missing section end marker: -----END {}-----", *open_label));
  }
  return sections;
}

std::string pem_read_fault_text(const FileFault& fault) {
  if (fault.reason == FileFault::Reason::System) return fmt::format("I/O error: {}", fault.text);
  return fault.text;
}

}  // namespace corvanite
