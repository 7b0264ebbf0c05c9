// Completion at the cursor: the word's UTF-16 range, the context the forgiving walk finds
// and the items offered there, as tables of documents with the cursor marked by "|".

#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/graphql/complete/complete_graphql.h"
#include "core/protocols/graphql/complete/completion_state.h"
#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/graphql/schema_fetch.h"
#include "core/util/utf8.h"
#include "tests/core/protocols/graphql/graphql_oracle.h"

namespace corvanite {
namespace {

using namespace corvanite::testing_graphql;

// Expected lists in these tests copy this schema's declaration order, descriptions and defaults,
// so an edit here can break many rows. Some gaps are deliberate: countries has no description,
// there is no subscription root, and @onlyQuery is allowed on QUERY alone, so it must stay out of
// the directives offered at a field.
constexpr std::string_view kSchemaSdl = R"(
type Query {
  "One country by its code"
  country(code: ID!): Country
  countries(first: Int = 10, after: String, filter: CountryFilter): [Country!]!
  hero(episode: Episode, withFriends: Boolean!): Character
  search(text: String!): [SearchResult]
  old: String @deprecated(reason: "gone")
}
type Mutation { addCountry(input: CountryInput!): Country }
"A country"
type Country { code: ID! name: String languages(tags: [[Int]]): [String] }
input CountryFilter { code: StringFilter continent: String limit: Int = 10 episodes: [Episode!] }
input StringFilter { eq: String in: [String] }
input CountryInput { code: ID! }
enum Episode { NEWHOPE EMPIRE "Return of the Jedi" JEDI @deprecated(reason: "old") }
interface Character { id: ID! name: String }
type Human implements Character { id: ID! name: String homePlanet: String }
type Droid implements Character { id: ID! name: String primaryFunction: String }
union SearchResult = Human | Droid
"Live updates" directive @live on FIELD
directive @onlyQuery on QUERY
)";

// Built on first use and then shared by reference. Tests that need another schema build their own
// or take a copy, as the random-edit test does.
const GraphqlSchema& fixture_schema() {
  static const GraphqlSchema schema = [] {
    auto built = build_schema_from_sdl(kSchemaSdl);
    // ASSERT macros return void and cannot be used in a lambda that returns a value, so a bad SDL
    // throws and the calling test fails with the builder's message. A throw leaves the static
    // unset, and the next call tries again.
    if (!built) throw std::runtime_error(built.error().message);
    return std::move(*built);
  }();
  return schema;
}

//! "label kind detail" per item, detail "-" when there is none; "!" after a deprecated one.
std::vector<std::string> item_lines(const GraphqlCompletions& completions) {
  std::vector<std::string> out;
  for (const auto& item : completions.items) {
    // The kind is used as an index, so the name array must keep the order of the enum. An empty
    // detail differs from an absent one: a variable with no type yet prints as "$x variable " with
    // a trailing blank, while a keyword prints "-".
    out.push_back(fmt::format("{} {} {}{}", item.label, kGraphqlCompletionKindNames[static_cast<std::size_t>(item.kind)],
                              item.detail.value_or("-"), item.deprecated ? " !" : ""));
  }
  return out;
}

struct CompletionCase {
  std::string marked;  //!< the document with "|" at the cursor (ASCII before it)
  std::vector<std::string> items;
  // Rows that leave this out keep the sentinel and skip the check of the range's start; the end is
  // checked for each row.
  std::uint32_t from = UINT32_MAX;  //!< checked when set
};

// The byte index of the first "|" is passed on as a UTF-16 offset, which agrees only while the
// text before it is ASCII. For "{ cou|ntry }" the cursor is 5 and the document becomes "{ country
// }". A row without a bar makes erase throw std::out_of_range.
GraphqlCompletions complete_marked(const std::string& marked) {
  const std::size_t cursor = marked.find('|');
  std::string document = marked;
  document.erase(cursor, 1);
  return complete_graphql(fixture_schema(), document, static_cast<std::uint32_t>(cursor));
}

void expect_cases(const std::vector<CompletionCase>& cases) {
  for (const CompletionCase& c : cases) {
    // Adds the marked document to any failure message below, since the rows share the same
    // assertion lines.
    SCOPED_TRACE(c.marked);
    const GraphqlCompletions got = complete_marked(c.marked);
    // The range ends at the cursor even in the middle of a word: "{ cou|ntry }" gives 2 to 5, not
    // 2 to 9.
    EXPECT_EQ(got.to, c.marked.find('|'));
    if (c.from != UINT32_MAX) {
      EXPECT_EQ(got.from, c.from);
    }
    EXPECT_EQ(item_lines(got), c.items);
  }
}

// Fields come in schema order with __typename after them. The detail leaves out argument defaults,
// so first shows as Int here, while the argument item itself shows "Int = 10". Deprecated fields
// are still offered, with the mark.
const std::vector<std::string> kQueryFields = {
    "country field (code: ID!): Country",
    "countries field (first: Int, after: String, filter: CountryFilter): [Country!]!",
    "hero field (episode: Episode, withFriends: Boolean!): Character",
    "search field (text: String!): [SearchResult]",
    "old field String !",
    "__typename field String!",
};
// __schema and __type are expected only at the query root; the mutation row below ends with
// __typename. The list is copied, so the shared constant stays unchanged.
std::vector<std::string> root_fields() {
  auto out = kQueryFields;
  out.push_back("__schema field __Schema!");
  out.push_back("__type field (name: String!): __Type");
  return out;
}
const std::vector<std::string> kCountryFields = {"code field ID!", "name field String",
                                                 "languages field (tags: [[Int]]): [String]", "__typename field String!"};
// Only types a variable may have: scalars, enums and input objects, sorted by name. Float is
// expected although the SDL never mentions it, because the built-in scalars belong to the schema
// too.
const std::vector<std::string> kInputTypes = {
    "Boolean type scalar", "CountryFilter type inputobject", "CountryInput type inputobject", "Episode type enum",
    "Float type scalar",   "ID type scalar",                 "Int type scalar",              "String type scalar",
    "StringFilter type inputobject"};
// Enum values keep their declaration order instead of being sorted, and the deprecated one stays
// in the list.
const std::vector<std::string> kEpisodes = {"NEWHOPE enum_value Episode", "EMPIRE enum_value Episode",
                                            "JEDI enum_value Episode !"};

TEST(CompleteGraphql, RangeOfTheWordAndEarlyExits) {
  // Items are not narrowed by the typed word: "countr" still gets all root fields. In a comment or
  // an open string the list is empty, yet the range is still worked out, so "{ # countr|" starts
  // at 4 and the string row at 17, just after the quote. A comment ends with its line, so the row
  // that continues on the next line gets fields again.
  expect_cases({
      {"|", {"query keyword -", "mutation keyword -", "fragment keyword -"}, 0},
      {"{ countr|", root_fields(), 2},
      {"{ cou|ntry }", root_fields(), 2},
      {"{ # countr|", {}, 4},
      {"{\n  country(code: \"a\") # countries\n  na|", root_fields()},
      {"{ country(code: \"ab|", {}, 17},
      {"{ country(code: \"#\") { |", {}},
      {"{ country(code: \"x\") {\n  |", kCountryFields},
  });
}

TEST(CompleteGraphql, OffsetsCountUtf16UnitsAndStopAtTheEnd) {
  const GraphqlSchema& schema = fixture_schema();
  // 'caf', an emoji of two UTF-16 units, 'x': an offset between the two units lands after it.
  const std::string text = "caf\xF0\x9F\x98\x80x";
  // Units 3 and 4 are the emoji, so offset 4 splits it and moves on to 5. The emoji is no word
  // character, which leaves an empty range at 5.
  auto inside = complete_graphql(schema, text, 4);
  EXPECT_EQ(inside.to, 5u);
  EXPECT_EQ(inside.from, 5u);
  auto end = complete_graphql(schema, text, 6);
  EXPECT_EQ(end.from, 5u);
  EXPECT_EQ(end.to, 6u);
  // An offset past the end is cut to the length of 6 units, although the text has 8 bytes.
  auto beyond = complete_graphql(schema, text, 4000);
  EXPECT_EQ(beyond.to, 6u);
  EXPECT_EQ(complete_graphql(schema, "", 7).to, 0u);
  // After a non-ASCII character the word range is still counted in UTF-16 units.
  auto after = complete_graphql(schema, "# é\n{ cou", 9);
  // The "é" takes two bytes but one unit, so the word starts at 6; a byte count would give 7.
  EXPECT_EQ(after.from, 6u);
  EXPECT_EQ(after.to, 9u);
}

TEST(CompleteGraphql, SelectionSets) {
  // The parent type follows the open braces: an alias is skipped in favour of the field after it,
  // a closed set returns to its parent, and an inline fragment without a type keeps the enclosing
  // one. A union or a leaf field offers only __typename, and an unknown field nothing. Braces
  // inside a placeholder or a string do not count, and surplus closing braces leave the next "{"
  // to start a new operation.
  expect_cases({
      {"{ |", root_fields()},
      {"query Q { |", root_fields()},
      {"{ country { |", kCountryFields},
      {"{ alias: country { |", kCountryFields},
      {"{ country { name } |", root_fields()},
      {"{ hero { ... on Droid { |",
       {"id field ID!", "name field String", "primaryFunction field String", "__typename field String!"}},
      {"{ hero { ... { |", {"id field ID!", "name field String", "__typename field String!"}},
      {"{ hero { ... @include(if: true) { |", {"id field ID!", "name field String", "__typename field String!"}},
      {"{ __typename { |", {"__typename field String!"}},
      {"{ search { |", {"__typename field String!"}},
      {"{ nope { |", {}},
      {"mutation { |", {"addCountry field (input: CountryInput!): Country", "__typename field String!"}},
      {"subscription { |", {}},
      {"{ country(code: {{code}}) { |", kCountryFields},
      {"{ country(code: \"}\") { |", kCountryFields},
      {"{ country } } } { |", root_fields()},
  });
}

TEST(CompleteGraphql, ArgumentsAndInputObjects) {
  // Names already given in the same argument list or object are left out, whether their value is a
  // literal, a variable or a placeholder. List items may repeat, so JEDI is offered again after
  // "[JEDI, ". An enum is offered directly at a list position as well as inside the brackets. Once
  // a value is complete, the remaining names come back without a comma. Defaults show for
  // arguments but not for input fields: limit is plain Int.
  expect_cases({
      {"{ country(|", {"code argument ID!"}},
      {"{ alias: country(|", {"code argument ID!"}},
      {"{ countries(|", {"first argument Int = 10", "after argument String", "filter argument CountryFilter"}},
      {"{ countries(first: 10, |", {"after argument String", "filter argument CountryFilter"}},
      {"{ countries(first: {{n}}, |", {"after argument String", "filter argument CountryFilter"}},
      {"{ countries(first: $n, |", {"after argument String", "filter argument CountryFilter"}},
      {"{ countries(filter: { |",
       {"code input_field StringFilter", "continent input_field String", "limit input_field Int",
        "episodes input_field [Episode!]"}},
      {"{ countries(filter: { continent: \"x\", |",
       {"code input_field StringFilter", "limit input_field Int", "episodes input_field [Episode!]"}},
      {"{ countries(filter: { code: { |", {"eq input_field String", "in input_field [String]"}},
      {"{ countries(filter: { code: { eq: \"a\" } |",
       {"continent input_field String", "limit input_field Int", "episodes input_field [Episode!]"}},
      {"{ countries(filter: { episodes: |", kEpisodes},
      {"{ countries(filter: { episodes: [|", kEpisodes},
      {"{ countries(filter: { episodes: [JEDI, |", kEpisodes},
      {"{ countries(filter: { episodes: [JEDI] |",
       {"code input_field StringFilter", "continent input_field String", "limit input_field Int"}},
      {"{ country { languages(tags: [[|", {}},
      {"{ hero(episode: |", kEpisodes},
      {"{ hero(withFriends: |", {"true keyword Boolean", "false keyword Boolean"}},
      {"{ hero(episode: JEDI |", {"withFriends argument Boolean!"}},
      {"{ name @include(|", {"if argument Boolean!"}},
      {"{ nope(|", {}},
  });
}

TEST(CompleteGraphql, Variables) {
  // Without a "$" the labels carry one and only variables of a fitting type are offered, ahead of
  // the literals. After a typed "$" the labels are bare and the type is not checked, so the Int
  // variable n appears for a String. The match is by the named type: Episode! fits Episode, and
  // [Episode!]! fits a list item. A variable whose type is still missing fits too.
  expect_cases({
      {"query Q($c: String, $n: Int) { search(text: |", {"$c variable String"}},
      {"query Q($c: String, $n: Int) { search(text: $|", {"c variable String", "n variable Int"}},
      {"query Q($e: Episode!, $b: Boolean) { hero(episode: |",
       {"$e variable Episode!", "NEWHOPE enum_value Episode", "EMPIRE enum_value Episode", "JEDI enum_value Episode !"}},
      {"query Q($b: Boolean, $s: String, $x) { hero(withFriends: |",
       {"$b variable Boolean", "$x variable ", "true keyword Boolean", "false keyword Boolean"}},
      {"query Q($l: [Episode!]!) { countries(filter: { episodes: [|",
       {"$l variable [Episode!]!", "NEWHOPE enum_value Episode", "EMPIRE enum_value Episode",
        "JEDI enum_value Episode !"}},
      // Defined after the cursor, or in an earlier operation: not offered.
      {"query A($x: Episode) { a } query B { hero(episode: |) } query C($y: Episode) { b }", kEpisodes},
      // Inside a fragment: the variables of the last operation before it.
      {"query A($x: Episode) { a } fragment F on Query { hero(episode: |",
       {"$x variable Episode", "NEWHOPE enum_value Episode", "EMPIRE enum_value Episode",
        "JEDI enum_value Episode !"}},
      {"{ a } query B($x: Episode) { b } { hero(episode: |", kEpisodes},
  });
}

TEST(CompleteGraphql, VariableDefinitions) {
  // Types are offered only between the colon and the end of the type, including inside an open
  // bracket. A new variable's name and its default value get no suggestions.
  expect_cases({
      {"query Q($id: |", kInputTypes},
      {"query Q($id: ID!, $tags: [|", kInputTypes},
      {"query Q($id: I|", kInputTypes},
      {"query Q(|", {}},
      {"query Q($id: ID!, |", {}},
      {"query Q($id: ID = |", {}},
  });
  // The walk records the variables met, with their type text as written.
  CompletionState state;
  // The state holds a plain pointer, so the schema must outlive it; the static fixture does.
  // Schema and name index are both set before the walk starts.
  state.schema = &fixture_schema();
  state.types_by_name = index_types_by_name(fixture_schema().types);
  const std::string text = "query Q($id: ID!, $tags: [";
  walk_completion_tokens(state, lex_graphql_tokens(text, text.size()));
  // Type text is collected token by token, so the unfinished type of tags is recorded as "[".
  const std::vector<std::pair<std::string, std::string>> expected = {{"id", "ID!"}, {"tags", "["}};
  EXPECT_EQ(state.variables, expected);
  // One frame means the open "[" of a type adds none of its own. The check must stop the test on
  // failure, because back() on an empty container is undefined.
  ASSERT_EQ(state.frames.size(), 1u);
  EXPECT_TRUE(std::get<VariableDefinitionsFrame>(state.frames.back()).in_type);
}

TEST(CompleteGraphql, FragmentsDirectivesAndTopLevel) {
  // These are appended after the cursor in the rows below, which shows that fragments are found
  // wherever they stand, even behind an unclosed selection set. Variables, by contrast, must come
  // before the cursor.
  const std::string fragments = "\nfragment HumanBits on Human { name }\nfragment Top on Query { old }"
                                "\nfragment Chars on Character { id }\nfragment Ds on Droid { id }";
  // Fragments and type conditions are limited to what fits the parent: inside hero, Top on Query
  // is left out. Under an unknown parent all composite types are offered, introspection types
  // included, while "fragment F on" leaves those out. The operation's name after "query" is free
  // text and gets nothing.
  expect_cases({
      {"{ hero { ...|} }" + fragments,
       {"HumanBits fragment on Human", "Chars fragment on Character", "Ds fragment on Droid",
        "on keyword inline fragment"}},
      {"{ ...|" + fragments, {"Top fragment on Query", "on keyword inline fragment"}},
      {"{ search { ...|" + fragments,
       {"HumanBits fragment on Human", "Ds fragment on Droid", "on keyword inline fragment"}},
      {"{ hero { ... on |", {"Human type object", "Droid type object", "Character type interface"}},
      {"{ hero { ... on H|", {"Human type object", "Droid type object", "Character type interface"}},
      {"{ search { ... on |", {"Human type object", "Droid type object", "SearchResult type union"}},
      {"{ country { ... on |", {"Country type object"}},
      {"{ nope { ... on |",
       {"Query type object", "Mutation type object", "Character type interface", "Country type object",
        "Droid type object", "Human type object", "SearchResult type union", "__Directive type object",
        "__EnumValue type object", "__Field type object", "__InputValue type object", "__Schema type object",
        "__Type type object"}},
      {"{ name @|", {"live directive -", "include directive -", "skip directive -"}},
      {"{ name @li|", {"live directive -", "include directive -", "skip directive -"}},
      {"fragment F |", {"on keyword -"}},
      {"fragment |", {"on keyword -"}},
      {"fragment F on |",
       {"Query type object", "Mutation type object", "Character type interface", "Country type object",
        "Droid type object", "Human type object", "SearchResult type union"}},
      {"fragment F on Human { |",
       {"id field ID!", "name field String", "homePlanet field String", "__typename field String!"}},
      {"query |", {}},
      {"{ a } |", {"query keyword -", "mutation keyword -", "fragment keyword -"}},
      {"{ a } q|", {"query keyword -", "mutation keyword -", "fragment keyword -"}},
  });
}

TEST(CompleteGraphql, ItemsCarryDescriptionsAndNulls) {
  const auto root = complete_marked("{ |");
  ASSERT_GE(root.items.size(), 2u);
  EXPECT_EQ(root.items[0].info, "One country by its code");
  // A missing description is absent rather than an empty string.
  EXPECT_EQ(root.items[1].info, std::nullopt);
  // Positions 5 and 6 are __typename and __schema, right behind the five fields the SDL declares,
  // so a new Query field shifts both.
  EXPECT_EQ(root.items[5].info, "The name of the object type");
  EXPECT_EQ(root.items[6].info, "Introspection");
  const auto episodes = complete_marked("{ hero(episode: |");
  EXPECT_EQ(episodes.items[2].info, "Return of the Jedi");
  const auto directives = complete_marked("{ a @|");
  EXPECT_EQ(directives.items[0].info, "Live updates");
  const auto keywords = complete_marked("|");
  EXPECT_EQ(keywords.items[0].detail, std::nullopt);
}

TEST(CompleteGraphql, EmptyDocumentWithoutMutationRoot) {
  // The reverse of the shared fixture, which has a mutation root and no subscription root: a
  // keyword is offered only when the schema has that root.
  auto schema = build_schema_from_sdl("type Query { a: String }\ntype Subscription { s: String }");
  ASSERT_TRUE(schema) << schema.error().message;
  EXPECT_EQ(item_lines(complete_graphql(*schema, "", 0)),
            (std::vector<std::string>{"query keyword -", "subscription keyword -", "fragment keyword -"}));
}

TEST(CompleteGraphql, TokensOfTheForgivingLexer) {
  // One sample of each token form. The escaped quote must not end the string, the comment gives no
  // token, and the comma is kept although GraphQL ignores it. "{{x}}" is one literal, but the
  // placeholder split over two lines falls apart into single braces and a name. The two bytes of
  // "é" stay together in one token.
  const std::string text = "a, \"s\\\"t\" \"\"\"b\nc\"\"\" -1.5e+3 ... . {{x}} {{y\n}} é # c\n$v";
  std::vector<std::string> kinds;
  for (const auto& token : lex_graphql_tokens(text, text.size())) {
    switch (token.kind) {
      case CompletionToken::Kind::Name: kinds.push_back("N:" + std::string(token.text)); break;
      case CompletionToken::Kind::Punct: kinds.push_back("P:" + std::string(token.text)); break;
      case CompletionToken::Kind::Spread: kinds.push_back("..."); break;
      case CompletionToken::Kind::Literal: kinds.push_back("L"); break;
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"N:a", "P:,", "L", "L", "L", "...", "P:.", "L", "P:{", "P:{", "N:y",
                                             "P:}", "P:}", "P:\xC3\xA9", "P:$", "N:v"}));
  // An unclosed string runs to the end of the text, here 13 bytes, as a single token.
  EXPECT_TRUE(lex_graphql_tokens("\"unterminated", 13).size() == 1);
}

//! Corpus documents, edited at random, completed at every offset against a real schema:
//! nothing may fail or read out of bounds (the ASan build checks the latter), and the range
//! stays inside the document.
TEST(CompleteGraphql, RandomlyEditedCorpusDocumentsCompleteAtEveryOffset) {
  // These two seeds are always tested, even without the corpus. The second is broken on purpose,
  // with an unclosed definition list and an open block string.
  std::vector<std::string> documents = {std::string(kIntrospectionQuery),
                                        "query Q($a: [Int!]! = [1], $b: In { x(a: $a, b: { c: [{ d: \"\"\"e"};
  // A copy, because the corpus branch replaces it and the shared fixture must not change.
  GraphqlSchema schema = fixture_schema();
  if (corpus_present()) {
    const auto queries = nlohmann::json::parse(run_command(
        "python3 '" CORVANITE_SOURCE_DIR "/tests/oracles/corpus_graphql_queries.py' '" + corpus_dir().string() + "'"));
    for (const auto& query : queries) documents.push_back(query.get<std::string>());
    auto github = schema_from_introspection(nlohmann::json::parse(
        read_file(corpus_dir() / "graphql/introspection/graphql-voyager__github_introspection.json")));
    ASSERT_TRUE(github) << github.error().message;
    schema = std::move(*github);
  }
  // The fixed seed and the plain remainder give the same edits on each run, so a failure can be
  // repeated. Standard distributions may differ between libraries.
  std::mt19937 random(20261218);
  // Characters are drawn byte by byte, so a single byte of "é" or the emoji can land in the text
  // and make it invalid UTF-8.
  const std::string alphabet = "{}()[]:$@!=,.\"#\n \\|&abon_1-{{}}\xC3\xA9\xF0\x9F\x98\x80";
  std::size_t completions = 0;
  for (const std::string& original : documents) {
    for (int round = 0; round < 6; ++round) {
      std::string text = original;
      // Round 0 completes the document unedited, and round 5 makes 15 edits.
      for (int edit = 0; edit < round * 3; ++edit) {
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        // A position equal to the size can only insert, which appends. The erase may ask for more
        // bytes than are left and then stops at the end.
        if (random() % 2 == 0 && at < text.size()) {
          text.erase(at, 1 + random() % 4);
        } else {
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
        }
      }
      // UTF-16 units as the editor counts them: two for a four-byte sequence, one for any
      // other character and for each maximal invalid subpart (what U+FFFD replaces).
      std::uint32_t length = 0;
      for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        length += step.valid && step.length == 4 ? 2 : 1;
        at += step.length;
      }
      // Runs two units past the end, so cutting the offset to the length is tested as well.
      for (std::uint32_t offset = 0; offset <= length + 2; ++offset) {
        const GraphqlCompletions got = complete_graphql(schema, text, offset);
        ASSERT_LE(got.from, got.to);
        ASSERT_LE(got.to, length);
        if (offset >= length) {
          ASSERT_EQ(got.to, length);
        }
        ++completions;
      }
    }
  }
  // Guards against a run that passes because hardly any text was completed.
  EXPECT_GT(completions, 1000u);
}

}  // namespace
}  // namespace corvanite
