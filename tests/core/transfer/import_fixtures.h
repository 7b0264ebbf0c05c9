#pragma once
// Documents for the import tests: a native export with nested folders, authentication at
// every level and secrets, written into a temporary folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/transfer/native_document.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer::testing {

inline AuthConfig bearer(std::string token) {
  AuthConfig auth;
  auth.type = AuthType::Bearer;
  auth.bearer.token = std::move(token);
  return auth;
}

inline AuthConfig basic(std::string user, std::string password) {
  AuthConfig auth;
  auth.type = AuthType::Basic;
  auth.basic.username = std::move(user);
  auth.basic.password = std::move(password);
  return auth;
}

inline RequestTabState request(std::string name, std::string url) {
  RequestTabState tab = new_request_tab("tab-" + name, name);
  tab.url = std::move(url);
  return tab;
}

inline Folder folder(std::string name, std::vector<RequestTabState> requests, std::vector<Folder> folders = {}) {
  Folder f;
  f.name = std::move(name);
  f.requests = std::move(requests);
  f.folders = std::move(folders);
  return f;
}

//! Root: 2 requests and folder Users (1 request, folder Admins of 3 requests): 2 folders
//! and 6 requests. Auth at the root, on both folders and on requests; a client-certificate
//! passphrase and a proxy password on a request and on a folder; 3 variables.
inline Collection nested_collection(std::string name, std::string secret_tag = "s") {
  RequestTabState list = request("A list", "https://api.test/items");
  list.auth = bearer("{{token}}");  // a template stays in the file
  RequestTabState create = request("B create", "https://api.test/items");
  create.method = HttpMethod::Post;
  create.auth = bearer("req-token-" + secret_tag);
  RequestTabState me = request("C me", "https://api.test/me");
  me.auth = basic("me", "req-password-" + secret_tag);
  me.network_inherit = false;
  me.network.client_cert_passphrase = "req-pfx-" + secret_tag;
  me.network.proxy_mode = ProxyMode::Http;
  me.network.proxy_url = "http://proxy-user:req-proxy-" + secret_tag + "@127.0.0.1:3128";

  Folder admins = folder("Admins", {request("E one", "https://api.test/1"), request("F two", "https://api.test/2"),
                                    request("G three", "https://api.test/3")});
  admins.auth = basic("admin", "folder-password-" + secret_tag);
  admins.network = NetworkSettings{};
  admins.network->client_cert_passphrase = "folder-pfx-" + secret_tag;
  Folder users = folder("Users", {me}, {admins});
  users.auth = AuthConfig{};  // inherit

  Collection c;
  c.name = std::move(name);
  c.root = folder(c.name, {list, create}, {users});
  c.root.auth = bearer("root-token-" + secret_tag);
  c.root.network = NetworkSettings{};
  c.root.network->proxy_mode = ProxyMode::Http;
  c.root.network->proxy_url = "http://u:root-proxy-" + secret_tag + "@127.0.0.1:3128";
  c.variables = {{"base", "https://api.test", false, true, ""},
                 {"token", "var-secret", true, true, "the token"},
                 {" spaced ", "v", false, false, ""}};
  return c;
}

inline Environment environment(std::string name, std::size_t variables, std::size_t secrets) {
  Environment e;
  e.name = std::move(name);
  for (std::size_t i = 0; i < variables; ++i) {
    e.variables.push_back({"key" + std::to_string(i), "value" + std::to_string(i), i < secrets, true, ""});
  }
  return e;
}

inline std::string native_text(std::vector<Collection> collections, std::vector<Environment> environments = {}) {
  return write_native_document(
      native_export_document(std::move(collections), std::move(environments), std::chrono::system_clock::now()));
}

inline std::filesystem::path write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return path;
}

}  // namespace corvanite::transfer::testing
