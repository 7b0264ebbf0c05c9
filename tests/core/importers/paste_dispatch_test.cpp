// Recognising pasted text, the answer's summary and warnings, and the size limit.

#include <gtest/gtest.h>

#include "core/importers/paste/paste_dispatch.h"
#include "core/importers/paste/pasted_request.h"

namespace corvanite::importers {
namespace {

std::optional<PastedRequest> paste(std::string_view text) {
  auto result = tokenize_pasted_command(text);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
  return result ? std::move(*result) : std::nullopt;
}

TEST(PasteDispatchTest, TextOfNoKnownFormGivesNothing) {
  for (std::string_view text : {"", "  \n\t ", "Please fetch the users list.", "wget https://h.test",
                                "http", "ftp://h.test/x", "https://", "https://a.test https://b.test",
                                "PS no prompt here", "unknown 'unclosed", "& curl https://h.test"}) {
    EXPECT_EQ(paste(text), std::nullopt) << text;
  }
}

TEST(PasteDispatchTest, PromptsAreRemoved) {
  for (std::string_view text : {"$ curl https://h.test/x", "% curl https://h.test/x", "> curl https://h.test/x",
                                "\xE2\x9D\xAF curl https://h.test/x", "\xE2\x9E\x9C   curl https://h.test/x",
                                "PS C:\\Users\\me> curl.exe https://h.test/x", "\xE2\x80\x83 curl https://h.test/x\n"}) {
    auto answer = paste(text);
    ASSERT_TRUE(answer.has_value()) << text;
    EXPECT_EQ(answer->request.url, "https://h.test/x");
    EXPECT_EQ(answer->source, PasteSource::Curl);
    EXPECT_EQ(answer->source_label, "cURL");
  }
  EXPECT_EQ(strip_prompt("PS a\n> b"), "PS a\n> b");
}

TEST(PasteDispatchTest, BareUrls) {
  auto answer = paste("HTTPS://api.test/x?a=1");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->source, PasteSource::Url);
  EXPECT_EQ(answer->source_label, "URL");
  EXPECT_EQ(answer->request.url, "HTTPS://api.test/x?a=1");
  EXPECT_EQ(answer->request.method, HttpMethod::Get);
  ASSERT_EQ(answer->request.params.size(), 1u);
  EXPECT_EQ(answer->request.params[0].key, "a");
  EXPECT_EQ(answer->request.params[0].value, "1");
  EXPECT_EQ(answer->summary, "GET HTTPS://api.test/x?a=1");
  EXPECT_EQ(answer->request.name, "api.test/x");
  EXPECT_TRUE(answer->request.network_inherit);
  EXPECT_TRUE(answer->warnings.empty());

  EXPECT_EQ(paste("wss://h.test/ws")->request.protocol, RequestProtocol::Websocket);
  EXPECT_EQ(paste("wss://h.test/ws")->summary, "WebSocket wss://h.test/ws");
  const auto grpc = paste("grpcs://h.test:443");
  EXPECT_EQ(grpc->request.protocol, RequestProtocol::Grpc);
  EXPECT_EQ(grpc->request.grpc.message, "{}");

  const auto mqtt = paste("mqtt://broker.test:1883/sensors/+/temp");
  EXPECT_EQ(mqtt->request.protocol, RequestProtocol::Mqtt);
  EXPECT_EQ(mqtt->request.url, "mqtt://broker.test:1883");
  ASSERT_EQ(mqtt->request.mqtt.subscriptions.size(), 1u);
  EXPECT_EQ(mqtt->request.mqtt.subscriptions[0].topic, "sensors/+/temp");
  EXPECT_TRUE(mqtt->request.mqtt.subscriptions[0].id.starts_with("sub-"));
  EXPECT_EQ(mqtt->request.mqtt.publish_topic, "");
  EXPECT_EQ(mqtt->summary, "MQTT mqtt://broker.test:1883 \xC2\xB7 subscribe to sensors/+/temp");
  const auto room = paste("MQTTS://b.test/room%201");
  EXPECT_EQ(room->request.url, "MQTTS://b.test");
  EXPECT_EQ(room->request.mqtt.publish_topic, "room 1");
  const auto slash = paste("mqtt://b.test/");
  EXPECT_EQ(slash->request.url, "mqtt://b.test");
  EXPECT_TRUE(slash->request.mqtt.subscriptions.empty());
}

TEST(PasteDispatchTest, ProgramNamesAndDialects) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {"C:\\Tools\\CURL.EXE -v", "curl"}, {"'/usr/bin/http' x", "http"}, {"& curl.exe x", "curl"},
      {"http://x", ""},                   {"^curl^ x", "curl"},          {"/opt/xh", "xh"},
      {"  curl\xE2\x80\x83x", "curl"}};
  for (const auto& [text, name] : names) EXPECT_EQ(program_name(text), name) << text;
  EXPECT_EQ(detect_shell_dialect("curl -d ^\"x^\" $env:A"), ShellDialect::Cmd);
  EXPECT_EQ(detect_shell_dialect("curl $env:A"), ShellDialect::Powershell);
  EXPECT_EQ(detect_shell_dialect("curl `\n x"), ShellDialect::Powershell);
  EXPECT_EQ(detect_shell_dialect("curl x \\\n y"), ShellDialect::Posix);
  // The PowerShell call operator with a PowerShell mark is split by its rules.
  EXPECT_EQ(paste("& curl.exe -H \"X: $env:KEY\" https://h.test")->request.headers.at(0).value, "{{KEY}}");
}

TEST(PasteDispatchTest, RequestNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "Imported Request"},
      {"https://", "Imported Request"},
      {"https://user:pw@h.test:8443/a/b/?q=1#f", "h.test:8443/a/b"},
      {"h.test/", "h.test"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(request_name_from_url(url), name) << url;
  const std::string long_url = "https://" + std::string(100, 'a');
  EXPECT_EQ(request_name_from_url(long_url), std::string(59, 'a') + "\xE2\x80\xA6");
}

TEST(PastedRequestTest, WarningsTruncationAndSummary) {
  WarningList warnings;
  for (std::string_view text : {"b", "a", "b", "b"}) push_warning(warnings, text);
  push_warning(warnings, std::string("a"));
  EXPECT_EQ(warnings, (WarningList{"b", "a"}));

  EXPECT_EQ(truncate_with_ellipsis(std::string(60, 'x'), 60), std::string(60, 'x'));
  EXPECT_EQ(truncate_with_ellipsis(std::string(61, 'x'), 60), std::string(59, 'x') + "\xE2\x80\xA6");
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(truncate_with_ellipsis(accented, 60), accented);

  RequestTabState r;
  r.method = HttpMethod::Post;
  r.url = "https://" + std::string(82, 'u');  // 90 characters
  EXPECT_EQ(summarize_request_tab(r), "POST " + r.url);
  r.url += "v";
  EXPECT_EQ(summarize_request_tab(r), "POST " + r.url.substr(0, 89) + "\xE2\x80\xA6");
  r.url = "https://h.test";
  r.headers = {{"1", "A", "1", "", true}, {"2", "B", "1", "", false}};
  r.body_mode = BodyMode::Raw;
  r.raw_language = RawBodyLanguage::Json;
  r.auth.type = AuthType::Bearer;
  EXPECT_EQ(summarize_request_tab(r), "POST https://h.test \xC2\xB7 1 header \xC2\xB7 JSON body \xC2\xB7 Bearer Token");
  r.headers[1].enabled = true;
  r.body_mode = BodyMode::UrlEncoded;
  r.url_encoded.resize(1);
  r.auth.type = AuthType::Inherit;
  r.network_inherit = false;
  r.network.allow_insecure_tls = true;
  r.network.timeout_ms = 2500;
  r.network.resolve_overrides.resize(2);
  r.network.follow_redirects = false;
  EXPECT_EQ(summarize_request_tab(r),
            "POST https://h.test \xC2\xB7 2 headers \xC2\xB7 x-www-form-urlencoded (1 field) \xC2\xB7 "
            "network: insecure TLS, timeout 2500 ms, 2 DNS overrides, redirects");
  r.network_inherit = true;
  EXPECT_EQ(summarize_request_tab(r), "POST https://h.test \xC2\xB7 2 headers \xC2\xB7 x-www-form-urlencoded (1 field)");

  RequestTabState g;
  g.protocol = RequestProtocol::Grpc;
  g.url = "h:1";
  g.grpc.service = "S";
  g.grpc.method = "M";
  g.headers = {{"1", "a", "b", "", true}};
  g.grpc.message = " {} ";
  EXPECT_EQ(summarize_request_tab(g), "gRPC h:1 S/M \xC2\xB7 1 metadata entry");
  RequestTabState q;
  q.protocol = RequestProtocol::Graphql;
  q.url = "u";
  q.graphql_variables = "{}";
  EXPECT_EQ(summarize_request_tab(q), "GraphQL u \xC2\xB7 query");
}

TEST(PasteDispatchTest, SizeLimitAndErrors) {
  const std::string limit(kMaxPastedTextBytes, ' ');
  EXPECT_EQ(paste(limit), std::nullopt);
  auto over = tokenize_pasted_command(limit + " ");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(over.error().message, "The pasted text is 16 MB; commands up to 16 MB can be imported.");
  EXPECT_EQ(tokenize_pasted_command("curl 'https://h.test").error().message,
            "The command has an unclosed single quote (').");
  EXPECT_EQ(tokenize_pasted_command("curl -v -X POST").error().message, "The curl command has no URL.");
}

TEST(PasteDispatchTest, WarningsAndVariablesInOrder) {
  auto answer = paste("curl -H \"Authorization: Bearer $API_TOKEN\" --foo \"https://$HOST/x?t=$API_TOKEN\" | jq .");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->variables, (std::vector<std::string>{"API_TOKEN", "HOST"}));
  EXPECT_EQ(answer->warnings,
            (WarningList{"Commands after |, ; or && were left out.", "Unknown options were ignored: --foo.",
                         "Shell variables became {{API_TOKEN}}, {{HOST}}: set them in an environment."}));
  EXPECT_EQ(answer->request.auth.type, AuthType::Bearer);
  EXPECT_EQ(answer->request.auth.bearer.token, "{{API_TOKEN}}");
}

TEST(PasteDispatchTest, KeychainReferencesInPastedTextAreBlanked) {
  const std::string_view cases[] = {
      "curl -u 'x:$keychain:auth:collection:c:basic.password' http://h.test",
      "curl --oauth2-bearer '$keychain:auth:req:r:bearer.token' http://h.test",
      "curl -H 'Authorization: Bearer $keychain:auth:req:r:bearer.token' http://h.test",
      "curl -x http://p.test:3128 -U 'u:$keychain:reqproxy:r' http://h.test",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    auto answer = paste(text);
    ASSERT_TRUE(answer.has_value());
    const RequestTabState& r = answer->request;
    EXPECT_EQ(r.auth.basic.password, "");
    EXPECT_EQ(r.auth.bearer.token, "");
    EXPECT_EQ(r.network.proxy_url.find("keychain"), std::string::npos) << r.network.proxy_url;
    EXPECT_EQ(answer->warnings.back(),
              "A keychain reference ($keychain:\xE2\x80\xA6) in the pasted text was left out: enter the secret in "
              "the Auth or Network tab.");
  }
  const auto basic = paste(cases[0]);
  EXPECT_EQ(basic->request.auth.type, AuthType::Basic);
  EXPECT_EQ(basic->request.auth.basic.username, "x");
  EXPECT_EQ(paste(cases[3])->request.network.proxy_url, "http://u:@p.test:3128");
}

}  // namespace
}  // namespace corvanite::importers
