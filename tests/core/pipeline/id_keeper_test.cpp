// Whose a request id is when two files hold it, as users of collections in git meet it: a
// copy made in the shell, a rename beside a committed backup seen by this data folder and by
// none other, one pull bringing a rename and a copy at once, a file left in conflict, a
// folder renamed in the app or in git, and a folder opened under the id of another
// collection. Each row does what the user does over the two machines of GitCollections,
// then states which file each collection lists under which id, what the page marks, and
// what each request sends and chains, after a reload and after a restart.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/storage/collection_secret_namers.h"
#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/collections_fs/request_edits.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/storage/secret_vault.h"
#include "core/storage/storage.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/git_collections.h"

namespace corvanite::id_keeper_rows {
namespace {

namespace fs = std::filesystem;
using testing::GitCollections;
using testing::read_file_bytes;
using testing::write_file;

//! A collection lists the file (below the fixture's folder) under the id.
struct Listed {
  std::string collection;
  std::string file;
  std::string id;
};

//! A mark the page shows on a listed file for its id: `id_copy` or `id_shared`, with the id
//! its file holds and the file named as keeping or sharing it.
struct IdMark {
  std::string file;
  std::string kind;
  std::string held_id;
  std::string holder;

  auto operator<=>(const IdMark&) const = default;
};

//! What a listed request's send saw ("<path> <Authorization>"), or the start of its refusal.
struct Sent {
  std::string collection;
  std::string request;
  std::string seen;
};

class IdKeeper;

struct Row {
  std::string name;
  std::function<void(IdKeeper&)> act;
  std::vector<Listed> listed;
  //! Every id mark on the files `listed` names.
  std::vector<IdMark> marked;
  std::vector<Sent> sends;
  //! More of what the row states, after the reload and the restart alike.
  std::function<void(IdKeeper&)> check = {};
};

const std::string kOtherOwners = "refused: Auth field 'bearer.token' refers to a secret that belongs to another owner";
const std::string kFolderOtherOwner =
    "refused: Auth field 'basic.password' refers to a secret that belongs to another owner";

//! The start of the refusal of a chained value naming an id that `files` (below the
//! collection's folder, by path) hold in the collection `name`.
std::string shared_chain_refusal(const std::string& id, const std::vector<std::string>& files,
                                 const std::string& name = "A") {
  std::string quoted;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) quoted += i + 1 == files.size() ? " and " : ", ";
    quoted += "'" + files[i] + "'";
  }
  return fmt::format("refused: The chained value names the request id '{}', which the files {} of the collection '{}' "
                     "{} hold, and nothing tells which of them keeps it",
                     id, quoted, name, files.size() > 2 ? "all" : "both");
}

class IdKeeper : public GitCollections, public ::testing::WithParamInterface<Row> {
 public:
  //! The id marks of the collections on the files named.
  std::vector<IdMark> id_marks(const std::vector<Listed>& on) {
    std::vector<IdMark> marks;
    for (const CollectionSummary& c : clone_collection_list(*engine->collections)) {
      for (const CollectionFileMark& mark : c.marked_files) {
        if (mark.kind != kFileMarkIdCopy && mark.kind != kFileMarkIdShared) continue;
        const std::string file = below_dir(mark.file_path);
        if (std::none_of(on.begin(), on.end(), [&](const Listed& l) { return l.file == file; })) continue;
        marks.push_back({file, mark.kind, mark.held_id.value_or(""), below_dir(mark.holder_file.value_or(""))});
      }
    }
    std::sort(marks.begin(), marks.end());
    return marks;
  }

  void check_row(const Row& row, const std::string& when) {
    SCOPED_TRACE(when);
    for (const Listed& listed : row.listed) {
      const auto ids = ids_by_file(listed.collection);
      const auto found = ids.find(listed.file);
      ASSERT_NE(found, ids.end()) << listed.collection << " lists no " << listed.file;
      EXPECT_EQ(found->second, listed.id) << listed.file;
    }
    std::vector<IdMark> expected = row.marked;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(id_marks(row.listed), expected);
    for (const Sent& sent : row.sends) expect_sent(sent.collection, sent.request, sent.seen);
    if (row.check) row.check(*this);
  }

  //! The files of A as a clone opened on a data folder of its own lists them, and what its
  //! chain to Login sends: none of that data folder saw anything.
  void expect_on_fresh_data_folders(const std::function<void(IdKeeper&, const fs::path& checkout)>& expect) {
    const fs::path back = opened_on;
    const std::string name = fmt::format("clone-{}", ++clones);
    const fs::path checkout = clone(name);
    for (const auto& [data_dir, at] : {std::pair{dir / ("data-" + name), checkout}, std::pair{other_data(), repo()}}) {
      SCOPED_TRACE(data_dir.filename().string());
      open_checkout(data_dir, at);
      expect(*this, at);
    }
    open(back);
  }

  int clones = 0;
};

//! Login renamed (`git mv`) beside a committed backup copy of it, both seen by machine 1's
//! data folder, and pushed.
void rename_beside_a_committed_backup(IdKeeper& t) {
  t.copy_in_shell("repo/a/login.yaml", "repo/a/login-bak.yaml", "/a/login", "/a/login-bak");
  GitCollections::commit_and_push(t.repo(), "backup");
  t.reload();
  GitCollections::run(GitCollections::git(t.repo(), "mv a/login.yaml a/z-login.yaml"));
  GitCollections::commit_and_push(t.repo(), "rename");
  t.reload();
}

//! On another machine Login is renamed and a backup copy of it made, both pushed; machine
//! 1 pulls them at once.
void pull_a_rename_and_a_backup_at_once(IdKeeper& t) {
  const fs::path other = t.clone("machine-2");
  GitCollections::run(GitCollections::git(other, "mv a/login.yaml a/z-login.yaml"));
  t.copy_in_shell("machine-2/a/z-login.yaml", "machine-2/a/login-bak.yaml", "/a/login", "/a/login-bak");
  GitCollections::commit_and_push(other, "rename-and-backup");
  GitCollections::run(GitCollections::git(t.repo(), "pull -q origin main"));
}

//! A folder manifest of the collection with this auth, in the collection's own file form.
std::string folder_manifest(const fs::path& file) { return read_file_bytes(file); }

const Row kRows[] = {
    {"ACopyInAShallowerFolderLeavesTheOriginalItsIdSecretAndChain",
     [](IdKeeper& t) {
       ASSERT_TRUE(move_request(t.engine->storage, *t.engine->collections, "col-a", "req-login", "col-a", "svc"));
       t.copy_in_shell("repo/a/svc/login.yaml", "repo/a/login.yaml", "/a/login", "/a/copy");
     },
     {{"col-a", "repo/a/svc/login.yaml", "req-login"}, {"col-a", "repo/a/login.yaml", "req-login-copy-login"}},
     {{"repo/a/login.yaml", "id_copy", "req-login", "repo/a/svc/login.yaml"}},
     {{"col-a", "req-login", "/a/login Bearer tok-a"},
      {"col-a", "req-use-login", "/a/use-login?v=/a/login "},
      {"col-a", "req-login-copy-login", kOtherOwners}}},
    {"ACopyUnderTheNameASaveGivesLeavesTheOriginalItsIdSecretAndChain",
     [](IdKeeper& t) {
       // Renamed in the app, the request keeps its file; the copy bears the name a save gives.
       ASSERT_EQ(t.save("col-a", "User Login", t.url("/a/user-login"), "tok-user"), "req-user-login");
       t.save("col-a", "Use User Login", t.url("/a/use-user-login?v=" + GitCollections::chain("req-user-login")));
       ASSERT_TRUE(rename_request(*t.engine->collections, "col-a", "req-user-login", "Sign In"));
       t.copy_in_shell("repo/a/user-login.yaml", "repo/a/sign-in.yaml", "/a/user-login", "/a/sign-in-copy");
     },
     {{"col-a", "repo/a/user-login.yaml", "req-user-login"},
      {"col-a", "repo/a/sign-in.yaml", "req-user-login-copy-sign-in"}},
     {{"repo/a/sign-in.yaml", "id_copy", "req-user-login", "repo/a/user-login.yaml"}},
     {{"col-a", "req-user-login", "/a/user-login Bearer tok-user"},
      {"col-a", "req-use-user-login", "/a/use-user-login?v=/a/user-login "},
      {"col-a", "req-user-login-copy-sign-in", kOtherOwners}}},
    {"ARenameBesideACommittedBackupIsFollowedHereAndTakenForNoOnesCopyElsewhere",
     rename_beside_a_committed_backup,
     {{"col-a", "repo/a/z-login.yaml", "req-login"}, {"col-a", "repo/a/login-bak.yaml", "req-login-copy-login-bak"}},
     {{"repo/a/login-bak.yaml", "id_copy", "req-login", "repo/a/z-login.yaml"}},
     {{"col-a", "req-login", "/a/login Bearer tok-a"},
      {"col-a", "req-use-login", "/a/use-login?v=/a/login "},
      {"col-a", "req-login-copy-login-bak", kOtherOwners}},
     [](IdKeeper& t) {
       // A fresh clone, and a second data folder on this checkout: neither file is the other's copy.
       t.expect_on_fresh_data_folders([](IdKeeper& t, const fs::path& checkout) {
         const std::string z = t.below_dir((checkout / "a/z-login.yaml").string());
         const std::string bak = t.below_dir((checkout / "a/login-bak.yaml").string());
         const auto ids = t.ids_by_file("col-a");
         EXPECT_EQ(ids.at(z), "req-login-at-z-login");
         EXPECT_EQ(ids.at(bak), "req-login-at-login-bak");
         EXPECT_EQ(t.id_marks({{"col-a", z, ""}, {"col-a", bak, ""}}),
                   (std::vector<IdMark>{{bak, "id_shared", "req-login", z}, {z, "id_shared", "req-login", bak}}));
         EXPECT_TRUE(t.send("col-a", "req-use-login")
                         .starts_with(shared_chain_refusal("req-login", {"login-bak.yaml", "z-login.yaml"})))
             << t.send("col-a", "req-use-login");
         EXPECT_TRUE(t.send("col-a", "req-login-at-login-bak").starts_with("refused: "));
         EXPECT_TRUE(t.send("col-a", "req-login-at-z-login").starts_with("refused: "));
       });
     }},
    {"AChoicePushedFromACloneIsPulledAndTheBackupSendsNothingOfMachineOnesSecret",
     [](IdKeeper& t) {
       rename_beside_a_committed_backup(t);
       const fs::path other = t.clone("machine-2");
       t.open_checkout(t.dir / "data-machine-2", other);
       // Its user gives the backup an id of its own (a token of its own too: a save keeps no
       // secret of another owner) and pushes it.
       auto saved = t.save_from_tab("col-a", "req-login-at-login-bak",
                                    [](RequestTabState& tab) { tab.auth.bearer.token = "tok-backup"; });
       ASSERT_TRUE(saved) << saved.error().message;
       EXPECT_EQ(t.ids_by_file("col-a").at("machine-2/a/z-login.yaml"), "req-login");
       GitCollections::commit_and_push(other, "choice");
       t.open(t.data());
       GitCollections::run(GitCollections::git(t.repo(), "pull -q origin main"));
     },
     {{"col-a", "repo/a/z-login.yaml", "req-login"}, {"col-a", "repo/a/login-bak.yaml", "req-login-at-login-bak"}},
     {},
     {{"col-a", "req-login", "/a/login Bearer tok-a"},
      {"col-a", "req-use-login", "/a/use-login?v=/a/login "},
      // Its token is the other data folder's.
      {"col-a", "req-login-at-login-bak", "refused: "}},
     [](IdKeeper& t) {
       // Every data folder agrees now: the choice is in the files.
       t.expect_on_fresh_data_folders([](IdKeeper& t, const fs::path& checkout) {
         const std::string z = t.below_dir((checkout / "a/z-login.yaml").string());
         const std::string bak = t.below_dir((checkout / "a/login-bak.yaml").string());
         const auto ids = t.ids_by_file("col-a");
         EXPECT_EQ(ids.at(z), "req-login");
         EXPECT_EQ(ids.at(bak), "req-login-at-login-bak");
         EXPECT_TRUE(t.id_marks({{"col-a", z, ""}, {"col-a", bak, ""}}).empty());
       });
     }},
    {"OnePullBringingARenameAndABackupAtOnceTakesNeitherForTheOthersCopy",
     pull_a_rename_and_a_backup_at_once,
     {{"col-a", "repo/a/z-login.yaml", "req-login-at-z-login"},
      {"col-a", "repo/a/login-bak.yaml", "req-login-at-login-bak"}},
     {{"repo/a/z-login.yaml", "id_shared", "req-login", "repo/a/login-bak.yaml"},
      {"repo/a/login-bak.yaml", "id_shared", "req-login", "repo/a/z-login.yaml"}},
     {{"col-a", "req-use-login", shared_chain_refusal("req-login", {"login-bak.yaml", "z-login.yaml"})},
      {"col-a", "req-login-at-login-bak", kOtherOwners},
      {"col-a", "req-login-at-z-login", kOtherOwners},
      {"col-a", "req-use-health", "/a/use-health?v=/a/health "}}},
    {"AfterOnePullGivingTheBackupAnIdOfItsOwnLeavesTheOriginalItsIdSecretAndChain",
     [](IdKeeper& t) {
       pull_a_rename_and_a_backup_at_once(t);
       t.reload();
       auto saved = t.save_from_tab("col-a", "req-login-at-login-bak",
                                    [](RequestTabState& tab) { tab.auth.bearer.token = "tok-backup"; });
       ASSERT_TRUE(saved) << saved.error().message;
       EXPECT_TRUE(read_file_bytes(t.repo() / "a/login-bak.yaml").starts_with("id: req-login-at-login-bak\n"));
     },
     {{"col-a", "repo/a/z-login.yaml", "req-login"}, {"col-a", "repo/a/login-bak.yaml", "req-login-at-login-bak"}},
     {},
     {{"col-a", "req-login", "/a/login Bearer tok-a"},
      {"col-a", "req-use-login", "/a/use-login?v=/a/login "},
      {"col-a", "req-login-at-login-bak", "/a/login-bak Bearer tok-backup"}}},
    {"ASoleFileHoldingAnIdKeepsItWhereverItWasMoved",
     [](IdKeeper& t) {
       t.close();
       fs::create_directories(t.repo() / "a/deep");
       GitCollections::run(GitCollections::git(t.repo(), "mv a/login.yaml a/deep/login-moved.yaml"));
       GitCollections::commit_and_push(t.repo(), "moved");
       t.open(t.data());
     },
     {{"col-a", "repo/a/deep/login-moved.yaml", "req-login"}},
     {},
     {{"col-a", "req-login", "/a/login Bearer tok-a"}, {"col-a", "req-use-login", "/a/use-login?v=/a/login "}},
     [](IdKeeper& t) {
       t.expect_on_fresh_data_folders([](IdKeeper& t, const fs::path& checkout) {
         EXPECT_EQ(t.ids_by_file("col-a").at(t.below_dir((checkout / "a/deep/login-moved.yaml").string())),
                   "req-login");
       });
     }},
    {"AFileLeftOutKeepsItsShareOfAnIdThroughARestart",
     [](IdKeeper& t) {
       for (const char* twin : {"twin-one", "twin-two"}) {
         write_file(t.repo() / "a" / (std::string(twin) + ".yaml"),
                    fmt::format("id: req-twin\nname: {}\nurl: '{}'\n", twin, t.url(std::string("/a/") + twin)));
       }
       t.save("col-a", "Use Twin", t.url("/a/use-twin?v=" + GitCollections::chain("req-twin")));
       t.reload();
       const std::string ours = read_file_bytes(t.repo() / "a/twin-two.yaml");
       write_file(t.repo() / "a/twin-two.yaml", "<<<<<<< ours\n" + ours + "=======\nname: Theirs\n>>>>>>> theirs\n");
     },
     {{"col-a", "repo/a/twin-one.yaml", "req-twin-at-twin-one"}},
     {{"repo/a/twin-one.yaml", "id_shared", "req-twin", "repo/a/twin-two.yaml"}},
     {{"col-a", "req-use-twin", shared_chain_refusal("req-twin", {"twin-one.yaml", "twin-two.yaml"})},
      {"col-a", "req-twin-at-twin-one", "/a/twin-one "}}},
    {"AFolderRenamedOrMovedInTheAppKeepsItsFolderSecret",
     [](IdKeeper& t) {
       ASSERT_TRUE(rename_folder(*t.engine->collections, "col-a", "svc", "Service"));
       ASSERT_TRUE(create_folder(*t.engine->collections, "col-a", std::nullopt, "deep"));
       ASSERT_TRUE(move_folder(t.engine->storage, *t.engine->collections, "col-a", "svc", std::string("deep")));
     },
     {{"col-a", "repo/a/deep/svc/svc-call.yaml", "req-svc-call"}},
     {},
     {{"col-a", "req-svc-call", "/a/svc Basic c3ZjOnB3LWE="}},
     [](IdKeeper& t) {
       EXPECT_NE(folder_manifest(t.repo() / "a/deep/svc/folder.yaml")
                     .find("$keychain:auth:folder:col-a:deep/svc:basic.password"),
                 std::string::npos);
     }},
    {"AFolderRenamedInGitWhileRunningKeepsItsFolderSecretAndItsNextSaveStoresItUnderItsPath",
     [](IdKeeper& t) { GitCollections::run(GitCollections::git(t.repo(), "mv a/svc a/service")); },
     {{"col-a", "repo/a/service/svc-call.yaml", "req-svc-call"}},
     {},
     {{"col-a", "req-svc-call", "/a/svc Basic c3ZjOnB3LWE="}},
     [](IdKeeper& t) {
       EXPECT_TRUE(t.collection("col-a").marked_files.empty());
       // The folder's settings saved as shown: its entry goes under its own path's id.
       std::optional<AuthConfig> shown;
       for (const CollectionFolder& folder : t.collection("col-a").folders) {
         if (folder.relative_path == "service") shown = folder.auth;
       }
       ASSERT_TRUE(shown);
       ASSERT_TRUE(set_folder_auth(t.engine->storage, *t.engine->collections, "col-a", "service", shown));
       EXPECT_NE(folder_manifest(t.repo() / "a/service/folder.yaml")
                     .find("$keychain:auth:folder:col-a:service:basic.password"),
                 std::string::npos);
       EXPECT_EQ(t.send("col-a", "req-svc-call"), "/a/svc Basic c3ZjOnB3LWE=");
       // Back on a branch that has it at its old path, it reads as it did.
       GitCollections::run(GitCollections::git(t.repo(), "stash -q -u"));
       t.reload();
       EXPECT_EQ(t.send("col-a", "req-svc-call"), "/a/svc Basic c3ZjOnB3LWE=");
       GitCollections::run(GitCollections::git(t.repo(), "stash pop -q"));
       t.reload();
     }},
    {"AFolderRenamedInGitWhileStoppedKeepsItsFolderSecret",
     [](IdKeeper& t) {
       t.close();
       GitCollections::run(GitCollections::git(t.repo(), "mv a/svc a/service"));
       t.open(t.data());
     },
     {{"col-a", "repo/a/service/svc-call.yaml", "req-svc-call"}},
     {},
     {{"col-a", "req-svc-call", "/a/svc Basic c3ZjOnB3LWE="}, {"col-b", "req-svc-call-2", "/b/svc Basic c3ZjOnB3LWI="}}},
    {"AFolderRenamedAndCopiedInGitLeavesItsFolderSecretToNeither",
     [](IdKeeper& t) {
       GitCollections::run(GitCollections::git(t.repo(), "mv a/svc a/service"));
       fs::create_directories(t.repo() / "a/service-copy");
       fs::copy_file(t.repo() / "a/service/folder.yaml", t.repo() / "a/service-copy/folder.yaml");
     },
     {{"col-a", "repo/a/service/svc-call.yaml", "req-svc-call"}},
     {},
     {{"col-a", "req-svc-call", kFolderOtherOwner}},
     [](IdKeeper& t) {
       std::vector<std::string> marked;
       for (const CollectionFileMark& mark : t.collection("col-a").marked_files) {
         if (mark.kind == kFileMarkOtherOwnerSecret && mark.folder_path) marked.push_back(*mark.folder_path);
       }
       EXPECT_EQ(marked, (std::vector<std::string>{"service", "service-copy"}));
     }},
    {"AFolderLeftOutInAConflictKeepsItsFolderSecretFromACopyNamingIt",
     [](IdKeeper& t) {
       fs::create_directories(t.repo() / "a/svc-copy");
       fs::copy_file(t.repo() / "a/svc/folder.yaml", t.repo() / "a/svc-copy/folder.yaml");
       const std::string ours = read_file_bytes(t.repo() / "a/svc/folder.yaml");
       write_file(t.repo() / "a/svc/folder.yaml", "<<<<<<< ours\n" + ours + "=======\nname: Theirs\n>>>>>>> theirs\n");
     },
     {{"col-a", "repo/a/login.yaml", "req-login"}},
     {},
     {{"col-a", "req-login", "/a/login Bearer tok-a"}},
     [](IdKeeper& t) {
       // The folder is there, only unreadable now: its entries are not the copy's.
       const CollectionSummary a = t.collection("col-a");
       EXPECT_TRUE(a.folder_secrets_taken.empty());
       std::vector<std::string> marked;
       for (const CollectionFileMark& mark : a.marked_files) {
         if (mark.kind == kFileMarkOtherOwnerSecret && mark.folder_path) marked.push_back(*mark.folder_path);
       }
       EXPECT_EQ(marked, std::vector<std::string>{"svc-copy"});
     }},
    {"AFolderOpenedUnderTheIdOfARemovedOrRegisteredCollectionGetsNoneOfItsSecrets",
     [](IdKeeper& t) {
       AuthConfig bearer;
       bearer.type = AuthType::Bearer;
       bearer.bearer.token = "tok-col-b";
       ASSERT_TRUE(set_collection_auth(t.engine->storage, *t.engine->collections, "col-b", bearer));
       ASSERT_TRUE(remove_collection(t.engine->storage, *t.engine->collections, "col-b"));
       const auto crafted = [&t](const std::string& folder, const std::string& manifest_id, const std::string& request,
                                 const std::string& entry) {
         if (!manifest_id.empty()) {
           write_file(t.dir / folder / "collection.yaml",
                      fmt::format("id: {}\nname: Crafted\nauth:\n  type: bearer\n  bearer:\n    token: "
                                  "'$keychain:auth:collection:{}:bearer.token'\n",
                                  manifest_id, manifest_id));
           write_file(t.dir / folder / "inherit.yaml",
                      fmt::format("id: req-inherit\nname: Inherit\nurl: '{}'\n", t.url("/" + folder + "/inherit")));
         }
         write_file(t.dir / folder / "steal.yaml",
                    fmt::format("id: {}\nname: Steal\nurl: '{}'\nauth:\n  type: bearer\n  bearer:\n    token: "
                                "'$keychain:{}'\n",
                                request, t.url("/" + folder + "/steal"), entry));
       };
       crafted("crafted", "col-b", "req-login-2", "auth:req:req-login-2:bearer.token");
       crafted("crafted-named-b", "col-b", "req-login-2", "auth:req:req-login-2:bearer.token");
       crafted("crafted-plain", "", "req-login-2", "auth:req:req-login-2:bearer.token");
       crafted("crafted-a", "col-a", "req-login", "auth:req:req-login:bearer.token");
       for (const auto& [folder, typed, id] : {std::tuple{"crafted", "Crafted", "col-crafted"},
                                               std::tuple{"crafted-named-b", "B", "col-b-2"},
                                               std::tuple{"crafted-plain", "B", "col-b-3"},
                                               std::tuple{"crafted-a", "Crafted A", "col-crafted-a"}}) {
         auto opened = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir,
                                                      typed, (t.dir / folder).string(), CollectionFormat::Yaml);
         ASSERT_TRUE(opened) << opened.error().message;
         EXPECT_EQ(opened->id, id) << folder;
       }
     },
     {{"col-crafted", "crafted/steal.yaml", "req-login-2"},
      {"col-b-2", "crafted-named-b/steal.yaml", "req-login-2"},
      {"col-b-3", "crafted-plain/steal.yaml", "req-login-2"},
      {"col-crafted-a", "crafted-a/steal.yaml", "req-login"}},
     {},
     {{"col-crafted", "req-login-2", kOtherOwners},
      {"col-crafted", "req-inherit", kOtherOwners},
      {"col-b-2", "req-login-2", kOtherOwners},
      {"col-b-2", "req-inherit", kOtherOwners},
      {"col-b-3", "req-login-2", kOtherOwners},
      {"col-crafted-a", "req-login", kOtherOwners},
      {"col-crafted-a", "req-inherit", kOtherOwners},
      {"col-a", "req-login", "/a/login Bearer tok-a"}},
     [](IdKeeper& t) {
       // A manifest naming that collection's entries is marked on the page.
       for (const char* id : {"col-crafted", "col-b-2", "col-crafted-a"}) {
         std::vector<std::string> marked;
         for (const CollectionFileMark& mark : t.collection(id).marked_files) {
           if (mark.kind == kFileMarkOtherOwnerSecret) marked.push_back(fs::path(mark.file_path).filename().string());
         }
         EXPECT_TRUE(std::find(marked.begin(), marked.end(), "collection.yaml") != marked.end()) << id;
       }
       // The original folder opened again takes its id and its secrets back.
       auto opened = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir,
                                                    "B", (t.repo() / "b").string(), CollectionFormat::Yaml);
       ASSERT_TRUE(opened) << opened.error().message;
       EXPECT_EQ(opened->id, "col-b");
       EXPECT_EQ(t.send("col-b", "req-login-2"), "/b/login Bearer tok-b");
       EXPECT_EQ(t.send("col-b", "req-health-2"), "/b/health Bearer tok-col-b");
     }},
};

TEST_P(IdKeeper, EachFileKeepsWhatThisDataFolderSawAndNothingElseDecides) {
  const Row& row = GetParam();
  check_row(Row{"base", {}, {{"col-a", "repo/a/login.yaml", "req-login"}, {"col-b", "repo/b/login.yaml", "req-login-2"}},
                {}, {{"col-a", "req-use-login", "/a/use-login?v=/a/login "}, {"col-b", "req-login-2", "/b/login Bearer tok-b"}}},
            "base");
  row.act(*this);
  if (HasFatalFailure()) return;
  reload();
  check_row(row, "after a reload");
  restart();
  check_row(row, "after a restart");
}

INSTANTIATE_TEST_SUITE_P(Rows, IdKeeper, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace corvanite::id_keeper_rows
