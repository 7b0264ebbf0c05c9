// The schema model: finishing, SDL building, reading introspection answers, writing them,
// and the schema-info reply.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/graphql/schema/introspection_json.h"
#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/graphql/schema/schema_info.h"
#include "core/reader/record_reader.h"

namespace corvanite {
namespace {

using Json = nlohmann::json;

// Checks the schema model end to end: types built by hand, from SDL text or from an introspection
// answer are brought into one order, given their implementation lists, and written back out as
// introspection JSON or as the schema-info reply. The SDL and introspection readers are expected
// to return schemas already finished in the way the first two tests pin down, so their name lists
// rely on that same order. The small helpers build a bare type, list type names in schema order
// and look a type up by name.
GraphqlTypeInfo type(std::string name, GraphqlTypeKind kind = GraphqlTypeKind::Object,
                     std::vector<std::string> interfaces = {}, std::vector<std::string> possible = {}) {
  GraphqlTypeInfo t;
  t.name = std::move(name);
  t.kind = kind;
  t.interfaces = std::move(interfaces);
  t.possible_types = std::move(possible);
  return t;
}

// Keeps schema order and repeats duplicate names, so comparing the result checks both the sorting
// and that nothing was merged or lost.
std::vector<std::string> names(const GraphqlSchema& s) {
  std::vector<std::string> out;
  for (const auto& t : s.types) out.push_back(t.name);
  return out;
}

// Returns a reference into the schema, which must therefore outlive it, and picks the first type
// when a name occurs twice. A missing name throws, so the test fails at the lookup with the name
// in the message rather than reading a wrong type.
const GraphqlTypeInfo& find(const GraphqlSchema& s, std::string_view name) {
  for (const auto& t : s.types) {
    if (t.name == name) return t;
  }
  throw std::runtime_error("no type " + std::string(name));
}

TEST(GraphqlFinishSchema, SortsRootsThenNamesThenIntrospectionTypes) {
  struct Case {
    std::optional<std::string> query, mutation, subscription;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // Sorting ignores case by folding to lower case: "_" stays before letters, giving a1, a_b, ab,
  // where folding to upper case would put ab before a_b. Names equal apart from case keep their
  // input order, hence both User/user and user/User. Names starting with "__" go last, while
  // "_private" counts as ordinary. A root naming no type adds nothing, and a type that is two
  // roots appears once. The accented name is split into two literals because the c after \x89
  // would otherwise be read as another hex digit.
  const std::vector<Case> cases{
      {"Query", "Mutation", std::nullopt, {"Country", "Mutation", "continent", "__Type", "Query", "Boolean"},
       {"Query", "Mutation", "Boolean", "continent", "Country", "__Type"}},
      {"Missing", std::nullopt, std::nullopt, {"b", "__", "_private", "_", "A"}, {"_", "_private", "A", "b", "__"}},
      {std::nullopt, "M", std::nullopt, {"a", "M"}, {"M", "a"}},
      {"R", "R", std::nullopt, {"x", "R"}, {"R", "x"}},
      {std::nullopt, std::nullopt, std::nullopt, {"User", "user", "Zebra", "\xC3\x89" "clair"},
       {"User", "user", "Zebra", "\xC3\x89" "clair"}},
      {std::nullopt, std::nullopt, std::nullopt, {"user", "User"}, {"user", "User"}},
      {std::nullopt, std::nullopt, std::nullopt, {"a_b", "a1", "ab"}, {"a1", "a_b", "ab"}},
      {"Q", std::nullopt, std::nullopt, {"Q"}, {"Q"}},
  };
  for (const auto& c : cases) {
    GraphqlSchema s;
    // Roots have to be set before finishing, since the sort reads them to decide which types lead
    // the list.
    s.query_type = c.query;
    s.mutation_type = c.mutation;
    s.subscription_type = c.subscription;
    for (const auto& n : c.in) s.types.push_back(type(n));
    finish_graphql_schema(s);
    EXPECT_EQ(names(s), c.out);
  }
}

TEST(GraphqlFinishSchema, ListsImplementationsOfInterfacesOnce) {
  GraphqlSchema s;
  // Node starts with Post already listed, and Post also declares Node, so a plain append would
  // list it twice; User names Node twice for the same reason. User also names U, which is a union,
  // and Nowhere, which does not exist: neither may gain an entry or cause a failure. A is an
  // interface that implements another interface, and it counts as a possible type of B.
  s.types = {type("Node", GraphqlTypeKind::Interface, {}, {"Post"}),
             type("User", GraphqlTypeKind::Object, {"Node", "Node", "U", "Nowhere"}),
             type("Post", GraphqlTypeKind::Object, {"Node"}),
             type("A", GraphqlTypeKind::Interface, {"B"}),
             type("B", GraphqlTypeKind::Interface),
             type("U", GraphqlTypeKind::Union, {}, {"Post"}),
             type("Twin", GraphqlTypeKind::Interface),
             type("Twin", GraphqlTypeKind::Interface),
             type("C", GraphqlTypeKind::Object, {"Twin"})};
  finish_graphql_schema(s);
  EXPECT_EQ(find(s, "Node").possible_types, (std::vector<std::string>{"Post", "User"}));
  EXPECT_EQ(find(s, "B").possible_types, (std::vector<std::string>{"A"}));
  EXPECT_EQ(find(s, "U").possible_types, (std::vector<std::string>{"Post"}));
  EXPECT_EQ(find(s, "Twin").possible_types, (std::vector<std::string>{"C"}));  // the first of the two
  // The lookup above sees only the first Twin, so this count over all types proves that the second
  // one stayed empty.
  std::size_t twins_with_c = 0;
  for (const auto& t : s.types) twins_with_c += t.name == "Twin" && !t.possible_types.empty();
  EXPECT_EQ(twins_with_c, 1u);
}

Result<GraphqlSchema> sdl(std::string_view text) { return build_schema_from_sdl(text); }

TEST(GraphqlSchemaFromSdl, AddsBuiltInsAndFindsRoots) {
  auto s = sdl("type Query { hello: String }");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->query_type, "Query");
  EXPECT_EQ(s->mutation_type, std::nullopt);
  // All five built-in scalars are added whether or not anything uses them: Float, ID and Int
  // appear here although the text mentions only String. Query leads as the root, and the
  // introspection types close the list.
  EXPECT_EQ(names(*s), (std::vector<std::string>{"Query", "Boolean", "Float", "ID", "Int", "String", "__Directive",
                                                 "__DirectiveLocation", "__EnumValue", "__Field", "__InputValue",
                                                 "__Schema", "__Type", "__TypeKind"}));
  ASSERT_EQ(s->directives.size(), 2u);
  EXPECT_EQ(s->directives[0].name, "include");
  EXPECT_EQ(s->directives[0].description,
            "Directs the executor to include this field or fragment only when the `if` argument is true.");
  EXPECT_EQ(s->directives[1].locations, (std::vector<std::string>{"FIELD", "FRAGMENT_SPREAD", "INLINE_FRAGMENT"}));
  // The members are name, description, full type, innermost named type and default value. The
  // wrapped form "Boolean!" is kept beside the bare "Boolean", and a missing default stays
  // distinct from an empty one.
  EXPECT_EQ(s->directives[1].args.at(0), (GraphqlInputValueInfo{"if", std::nullopt, "Boolean!", "Boolean", std::nullopt}));
  const auto& field = find(*s, "__Type").fields.at(4);
  EXPECT_EQ(field.name, "fields");
  // Defaults are held as SDL text, so this is the string "false" and not a boolean.
  EXPECT_EQ(field.args.at(0).default_value, "false");
  // The leading newline matters because this text is appended to the user's SDL: without a line
  // break, a user text ending in a comment would swallow the first definition.
  EXPECT_EQ(kIntrospectionTypesSdl.substr(0, 40), "\ntype __Schema { description: String typ");

  struct Roots {
    std::string text;
    std::optional<std::string> query, mutation, subscription;
  };
  // An explicit schema block names its roots even if the type does not exist, as with Nowhere.
  // Roots it leaves out are filled from types called Mutation or Subscription when those are
  // defined. With two blocks the last one replaces the earlier one entirely: B is dropped, so
  // mutation becomes Mutation if that type is there and is unset otherwise.
  const std::vector<Roots> roots{
      {"type Root { a: Int } schema { query: Root }", "Root", std::nullopt, std::nullopt},
      {"schema { query: Nowhere }", "Nowhere", std::nullopt, std::nullopt},
      {"schema { query: Root } type Root { a: Int } type Mutation { b: Int }", "Root", "Mutation", std::nullopt},
      {"schema { query: A mutation: B } schema { query: C } type C { a: Int } type Mutation { m: Int }", "C",
       "Mutation", std::nullopt},
      {"schema { query: A mutation: B } schema { query: C }", "C", std::nullopt, std::nullopt},
      {"type Query { a: Int } type Subscription { s: Int }", "Query", std::nullopt, "Subscription"},
  };
  for (const auto& r : roots) {
    auto built = sdl(r.text);
    ASSERT_TRUE(built) << r.text;
    EXPECT_EQ(built->query_type, r.query) << r.text;
    EXPECT_EQ(built->mutation_type, r.mutation) << r.text;
    EXPECT_EQ(built->subscription_type, r.subscription) << r.text;
  }
}

TEST(GraphqlSchemaFromSdl, FailsWithoutQueryRootOrOnSyntax) {
  const std::string no_query = "The schema has no Query type (and no `schema { query: ... }`)";
  // Root names are case-sensitive, so a type called query does not serve as the Query root.
  for (const char* text : {"", "# only a comment\n", "type query { a: Int }"}) {
    auto s = sdl(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(s.error().message, no_query) << text;
  }
  auto open = sdl("type Query {");
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().message,
            "Schema SDL syntax error at line 3, column 6: Unexpected Name \"__Schema\"; Expected \":\"")
      << "the appended introspection types follow the user's text";
  auto bad = sdl("type Query { a: Int }\nenum E { true }");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "Schema SDL syntax error at line 2, column 10: Name \"true\" is reserved and cannot be used for an enum "
            "value.");
}

TEST(GraphqlSchemaFromSdl, KeepsOwnDefinitionsAndAppliesExtensions) {
  // Extensions are tried both before and after the definition they extend, and against an
  // undefined type, which is ignored without an error. The text also redefines a built-in scalar,
  // turns Boolean into an enum and replaces the skip directive, so user definitions must win over
  // the built-in ones.
  auto s = sdl(
      "extend type Query { early: Int }\n"
      "type Query { a(first: [Int] = [1, 2], o: In = {first: 10}): Int @deprecated b: Int @deprecated(reason: \"\") "
      "c: Int @deprecated(reason: null) }\n"
      "scalar ID\nenum Boolean { YES NO @deprecated(reason: \"no\") }\ndirective @skip(if: Boolean) repeatable on FIELD\n"
      "extend enum Boolean { MAYBE @deprecated }\nextend type Nowhere { x: Int }\nunion U = A | A\n"
      "extend union U = B\ninput In { first: Int }\nextend input In { second: String = \"s\" }\n"
      "extend type __Type { extra: Int }\n");
  ASSERT_TRUE(s) << s.error().message;
  const auto& query = find(*s, "Query");
  ASSERT_EQ(query.fields.size(), 4u);
  EXPECT_EQ(query.fields[0].args[0].default_value, "[1, 2]");
  EXPECT_EQ(query.fields[0].args[1].default_value, "{first: 10}");
  // The three deprecation forms differ: no argument gives the standard reason, an empty string
  // stays empty, and a literal null becomes the text "null".
  EXPECT_EQ(query.fields[0].deprecation_reason, "No longer supported");
  EXPECT_EQ(query.fields[1].deprecation_reason, "");
  EXPECT_EQ(query.fields[2].deprecation_reason, "null");
  // The extension comes first in the text, yet its field lands after a, b and c: extensions are
  // applied once the definitions are in place.
  EXPECT_EQ(query.fields[3].name, "early");
  EXPECT_EQ(find(*s, "ID").kind, GraphqlTypeKind::Scalar);
  const auto& boolean = find(*s, "Boolean");
  EXPECT_EQ(boolean.kind, GraphqlTypeKind::Enum);
  ASSERT_EQ(boolean.enum_values.size(), 3u);
  EXPECT_TRUE(boolean.enum_values[1].deprecated);
  EXPECT_EQ(boolean.enum_values[1].deprecation_reason, "no");
  // MAYBE arrives through extend enum and is expected with deprecated false although it carries
  // the directive, unlike NO, which is part of the definition itself.
  EXPECT_FALSE(boolean.enum_values[2].deprecated);
  // Union members are kept exactly as written, duplicates and undefined names included, in
  // contrast to the implementations of interfaces, which are listed once.
  EXPECT_EQ(find(*s, "U").possible_types, (std::vector<std::string>{"A", "A", "B"}));
  // The quotes belong to the value because defaults are SDL text; without them a string default
  // could not be told from an enum value or a number.
  EXPECT_EQ(find(*s, "In").input_fields.at(1).default_value, "\"s\"");
  EXPECT_EQ(find(*s, "__Type").fields.back().name, "extra");
  std::size_t booleans = 0;
  for (const auto& t : s->types) booleans += t.name == "Boolean";
  EXPECT_EQ(booleans, 1u);
  // User directives come before the built-in ones, and the user's skip takes the place of the
  // built-in skip instead of standing beside it.
  ASSERT_EQ(s->directives.size(), 2u);
  EXPECT_EQ(s->directives[0].name, "skip");
  EXPECT_EQ(s->directives[1].name, "include");

  // Even a comment containing "type __Schema" keeps the introspection types from being appended,
  // so the test is made on the text and not on the parsed definitions. The built-in scalars are
  // still added.
  auto commented = sdl("type Query { a: Int }\n# type __Schema only in a comment\n");
  ASSERT_TRUE(commented);
  EXPECT_EQ(names(*commented), (std::vector<std::string>{"Query", "Boolean", "Float", "ID", "Int", "String"}));

  // Defining __Schema oneself leaves out the whole built-in introspection set, not just that one
  // type, hence a count of one.
  auto own = sdl("type Query { a: Int }\ntype __Schema { x: Int }");
  ASSERT_TRUE(own);
  std::size_t introspection = 0;
  for (const auto& t : own->types) introspection += t.name.starts_with("__");
  EXPECT_EQ(introspection, 1u);
}

TEST(GraphqlSchemaFromIntrospection, ReadsForgivinglyAndFailsWithTheServersWords) {
  struct Failure {
    std::string answer;
    std::string message;
  };
  // Server messages are joined with "; " and entries without a message are skipped; if none is
  // usable, the general endpoint message is given instead. A data member decides the outcome when
  // present, so the valid top-level __schema in the third case is not used as a fallback. The
  // fourth case shows that __schema without data is accepted, but its types all drop out: a
  // lower-case kind, a missing name and a numeric name.
  const std::vector<Failure> failures{
      {R"({"data":{"__schema":null},"errors":[{"message":"a"},{"message":"b"},{"x":1}]})",
       "The server answered the introspection query with errors: a; b. If introspection is turned off, load an SDL "
       "file instead (Settings \u2192 Schema)."},
      {R"({"data":{"__schema":null},"errors":[{"x":1},"s"]})",
       "The response has no data.__schema: is this a GraphQL endpoint?"},
      {R"({"data":{"__schema":[]},"__schema":{"types":[{"name":"Q","kind":"OBJECT"}]}})",
       "The response has no data.__schema: is this a GraphQL endpoint?"},
      {R"({"__schema":{"types":[{"name":"Q","kind":"object"},{"kind":"OBJECT"},{"name":1,"kind":"SCALAR"}]}})",
       "The introspection result lists no types"},
      {"[]", "The response has no data.__schema: is this a GraphQL endpoint?"},
  };
  for (const auto& f : failures) {
    auto s = schema_from_introspection(Json::parse(f.answer));
    ASSERT_FALSE(s) << f.answer;
    EXPECT_EQ(s.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(s.error().message, f.message) << f.answer;
  }

  // Read from the outside in, this is non-null, list, non-null, ID, which must come out as
  // "[ID!]!".
  const Json id_chain = {{"kind", "NON_NULL"},
                         {"ofType", {{"kind", "LIST"}, {"ofType", {{"kind", "NON_NULL"}, {"ofType", {{"kind", "SCALAR"}, {"name", "ID"}}}}}}}};
  // Mixes valid entries with malformed ones at every level, so that a bad entry costs only itself.
  // The field "dropped" and the argument "bad" both have a wrapper with nothing inside, which
  // yields no type, while the valid neighbours survive. nlohmann turns a brace list into an object
  // only if each element is a pair starting with a string, so the nesting of braces decides
  // between object and array here.
  const Json answer = {
      {"__schema",
       {{"queryType", {{"name", "Q"}}},
        {"mutationType", nullptr},
        {"subscriptionType", {{"name", 5}}},
        {"types",
         {{{"kind", "OBJECT"},
           {"name", "Q"},
           {"description", ""},
           {"fields",
            {{{"name", "ids"}, {"type", id_chain}, {"isDeprecated", "true"}, {"deprecationReason", ""},
              {"args", {{{"name", "a"}, {"type", {{"kind", "SCALAR"}, {"name", "Int"}}}, {"defaultValue", ""},
                         {"description", ""}}, {{"name", "bad"}, {"type", {{"kind", "NON_NULL"}, {"ofType", nullptr}}}}}}},
             {{"name", "dropped"}, {"type", {{"kind", "NON_NULL"}, {"ofType", nullptr}}}},
             "not an object"}},
           {"interfaces", {nullptr, {{"name", "Node"}}, {{"x", 1}}}}},
          {{"kind", "SCALAR"}, {"name", "S"}, {"fields", {{{"name", "kept"}, {"type", {{"kind", "SCALAR"}, {"name", "Int"}}}}}}},
          {{"kind", "ENUM"}, {"name", "E"}, {"enumValues", {{{"name", "A"}, {"description", ""}, {"isDeprecated", true}, {"deprecationReason", ""}}}}},
          {{"kind", "OBJECT"}, {"name", "Twin"}},
          {{"kind", "OBJECT"}, {"name", "Twin"}},
          {{"kind", "INTERFACE"}, {"name", "Node"}}}},
        {"directives", {{{"name", "d"}, {"description", ""}, {"locations", {"FIELD", 3, "QUERY"}}}, {{"description", "x"}}}}}}};
  auto s = schema_from_introspection(answer);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->query_type, "Q");
  EXPECT_EQ(s->mutation_type, std::nullopt);
  // A root whose name is the number 5 is treated like an absent root, not as an error.
  EXPECT_EQ(s->subscription_type, std::nullopt);
  // Both Twin types survive reading: duplicates are not merged.
  EXPECT_EQ(names(*s), (std::vector<std::string>{"Q", "E", "Node", "S", "Twin", "Twin"}));
  const auto& q = find(*s, "Q");
  EXPECT_EQ(q.description, std::nullopt);
  ASSERT_EQ(q.fields.size(), 1u);
  EXPECT_EQ(q.fields[0].type, "[ID!]!");
  EXPECT_EQ(q.fields[0].named_type, "ID");
  // Only a JSON boolean counts as the flag, so the string "true" leaves the field not deprecated;
  // the reason is read independently of it.
  EXPECT_FALSE(q.fields[0].deprecated);
  EXPECT_EQ(q.fields[0].deprecation_reason, "");
  ASSERT_EQ(q.fields[0].args.size(), 1u);
  // An empty default is kept as a value, whereas an empty description is treated as none.
  EXPECT_EQ(q.fields[0].args[0].default_value, "");
  EXPECT_EQ(q.fields[0].args[0].description, std::nullopt);
  EXPECT_EQ(q.interfaces, (std::vector<std::string>{"Node"}));
  EXPECT_EQ(find(*s, "Node").possible_types, (std::vector<std::string>{"Q"}));
  // Members are read whatever the kind, so a scalar that sends fields keeps them.
  EXPECT_EQ(find(*s, "S").fields.at(0).name, "kept");
  EXPECT_EQ(find(*s, "E").enum_values.at(0), (GraphqlEnumValueInfo{"A", std::nullopt, true, ""}));
  ASSERT_EQ(s->directives.size(), 1u);
  // The empty description survives on a directive, unlike on types, arguments and enum values,
  // where it becomes none. The numeric location and the nameless second directive are dropped.
  EXPECT_EQ(s->directives[0], (GraphqlDirectiveInfo{"d", "", {"FIELD", "QUERY"}, {}}));

  // No errors at all gives no value, while errors without any usable message give an empty string;
  // callers can tell the two apart.
  EXPECT_EQ(join_error_messages(nullptr), std::nullopt);
  const Json errors = Json::parse(R"([{"message":"x"},{"message":2},{"message":"y"}])");
  EXPECT_EQ(join_error_messages(&errors), "x; y");
  const Json none = Json::parse(R"([{"m":1}])");
  EXPECT_EQ(join_error_messages(&none), "");
}

TEST(GraphqlSchemaFromIntrospection, ATypeNestedBeyondTheParsersLimitIsDroppedNotFollowedForever) {
  // Wraps ID! in the given number of non-null lists, two wrapper levels each, so 50 lists make 101
  // wrappers with the inner non-null. The value is moved at each step because copying a JSON tree
  // recurses through its children and would repeat the work on every pass.
  auto nested = [](std::size_t lists) {
    Json t = {{"kind", "NON_NULL"}, {"ofType", {{"kind", "SCALAR"}, {"name", "ID"}}}};
    for (std::size_t i = 0; i < lists; ++i) {
      t = Json{{"kind", "NON_NULL"}, {"ofType", Json{{"kind", "LIST"}, {"ofType", std::move(t)}}}};
    }
    return t;
  };
  Json answer = {{"__schema",
                  {{"types",
                    {{{"kind", "OBJECT"},
                      {"name", "Q"},
                      {"fields",
                       {{{"name", "deepest"}, {"type", nested(50)}},
                        {{"name", "hostile"}, {"type", nested(100000)}},
                        {{"name", "kept"}, {"type", nested(0)}}}}}}}}}};
  auto s = schema_from_introspection(std::move(answer));
  ASSERT_TRUE(s);
  const auto& fields = s->types.at(0).fields;
  // Only the field with the 100000-fold type is lost; the fields on either side of it remain.
  ASSERT_EQ(fields.size(), 2u);
  // Each list contributes one opening bracket and one "]!"; with two lists this would read
  // [[ID!]!]!.
  EXPECT_EQ(fields[0].type, std::string(50, '[') + "ID!" + [] {
    std::string closing;
    for (int i = 0; i < 50; ++i) closing += "]!";
    return closing;
  }());
  EXPECT_EQ(fields[1].name, "kept");
  // The writer returns the content of __schema without that key, so it is wrapped again here.
  // Going through text also converts its ordered JSON type into the plain one the reader takes.
  // The deepest accepted type must survive the round trip.
  auto back = schema_from_introspection(Json{{"__schema", Json::parse(introspection_json(*s).dump())}});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->types.at(0).fields, fields);
}

TEST(GraphqlIntrospectionJson, WritesTheSchemaAsAnIntrospectionAnswer) {
  auto s = sdl(
      "type Query { ids: [ID!]! old: Int @deprecated(reason: \"gone\") ghost: Missing node(id: ID, n: Int = 3): Node }\n"
      "interface Node { id: ID } type Thing implements Node { id: ID } union U = Thing\n"
      "input In { a: Int } enum E { X }");
  ASSERT_TRUE(s);
  GraphqlSchema schema = *s;
  // Throws if Query is missing, since the loop below would otherwise add nothing and say nothing.
  find(schema, "Query");  // present
  for (auto& t : schema.types) {
    // The type text lacks its closing bracket, which SDL could never produce, so the field is
    // added by hand to the copy.
    if (t.name == "Query") t.fields.push_back({"broken", std::nullopt, {}, "[Int", "Int", false, std::nullopt});
  }
  const auto json = introspection_json(schema);
  EXPECT_EQ(json["__typename"], "__Schema");
  EXPECT_EQ(json["queryType"].dump(), R"({"__typename":"__Type","name":"Query","kind":"OBJECT"})");
  EXPECT_TRUE(json["mutationType"].is_null());
  // Gives a copy of the written type, or a null value if no type has that name.
  auto type_named = [&](std::string_view name) {
    for (const auto& t : json["types"]) {
      if (t["name"] == name) return t;
    }
    return nlohmann::ordered_json();
  };
  const auto query = type_named("Query");
  std::vector<std::string> keys;
  for (const auto& item : query.items()) keys.push_back(item.key());
  // Key order is part of the expected output, and so are the keys that are null for this kind; the
  // exact text comparisons below depend on it as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"__typename", "kind", "name", "description", "fields", "inputFields",
                                            "interfaces", "enumValues", "possibleTypes"}));
  // The writer takes the text "[ID!]!" apart again into nested wrappers, which have a null name,
  // and ends at the named type with a null ofType.
  EXPECT_EQ(query["fields"][0]["type"].dump(),
            R"({"__typename":"__Type","kind":"NON_NULL","name":null,"ofType":{"__typename":"__Type","kind":"LIST",)"
            R"("name":null,"ofType":{"__typename":"__Type","kind":"NON_NULL","name":null,"ofType":{"__typename":"__Type",)"
            R"("kind":"SCALAR","name":"ID","ofType":null}}}})");
  EXPECT_EQ(query["fields"][1]["isDeprecated"], true);
  EXPECT_EQ(query["fields"][1]["deprecationReason"], "gone");
  EXPECT_EQ(query["fields"][0]["deprecationReason"], nullptr);
  // Missing is defined nowhere, so no kind can be looked up and SCALAR is written in its place.
  EXPECT_EQ(query["fields"][2]["type"]["kind"], "SCALAR");
  EXPECT_EQ(query["fields"][3]["args"][0]["defaultValue"], nullptr);
  EXPECT_EQ(query["fields"][3]["args"][1]["defaultValue"], "3");
  EXPECT_EQ(query["fields"][3]["type"]["kind"], "INTERFACE");
  // Type text that cannot be parsed becomes null, and the field itself is still written.
  EXPECT_TRUE(query["fields"][4]["type"].is_null());
  EXPECT_EQ(query["possibleTypes"], nullptr);
  const auto scalar = type_named("Int");
  // For each kind, lists that do not apply are null and those that do are arrays, even when empty:
  // Node implements nothing, yet its interfaces member is an array.
  for (const char* key : {"fields", "inputFields", "interfaces", "enumValues", "possibleTypes"}) {
    EXPECT_TRUE(scalar[key].is_null()) << key;
  }
  const auto node = type_named("Node");
  EXPECT_TRUE(node["fields"].is_array() && node["interfaces"].is_array() && node["possibleTypes"].is_array());
  EXPECT_TRUE(node["inputFields"].is_null() && node["enumValues"].is_null());
  const auto u = type_named("U");
  EXPECT_TRUE(u["possibleTypes"].is_array() && u["fields"].is_null() && u["interfaces"].is_null());
  EXPECT_TRUE(type_named("In")["inputFields"].is_array());
  EXPECT_TRUE(type_named("E")["enumValues"].is_array());
  EXPECT_TRUE(type_named("__Type")["fields"].is_array());
  EXPECT_EQ(json["directives"][0].dump(),
            R"({"__typename":"__Directive","name":"include","description":"Directs the executor to include this )"
            R"(field or fragment only when the `if` argument is true.","locations":["FIELD","FRAGMENT_SPREAD",)"
            R"("INLINE_FRAGMENT"],"args":[{"__typename":"__InputValue","name":"if","description":null,"type":)"
            R"({"__typename":"__Type","kind":"NON_NULL","name":null,"ofType":{"__typename":"__Type","kind":"SCALAR",)"
            R"("name":"Boolean","ofType":null}},"defaultValue":null}]})");
}

TEST(GraphqlSchemaInfo, CountsAndJsonForm) {
  GraphqlSchema only_introspection;
  only_introspection.types = {type("__Type"), type("__Schema")};
  only_introspection.types[0].fields.resize(3);
  only_introspection.types[1].input_fields.resize(2);
  const auto info = build_schema_info("sdl|/x.graphql", "SDL file /x.graphql", only_introspection, {"w"});
  // Names starting with "__" are left out of the type count, but their members still count: 3
  // fields plus 2 input fields make 5.
  EXPECT_EQ(info.type_count, 0u);
  EXPECT_EQ(info.field_count, 5u);

  GraphqlSchema s;
  s.query_type = "Q";
  s.types = {type("Q"), type("_"), type("__")};
  s.types[0].fields.push_back({"a", std::nullopt, {{"x", std::nullopt, "Int", "Int", std::nullopt}}, "Int", "Int", false,
                               std::nullopt});
  const auto reply = build_schema_info("k", "src", s, {});
  // Q and "_" count, while "__" already has the introspection prefix. All three still appear in
  // the reply, in the order given.
  EXPECT_EQ(reply.type_count, 2u);
  // Unset optionals are written as null and empty lists as [], so every key is present. Kinds are
  // in lower case here, unlike the upper-case kinds of the introspection form.
  EXPECT_EQ(reader::to_json_text(reply),
            R"({"key":"k","source":"src","schema":{"query_type":"Q","mutation_type":null,"subscription_type":null,)"
            R"("types":[{"name":"Q","kind":"object","description":null,"fields":[{"name":"a","description":null,)"
            R"("args":[{"name":"x","description":null,"type":"Int","named_type":"Int","default_value":null}],)"
            R"("type":"Int","named_type":"Int","deprecated":false,"deprecation_reason":null}],"input_fields":[],)"
            R"("interfaces":[],"possible_types":[],"enum_values":[]},{"name":"_","kind":"object","description":null,)"
            R"("fields":[],"input_fields":[],"interfaces":[],"possible_types":[],"enum_values":[]},{"name":"__",)"
            R"("kind":"object","description":null,"fields":[],"input_fields":[],"interfaces":[],"possible_types":[],)"
            R"("enum_values":[]}],"directives":[]},"type_count":2,"field_count":1,"warnings":[]})");
}

}  // namespace
}  // namespace corvanite
