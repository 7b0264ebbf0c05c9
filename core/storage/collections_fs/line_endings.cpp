#include "core/storage/collections_fs/line_endings.h"

#include <array>
#include <fstream>

namespace corvanite {

LineEndings line_endings_of(std::string_view text) {
  const std::size_t at = text.find('\n');
  return at != std::string_view::npos && at > 0 && text[at - 1] == '\r' ? LineEndings::Crlf : LineEndings::Lf;
}

LineEndings line_endings_of_file(const std::filesystem::path& path) {
  // The first line break is all that is needed: the start of the file, a few KiB at most.
  std::ifstream in(path, std::ios::binary);
  if (!in) return LineEndings::Lf;
  std::array<char, 8192> head{};
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return line_endings_of(std::string_view(head.data(), static_cast<std::size_t>(in.gcount())));
}

std::string with_line_endings(std::string_view lf_text, LineEndings endings) {
  if (endings == LineEndings::Lf) return std::string(lf_text);
  std::string out;
  out.reserve(lf_text.size() + lf_text.size() / 16);
  for (std::size_t i = 0; i < lf_text.size(); ++i) {
    if (lf_text[i] == '\n' && (i == 0 || lf_text[i - 1] != '\r')) out += '\r';
    out += lf_text[i];
  }
  return out;
}

}  // namespace corvanite
