// A chained pair exported to another tool's file and imported back: Postman, Insomnia and
// Bruno files keep no request ids, so the export names the request a chain reads by its
// place in the collection, and the import chains to the request it wrote there. A chain to
// a request the file does not carry is said, per request, to point outside the import.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/transfer/chain_places.h"
#include "core/transfer/export/export_build.h"
#include "core/transfer/import_commit.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;

std::string chain(const std::string& id, const std::string& source, const std::string& path) {
  return "{{$chain(\"" + id + "\", \"" + source + "\", \"" + path + "\", \"last_response\")}}";
}

class ChainRoundTrip : public ::corvanite::testing::EngineFixture {
 protected:
  //! Saves a request; its id.
  std::string save(const std::string& collection, RequestTabState tab, std::optional<std::string> folder) {
    auto saved = save_request_in_collection(storage(), *engine.collections, collection, std::nullopt, tab, folder);
    EXPECT_TRUE(saved) << saved.error().message;
    if (!saved) return {};
    for (const auto& request : saved->requests) {
      if (request.name == tab.name) return request.id;
    }
    return {};
  }
};

TEST(ChainPlaces, APlaceIsAJsonPointerOverTheDisplayNames) {
  const std::vector<std::string> folders{"Auth", "a/b~c"};
  EXPECT_EQ(request_place(folders, " Log in "), "/Auth/a~1b~0c/Log in");
  EXPECT_EQ(request_place({}, "Root"), "/Root");
}

TEST_F(ChainRoundTrip, AnExportedChainedPairImportsChainedToTheImportedRequest) {
  auto made = create_collection_in_workspace(storage(), *engine.collections, engine.data_dir, "Chained",
                                             (dir.path() / "chained").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(made) << made.error().message;
  auto elsewhere = create_collection_in_workspace(storage(), *engine.collections, engine.data_dir, "Elsewhere",
                                                  (dir.path() / "elsewhere").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(elsewhere) << elsewhere.error().message;
  ASSERT_TRUE(create_folder(*engine.collections, made->id, std::nullopt, "Auth"));

  RequestTabState login = new_request_tab("tab-login", "Login");
  login.url = "https://api.test/login";
  const std::string login_id = save(made->id, login, "Auth");
  RequestTabState other = new_request_tab("tab-other", "Other");
  other.url = "https://other.test/";
  const std::string other_id = save(elsewhere->id, other, std::nullopt);
  RequestTabState me = new_request_tab("tab-me", "Me");
  me.url = "https://api.test/me?t=" + chain(login_id, "body", "$.token");
  me.headers = {{"h1", "X-Session", chain(login_id, "header", "X-Session"), "", true},
                {"h2", "X-Other", chain(other_id, "body", "$.id"), "", true}};
  save(made->id, me, std::nullopt);
  ASSERT_FALSE(login_id.empty());
  ASSERT_FALSE(other_id.empty());

  struct Case {
    ExportFormat format;
    std::string name;
    //! What is imported, relative to the folder the export was written into: its one file
    //! when empty.
    std::string import_path;
  };
  const Case cases[] = {
      {ExportFormat::Postman, "postman", ""},
      {ExportFormat::Insomnia, "insomnia", ""},
      {ExportFormat::Bruno, "bruno", "Chained"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bundle = build_export_files(engine, {c.format, {made->id}, {}, SecretMode::Placeholder});
    ASSERT_TRUE(bundle) << bundle.error().display();
    const fs::path out = dir.path() / ("export-" + c.name);
    std::vector<std::string> names;
    for (const ExportFile& file : bundle->files) {
      ::corvanite::testing::write_file(out / file.name, file.content);
      names.push_back(file.name);
      // The file names the chained request by its place, never by this data folder's id.
      EXPECT_EQ(file.content.find(login_id), std::string::npos) << file.name;
    }
    ASSERT_FALSE(names.empty());
    const fs::path source = out / (c.import_path.empty() ? names.front() : c.import_path);
    ASSERT_TRUE(fs::exists(source)) << ::testing::PrintToString(names);

    auto imported = commit_import(engine, {{source.string()}, {0}, {}, CollectionFormat::Yaml, false});
    ASSERT_TRUE(imported) << imported.error().display();
    ASSERT_EQ(imported->collection_ids.size(), 1u);
    const CollectionSummary back = find_collection(*engine.collections, imported->collection_ids[0]).value();
    const SavedRequestItem* new_login = nullptr;
    const SavedRequestItem* new_me = nullptr;
    for (const auto& request : back.requests) {
      if (request.name == "Login") new_login = &request;
      if (request.name == "Me") new_me = &request;
    }
    ASSERT_TRUE(new_login && new_me);
    EXPECT_EQ(new_login->folder_path, "auth");
    EXPECT_NE(new_login->id, login_id);
    EXPECT_EQ(new_me->url, "https://api.test/me?t=" + chain(new_login->id, "body", "$.token"));
    ASSERT_EQ(new_me->headers.size(), 2u);
    EXPECT_EQ(new_me->headers[0].value, chain(new_login->id, "header", "X-Session"));
    // Another collection's request is not in the file: the chain keeps its id, and says so.
    EXPECT_EQ(new_me->headers[1].value, chain(other_id, "body", "$.id"));
    const std::string warning = "The request 'Me' of the collection '" + back.name +
                                "' has a chained value that points outside the import: '" + other_id + "'";
    EXPECT_EQ(std::count(imported->warnings.begin(), imported->warnings.end(), warning), 1)
        << ::testing::PrintToString(imported->warnings);
  }
}

}  // namespace
}  // namespace corvanite::transfer
