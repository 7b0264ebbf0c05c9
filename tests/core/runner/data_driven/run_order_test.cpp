// Which saved requests a collection run sends, and in which order.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/data_driven/run_order.h"

namespace corvanite {
namespace {

// The id is copied rather than moved because it is read again to build the name. A folder of
// nullopt puts the request at the collection's root, and fields not set here keep their defaults.
SavedRequestItem saved(std::string id, std::optional<std::string> folder,
                       RequestProtocol protocol = RequestProtocol::Http) {
  SavedRequestItem request;
  request.id = id;
  request.name = "Request " + id;
  request.folder_path = std::move(folder);
  request.protocol = protocol;
  return request;
}

std::vector<std::string> ids_of(const std::vector<SavedRequestItem>& order) {
  std::vector<std::string> ids;
  for (const auto& request : order) ids.push_back(request.id);
  return ids;
}

// The order of the entries matters, since a run without ids is expected to follow it. "authx"
// shares its first letters with "auth" but is a separate folder, and "auth/oauth" lies inside
// "auth".
const std::vector<SavedRequestItem> kCollection{
    saved("root", std::nullopt),
    saved("login", "auth"),
    saved("token", "auth/oauth"),
    saved("socket", "auth", RequestProtocol::Websocket),
    saved("other", "authx"),
    saved("query", "auth", RequestProtocol::Graphql),
    saved("grpc", std::nullopt, RequestProtocol::Grpc),
    saved("mqtt", "auth", RequestProtocol::Mqtt),
    saved("sio", std::nullopt, RequestProtocol::Socketio),
};

TEST(RunOrder, FolderScopesAndProtocols) {
  struct Case {
    std::optional<std::string> folder;
    std::vector<std::string> ids;
    std::vector<std::string> expected;
  };
  // No folder, "/" and "" select the whole collection, and outer slashes are dropped, so
  // "//auth//" equals "auth". Folders match by whole path segments: "aut" finds nothing and "auth"
  // leaves out "authx". Given ids set the order: within "auth", the ids other, token, root, login
  // give token, login, although login is saved first.
  const std::vector<Case> cases{
      {std::nullopt, {}, {"root", "login", "token", "other", "query"}},
      {"/", {}, {"root", "login", "token", "other", "query"}},
      {"", {}, {"root", "login", "token", "other", "query"}},
      {"auth", {}, {"login", "token", "query"}},
      {"/auth/", {}, {"login", "token", "query"}},
      {"//auth//", {}, {"login", "token", "query"}},
      {"auth/oauth", {}, {"token"}},
      {"authx", {}, {"other"}},
      {"aut", {}, {}},
      {"nowhere", {}, {}},
      // Ids: their order, repeats and unknown ids passed over, other protocols and
      // requests outside the folder left out.
      {std::nullopt, {"login", "root", "login", "x"}, {"login", "root"}},
      {std::nullopt, {"socket", "query", "grpc", "sio", "mqtt"}, {"query"}},
      {"auth", {"other", "token", "root", "login"}, {"token", "login"}},
      {std::nullopt, {"LOGIN", "logi"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids_of(collect_run_requests(kCollection, c.folder, c.ids)), c.expected)
        << "folder " << c.folder.value_or("(none)") << ", " << c.ids.size() << " ids";
  }
}

TEST(RunOrder, CopiesTheWholeSavedRequest) {
  std::vector<SavedRequestItem> collection{saved("a", std::nullopt)};
  collection[0].url = "{{base}}/a";
  collection[0].test_script = "pm.test('t', () => {});";
  // A run works from these copies, so the address, with its placeholder still unresolved, and the
  // script must arrive unchanged.
  const auto order = collect_run_requests(collection, std::nullopt, {"a"});
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].url, "{{base}}/a");
  EXPECT_EQ(order[0].test_script, "pm.test('t', () => {});");
  EXPECT_TRUE(collect_run_requests({}, std::nullopt, {}).empty());
}

}  // namespace
}  // namespace corvanite
