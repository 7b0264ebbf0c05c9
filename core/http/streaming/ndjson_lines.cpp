#include "core/http/streaming/ndjson_lines.h"

#include "core/http/streaming/sse_parser.h"

namespace corvanite {

void NdjsonLines::feed(std::string_view piece, bool final, std::vector<std::string>& lines) {
  std::size_t start = 0;
  for (std::size_t lf = piece.find('\n'); lf != std::string_view::npos; lf = piece.find('\n', start)) {
    pending_.append(piece.substr(start, lf - start));
    ndjson_take_line(lines);
    start = lf + 1;
  }
  pending_.append(piece.substr(start));
  if (pending_.size() > kMaxStreamLineBytes) ndjson_take_line(lines);
  if (final) ndjson_take_line(lines);
}

void NdjsonLines::ndjson_take_line(std::vector<std::string>& lines) {
  std::string line = std::move(pending_);
  pending_.clear();
  if (line.empty()) return;
  if (line.back() == '\r') line.pop_back();
  if (!line.empty() && line.front() == '\x1e') line.erase(0, 1);
  if (line.find_first_not_of(" \t\n\f\r") == std::string::npos) return;
  lines.push_back(std::move(line));
}

}  // namespace corvanite
