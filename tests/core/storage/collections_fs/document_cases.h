#pragma once
// Tables of request-document cases: every text follows a prefix holding `name` and `url`,
// and an expected record is that minimal document with some fields changed.

#include <string_view>
#include <vector>

#include "core/storage/collections_fs/disk_request_document.h"
#include "tests/core/storage/collections_fs/file_cases.h"

namespace corvanite::testing {

using Doc = DiskRequestDocument;
using DocCase = FileCase<Doc>;

//! Two lines each, so that the first line of a case's text is line 3.
inline constexpr std::string_view kYamlDocPrefix = "name: n\nurl: u\n";
inline constexpr std::string_view kTomlDocPrefix = "name = \"n\"\nurl = \"u\"\n";

inline Doc minimal_document() {
  Doc d;
  d.name = "n";
  d.url = "u";
  return d;
}

//! Short names for the table cells: R (reads, with the fields it changes), F (fails with
//! the message), NA (no counterpart in this format).
namespace doc_cells {
inline Outcome<Doc> R(std::function<void(Doc&)> edit = {}) { return reads<Doc>(std::move(edit)); }
inline Outcome<Doc> F(std::string expected) { return fails<Doc>(std::move(expected)); }
inline Outcome<Doc> NA() { return no_case<Doc>(); }
}  // namespace doc_cells

inline void run_document_cases(const std::vector<DocCase>& cases) {
  run_file_cases(cases, minimal_document(), kYamlDocPrefix, kTomlDocPrefix);
}

}  // namespace corvanite::testing
