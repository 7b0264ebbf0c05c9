// The `network` section as request files hold it, in YAML and TOML.

#include <gtest/gtest.h>

#include "tests/core/storage/collections_fs/document_cases.h"

namespace corvanite::testing {
namespace {

using namespace doc_cells;

//! The document with present network settings, changed by `edit`.
std::function<void(Doc&)> network(std::function<void(NetworkSettings&)> edit = {}) {
  // The edit is captured by value because the returned function outlives this parameter.
  return [edit](Doc& d) {
    // Makes the section present with its defaults. network() without an edit therefore expects an
    // empty section, while R() without an argument expects no section at all.
    d.network.emplace();
    // Calling an empty std::function throws, so the default argument has to be tested for first.
    if (edit) edit(*d.network);
  };
}

TEST(NetworkSectionFiles, FormsDefaultsAndLimits) {
  run_document_cases({
      {"empty header table / empty mapping", "network: {}\n", R(network()), "[network]\n", R(network())},
      {"empty inline table / block mapping", "network:\n  {}\n", R(network()), "network = {}\n", R(network())},
      {"empty array", "", NA(), "network = []\n", R(network())},
      {"nothing after the key: no section", "network:\n", R(), "", NA()},
      {"tilde: no section", "network: ~\n", R(), "", NA()},
      {"null and NULL: no section", "network: null\nmqtt: {}\n", R(), "", NA()},
      {"NULL", "network: NULL\n", R(), "", NA()},
      {"quoted null goes to the section reader", "network: 'null'\n",
       F("network: invalid type: string \"null\", expected struct NetworkSettings at line 3 column 10 @3:10"),
       "network = \"null\"\n", F("invalid type: string \"null\", expected struct NetworkSettings @3:11")},
      {"zero stays zero", "network: {timeout_ms: 0, max_redirects: 0}\n", R(network([](NetworkSettings& n) {
         // A written zero is a value of its own and must not be taken for a missing field and
         // replaced by the default.
         n.timeout_ms = 0;
         n.max_redirects = 0;
       })),
       "[network]\ntimeout_ms = 0\nmax_redirects = 0\n", R(network([](NetworkSettings& n) {
         // The table form must keep the zeros just as the YAML mapping does.
         n.timeout_ms = 0;
         n.max_redirects = 0;
       }))},
      {"largest timeout", "network: {timeout_ms: 4294967295}\n",
       R(network([](NetworkSettings& n) { n.timeout_ms = 4294967295u; })), "network = { timeout_ms = 4294967295 }\n",
       R(network([](NetworkSettings& n) { n.timeout_ms = 4294967295u; }))},
      {"timeout past 32 bits", "network: {timeout_ms: 4294967296}\n",
       F("network.timeout_ms: invalid value: integer `4294967296`, expected u32 at line 3 column 23 @3:23"),
       "network = { timeout_ms = 4294967296 }\n", F("invalid value: integer `4294967296`, expected u32 @3:26")},
      {"negative timeout", "network: {timeout_ms: -1}\n",
       F("network.timeout_ms: invalid type: integer `-1`, expected u32 at line 3 column 23 @3:23"),
       "[network]\ntimeout_ms = -1\n", F("invalid value: integer `-1`, expected u32 @4:14")},
      {"two by position: no overrides, one name server", "", NA(), "network = [[], [\"1.1.1.1\"]]\n",
       R(network([](NetworkSettings& n) { n.dns_servers = {"1.1.1.1"}; }))},
      {"sixteen elements: the sixteenth dropped", "", NA(),
       "network = [[], [], true, \"ca\", \"cert\", \"key\", \"pass\", \"http2\", \"socks5\", \"socks5://p\", 5, "
       "false, 2, false, false, \"extra\"]\n",
       R(network([](NetworkSettings& n) {
         // An array fills the section by position. The first two elements are the overrides and
         // the name servers, both empty here, so the third is the first to show. Positions are
         // thus part of the file format: reordering the fields the reader expects would change
         // what existing arrays mean.
         n.allow_insecure_tls = true;
         n.ca_bundle_path = "ca";
         n.client_cert_path = "cert";
         n.client_key_path = "key";
         n.client_cert_passphrase = "pass";
         // The eighth and ninth elements are texts in the file and must become enum values, as
         // they do under named keys.
         n.http_version = HttpVersionPref::Http2;
         n.proxy_mode = ProxyMode::Socks5;
         n.proxy_url = "socks5://p";
         // The eleventh element; the URL before it and the false after it have other types, so a
         // shift by one place would fail to read.
         n.timeout_ms = 5;
         n.follow_redirects = false;
         n.max_redirects = 2;
         n.decompress = false;
         // The fifteenth element and the last field. The "extra" after it has no field to go to
         // and is ignored without an error.
         n.use_cookie_jar = false;
       }))},
      {"a text in third place", "", NA(), "network = [[], [], \"yes\"]\n",
       F("invalid type: string \"yes\", expected a boolean @3:20")},
      {"a sequence", "network: [[], []]\n",
       F("network: invalid type: sequence, expected struct NetworkSettings at line 3 column 10 @3:10"), "", NA()},
      {"Timeout_ms is another key", "network: {Timeout_ms: 5}\n", R(network()), "[network]\nTimeout_ms = 5\n",
       R(network())},
      {"bare number and null word as texts", "network: {proxy_url: 8080, ca_bundle_path: null}\n",
       R(network([](NetworkSettings& n) {
         // A YAML text field takes a bare scalar as it is spelled, so 8080 becomes "8080". TOML
         // has typed the value as an integer by then, and the reader refuses it.
         n.proxy_url = "8080";
         // The word null is plain text in this field, although the same word as the value of
         // `network` means no section.
         n.ca_bundle_path = "null";
       })),
       "[network]\nproxy_url = 8080\n", F("invalid type: integer `8080`, expected a string @4:13")},
      {"name servers with nothing after the key", "network:\n  dns_servers:\n", R(network()), "", NA()},
      {"name servers as a tilde", "network:\n  dns_servers: ~\n",
       F("network.dns_servers: invalid type: unit value, expected a sequence at line 4 column 16 @4:16"),
       "[network]\ndns_servers = \"8.8.8.8\"\n", F("invalid type: string \"8.8.8.8\", expected a sequence @4:15")},
      {"overrides as an array of tables, in file order",
       "network:\n  resolve_overrides:\n    - {host: a, ip: 10.0.0.1}\n    - {host: b, ip: 10.0.0.2, port: 443}\n",
       R(network([](NetworkSettings& n) {
         // The files give only host, ip and port, so the empty first member and the final true are
         // defaults, as is port 0 for host "a". The two entries keep their file order.
         n.resolve_overrides = {{"", "a", 0, "10.0.0.1", true}, {"", "b", 443, "10.0.0.2", true}};
       })),
       "[[network.resolve_overrides]]\nhost = \"a\"\nip = \"10.0.0.1\"\n[[network.resolve_overrides]]\nhost = \"b\"\n"
       "ip = \"10.0.0.2\"\nport = 443\n",
       R(network([](NetworkSettings& n) {
         // Each repeated [[network.resolve_overrides]] header appends one entry to the same list,
         // which gives the record the YAML sequence gives.
         n.resolve_overrides = {{"", "a", 0, "10.0.0.1", true}, {"", "b", 443, "10.0.0.2", true}};
       }))},
      {"passphrase reference", "network: {client_cert_passphrase: $keychain:n1}\n",
       R(network([](NetworkSettings& n) { n.client_cert_passphrase = "$keychain:n1"; })),
       "[network]\nclient_cert_passphrase = \"$keychain:n1\"\n",
       R(network([](NetworkSettings& n) { n.client_cert_passphrase = "$keychain:n1"; }))},
      {"date-time for the section", "", NA(), "network = 2020-01-01\n", R(network())},
      {"unknown proxy mode", "network: {proxy_mode: socks4}\n",
       F("network.proxy_mode: unknown variant `socks4`, expected one of `none`, `http`, `socks5` at line 3 column 23 "
         "@3:23"),
       "[network]\nproxy_mode = \"socks4\"\n",
       F("unknown variant `socks4`, expected one of `none`, `http`, `socks5` @4:14")},
  });
}

}  // namespace
}  // namespace corvanite::testing
