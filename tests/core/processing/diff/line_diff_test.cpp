// The text view: cut, line counts, changed blocks and UTF-16 ranges, as tables; the line
// diff against `diff --minimal` and dtl on small tables and on random edits of corpus
// bodies; and a forced short deadline, after which the script is coarser but still turns
// the left text into the right.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <dtl/dtl.hpp>
#include <gtest/gtest.h>

#include "core/processing/diff/line_diff.h"
#include "core/processing/diff/text_view.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

//! The shared corpus of real-world inputs beside the source tree.
std::filesystem::path corpus_root() { return std::filesystem::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus"; }

using Clock = std::chrono::steady_clock;

// Fills a new BodyDiff from the two texts. The budget is turned into a deadline on the steady
// clock at the moment of the call; the default of three seconds leaves small inputs ample time for
// a minimal diff.
BodyDiff view_of(std::string left, std::string right, bool json = false,
                 Clock::duration budget = std::chrono::seconds(3)) {
  BodyDiff body;
  diff_text_view(left, right, json, body, Clock::now() + budget);
  return body;
}

// Compares counts, changed blocks and character ranges for small texts, and expects a precise
// result without notes.
TEST(TextViewTest, CountsBlocksAndRanges) {
  // Line blocks are flat triples of first line, line after the last, and kind, where the rows show
  // 0 for removed, 1 for added and 2 for modified. Ranges come in fours: start and end in the left
  // text, then start and end in the right, as UTF-16 offsets from the start of the text.
  struct Case {
    std::string left;
    std::string right;
    DiffCounts lines;
    std::vector<std::uint32_t> left_lines;
    std::vector<std::uint32_t> right_lines;
    std::vector<std::uint32_t> ranges;
  };
  // In the last row `b` becomes `x` and `y`: one line pairs up as modified, the extra one counts
  // as added, yet both sides show a single block of kind 2. Its range 2 to 3 against 2 to 5 leaves
  // out the shared line feed. A missing final line feed makes a line differ, with an empty left
  // range 3 to 3. In the emoji row the first line takes 4 units and the second emoji 2 more, so
  // `b` stands at 6.
  const std::vector<Case> cases = {
      {"a\nb\n", "a\nb\n", {0, 0, 0, 2, 0}, {}, {}, {}},
      {"", "", {0, 0, 0, 0, 0}, {}, {}, {}},
      {"a\nb\n", "a\nB\n", {0, 0, 1, 1, 0}, {1, 2, 2}, {1, 2, 2}, {2, 3, 2, 3}},
      {"a\nb", "a\nb\n", {0, 0, 1, 1, 0}, {1, 2, 2}, {1, 2, 2}, {3, 3, 3, 4}},
      {"", "x\n", {1, 0, 0, 0, 0}, {}, {0, 1, 1}, {0, 0, 0, 2}},
      {"x\ny\n", "y\n", {0, 1, 0, 1, 0}, {0, 1, 0}, {}, {0, 2, 0, 0}},
      {"a\r\nb\r\n", "a\nb\n", {0, 0, 2, 0, 0}, {0, 2, 2}, {0, 2, 2}, {1, 2, 1, 1, 4, 5, 3, 3}},
      // Characters outside the Basic Multilingual Plane count two UTF-16 units.
      {"😀a\n😀b\n", "😀a\n😀c\n", {0, 0, 1, 1, 0}, {1, 2, 2}, {1, 2, 2}, {6, 7, 6, 7}},
      {"a\nb\nc\n", "a\nx\ny\nc\n", {1, 0, 1, 2, 0}, {1, 2, 2}, {1, 3, 2}, {2, 3, 2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left + "|" + c.right);
    const BodyDiff body = view_of(c.left, c.right);
    EXPECT_EQ(body.lines, c.lines);
    EXPECT_EQ(body.left_lines, c.left_lines);
    EXPECT_EQ(body.right_lines, c.right_lines);
    EXPECT_EQ(body.ranges, c.ranges);
    EXPECT_TRUE(body.precise);
    EXPECT_TRUE(body.notes.empty());
  }
}

// For a line this long the single added `y` is not singled out. The range covers the whole block
// with its line feed: from 2 to 2 + 9,000 + 1 = 9,003 on the left, and one more on the right.
TEST(TextViewTest, LargeBlocksGetOneRange) {
  const std::string big(9'000, 'x');
  const BodyDiff body = view_of("a\n" + big + "\n", "a\n" + big + "y\n");
  EXPECT_EQ(body.ranges, (std::vector<std::uint32_t>{2, 9'003, 2, 9'004}));
}

TEST(TextViewTest, CutsEachSideToFourMebibytes) {
  // Lines of 100 bytes: the cut falls after the last line feed within the limit.
  std::string lines;
  while (lines.size() < 5 * 1024 * 1024) lines += std::string(99, 'a') + "\n";
  // One changed byte in the first line makes the bodies differ within the part that is shown.
  std::string other = lines;
  other[10] = 'b';
  const BodyDiff both = view_of(lines, other, true);
  EXPECT_TRUE(both.view_truncated);
  // The limit is 4,194,304 bytes, and 41,943 whole lines of 100 bytes make 4,194,300; the next
  // line would pass it.
  EXPECT_EQ(both.left_text_bytes, 4'194'300u);
  EXPECT_EQ(both.right_text_bytes, 4'194'300u);
  EXPECT_EQ(both.notes, (std::vector<std::string>{
                            "The text view shows the first 4 MB of each body; the field changes cover the whole body."}));
  // One side over the limit is enough for the note. With the json flag off, the sentence about
  // field changes is left out.
  const BodyDiff text = view_of(lines, "a\n");
  EXPECT_EQ(text.notes, (std::vector<std::string>{"The text view shows the first 4 MB of each body."}));

  // No line feed, and a three-byte character across byte 4,194,304: the cut falls before it.
  std::string flat(4'194'303, 'x');
  // The character takes bytes 4,194,303 to 4,194,305, so a cut at the limit itself would leave one
  // byte of it behind.
  flat += "€";
  flat += std::string(1'000'000, 'y');
  EXPECT_EQ(cut_text_view(flat).size(), 4'194'303u);
  EXPECT_EQ(cut_text_view("short"), "short");
}

// Each piece keeps its line feed, so `b` and `b\n` count as different lines, as they do in the
// view, and joining the pieces gives the text back. Empty text gives no lines.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    auto end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

//! Applies the ops to the left lines and checks they give the right lines.
void expect_script_turns_left_into_right(const std::string& left, const std::string& right, const BodyDiff& body) {
  const auto a = split(left);
  const auto b = split(right);
  // One flag per line, set from the blocks, so that the unmarked lines can be picked out
  // afterwards.
  std::vector<bool> left_changed(a.size()), right_changed(b.size());
  for (std::size_t i = 0; i + 2 < body.left_lines.size() + 1; i += 3) {
    for (auto l = body.left_lines[i]; l < body.left_lines[i + 1]; ++l) left_changed[l] = true;
  }
  for (std::size_t i = 0; i + 2 < body.right_lines.size() + 1; i += 3) {
    for (auto l = body.right_lines[i]; l < body.right_lines[i + 1]; ++l) right_changed[l] = true;
  }
  std::vector<std::string> kept_left, kept_right;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!left_changed[i]) kept_left.push_back(a[i]);
  for (std::size_t i = 0; i < b.size(); ++i)
    if (!right_changed[i]) kept_right.push_back(b[i]);
  // The unmarked lines have to be the same on both sides and in the same order. Replacing the
  // marked left lines with the marked right ones then gives the right text.
  EXPECT_EQ(kept_left, kept_right);
}

// Reads to the end of the output before closing the pipe. The exit status is not looked at, which
// suits diff, since it exits with 1 when the files merely differ.
std::string run_shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

//! Changed lines per side from `diff --minimal` (normal format: "a,bcd,e" command lines).
std::pair<std::uint32_t, std::uint32_t> gnu_diff_changes(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string out = run_shell("diff --minimal '" + a.string() + "' '" + b.string() + "'");
  std::uint32_t removed = 0, added = 0;
  std::size_t start = 0;
  while (start < out.size()) {
    auto nl = out.find('\n', start);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(start, nl - start);
    start = nl + 1;
    // Lines of content carry a `< ` or `> ` prefix. Command lines such as `2c2`, the `---` between
    // the halves and the remark on a missing final line feed match neither and are not counted.
    if (line.starts_with("< ")) ++removed;
    else if (line.starts_with("> ")) ++added;
  }
  return {removed, added};
}

// Adds up end minus start over the triples: {1, 3, 2, 5, 6, 0} gives 2 + 1 = 3. An empty list
// gives 0.
std::uint32_t changed_lines(const std::vector<std::uint32_t>& blocks) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i + 2 < blocks.size(); i += 3) n += blocks[i + 1] - blocks[i];
  return n;
}

//! Random edits (deletions, insertions, changed lines, moved runs) of a text.
std::string edit(const std::vector<std::string>& lines, std::mt19937& rng) {
  std::vector<std::string> out = lines;
  const int edits = 1 + static_cast<int>(rng() % 12);
  // Deletions can use up the lines, and the remainder by out.size() below needs at least one.
  for (int e = 0; e < edits && !out.empty(); ++e) {
    const std::size_t at = rng() % out.size();
    switch (rng() % 4) {
      case 0: out.erase(out.begin() + static_cast<std::ptrdiff_t>(at)); break;
      // Inserted and changed lines come from a handful of texts, so repeats are likely and the
      // diff has to choose between several possible matches.
      case 1: out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), "inserted " + std::to_string(rng() % 5) + "\n"); break;
      case 2: out[at] = "changed " + std::to_string(rng() % 3) + "\n"; break;
      default: {
        // Swaps two single lines; when both picks are the same index this edit changes nothing.
        const std::size_t to = rng() % out.size();
        std::swap(out[at], out[to]);
      }
    }
  }
  std::string text;
  for (const auto& l : out) text += l;
  return text;
}

// Checks our line counts against two independent tools, on hand-made pairs and on edited files.
TEST(LineDiffOracleTest, AgreesWithGnuDiffMinimalAndDtl) {
  // The hand-made pairs cover a reversed order, repeated lines, equal texts and an empty side.
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"a\nb\nc\n", "a\nc\n"},         {"a\nb\nc\nd\n", "d\nc\nb\na\n"}, {"x\nx\nx\n", "x\ny\nx\nx\n"},
      {"1\n2\n3\n4\n5\n", "0\n2\n3\n5\n6\n"}, {"same\n", "same\n"},      {"", "a\nb\n"},
      {"a\nb\n", ""},                   {"a\nb\na\nb\na\n", "b\na\nb\n"},
  };
  // Random edits of real bodies from the corpus.
  std::vector<std::filesystem::path> files;
  const bool corpus = std::filesystem::exists(corpus_root());
  // Without the corpus, the test fixtures in the source tree supply the files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus ? corpus_root() : CORVANITE_SOURCE_DIR "/tests/fixtures")) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".json" || ext == ".yaml" || ext == ".yml") && entry.file_size() < 200'000) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  // The seed is fixed and the standard defines this engine's sequence, so the same files get the
  // same edits on each run.
  std::mt19937 rng(20261217);
  for (std::size_t f = 0; f < files.size() && f < 25; ++f) {
    std::ifstream in(files[f], std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // An empty file is passed over before text.back(), which needs at least one character.
    if (text.empty()) continue;
    // Edits may move the last line into the middle, where a missing line feed would join it to its
    // neighbour.
    if (text.back() != '\n') text += '\n';
    const auto lines = split(text);
    pairs.emplace_back(text, edit(lines, rng));
  }
  if (corpus) {
    // Eight pairs come from the table, so at least eight more must have come from corpus files.
    ASSERT_GT(pairs.size(), 15u);
  }

  testing::TempDir dir;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [left, right] = pairs[i];
    SCOPED_TRACE(i);
    const BodyDiff body = view_of(left, right);
    // Minimal counts can be expected only of a diff that finished within its deadline.
    EXPECT_TRUE(body.precise);
    const std::uint32_t ours_removed = changed_lines(body.left_lines);
    const std::uint32_t ours_added = changed_lines(body.right_lines);
    // Equal totals do not prove that the right lines were marked, so the script itself is checked
    // as well.
    expect_script_turns_left_into_right(left, right, body);

    const auto a = dir.path() / "a.txt";
    const auto b = dir.path() / "b.txt";
    std::ofstream(a, std::ios::binary) << left;
    std::ofstream(b, std::ios::binary) << right;
    const auto [gnu_removed, gnu_added] = gnu_diff_changes(a, b);
    // Minimal scripts may pick different lines but agree on these totals, because each side's
    // total is its length less the longest common subsequence. Four lines against their reverse
    // share one, which gives 3 removed and 3 added.
    EXPECT_EQ(ours_removed, gnu_removed);
    EXPECT_EQ(ours_added, gnu_added);

    dtl::Diff<std::string, std::vector<std::string>> oracle(split(left), split(right));
    // The edit distance is available after compose() has run. It counts insertions and deletions,
    // so a replaced line costs 2, the same as the sum of our two totals.
    oracle.compose();
    EXPECT_EQ(static_cast<long long>(ours_removed + ours_added), oracle.getEditDistance());
  }
}

// Runs diff_sequences directly on numbers instead of through the text view.
TEST(LineDiffOracleTest, CharacterScriptsAreMinimalToo) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 59, empty included, and the four possible values make many equal
    // elements and many ties.
    std::vector<std::uint32_t> a(rng() % 60), b(rng() % 60);
    for (auto& x : a) x = rng() % 4;
    for (auto& x : b) x = rng() % 4;
    const SequenceDiff ours = diff_sequences(a, b, Clock::now() + std::chrono::seconds(3));
    std::uint32_t distance = 0;
    std::vector<std::uint32_t> rebuilt;
    for (const DiffOp& op : ours.ops) {
      // A changed stretch costs its old and new lengths together, which matches how the oracle
      // counts.
      if (op.kind != DiffOpKind::Equal) distance += op.old_len + op.new_len;
      if (op.kind == DiffOpKind::Equal) {
        for (std::uint32_t k = 0; k < op.old_len; ++k) {
          EXPECT_EQ(a[op.old_start + k], b[op.new_start + k]);
        }
      }
      // Takes the new side of all ops, equal ones included. The result matches b if the ops cover
      // it in order, with no gap and no overlap.
      for (std::uint32_t k = 0; k < op.new_len; ++k) rebuilt.push_back(b[op.new_start + k]);
    }
    EXPECT_EQ(rebuilt, b);
    dtl::Diff<std::uint32_t, std::vector<std::uint32_t>> oracle(a, b);
    oracle.compose();
    EXPECT_EQ(static_cast<long long>(distance), oracle.getEditDistance()) << round;
  }
}

TEST(LineDiffOracleTest, ShortDeadlineGivesACoarserCorrectScript) {
  std::mt19937 rng(11);
  std::string left, right;
  // Twenty thousand random lines a side from 50 values share many lines but little order, which
  // makes the minimal script far too costly for the budget below.
  for (int i = 0; i < 20'000; ++i) {
    left += std::to_string(rng() % 50) + "\n";
    right += std::to_string(rng() % 50) + "\n";
  }
  const BodyDiff body = view_of(left, right, false, std::chrono::microseconds(1));
  EXPECT_FALSE(body.precise);
  EXPECT_EQ(body.notes,
            (std::vector<std::string>{"The bodies differ a lot; the line diff hit its time limit and is coarser than minimal."}));
  // Running out of time may cost minimality but not correctness, so the same script check applies
  // here.
  expect_script_turns_left_into_right(left, right, body);
  // Even a coarse result must hold whole groups of four numbers.
  EXPECT_EQ(body.ranges.size() % 4, 0u);
}

}  // namespace
}  // namespace corvanite
