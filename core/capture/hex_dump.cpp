#include "core/capture/hex_dump.h"

#include <algorithm>
#include <cstddef>

namespace corvanite {

std::string hex_dump(std::string_view bytes) {
  static constexpr char kHexDumpDigits[] = "0123456789abcdef";
  static constexpr std::size_t kHexDumpLineBytes = 16;
  // 8 + 2 + 16 * 3 + 1 + 2 + 16 + 2 bytes per line.
  static constexpr std::size_t kHexDumpLineLength = 79;
  std::string out;
  out.reserve((bytes.size() + kHexDumpLineBytes - 1) / kHexDumpLineBytes * kHexDumpLineLength);
  for (std::size_t offset = 0; offset < bytes.size(); offset += kHexDumpLineBytes) {
    const std::string_view line = bytes.substr(offset, kHexDumpLineBytes);
    for (int shift = 28; shift >= 0; shift -= 4) out += kHexDumpDigits[(offset >> shift) & 0xF];
    out += "  ";
    for (std::size_t column = 0; column < kHexDumpLineBytes; ++column) {
      if (column < line.size()) {
        const auto b = static_cast<unsigned char>(line[column]);
        out += kHexDumpDigits[b >> 4];
        out += kHexDumpDigits[b & 0xF];
        out += ' ';
      } else {
        out += "   ";
      }
      if (column == 7) out += ' ';
    }
    out += " |";
    for (char c : line) {
      const auto b = static_cast<unsigned char>(c);
      out += b >= 32 && b <= 126 ? c : '.';
    }
    out += "|\n";
  }
  return out;
}

}  // namespace corvanite
