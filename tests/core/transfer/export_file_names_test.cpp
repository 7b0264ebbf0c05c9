/*
 * Pins how an export's file names are cleaned and kept distinct. One test runs separate names
 * through sanitize_file_name; the other sends several through unique_file_name with one shared
 * list. Each call adds its result to that list, so the order of the calls decides the expected
 * suffixes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transfer/export/export_file_names.h"

namespace corvanite::transfer {
namespace {

TEST(ExportFileNames, SanitizeReplacesTrimsAndCuts) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"..Report: Q1..", "Report- Q1"},
      {"a<b>c", "a-b-c"},
      {"a/b: c", "a-b- c"},
      {" . ", "export"},
      {"", "export"},
      {"tab\there", "tab-here"},
      {"c1\xC2\x85x", "c1-x"},      // U+0085, a C1 control
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},  // other characters stay
      {"q\"*?\\|", "q-----"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.name), c.expected) << c.name;

  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "\xC3\xA9";  // 200 two-byte letters
  // The limit counts bytes: 400 go in and 240 stay, which is 120 whole letters.
  EXPECT_EQ(sanitize_file_name(long_name), long_name.substr(0, 240));
}

TEST(ExportFileNames, UniqueIgnoresAsciiCaseOnOneList) {
  std::vector<std::string> used;
  EXPECT_EQ(unique_file_name("Report", used), "Report");
  EXPECT_EQ(unique_file_name("REPORT", used), "REPORT 2");
  // "Report 2" is refused because "REPORT 2" already differs from it only in case.
  EXPECT_EQ(unique_file_name("Report", used), "Report 3");
  EXPECT_EQ(unique_file_name("a:b", used), "a-b");
  EXPECT_EQ(unique_file_name("a-b", used), "a-b 2");
  EXPECT_EQ(used, (std::vector<std::string>{"Report", "REPORT 2", "Report 3", "a-b", "a-b 2"}));
}

}  // namespace
}  // namespace corvanite::transfer
