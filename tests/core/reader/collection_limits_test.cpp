// The bounds of a YAML read: alias expansion, nesting, unknown values of any depth, and
// one document per file. Each hostile file must end with its error, quickly and without
// copying shared nodes.

#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/reader/record_table.h"
#include "tests/core/reader/collection_document.h"

namespace corvanite::reader {

//! A test-only value that holds its record through a pointer, so that a record can nest
//! itself directly: a mapping inside a mapping inside a mapping.
template <class T>
struct Codec<std::unique_ptr<T>> {
  static Read<std::unique_ptr<T>> read(const Value& v, ReadMode mode) {
    auto x = Codec<T>::read(v, mode);
    if (!x) return std::unexpected(std::move(x).error());
    return std::make_unique<T>(std::move(*x));
  }
  static void write(JsonWriter& w, const std::unique_ptr<T>&) { w.null(); }
  static TypeInfo type() { return {TypeKind::Record, "Box", nullptr, {}, nullptr}; }
};

}  // namespace corvanite::reader

namespace corvanite::testing {
namespace {

using reader::DocumentFormat;

//! Mappings nested directly: `{up: {up: {}}}`.
struct Tower {
  std::unique_ptr<Tower> up;
};
const reader::RecordSpec<Tower>& describe_record(reader::tag<Tower>) {
  static constexpr std::array kFields{CORV_FIELD(Tower, up)};
  static constexpr reader::RecordSpec<Tower> kSpec{"Tower", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Tower)

//! A record that lists records of its own kind, as a laugh lists the laughs below it.
struct Laugh {
  std::vector<Laugh> l;
};
const reader::RecordSpec<Laugh>& describe_record(reader::tag<Laugh>) {
  static constexpr std::array kFields{CORV_FIELD(Laugh, l)};
  static constexpr reader::RecordSpec<Laugh> kSpec{"Laugh", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Laugh)

struct Laughs {
  Laugh a, b, c, d, e, f, g, h, i, j;
};
const reader::RecordSpec<Laughs>& describe_record(reader::tag<Laughs>) {
  using L = Laughs;
  static constexpr std::array kFields{CORV_FIELD(L, a), CORV_FIELD(L, b), CORV_FIELD(L, c), CORV_FIELD(L, d),
                                      CORV_FIELD(L, e), CORV_FIELD(L, f), CORV_FIELD(L, g), CORV_FIELD(L, h),
                                      CORV_FIELD(L, i), CORV_FIELD(L, j)};
  static constexpr reader::RecordSpec<Laughs> kSpec{"Laughs", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Laughs)

std::string tower(std::size_t mappings) {
  std::string text;
  for (std::size_t i = 1; i < mappings; ++i) text += "{up: ";
  text += "{}";
  text += std::string(mappings - 1, '}');
  return text + "\n";
}

TEST(YamlLimits, BillionLaughsEndsWithTheRepetitionLimit) {
  // Each level lists the one above ten times: reading `j` whole would follow 10^9 aliases.
  std::string text = "a: &a {l: []}\n";
  const char* names = "abcdefghij";
  for (int level = 1; level < 10; ++level) {
    text += fmt::format("{0}: &{0} {{l: [", names[level]);
    for (int k = 0; k < 10; ++k) text += fmt::format("{}*{}", k ? ", " : "", names[level - 1]);
    text += "]}\n";
  }
  auto r = reader::read_document<Laughs>(text, DocumentFormat::Yaml);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (reader::DocumentError{"repetition limit exceeded", 1, 1}));

  // The same shape, three levels deep, stays under the limit and reads whole.
  std::string small = "a: &a {l: []}\nb: &b {l: [*a, *a]}\nc: {l: [*b, *b, *b]}\n";
  auto ok = reader::read_document<Laughs>(small, DocumentFormat::Yaml);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->c.l.size(), 3u);
  EXPECT_EQ(ok->c.l[2].l.size(), 2u);
}

TEST(YamlLimits, MappingsNestedPastTheBudgetFail) {
  EXPECT_EQ(read_outcome<Tower>(tower(128), DocumentFormat::Yaml), "");
  EXPECT_EQ(read_outcome<Tower>(tower(129), DocumentFormat::Yaml),
            "recursion limit exceeded at line 1 column 641 @1:641");
  // Deeper input fails at the same place; what lies beyond is never kept.
  EXPECT_EQ(read_outcome<Tower>(tower(1000), DocumentFormat::Yaml),
            "recursion limit exceeded at line 1 column 641 @1:641");
  // An alias back into its own node is ended by the same budget.
  EXPECT_EQ(read_outcome<Tower>("up: &a {up: *a}\n", DocumentFormat::Yaml),
            "recursion limit exceeded at line 1 column 5 @1:5");
}

TEST(YamlLimits, UnknownKeysAreSkippedWhateverTheirDepth) {
  std::string text = "name: n\nurl: u\nextra: " + std::string(1000, '[') + std::string(1000, ']') + "\n" +
                     "more: " + tower(1000);
  EXPECT_EQ(read_outcome(text, DocumentFormat::Yaml), "");
  // Nesting without end stops the loading, at the first container past the loader's bound.
  std::string endless = "name: n\nurl: u\nextra: " + std::string(200000, '[');
  EXPECT_EQ(read_outcome(endless, DocumentFormat::Yaml), "recursion limit exceeded at line 3 column 1031 @3:1031");
}

TEST(YamlLimits, AliasesInsideUnknownValuesAreNotFollowed) {
  std::string text = "x: &x [1]\nname: n\nurl: u\nextra: [";
  for (int i = 0; i < 5000; ++i) text += "*x, ";
  text += "*x]\n";
  EXPECT_EQ(read_outcome(text, DocumentFormat::Yaml), "");
}

TEST(YamlLimits, AnchoredNodesNestedInEachOtherAreKeptForTheirAliases) {
  // Every level is anchored, so every level stays reachable through an alias.
  std::string text = "x: ";
  for (int i = 0; i < 1000; ++i) text += fmt::format("&a{} {{up: ", i);
  text += "{}" + std::string(1000, '}') + "\nname: n\nurl: u\nup: *a990\n";
  auto r = reader::read_document<Tower>(text, DocumentFormat::Yaml);
  ASSERT_TRUE(r) << r.error().message;
  int depth = 0;
  for (const Tower* t = r->up.get(); t; t = t->up.get()) ++depth;
  EXPECT_EQ(depth, 11);
}

TEST(YamlLimits, OnlyOneDocumentIsRead) {
  EXPECT_EQ(read_outcome("name: n\nurl: u\n---\nname: m\nurl: v\n", DocumentFormat::Yaml),
            "deserializing from YAML containing more than one document is not supported @1:1");
  EXPECT_EQ(read_outcome("name: n\nurl: u\n...\n", DocumentFormat::Yaml), "");
  // A failure of the first document comes first.
  EXPECT_EQ(read_outcome("name: n\n---\nname: m\nurl: v\n", DocumentFormat::Yaml), "missing field `url` @1:1");
}

}  // namespace
}  // namespace corvanite::testing
