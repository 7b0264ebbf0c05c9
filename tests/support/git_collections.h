#pragma once
// Collections kept in git as their users keep them, on two machines and two data folders.
// A bare repository (the remote) with two collections, A in `a/` and B in `b/`, each with
// Login (a bearer token in the keychain), Health (no secret), a folder `svc` whose manifest
// holds a password with Svc Call in it, and Use Login and Use Health (each a `$chain` to
// one of them). Machine 1's checkout is `repo/`; a clone made with clone() is another
// machine's. Data folders (`data/`, `other-data/`, or any folder) are opened one at a time,
// all on one keychain, as two engines over one credential store would be. A loopback server
// answers every request with its own target and the Authorization it carried, so that a
// send says whose request it was and whose secret went with it.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/models/request_tab.h"
#include "core/platform/credential_store.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "tests/core/http/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

//! The loopback server's answer to every request: what reached it, as
//! `{"path": <target>, "auth": <Authorization>}`.
std::string answer_with_what_came(const std::string& request);

class GitCollections : public ::testing::Test {
 protected:
  //! The remote with A and B (made on machine 1's data folder, which stays open), cloned
  //! at `repo/`.
  void SetUp() override;
  void TearDown() override;

 public:
  std::filesystem::path repo() const { return dir / "repo"; }
  std::filesystem::path remote() const { return dir / "remote.git"; }
  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path other_data() const { return dir / "other-data"; }
  //! A clone of the remote made now at `dir/<name>` (another machine's checkout).
  std::filesystem::path clone(const std::string& name);

  //! Runs a shell command; a failure fails the test.
  static void run(const std::string& command);
  //! "git -C <checkout> <args>".
  static std::string git(const std::filesystem::path& checkout, const std::string& args);
  //! Commits everything in the checkout (when anything changed) and pushes it.
  static void commit_and_push(const std::filesystem::path& checkout, const std::string& message);

  //! The engine on `data_dir`; the one open before stops first.
  CoreEngine& open(const std::filesystem::path& data_dir);
  void close();
  //! The data folder that is open, started again.
  void restart();
  //! Opens `data_dir` and in it the collections A and B of `checkout` (as the page opens a
  //! folder), when it does not list them yet.
  void open_checkout(const std::filesystem::path& data_dir, const std::filesystem::path& checkout);
  //! Reads every collection again, as the watcher does after an outside change.
  void reload();

  //! A collection `name` in the folder `folder`, made on the open engine (see above); its id.
  std::string make_collection(const std::string& name, const std::filesystem::path& folder, const std::string& token);
  //! Saves a new request (with a bearer token when one is given); its id.
  std::string save(const std::string& collection, const std::string& name, const std::string& target,
                   const std::string& token = {}, std::optional<std::string> folder = std::nullopt);
  //! Saves the listed request from a tab opened from it, changed by `edit`.
  Result<CollectionSummary> save_from_tab(const std::string& collection, const std::string& request,
                                          const std::function<void(RequestTabState&)>& edit);
  //! A copy of the file `from` at `to` (both below `dir`), made in the shell, with the URL
  //! path `old_path` turned into `new_path` so that what is sent tells the two apart.
  void copy_in_shell(const std::string& from, const std::string& to, const std::string& old_path,
                     const std::string& new_path);

  CollectionSummary collection(const std::string& id);
  //! The listed request of that id, or null.
  static const SavedRequestItem* request(const CollectionSummary& in, const std::string& id);
  //! Which id the collection lists each of its files under (paths below `dir`).
  std::map<std::string, std::string> ids_by_file(const std::string& collection);
  //! A path below `dir`, as ids_by_file and the marks name files.
  std::string below_dir(const std::string& path) const;
  //! Sends the listed request as the page does (its saved tab, its chains resolved): what
  //! the server saw of it ("<path> <Authorization>"), or "refused: <message>".
  std::string send(const std::string& collection, const std::string& request);
  //! Sends the listed request and checks what the server saw against `expected`: the
  //! whole of it, or with "refused: …" the start of the refusal.
  void expect_sent(const std::string& collection, const std::string& request, const std::string& expected);

  std::string url(const std::string& path) const;
  //! `{{$chain("<id>","body","$.path","always_run")}}`.
  static std::string chain(const std::string& id);

  TempDir dir;
  std::shared_ptr<CredentialStore> keychain;
  LoopbackServer server;
  std::optional<CoreEngine> engine;
  std::filesystem::path opened_on;

  GitCollections();
};

}  // namespace corvanite::testing
