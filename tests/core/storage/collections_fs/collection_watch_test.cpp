// The collection folder watcher end to end: real edits in a temporary collection folder
// (sed, mkdir, git checkout, the program's own save) and the events that reach the
// subscribers. Every wait is bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/models/request_tab.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

//! What one subscriber received. Held by shared pointer: the store may still call the
//! sink while the test's other members go away.
struct Received {
  std::mutex mutex;
  // Notified after each stored event, so that wait_for looks through the list again.
  std::condition_variable arrived;
  std::vector<CollectionSyncEvent> events;
  bool open = true;  //!< false: the sink reports its delivery as failed

  static CollectionSyncSink sink(const std::shared_ptr<Received>& self) {
    // The lambda holds its own shared pointer, so the record lives as long as any copy of the
    // sink. The result tells the store whether the delivery worked; after a false one the
    // subscriber is dropped.
    return [self](const CollectionSyncEvent& event) {
      std::lock_guard lock(self->mutex);
      // A closed sink stores nothing, so `events` keeps only what came before close().
      if (!self->open) return false;
      self->events.push_back(event);
      self->arrived.notify_all();
      return true;
    };
  }
  //! Waits (at most `limit`) for an event that passes `match`; gives a copy of it.
  std::optional<CollectionSyncEvent> wait_for(const std::function<bool(const CollectionSyncEvent&)>& match,
                                              std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    std::optional<CollectionSyncEvent> found;
    // Each wake-up scans the list from its first event, so one that arrived before the call is
    // found too, and the earliest match wins. `match` runs with the mutex held: it must not call
    // count(), all() or close() on the same object, which would lock the mutex a second time.
    arrived.wait_for(lock, limit, [&] {
      for (const auto& e : events) {
        if (match(e)) {
          found = e;
          return true;
        }
      }
      return false;
    });
    // Empty when the limit passed without a match, which the tests check before they use the
    // event.
    return found;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  std::vector<CollectionSyncEvent> all() {
    std::lock_guard lock(mutex);
    return events;
  }
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
};

// Events name their files with forward slashes, so an expected path is brought into the same form
// before it is compared.
std::string slashed(const fs::path& p) {
  std::string s = p.string();
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Gives a pointer into `list`, valid only while that list lives, or null when no collection holds
// the file. Only the file name is compared, so of two requests with equal names in different
// folders the first one listed is returned. Several tests return this pointer straight from a
// match lambda, where non-null counts as a match.
const SavedRequestItem* find_request(const std::vector<CollectionSummary>& list, std::string_view file_name) {
  for (const auto& c : list) {
    for (const auto& r : c.requests) {
      if (r.file_name == file_name) return &r;
    }
  }
  return nullptr;
}

// True only when the shell command exits with status 0. Its output is thrown away, so a failing
// command shows up just as a false result.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class CollectionWatch : public ::testing::Test {
 protected:
  // The first file is written before the folder is registered, so that laying it out causes no
  // event that a test would count. The subscriber is added before the registration, so it is in
  // place for whatever follows. Without a watcher the skip leaves SetUp early and the test body
  // does not run.
  void SetUp() override {
    write_file(root / "get-user.yaml", "name: Get user\nurl: https://example.test/v1\n");
    start_collection_watcher(*store);
    if (!store->watcher) GTEST_SKIP() << "inotify is not available";
    subscribe_collection_sync(*store, Received::sink(received));
    ASSERT_TRUE(register_collection(*store, "col-a", "ws-default", "A", root, CollectionFormat::Yaml));
  }
  //! Lets a burst that may still come arrive, so that "no event" means something.
  static void settle() { std::this_thread::sleep_for(400ms); }

  // The order of these members matters. `root` is built from `dir`, and since members are
  // destroyed in reverse, the store goes first, while the folder and the record of events still
  // exist.
  testing::TempDir dir;
  fs::path root = dir / "col";
  std::shared_ptr<Received> received = std::make_shared<Received>();
  std::unique_ptr<CollectionStore> store = std::make_unique<CollectionStore>();
};

TEST_F(CollectionWatch, AnEditorsRenameOverTheFileGivesOneUpdate) {
  const fs::path file = root / "get-user.yaml";
  // sed -i writes a temporary file and renames it over the original, so one edit gives several
  // notifications under two names. The `#` delimiters spare escaping the slashes in the pattern.
  ASSERT_TRUE(run("sed -i 's#/v1#/v2#' '" + file.string() + "'"));
  auto event = received->wait_for([](const auto&) { return true; });
  ASSERT_TRUE(event);
  // wait_for returned at the first event; a second one caused by the same edit gets its chance
  // here, which gives the count of 1 its meaning.
  settle();
  EXPECT_EQ(received->count(), 1u);
  EXPECT_EQ(event->kind, "updated");
  EXPECT_EQ(event->collection_id, "col-a");
  EXPECT_EQ(event->file_path, slashed(file));
  EXPECT_EQ(event->message, fmt::format("Synced external changes from '{}'", slashed(file)));
  EXPECT_FALSE(event->line);
  EXPECT_FALSE(event->column);
  const auto* request = find_request(event->collections, "get-user.yaml");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->url, "https://example.test/v2");
  // The event carries the same list that the store holds once the reload is over, so a subscriber
  // need not ask for it again.
  EXPECT_EQ(event->collections, clone_collection_list(*store));
}

TEST_F(CollectionWatch, NewDirectoriesAreWatchedAsTheyAppear) {
  // Both levels and the file may appear before any watch on the new folders is in place. The test
  // therefore waits for a listing that contains the file, not for a particular notification.
  ASSERT_TRUE(run("mkdir -p '" + (root / "a" / "b").string() + "'"));
  write_file(root / "a" / "b" / "deep.yaml", "name: Deep\nurl: https://example.test/deep\n");
  auto event = received->wait_for([](const auto& e) { return find_request(e.collections, "deep.yaml") != nullptr; });
  ASSERT_TRUE(event);
  EXPECT_EQ(find_request(event->collections, "deep.yaml")->folder_path, "a/b");

  // A file written later into the same new directory is seen as well.
  write_file(root / "a" / "b" / "later.yaml", "name: Later\nurl: https://example.test/later\n");
  EXPECT_TRUE(received->wait_for([](const auto& e) { return find_request(e.collections, "later.yaml") != nullptr; }));
}

TEST_F(CollectionWatch, ABrokenFileIsReportedWhileTheLastGoodStateStays) {
  const fs::path file = root / "get-user.yaml";
  // The bracket opens a YAML list that is never closed, so the file reads from disk but does not
  // parse.
  write_file(file, "name: Get user\nurl: [https://example.test/v3\n");
  auto broken = received->wait_for([](const auto& e) { return e.kind == "parse_error"; });
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->collection_id, "col-a");
  EXPECT_EQ(broken->file_path, slashed(file));
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // message starts with this text.
  EXPECT_EQ(broken->message.rfind("YAML syntax error in 'get-user.yaml' at line ", 0), 0u) << broken->message;
  ASSERT_TRUE(broken->line);
  ASSERT_TRUE(broken->column);
  // The numbers in the text must agree with the separate `line` and `column` fields.
  EXPECT_NE(broken->message.find(fmt::format("at line {}, column {}: ", *broken->line, *broken->column)),
            std::string::npos)
      << broken->message;
  const auto* kept = find_request(broken->collections, "get-user.yaml");
  ASSERT_NE(kept, nullptr);
  // The broken text names v3; v1 here shows that the request from the last good read is still
  // listed.
  EXPECT_EQ(kept->url, "https://example.test/v1");

  write_file(file, "name: Get user\nurl: https://example.test/v3\n");
  // Waiting for any event would return the parse error at once, since wait_for starts from the
  // first event received. Kind and new URL together pick out the reload after the mend.
  auto mended = received->wait_for([](const auto& e) {
    const auto* r = find_request(e.collections, "get-user.yaml");
    return e.kind == "updated" && r && r->url == "https://example.test/v3";
  });
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->file_path, slashed(file));
}

TEST_F(CollectionWatch, OnlyCollectionDocumentsCauseAReload) {
  // None of the three names qualifies: two have other extensions, and `.yaml` is a name with
  // nothing before the dot.
  write_file(root / "notes.txt", "x");
  write_file(root / "data.json", "{}");
  write_file(root / ".yaml", "name: hidden\n");
  settle();
  EXPECT_EQ(received->count(), 0u);

  // The extension is matched without regard to case, and the event and the listing keep the file
  // name's own spelling.
  write_file(root / "GET-USER.YML", "name: Loud\nurl: https://example.test/loud\n");
  auto event = received->wait_for([](const auto&) { return true; });
  ASSERT_TRUE(event);
  EXPECT_EQ(event->file_path, slashed(root / "GET-USER.YML"));
  EXPECT_NE(find_request(event->collections, "GET-USER.YML"), nullptr);
}

TEST_F(CollectionWatch, EverySubscriberGetsEveryEventAndAFailedOneIsDropped) {
  auto second = std::make_shared<Received>();
  subscribe_collection_sync(*store, Received::sink(second));
  write_file(root / "one.yaml", "name: One\nurl: u\n");
  auto in_first = received->wait_for([](const auto& e) { return find_request(e.collections, "one.yaml"); });
  auto in_second = second->wait_for([](const auto& e) { return find_request(e.collections, "one.yaml"); });
  ASSERT_TRUE(in_first);
  ASSERT_TRUE(in_second);
  // The sinks are called separately but must receive equal events, including the whole collection
  // list.
  EXPECT_EQ(*in_first, *in_second);

  // From here the first sink answers false. The write of two.yaml makes the store publish and so
  // discover that.
  received->close();
  write_file(root / "two.yaml", "name: Two\nurl: u\n");
  EXPECT_TRUE(second->wait_for([](const auto& e) { return find_request(e.collections, "two.yaml"); }));
  // Reloads run one after another: once the next event has arrived, the publication
  // that found the first sink failing has finished and let it go.
  write_file(root / "three.yaml", "name: Three\nurl: u\n");
  EXPECT_TRUE(second->wait_for([](const auto& e) { return find_request(e.collections, "three.yaml"); }));
  {
    // The watcher may publish from another thread at this moment, so the list is read under the
    // mutex that guards it. The one entry left is the sink of `second`.
    std::lock_guard lock(store->subscribers_mutex);
    EXPECT_EQ(store->subscribers.size(), 1u);
  }
}

TEST_F(CollectionWatch, AFolderNoLongerWatchedStaysQuiet) {
  const fs::path other = dir / "other";
  ASSERT_TRUE(register_collection(*store, "col-b", "ws-default", "B", other, CollectionFormat::Yaml));
  // The watch ends before the file is written. The file's name would qualify, so the silence comes
  // from the ended watch and not from the extension filter.
  stop_watching_collection_dir(*store, other);
  write_file(other / "quiet.yaml", "name: Quiet\nurl: u\n");
  settle();
  EXPECT_EQ(received->count(), 0u);

  // The other folder is still watched.
  write_file(root / "loud.yaml", "name: Loud\nurl: u\n");
  // Stopping one folder must not disturb the watch on another one in the same store.
  EXPECT_TRUE(received->wait_for([](const auto& e) { return find_request(e.collections, "loud.yaml"); }));
}

TEST_F(CollectionWatch, ACheckoutOfAThousandFilesGivesFewReloads) {
  if (!run("command -v git")) GTEST_SKIP() << "git is not installed";
  // The repository is laid out in a folder of its own, then registered, so that only
  // the checkout itself is seen.
  const fs::path repo = dir / "repo";
  // The identity and the default branch are given on the command line, so the commits work on a
  // machine without any git configuration and the first branch is called main, as the checkout
  // below expects.
  const std::string git = "git -c user.name=t -c user.email=t@t -c init.defaultBranch=main -C '" + repo.string() + "' ";
  auto write_all = [&](std::string_view version) {
    for (int i = 0; i < 1000; ++i) {
      write_file(repo / fmt::format("r{:04}.yaml", i),
                 fmt::format("name: R{}\nurl: https://example.test/{}/{}\n", i, version, i));
    }
  };
  write_all("one");
  ASSERT_TRUE(run(git + "init -q"));
  ASSERT_TRUE(run(git + "add -A"));
  ASSERT_TRUE(run(git + "commit -qm one"));
  ASSERT_TRUE(run(git + "checkout -qb two"));
  write_all("two");
  ASSERT_TRUE(run(git + "commit -qam two"));
  // Going back to main puts the "one" texts on disk, so the collection is registered in that state
  // and the later checkout of two changes all 1000 files.
  ASSERT_TRUE(run(git + "checkout -q main"));
  ASSERT_TRUE(register_collection(*store, "col-repo", "ws-default", "Repo", repo, CollectionFormat::Yaml));
  settle();
  // Events up to this point belong to the registration or the set-up; subtracting this count
  // leaves those of the checkout.
  const auto before = received->count();

  ASSERT_TRUE(run(git + "checkout -q two"));
  // True only for a listing with all 1000 requests at version two. A reload in the middle of the
  // checkout sees a mixture of versions or fewer files and is passed over, and so is an event that
  // does not list col-repo at all.
  auto all_two = [](const CollectionSyncEvent& e) {
    for (const auto& c : e.collections) {
      if (c.id != "col-repo") continue;
      if (c.requests.size() != 1000) return false;
      for (const auto& r : c.requests) {
        if (r.url.find("/two/") == std::string::npos) return false;
      }
      return true;
    }
    return false;
  };
  ASSERT_TRUE(received->wait_for(all_two, 20s));
  // Gives a trailing reload time to arrive, so that the last event below is really the final one.
  settle();
  const auto events = received->all();
  const auto reloads = events.size() - before;
  RecordProperty("reloads", static_cast<int>(reloads));
  // Fewer than 50 reloads for 1000 changed files means that each stands for more than 20 files on
  // average.
  EXPECT_LT(reloads, 50u) << "one reload per file is what the coalescer exists to avoid";
  // It is not enough that some event showed the finished checkout: a later one must not bring an
  // older state back.
  EXPECT_TRUE(all_two(events.back()));
  EXPECT_EQ(events.back().collections, clone_collection_list(*store));
}

// Saves, explicit reloads and new subscriptions from other threads while the watcher
// reloads: nothing is lost, and under ThreadSanitizer nothing races.
TEST_F(CollectionWatch, SavesReloadsAndSubscriptionsInterleave) {
  constexpr int kRounds = 30;
  std::thread saver([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The mark is set before the write, so that it is already there when the watcher reacts to
      // the new file.
      mark_self_write(*store);
      write_file(root / fmt::format("s{:02}.yaml", i), fmt::format("name: S{}\nurl: u\n", i));
      (void)register_collection(*store, "col-a", "ws-default", "A", root, CollectionFormat::Yaml);
    }
  });
  std::thread reloader([&] {
    for (int i = 0; i < kRounds; ++i) (void)reload_collection_cache(*store);
  });
  std::thread subscriber([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Sinks with an odd number report failure and are dropped at a delivery, those with an even
      // number stay. The subscriber list thus grows and shrinks while events are being published.
      subscribe_collection_sync(*store, [i](const CollectionSyncEvent&) { return i % 2 == 0; });
    }
  });
  // All three threads use the test's locals by reference, so they are joined before anything is
  // checked.
  saver.join();
  reloader.join();
  subscriber.join();
  const auto last = fmt::format("s{:02}.yaml", kRounds - 1);
  // With 30 rounds the last file is s29.yaml. The saver writes the files in order, so a listing
  // that contains it was read after the others were written.
  ASSERT_TRUE(received->wait_for([&](const auto& e) { return find_request(e.collections, last) != nullptr; }));
  // The 30 saved files and the get-user.yaml from SetUp make 31.
  EXPECT_EQ(find_collection(*store, "col-a").value().requests.size(), kRounds + 1u);
}

TEST(CollectionReload, NoCollectionsGiveTheFixedReply) {
  CollectionStore store;
  // With nothing registered there is no collection or file to name: both strings are empty, and
  // line and column are written as null, not left out.
  EXPECT_EQ(serialize_collection_sync_event(reload_collection_cache(store)),
            R"({"kind":"updated","collection_id":"","file_path":"","message":"Collections synchronized with disk",)"
            R"("line":null,"column":null,"collections":[]})");
}

TEST(CollectionReload, TheLastFailureOfAPassIsReportedAndMissingCollectionsAreAdded) {
  testing::TempDir dir;
  CollectionStore store;
  ASSERT_TRUE(register_collection(store, "col-a", "ws", "A", dir / "a", CollectionFormat::Yaml));
  // Registered while broken: not in the cache, but read by every reload.
  write_file(dir / "b" / "collection.yaml", "id: [\n");
  ASSERT_FALSE(register_collection(store, "col-b", "ws", "B", dir / "b", CollectionFormat::Yaml));
  // The path passed in lies in col-a while the failure is in col-b. The event names the file that
  // failed, not the one that set off the reload.
  auto event = reload_collection_cache(store, dir / "a" / "x.yaml");
  EXPECT_EQ(event.kind, "parse_error");
  EXPECT_EQ(event.collection_id, "col-b");
  EXPECT_EQ(event.file_path, slashed(dir / "b" / "collection.yaml"));
  EXPECT_TRUE(event.line);
  EXPECT_EQ(event.message.rfind("YAML syntax error in 'collection.yaml'", 0), 0u) << event.message;
  // Only col-a is listed: col-b has never been read successfully, so there is no earlier state of
  // it to show.
  ASSERT_EQ(event.collections.size(), 1u);

  write_file(dir / "b" / "collection.yaml", "id: col-b\nname: B\n");
  // Once the manifest reads, the same call adds col-b to the list, and with no failure left the
  // message names the path passed in.
  event = reload_collection_cache(store, dir / "a" / "x.yaml");
  EXPECT_EQ(event.kind, "updated");
  EXPECT_EQ(event.message, fmt::format("Synced external changes from '{}'", slashed(dir / "a" / "x.yaml")));
  EXPECT_EQ(event.collections.size(), 2u);
  // Either id is accepted, so the test does not depend on the order in which a pass reads the
  // collections.
  EXPECT_TRUE(event.collection_id == "col-a" || event.collection_id == "col-b");

  // A listed collection whose manifest stops reading is listed with that file, as at
  // start-up, and without it once the manifest reads again.
  write_file(dir / "a" / "get.yaml", "name: Get\nurl: https://example.test/\n");
  ASSERT_EQ(reload_collection_cache(store).kind, "updated");
  write_file(dir / "a" / "collection.yaml", "id: [\n");
  // Unlike col-b above, col-a has been read before, so it stays listed when its manifest breaks.
  const auto broken = reload_collection_cache(store);
  EXPECT_EQ(broken.kind, "parse_error");
  EXPECT_EQ(broken.collection_id, "col-a");
  auto listed = find_collection(store, "col-a").value();
  ASSERT_EQ(listed.unreadable_files.size(), 1u);
  EXPECT_EQ(listed.unreadable_files[0].file_path, (dir / "a" / "collection.yaml").string());
  EXPECT_EQ(listed.requests.size(), 1u);  // what it showed stays beside the report
  EXPECT_NE(serialize_collections_reply(clone_collection_list(store)).find("\"unreadable_files\":[{"),
            std::string::npos);
  write_file(dir / "a" / "collection.yaml", "id: col-a\nname: A\n");
  EXPECT_EQ(reload_collection_cache(store).kind, "updated");
  // `listed` is a copy from before the last reload and has to be fetched again to show the new
  // state.
  listed = find_collection(store, "col-a").value();
  EXPECT_TRUE(listed.unreadable_files.empty());
  EXPECT_EQ(listed.requests.size(), 1u);

  // An explicit reload never calls a recent write the program's own; the watcher does.
  mark_self_write(store);
  EXPECT_EQ(reload_collection_cache(store).kind, "updated");
  // Rewrites the kind and message of an existing event in place; the event used here came from a
  // plain reload.
  mark_as_self_write(event);
  EXPECT_EQ(event.kind, "self_write");
  EXPECT_EQ(event.message, "Saved by Corvanite");
}

TEST(CollectionFsEvents, WhichNotificationsAskForAReloadAndWhichPathTheyName) {
  const struct {
    FsEvent event;
    std::optional<fs::path> reload;  //!< the path the reload names, or none
  } cases[] = {
      {{FsEventKind::Modify, {"/c/notes.txt"}}, std::nullopt},
      {{FsEventKind::Create, {"/c/.yaml", "/c/data.json"}}, std::nullopt},
      {{FsEventKind::Remove, {}}, std::nullopt},
      {{FsEventKind::Remove, {"/c/gone.toml"}}, fs::path("/c/gone.toml")},
      // The first path is named even when only a later one qualifies.
      {{FsEventKind::Create, {"/c/sed1x2y", "/c/get-user.yaml"}}, fs::path("/c/sed1x2y")},
      // An overflow of the kernel's queue may hide any change: everything is read again.
      {{FsEventKind::Rescan, {"/c", "/d"}}, fs::path("/c")},
  };
  for (const auto& c : cases) {
    // Declared outside the inner block so that they outlive the store: its coalescer calls back
    // with references to all three.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<fs::path> named;
    {
      CollectionStore store;
      // The store gets a coalescer by hand and has no watcher, so the handler can be given made-up
      // notifications and the test needs no inotify.
      store.coalescer = std::make_unique<ReloadCoalescer>(
          [&](const fs::path& first) {
            std::lock_guard lock(mutex);
            named.push_back(first);
            done.notify_all();
          },
          5ms, 50ms);
      handle_collection_fs_event(store, c.event);
      // Declared after the store, so the mutex is released before the store is destroyed.
      // Otherwise a callback still waiting for the mutex could hold up the end of the coalescer.
      std::unique_lock lock(mutex);
      // When a reload is expected the wait ends with the first callback and 5 s is just a bound.
      // When none is expected the full 100 ms pass, twice the coalescer's longest wait of 50 ms,
      // so a wrong reload would have shown itself.
      done.wait_for(lock, c.reload ? 5s : 100ms, [&] { return !named.empty(); });
    }
    const std::vector<fs::path> expected = c.reload ? std::vector<fs::path>{*c.reload} : std::vector<fs::path>{};
    EXPECT_EQ(named, expected) << (c.event.paths.empty() ? "" : c.event.paths.front().string());
  }
}

class CollectionWatchOnEngine : public testing::EngineFixture {};

TEST_F(CollectionWatchOnEngine, TheProgramsOwnSaveIsReportedAsSuch) {
  // This test uses the fixture's engine instead of a bare store, so the save runs through the same
  // function the program calls and the self-write mark has to come from there.
  auto received = std::make_shared<Received>();
  subscribe_collection_sync(*engine.collections, Received::sink(received));
  if (!engine.collections->watcher) GTEST_SKIP() << "inotify is not available";
  auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Watched",
                                                (dir / "watched").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(created) << created.error().message;
  RequestTabState tab = new_request_tab("tab-1", "Saved here");
  tab.url = "https://example.test/saved";
  auto saved = save_request_in_collection(engine.storage, *engine.collections, created->id, std::nullopt, tab,
                                          std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  // Creating the collection may cause an event of its own, so the test waits for the listing that
  // holds the saved request.
  auto event = received->wait_for([](const CollectionSyncEvent& e) {
    for (const auto& c : e.collections) {
      for (const auto& r : c.requests) {
        if (r.name == "Saved here") return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, "self_write");
  EXPECT_EQ(event->message, "Saved by Corvanite");
  EXPECT_FALSE(event->line);
}

}  // namespace
}  // namespace corvanite
