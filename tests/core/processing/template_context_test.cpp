/*
 * Resolves `{{...}}` templates in text and checks what comes of names, expressions, JSON values,
 * dynamic values and secrets. A context is filled either directly from two maps or from a
 * `VariableScope` by `build_template_context`, and the text is then resolved against it.
 * Resolution writes to the context as well as reading it: warnings and used secrets gather there
 * over successive calls. Names without a value go to a list the caller owns, which also grows from
 * call to call, so a test that shares one across calls sees the earlier names too. A template that
 * can't be resolved stays in the text exactly as written.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/processing/templating/template_context.h"

namespace corvanite {
namespace {

// Sets just the two maps; limits, switches and the overlay keep their defaults until a test
// changes them. Both arguments are moved on, which the test with 100,000 nested arrays depends on.
// Without a second argument `json_values` points to an empty map and is not null.
TemplateContext context_with(std::map<std::string, std::string> variables,
                             std::map<std::string, nlohmann::ordered_json> json_values = {}) {
  TemplateContext context;
  context.variables = std::move(variables);
  context.json_values = std::make_shared<const std::map<std::string, nlohmann::ordered_json>>(std::move(json_values));
  return context;
}

// Leaves out the optional list of placed secrets. The context is taken by non-const reference
// because a call may add warnings to it.
std::string resolve(TemplateContext& context, std::string_view text, std::vector<std::string>& unresolved) {
  return resolve_template(context, text, unresolved);
}

TEST(TemplateContext, LayerPrecedenceLowestFirst) {
  struct Case {
    // Lowest layer first. `runner` is stored in `scope.execution_scope` and `local` in
    // `scope.caller`; the third row, with `a` in globals and runner alone, gives 4.
    VariablePairs globals, environment, collection, runner, local;
    std::string expected;
  };
  const Case cases[] = {
      {{{"a", "1"}}, {{"a", "2"}}, {{"a", "3"}}, {{"a", "4"}}, {{"a", "5"}}, "5"},
      {{}, {{"a", "2"}}, {{"a", "3"}}, {}, {}, "3"},
      {{{"a", "1"}}, {}, {}, {{"a", "4"}}, {}, "4"},
      {{{"a", "1"}}, {{"a", "2"}}, {}, {}, {}, "2"},
      {{{"a", "1"}}, {}, {}, {}, {}, "1"},
      // Within one layer the later row wins, names are trimmed, blank names are dropped.
      {{}, {{"a", "first"}, {" a", "second"}, {"  ", "blank"}}, {}, {}, {}, "second"},
      // Values are taken untrimmed.
      {{}, {}, {}, {}, {{"\ta\t", " spaced "}}, " spaced "},
  };
  for (const auto& c : cases) {
    VariableScope scope;
    scope.globals = c.globals;
    scope.environment = c.environment;
    scope.collection = c.collection;
    scope.execution_scope = c.runner;
    scope.caller = c.local;
    TemplateContext context = build_template_context(scope, {});
    std::vector<std::string> unresolved;
    EXPECT_EQ(resolve(context, "{{a}}", unresolved), c.expected);
    EXPECT_TRUE(unresolved.empty());
    // The name made of two blanks trims to an empty string, which must not become a key.
    EXPECT_FALSE(context.variables.contains(""));
  }
}

TEST(TemplateContext, TextCasesAndUnresolvedNamesInFirstSeenOrder) {
  struct Case {
    std::string text, expected;
    std::vector<std::string> listed;
  };
  // An opener pairs with the first closer after it. `{{a{{b}}c}}` therefore has the name `a{{b`
  // and leaves `c}}` as plain text, and `{{{a}}}` asks for `{a`, which has no value although `a`
  // has one. An empty or blank name stays in the text without being listed, and so does an opener
  // that is never closed.
  const Case cases[] = {
      {"{{ a }}|{{a}}|{{\ta\t}}", "A|A|A", {}},
      {"x {{ b }} y", "x {{ b }} y", {"b"}},
      {"{{}}{{  }}", "{{}}{{  }}", {}},
      {"{{x}}-{{x}}", "{{x}}-{{x}}", {"x"}},
      {"{{z}}{{y}}{{z}}{{x}}", "{{z}}{{y}}{{z}}{{x}}", {"z", "y", "x"}},
      {"abc {{x", "abc {{x", {}},
      {"{{a{{b}}c}}", "{{a{{b}}c}}", {"a{{b"}},
      {"{{{a}}}", "{{{a}}}", {"{a"}},
      {"", "", {}},
      {"no templates", "no templates", {}},
      {"{{ missing }}", "{{ missing }}", {"missing"}},
      {"{{ a + }}", "{{ a + }}", {"a +"}},
      {"{{with space}}", "{{with space}}", {"with space"}},
      {"{{api-key}}", "k", {}},
      // Not visible to expressions: read as `api - (key ~ 'x')`, which fails.
      {"{{ api-key ~ 'x' }}", "{{ api-key ~ 'x' }}", {"api-key ~ 'x'"}},
      {"{{$noSuchThing}}", "{{$noSuchThing}}", {"$noSuchThing"}},
      {"{{ count + 1 }}", "42", {}},
  };
  for (const auto& c : cases) {
    // `count` is text with a leading blank, yet `count + 1` gives 42: an expression can use a
    // variable's text as a number. `with space` has a value here but can't be reached by `{{with
    // space}}`, since a name with a blank in it is not a plain one.
    auto context = context_with({{"a", "A"}, {"with space", "v"}, {"api-key", "k"}, {"count", " 41"}});
    std::vector<std::string> unresolved;
    EXPECT_EQ(resolve(context, c.text, unresolved), c.expected) << c.text;
    EXPECT_EQ(unresolved, c.listed) << c.text;
  }
}

TEST(TemplateContext, SameUnknownNameAcrossFieldsIsListedOnce) {
  auto context = context_with({});
  // One list serves both calls: `host` is entered by the first, and the second adds only `token`.
  std::vector<std::string> unresolved;
  resolve(context, "https://{{host}}/x", unresolved);
  resolve(context, "Bearer {{token}} {{host}}", unresolved);
  EXPECT_EQ(unresolved, (std::vector<std::string>{"host", "token"}));
}

TEST(TemplateContext, ValuesAreResolvedAgainUpToFourLevels) {
  std::map<std::string, std::string> chain{{"one", "{{two}}"},   {"two", "{{three}}"}, {"three", "{{four}}"},
                                           {"four", "{{five}}"}, {"five", "{{six}}"},  {"six", "x"}};
  auto context = context_with(chain);
  std::vector<std::string> unresolved;
  // Putting in the value of `one` gives `{{two}}`; four further rounds lead through `{{three}}`,
  // `{{four}}` and `{{five}}` to `{{six}}`. There it stops, so `six` is not replaced although it
  // has a value, and it is not listed as unresolved either.
  EXPECT_EQ(resolve(context, "{{one}}", unresolved), "{{six}}");
  EXPECT_TRUE(unresolved.empty());

  // With the chain one link shorter, the fourth round reaches the plain text.
  chain["five"] = "x";
  context = context_with(chain);
  EXPECT_EQ(resolve(context, "{{one}}", unresolved), "x");

  // A variable that names itself ends at the same level limit instead of looping, and its name is
  // not reported as missing.
  context = context_with({{"a", "{{a}}"}});
  EXPECT_EQ(resolve(context, "{{a}}", unresolved), "{{a}}");
  EXPECT_TRUE(unresolved.empty());

  // Names met below the last level are listed; those in a value inserted as it is are not.
  context = context_with({{"p", "{{q}}/{{nope}}"}, {"q", "Q"}});
  EXPECT_EQ(resolve(context, "{{p}}", unresolved), "Q/{{nope}}");
  EXPECT_EQ(unresolved, std::vector<std::string>{"nope"});
}

TEST(TemplateContext, ValuesHoldingTemplatesAreResolvedUnlessInsertedLiterally) {
  // The fixed 4 and the `[89ab]` are the version and variant digits of a random UUID. The value
  // differs on each run, so only its shape can be compared.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  struct Case {
    bool literal;
    std::string text;
    std::string expected;  //!< "<uuid>": a fresh UUID
  };
  const Case cases[] = {
      // A tab's variable holding a dynamic value still sends a fresh one.
      {false, "{{id}}", "<uuid>"},
      {false, "{{sum}}", "2"},
      {false, "{{p}}", "Q"},
      // Inserted as they are: only the text's own templates are replaced.
      {true, "{{id}}", "{{$uuid}}"},
      {true, "{{sum}}", "{{ 1 + 1 }}"},
      {true, "{{p}}", "{{q}}"},
      {true, "{{$uuid}}", "<uuid>"},
      {true, "{{q}}-{{ 1 + 1 }}", "Q-2"},
  };
  for (const auto& c : cases) {
    auto context = context_with({{"id", "{{$uuid}}"}, {"sum", "{{ 1 + 1 }}"}, {"p", "{{q}}"}, {"q", "Q"}});
    context.literal_values = c.literal;
    std::vector<std::string> unresolved;
    const std::string out = resolve(context, c.text, unresolved);
    // `regex_match` must cover the whole output, so a leftover brace or a second value would fail
    // it.
    if (c.expected == "<uuid>") {
      EXPECT_TRUE(std::regex_match(out, uuid)) << c.text << " gave " << out;
    } else {
      EXPECT_EQ(out, c.expected) << c.text;
    }
    EXPECT_TRUE(unresolved.empty()) << c.text;
  }
}

TEST(TemplateContext, JsonValuesCanBeInsertedAsWritten) {
  // A server's data that holds templates: by default rendered again, with the switch never.
  auto context = context_with({{"apiKey", "secret"}}, {{"resp", {{"next", "{{apiKey}}"}}}});
  std::vector<std::string> unresolved;
  // By default the text found in `resp.next` is resolved again, which puts the variable `apiKey`
  // into it.
  EXPECT_EQ(resolve(context, "{{resp.next}}", unresolved), "secret");
  context.json_values_as_written = true;
  // The switch covers JSON values only: `{{apiKey}}` in the text itself is still replaced, while
  // the same characters coming out of `resp` stay, both by path and in the whole object's JSON
  // text.
  EXPECT_EQ(resolve(context, "{{resp.next}} {{resp}} {{apiKey}}", unresolved),
            "{{apiKey}} {\"next\":\"{{apiKey}}\"} secret");
  // Joining an empty string makes this an expression instead of a name lookup, and its result is
  // not resolved again either.
  EXPECT_EQ(resolve(context, "{{ resp.next ~ '' }}", unresolved), "{{apiKey}}");
  EXPECT_TRUE(unresolved.empty());
}

TEST(TemplateContext, TheOverlayStandsAboveTheJsonValues) {
  // `input` stands in both maps and `other` only in this one, so the test shows that the overlay
  // hides single names and not the whole map.
  auto context = context_with({}, {{"input", "old"}, {"other", 1}});
  context.json_overlay =
      std::make_shared<const std::map<std::string, nlohmann::ordered_json>>(std::map<std::string, nlohmann::ordered_json>{
          {"input", {{"a", 2}}}});
  std::vector<std::string> unresolved;
  // The expression sees the same merged view as the names do: 2 from the overlay plus 1 from the
  // values below it.
  EXPECT_EQ(resolve(context, "{{input.a}} {{other}} {{ input.a + other }}", unresolved), "2 1 3");
  EXPECT_TRUE(unresolved.empty());
}

TEST(TemplateContext, JsonValuedVariablesWithDottedPaths) {
  auto user = nlohmann::ordered_json::parse(R"({"name":"Ann","tags":["a","b"],"age":null})");
  struct Case {
    std::string name;
    // `nullopt` means no value, an empty string means a value that is empty. JSON null is the
    // second kind, so `{{user.age}}` vanishes from a text and is not listed.
    std::optional<std::string> expected;
  };
  // An array step must be an index in range written in ASCII digits. A negative, empty,
  // overflowing or past-the-end step has no value, and neither has a step into a string such as
  // `user.name.x`.
  const Case cases[] = {
      {"user.name", "Ann"},
      {"user.tags.1", "b"},
      {"user.tags.0", "a"},
      {"user.tags.2", std::nullopt},
      {"user.tags.-1", std::nullopt},
      {"user.tags.", std::nullopt},
      {"user.tags.99999999999999999999999", std::nullopt},
      {"user.tags.٣", std::nullopt},  // a digit of another script
      {"user.name.x", std::nullopt},
      {"user.age", ""},
      {"user", R"({"name":"Ann","tags":["a","b"],"age":null})"},
      {"user.tags", R"(["a","b"])"},
      {"user.missing", std::nullopt},
      {"user.", std::nullopt},
  };
  for (const auto& c : cases) {
    // Two text variables carry full dotted names on purpose. Once `user` is a JSON value it
    // decides alone: `user.name` gives Ann and not the text variable, and `user.missing` has no
    // value instead of falling back.
    auto context = context_with({{"user.name", "text variable"}, {"user.missing", "not reached"}}, {{"user", user}});
    EXPECT_EQ(lookup_template_value(context, c.name), c.expected) << c.name;
  }
  // The text variable is reached when there is no JSON-valued head.
  auto context = context_with({{"user.name", "text variable"}});
  EXPECT_EQ(lookup_template_value(context, "user.name"), "text variable");
  // Expressions see the JSON value too, member order kept.
  context = context_with({}, {{"user", user}});
  // A name with a filter goes through the same lookup function, which evaluates it as an
  // expression.
  EXPECT_EQ(lookup_template_value(context, "user.name | upper"), "ANN");
  std::vector<std::string> unresolved;
  EXPECT_EQ(resolve(context, "{{user.age}}", unresolved), "");
  EXPECT_TRUE(unresolved.empty());
}

TEST(TemplateContext, DynamicAndChainedNames) {
  auto context = context_with({});
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto value = lookup_template_value(context, "$uuid");
  ASSERT_TRUE(value);
  EXPECT_TRUE(std::regex_match(*value, uuid));
  // A variable of the same name goes before the built-in dynamic value.
  context = context_with({{"$uuid", "mine"}});
  EXPECT_EQ(lookup_template_value(context, "$uuid"), "mine");
  EXPECT_TRUE(lookup_template_value(context, "$randomInt(1, 6)"));

  // The complete reference, quotes and arguments included, is the key in `chain_values`. Blanks
  // just inside the braces are trimmed before the lookup, so `{{ ref }}` finds it.
  const std::string ref = R"($chain("req", "body", "$.token"))";
  // Unlike `$uuid` above, a variable called `$chainToken` is not used: the template stays and its
  // name is listed.
  context = context_with({{"$chainToken", "never"}});
  context.chain_values[ref] = "T0K";
  std::vector<std::string> unresolved;
  EXPECT_EQ(resolve(context, "{{ " + ref + " }}", unresolved), "T0K");
  EXPECT_EQ(resolve(context, R"({{$chain("other", "body", "$.x")}})", unresolved),
            R"({{$chain("other", "body", "$.x")}})");
  EXPECT_EQ(resolve(context, "{{$chainToken}}", unresolved), "{{$chainToken}}");
  EXPECT_EQ(unresolved, (std::vector<std::string>{R"($chain("other", "body", "$.x"))", "$chainToken"}));
}

TEST(TemplateContext, DeeplyNestedJsonValuesHaveNoValue) {
  // 100,000 levels, as a hostile response in a run context could hold; built without recursion.
  // Moved, never copied: copying a JSON value recurses.
  std::map<std::string, nlohmann::ordered_json> values;
  values["deep"] = nlohmann::ordered_json::parse(std::string(100000, '[') + std::string(100000, ']'));
  values["ok"] = nlohmann::ordered_json::array({1, 2});
  auto context = context_with({}, std::move(values));
  std::vector<std::string> unresolved;
  // The deep value is asked for by name, by path and by expression, and each is refused by itself:
  // `{{ok}}` in the same text still resolves.
  EXPECT_EQ(resolve(context, "{{deep}}|{{deep.0}}|{{ deep[0] }}|{{ok}}", unresolved),
            "{{deep}}|{{deep.0}}|{{ deep[0] }}|[1,2]");
  EXPECT_EQ(unresolved, (std::vector<std::string>{"deep", "deep.0", "deep[0]"}));
  EXPECT_FALSE(context.warnings.empty());
}

TEST(TemplateContext, PlainVariableNames) {
  struct Case {
    std::string name;
    bool plain;
  };
  // Letters and digits of other scripts are allowed, as are `-`, `.`, `:` and `_`. Blanks, `$`,
  // quotes and operators are not. A digit of another script is thus fine in a name although it is
  // no array index.
  const Case cases[] = {{"baseUrl", true},  {"api-key", true}, {"a.b:c_d", true}, {"ünïcödé", true},
                        {"٣٤", true},       {"", false},       {"a b", false},    {"$uuid", false},
                        {"a+b", false},     {"a|b", false},    {"a\tb", false},   {"x'y", false}};
  for (const auto& c : cases) EXPECT_EQ(is_plain_variable_name(c.name), c.plain) << c.name;
}

// Where a secret variable's value went is recorded with its offset in the resolved text:
// put directly, inside another variable's value, and as the whole expansion of a secret
// that holds templates. A name that a higher layer gives a value of its own is no secret.
// Each secret used is listed once.
TEST(TemplateContext, SecretsPutIntoTextAreRecordedWhereTheyWent) {
  VariableScope scope;
  // `wrapped` is not a secret itself but contains one, so only the part that `pw` contributes may
  // be recorded.
  scope.globals = {{"suffix", "99"}, {"wrapped", "Basic {{pw}}"}};
  scope.environment = {{"pw", "admin"}, {"token", "t-{{suffix}}"}, {"plain", "x"}, {"shadowed", "env"}};
  scope.environment_secret_names = {"pw", "token", "shadowed"};
  scope.caller = {{"shadowed", "callers"}};
  TemplateContext context = build_template_context(scope, {});
  struct Case {
    std::string text;
    std::string resolved;
    PlacedSecrets placed;
  };
  // Offsets count bytes in the resolved text, not in the template. In the first row 22 characters
  // precede the inserted `admin`; the `admin` typed literally at offset 9 is not recorded, since
  // places come from insertions and not from a search. In the fifth row the second place is 5, the
  // length of the first value. An expression that reads a secret records its whole result.
  const std::vector<Case> cases = {
      {R"({"user":"admin","pw":"{{pw}}"})", R"({"user":"admin","pw":"admin"})", {{22, "admin"}}},
      {"{{wrapped}}!", "Basic admin!", {{6, "admin"}}},
      {"{{ token }}", "t-99", {{0, "t-99"}}},
      {"{{shadowed}}{{plain}}{{missing}}", "callersx{{missing}}", {}},
      {"{{pw}}{{pw}}", "adminadmin", {{0, "admin"}, {5, "admin"}}},
      {"no templates: admin", "no templates: admin", {}},
      {"{{ pw if plain else 'none' }} and {{ plain ~ '!' }}", "admin and x!", {{0, "admin"}}},
  };
  std::vector<std::string> unresolved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PlacedSecrets placed;
    EXPECT_EQ(resolve_template(context, c.text, unresolved, &placed), c.resolved);
    EXPECT_EQ(placed, c.placed);
  }
  // The context collects these over all the rows above, in the order of first use. `token` appears
  // as its expanded text `t-99`, not as the template it was stored as.
  EXPECT_EQ(context.used_secrets, (std::vector<std::string>{"admin", "t-99"}));

  // Rows: one entry per row, the disabled one's empty.
  std::vector<KeyValueRow> rows{{"1", "X-Pw", "p={{pw}}", "", true}, {"2", "X-Off", "{{pw}}", "", false}};
  std::vector<RowSecrets> row_places;
  resolve_row_templates(rows, context, unresolved, &row_places);
  // The disabled row still takes up an entry, so an index into `row_places` matches the same index
  // in `rows`.
  ASSERT_EQ(row_places.size(), 2u);
  EXPECT_EQ(row_places[0].value, (PlacedSecrets{{2, "admin"}}));
  EXPECT_TRUE(row_places[0].key.empty());
  EXPECT_TRUE(row_places[1].value.empty());
}

// A variable a script set to hold a secret it read places that secret where the secret
// stands in its value, each place once, its other words not; a secret variable's value in
// the same expansion is recorded too, and an expression over the variable places its whole
// text. A variable the script did not set places nothing, whatever its value holds.
TEST(TemplateContext, AVariableAScriptSetFromASecretPlacesThatSecret) {
  VariableScope scope;
  // `base` contains `ab` twice but is not among the holders set below, so nothing in it may be
  // recorded.
  scope.caller = {{"tok", "ab"}, {"auth", "Bearer ab.ab"}, {"nested", "{{pw}}:ab"}, {"base", "http://about.ab"}};
  scope.environment = {{"pw", "admin"}};
  scope.environment_secret_names = {"pw"};
  TemplateContext context = build_template_context(scope, {});
  // This list holds secret values, while the next one holds names of variables. A value is
  // searched for only inside what those variables contribute.
  context.script_read_secrets = {"ab"};
  context.script_secret_holders = {"tok", "auth", "nested"};
  struct Case {
    std::string text;
    std::string resolved;
    PlacedSecrets placed;
  };
  // In `Bearer ab.ab` the secret stands at 7 and at 10. In `[admin:ab]` the first place comes from
  // the secret variable `pw` and the second, at 7, from the script's secret in `nested`.
  const std::vector<Case> cases = {
      {"k={{tok}}", "k=ab", {{2, "ab"}}},
      {"{{auth}}", "Bearer ab.ab", {{7, "ab"}, {10, "ab"}}},
      {"[{{nested}}]", "[admin:ab]", {{1, "admin"}, {7, "ab"}}},
      {"{{ tok ~ '!' }}", "ab!", {{0, "ab!"}}},
      {"{{base}}/ab", "http://about.ab/ab", {}},
  };
  std::vector<std::string> unresolved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PlacedSecrets placed;
    EXPECT_EQ(resolve_template(context, c.text, unresolved, &placed), c.resolved);
    EXPECT_EQ(placed, c.placed);
  }
}

TEST(TemplateContext, RowsAndAuthFields) {
  auto context = context_with({{"k", "K"}, {"v", "V"}});
  std::vector<KeyValueRow> rows{{"1", "{{k}}", "{{v}}", "{{k}}", true}, {"2", "{{k}}", "{{v}}", "", false}};
  std::vector<std::string> unresolved;
  // Keys and values of enabled rows are replaced in place. Descriptions are left alone, and so is
  // the whole disabled row.
  resolve_row_templates(rows, context, unresolved);
  EXPECT_EQ(rows[0].key, "K");
  EXPECT_EQ(rows[0].value, "V");
  EXPECT_EQ(rows[0].description, "{{k}}");
  EXPECT_EQ(rows[1].key, "{{k}}");

  AuthConfig auth;
  auth.type = AuthType::Jwt;
  auth.jwt.query_param = "{{k}}";
  auth.jwt.secret = "{{v}}";
  // The list holds pointers into `auth`, so assigning through them changes the configuration
  // itself. `query_param` is not among the fields listed for JWT and keeps its template.
  for (std::string* field : auth_template_fields(auth)) *field = resolve_template(context, *field, unresolved);
  EXPECT_EQ(auth.jwt.secret, "V");
  EXPECT_EQ(auth.jwt.query_param, "{{k}}");

  auth = AuthConfig{};
  auth.type = AuthType::Bearer;
  auth.bearer.token = "{{v}}";
  auth.bearer.prefix = "{{k}}";
  for (std::string* field : auth_template_fields(auth)) *field = resolve_template(context, *field, unresolved);
  EXPECT_EQ(auth.bearer.token, "V");
  EXPECT_EQ(auth.bearer.prefix, "K");

  auth = AuthConfig{};
  auth.type = AuthType::None;
  auth.basic.username = "{{k}}";
  // The type decides which fields are listed: a filled-in `basic.username` doesn't count while the
  // type is None.
  EXPECT_TRUE(auth_template_fields(auth).empty());
  auth.type = AuthType::OAuth2;
  EXPECT_EQ(auth_template_fields(auth).size(), 9u);
  EXPECT_TRUE(unresolved.empty());
}

TEST(TemplateContext, BuiltFromAScopeWithJsonValuesAndChainValues) {
  VariableScope scope;
  scope.environment = {{"host", "example.test"}};
  // `z` comes before `a` in this object so that the expected text shows the members in their
  // written order and not sorted.
  auto json = std::make_shared<std::map<std::string, nlohmann::ordered_json>>();
  (*json)["input"] = nlohmann::ordered_json::parse(R"({"z":1,"a":[true,null]})");
  scope.json_variables = json;
  TemplateContext context = build_template_context(scope, {{R"($chain("login", "header", "X-Token"))", "tok"}});
  std::vector<std::string> unresolved;
  EXPECT_EQ(resolve(context, R"({{host}} {{input}} {{input.a.0}} {{ input.z + 1 }} {{$chain("login", "header", "X-Token")}})",
                    unresolved),
            R"(example.test {"z":1,"a":[true,null]} true 2 tok)");
  EXPECT_TRUE(unresolved.empty());

  std::vector<FormDataField> fields{{"f1", "{{host}}", "{{nope}}", false, "", true}, {"f2", "{{host}}", "", true, "", false}};
  resolve_row_templates(fields, context, unresolved);
  EXPECT_EQ(fields[0].key, "example.test");
  EXPECT_EQ(fields[1].key, "{{host}}");
  // The list was empty up to this call, so form fields report a missing name just as rows do.
  EXPECT_EQ(unresolved, std::vector<std::string>{"nope"});
}

TEST(TemplateContext, TemplateBombEndsUnderTheCapWithAWarning) {
  // Each level holds many copies of the next: 200^4 expansions if nothing stopped it.
  std::map<std::string, std::string> bomb;
  std::string copies;
  // `v0` holds 200 copies of `{{v1}}`, and so on down to `v3` with 200 copies of `{{v4}}`; the
  // leaf is set separately below.
  for (int level = 0; level < 4; ++level) {
    std::string next = "{{v" + std::to_string(level + 1) + "}}";
    copies.clear();
    for (int i = 0; i < 200; ++i) copies += next;
    bomb["v" + std::to_string(level)] = copies;
  }
  // The empty leaf matters as much as the long one. It adds no bytes to the output, so a cap on
  // size alone would never stop those expansions.
  for (std::string leaf : {std::string(1000, 'x'), std::string()}) {
    bomb["v4"] = leaf;
    auto context = context_with(bomb);
    std::vector<std::string> unresolved;
    std::string out = resolve(context, "before {{v0}} after {{v1}}", unresolved);
    EXPECT_LE(out.size(), context.limits.max_field_bytes);
    // A template that goes over is put back whole, with no partial expansion left behind, and the
    // words around it stay. Only the outer names `v0` and `v1` are listed, none of the inner ones.
    EXPECT_EQ(out, "before {{v0}} after {{v1}}");
    EXPECT_EQ(unresolved, (std::vector<std::string>{"v0", "v1"}));
    ASSERT_FALSE(context.warnings.empty());
    EXPECT_NE(context.warnings[0].find("was left unresolved"), std::string::npos) << context.warnings[0];
  }

  // Expressions that would build huge values.
  auto context = context_with({});
  std::vector<std::string> unresolved;
  // The first would be a text of 10^9 bytes. The last joins a million numbers into about 6.9 MB
  // and asks for that 1,000 times. Each is refused on its own, giving one listed name and one
  // warning apiece.
  for (std::string text : {"{{ 'x' * 10**9 }}", "{{ range(10**9) | length }}", "{{ range(10**6) | join('-') * 1000 }}"}) {
    EXPECT_EQ(resolve(context, text, unresolved), text);
  }
  EXPECT_EQ(unresolved.size(), 3u);
  EXPECT_EQ(context.warnings.size(), 3u);

  // Many large dynamic values in one field stop at the cap.
  context = context_with({{"many", [] {
                            std::string s;
                            for (int i = 0; i < 5000; ++i) s += "{{$randomHex(4096)}}";
                            return s;
                          }()}});
  std::string out = resolve(context, "{{many}}", unresolved);
  EXPECT_EQ(out, "{{many}}");
  EXPECT_FALSE(context.warnings.empty());

  // A value under the cap still resolves in full.
  context = context_with({{"big", std::string(1 << 20, 'y')}});
  // Two values of 1 MiB each make 2 MiB, which the default limit must let through without a
  // warning.
  EXPECT_EQ(resolve(context, "{{big}}{{big}}", unresolved).size(), 2u << 20);
  EXPECT_TRUE(context.warnings.empty());
}

TEST(TemplateContext, SmallerLimitsApplyPerField) {
  auto context = context_with({{"v", std::string(100, 'z')}});
  context.limits.max_field_bytes = 250;
  std::vector<std::string> unresolved;
  // 200 of the 250 bytes are used here, and the next call gets the full 250 again: the limit is
  // not carried over from one text to the next.
  EXPECT_EQ(resolve(context, "{{v}}{{v}}", unresolved).size(), 200u);
  // The third value would bring the text to 300 bytes, so that template alone is left as written
  // and the two before it are kept.
  EXPECT_EQ(resolve(context, "{{v}}{{v}}{{v}}", unresolved), std::string(200, 'z') + "{{v}}");
  EXPECT_EQ(unresolved, std::vector<std::string>{"v"});
  EXPECT_EQ(context.warnings.size(), 1u);
}

}  // namespace
}  // namespace corvanite
