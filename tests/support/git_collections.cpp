/*
 * Sets up two collections in a bare git remote, drives an engine on them and reports what each
 * send put on the wire. Requests made here point at the loopback server, which echoes their target
 * and Authorization as JSON; send() turns that echo into one line and expect_sent() checks it. One
 * engine is held at a time and each gets the same keychain object, so secrets outlast a restart.
 * Whatever touches collections needs an open engine, which SetUp provides.
 */
#include "tests/support/git_collections.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/pipeline/chain_run.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "tests/core/http/run_sync.h"

namespace corvanite::testing {

namespace fs = std::filesystem;

namespace {

// Parent folders come first because an ofstream does not create them. Binary mode writes the bytes
// as given, so a copied file differs only where the caller changed it.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

// The target lies between the first two spaces of the request line: in `GET /a/login HTTP/1.1`
// they are at 3 and 12, so 8 characters from 4 give `/a/login`.
std::string answer_with_what_came(const std::string& request) {
  const std::size_t space = request.find(' ');
  const std::size_t end = request.find(' ', space + 1);
  std::string auth;
  // Header names may come in any case, so the search runs on a lowercased copy. The value is cut
  // from the original at the same offsets, because the case of a token matters.
  std::string lower = request;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const std::size_t at = lower.find("\r\nauthorization: "); at != std::string::npos) {
    // 17 is the length of the text searched for: CR, LF, the 13 letters, the colon and the space.
    // Without the header, auth stays empty.
    const std::size_t from = at + 17;
    auth = request.substr(from, request.find("\r\n", from) - from);
  }
  const std::string body = nlohmann::json{{"path", request.substr(space + 1, end - space - 1)}, {"auth", auth}}.dump();
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
                     "close\r\n\r\n{}",
                     body.size(), body);
}

GitCollections::GitCollections()
    : keychain(std::make_shared<MemoryCredentialStore>()), server(answer_with_what_came) {}

void GitCollections::SetUp() {
  // `-b main` sets the branch the remote's HEAD names, so later clones check out the branch that
  // commit_and_push pushes, whatever git's configured default is.
  run("git init -q --bare -b main " + remote().string());
  run("git clone -q " + remote().string() + " " + repo().string());
  // The engine has to be open before make_collection, which saves through it. The push at the end
  // is what gives a later clone() both collections.
  open(data());
  make_collection("A", repo() / "a", "tok-a");
  make_collection("B", repo() / "b", "tok-b");
  commit_and_push(repo(), "base");
}

void GitCollections::TearDown() { close(); }

fs::path GitCollections::clone(const std::string& name) {
  const fs::path at = dir / name;
  run("git clone -q " + remote().string() + " " + at.string());
  return at;
}

// ASSERT_EQ leaves only this function, so the caller goes on to its next command after a failure.
// The output is dropped; the message shows the command.
void GitCollections::run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Builds the command without running it. The identity is given inline so that a commit does not
// depend on the machine's git configuration. Paths and arguments reach the shell unquoted.
std::string GitCollections::git(const fs::path& checkout, const std::string& args) {
  return "git -C " + checkout.string() + " -c user.email=keeper@test.invalid -c user.name=Keeper " + args;
}

void GitCollections::commit_and_push(const fs::path& checkout, const std::string& message) {
  run(git(checkout, "add -A"));
  // `--allow-empty` keeps an unchanged checkout from failing the commit, and so the test. The
  // message is not quoted, so it has to be a single shell word such as `base`.
  run(git(checkout, "commit -q --allow-empty -m " + message));
  run(git(checkout, "push -q origin main"));
}

// The returned reference points into `engine` and holds until the next open() or close().
CoreEngine& GitCollections::open(const fs::path& data_dir) {
  close();
  auto started = new_core_engine({.data_dir = data_dir, .credential_store = keychain, .runtime = {},
                                  .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                  .proxy_port = 0, .first_mock_port = 0});
  // Throws because a function that returns a reference cannot use ASSERT_TRUE. `opened_on` is set
  // only after a successful start.
  if (!started) throw std::runtime_error(started.error().display());
  engine.emplace(std::move(*started));
  opened_on = data_dir;
  return *engine;
}

// Shuts the runtime down before the engine that holds it is destroyed. A second call finds no
// engine and does nothing. `opened_on` is kept, so restart() also works after close().
void GitCollections::close() {
  if (engine && engine->runtime) engine->runtime->shutdown();
  engine.reset();
}

void GitCollections::restart() { open(opened_on); }

void GitCollections::open_checkout(const fs::path& data_dir, const fs::path& checkout) {
  // An engine already running on this folder is reused. The test for a missing engine matters
  // after close(), when `opened_on` still names the folder.
  if (opened_on != data_dir || !engine) open(data_dir);
  for (const auto& [name, folder] : {std::pair{"A", "a"}, std::pair{"B", "b"}}) {
    auto opened = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir, name,
                                                 (checkout / folder).string(), CollectionFormat::Yaml);
    ASSERT_TRUE(opened) << opened.error().message;
  }
}

void GitCollections::reload() { reload_collection_cache(*engine->collections); }

// Login and Health are saved first because their ids go into the chains of the last two requests,
// and `svc` is created before its auth is set and a request is saved in it. The folder's name
// marks all that is sent: folder `a` gives `/a/login` and the password `pw-a`, so A and B can be
// told apart. When the collection cannot be made, the id returned is empty.
std::string GitCollections::make_collection(const std::string& name, const fs::path& folder,
                                            const std::string& token) {
  auto made = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir, name,
                                             folder.string(), CollectionFormat::Yaml);
  EXPECT_TRUE(made) << made.error().message;
  if (!made) return {};
  const std::string id = made->id;
  const std::string short_name = folder.filename().string();
  const std::string login = save(id, "Login", url("/" + short_name + "/login"), token);
  const std::string health = save(id, "Health", url("/" + short_name + "/health"));
  EXPECT_TRUE(create_folder(*engine->collections, id, std::nullopt, "svc"));
  AuthConfig folder_auth;
  folder_auth.type = AuthType::Basic;
  folder_auth.basic.username = "svc";
  folder_auth.basic.password = "pw-" + short_name;
  EXPECT_TRUE(set_folder_auth(engine->storage, *engine->collections, id, "svc", folder_auth));
  save(id, "Svc Call", url("/" + short_name + "/svc"), {}, "svc");
  save(id, "Use Login", url("/" + short_name + "/use-login?v=" + chain(login)));
  save(id, "Use Health", url("/" + short_name + "/use-health?v=" + chain(health)));
  return id;
}

// The save returns a collection summary, not an id, so the new request is looked up by name and
// folder; of two that match, the first wins. Returns an empty string when the save fails or
// nothing matches.
std::string GitCollections::save(const std::string& collection, const std::string& name, const std::string& target,
                                 const std::string& token, std::optional<std::string> folder) {
  RequestTabState tab = new_request_tab("tab", name);
  tab.url = target;
  if (!token.empty()) {
    tab.auth.type = AuthType::Bearer;
    tab.auth.bearer.token = token;
  }
  auto saved =
      save_request_in_collection(engine->storage, *engine->collections, collection, std::nullopt, tab, folder);
  EXPECT_TRUE(saved) << saved.error().message;
  if (!saved) return {};
  for (const auto& r : saved->requests) {
    if (r.name == name && r.folder_path == folder) return r.id;
  }
  return {};
}

Result<CollectionSummary> GitCollections::save_from_tab(const std::string& collection_id, const std::string& id,
                                                        const std::function<void(RequestTabState&)>& edit) {
  // `saved` points into this summary, so the summary has to stay alive until the save is done. The
  // folder and file revision passed on are those listed before the edit.
  const CollectionSummary in = collection(collection_id);
  const SavedRequestItem* saved = request(in, id);
  if (!saved) return make_error(CoreErrorKind::NotFound, id + " is not listed");
  RequestTabState tab = saved_request_to_tab(*saved);
  edit(tab);
  return save_request_in_collection(engine->storage, *engine->collections, collection_id, id, tab,
                                    saved->folder_path, saved->file_revision);
}

// Replaces the first occurrence only, and writes nothing when `old_path` is absent. The copy does
// not go through the engine and keeps everything else in the file, ids included.
void GitCollections::copy_in_shell(const std::string& from, const std::string& to, const std::string& old_path,
                                   const std::string& new_path) {
  std::string text = read_file_bytes(dir / from);
  const std::size_t at = text.find(old_path);
  ASSERT_NE(at, std::string::npos) << from << " holds no " << old_path;
  text.replace(at, old_path.size(), new_path);
  write_text(dir / to, text);
}

// Returns a copy. For an unknown id the test is marked failed and a default summary comes back, so
// callers can carry on without a check.
CollectionSummary GitCollections::collection(const std::string& id) {
  auto found = find_collection(*engine->collections, id);
  EXPECT_TRUE(found) << found.error().message;
  return found.value_or(CollectionSummary{});
}

// The pointer leads into `in`, so keep the summary in a variable; one taken from a temporary would
// dangle.
const SavedRequestItem* GitCollections::request(const CollectionSummary& in, const std::string& id) {
  for (const auto& r : in.requests) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::map<std::string, std::string> GitCollections::ids_by_file(const std::string& collection_id) {
  std::map<std::string, std::string> out;
  for (const auto& r : collection(collection_id).requests) out[below_dir(r.file_path)] = r.id;
  return out;
}

// With `dir` at `/tmp/x`, `/tmp/x/repo/a/f` becomes `repo/a/f`, the same in every run. The path is
// worked out from its text alone, so the file need not exist.
std::string GitCollections::below_dir(const std::string& path) const {
  return fs::path(path).lexically_relative(dir.path()).generic_string();
}

// A request that carried no Authorization gives a line ending in the separating space, as in
// `/a/health `, and expected texts have to include it.
std::string GitCollections::send(const std::string& collection_id, const std::string& id) {
  const CollectionSummary in = collection(collection_id);
  const SavedRequestItem* saved = request(in, id);
  if (!saved) return "not listed";
  auto sent = run_sync(*engine->runtime,
                       run_chained_request(*engine, default_exec_scope(), saved_request_to_tab(*saved), {}));
  if (!sent) return "refused: " + sent.error().message;
  const auto seen = nlohmann::json::parse(*sent->body);
  return seen["path"].get<std::string>() + " " + seen["auth"].get<std::string>();
}

void GitCollections::expect_sent(const std::string& collection_id, const std::string& id,
                                 const std::string& expected) {
  const std::string seen = send(collection_id, id);
  // Only refusals are compared by their start, so `refused: ` alone accepts whatever message
  // follows.
  if (expected.starts_with("refused: ")) {
    EXPECT_TRUE(seen.starts_with(expected)) << collection_id << " " << id << ": " << seen;
  } else {
    EXPECT_EQ(seen, expected) << collection_id << " " << id;
  }
}

std::string GitCollections::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", server.port(), path);
}

// fmt turns each doubled brace into one, so four give the two the template needs, and the `{}`
// inside takes the id. `$.path` picks the target out of the echoed JSON, which shows which request
// the chain ran.
std::string GitCollections::chain(const std::string& id) {
  return fmt::format(R"({{{{$chain("{}","body","$.path","always_run")}}}})", id);
}

}  // namespace corvanite::testing
