#pragma once
// One event per line of a line-delimited JSON body (also JSON text sequences): lines end
// at LF, a trailing CR and a leading record separator are dropped, blank lines yield
// nothing, and a line is cut at 16 MiB.

#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

class NdjsonLines {
 public:
  //! Appends the lines that `piece` completes; with `final`, the unfinished one too.
  void feed(std::string_view piece, bool final, std::vector<std::string>& lines);

  //! Moves the pending line to `lines` after the rules above, or drops it.
  void ndjson_take_line(std::vector<std::string>& lines);

 private:
  std::string pending_;
};

}  // namespace corvanite
