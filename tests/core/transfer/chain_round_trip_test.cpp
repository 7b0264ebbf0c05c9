// A chained pair exported to another tool's file and imported back: Postman, Insomnia and
// Bruno files keep no request ids, so the export names the request a chain reads by its
// place in the collection, and the import chains to the request it wrote there. A chain to
// a request the file does not carry is said, per request, to point outside the import.
// A place two requests share (one folder, two requests of one name) is written and read
// for neither: the reference keeps its id, and the export and the import say so.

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
#include "core/transfer/import_preview.h"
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

  //! Saves a new request; the id the save gave it (also beside a namesake).
  std::string save_new(const std::string& collection, RequestTabState tab, std::optional<std::string> folder) {
    const auto before = find_collection(*engine.collections, collection).value().requests;
    auto saved = save_request_in_collection(storage(), *engine.collections, collection, std::nullopt, tab, folder);
    EXPECT_TRUE(saved) << saved.error().message;
    if (!saved) return {};
    for (const auto& request : saved->requests) {
      if (std::none_of(before.begin(), before.end(), [&](const auto& old) { return old.id == request.id; })) {
        return request.id;
      }
    }
    return {};
  }

  //! Writes the export's files into `out`; the path to import (its one file, or `sub`).
  fs::path write_export(const ExportBundle& bundle, const fs::path& out, const std::string& sub) {
    std::vector<std::string> names;
    for (const ExportFile& file : bundle.files) {
      ::corvanite::testing::write_file(out / file.name, file.content);
      names.push_back(file.name);
    }
    EXPECT_FALSE(names.empty());
    return names.empty() ? out : out / (sub.empty() ? names.front() : sub);
  }
};

//! Replaces every `from` in every file under `path` (a file or a folder) by `to`.
void replace_in_files(const fs::path& path, const std::string& from, const std::string& to) {
  auto replace = [&](const fs::path& file) {
    std::string text = ::corvanite::testing::read_file_bytes(file);
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    ::corvanite::testing::write_file(file, text);
  };
  if (fs::is_regular_file(path)) return replace(path);
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) replace(entry.path());
  }
}

TEST(ChainPlaces, APlaceIsAJsonPointerOverTheDisplayNames) {
  const std::vector<std::string> folders{"Auth", "a/b~c"};
  EXPECT_EQ(request_place(folders, " Log in "), "/Auth/a~1b~0c/Log in");
  EXPECT_EQ(request_place({}, "Root"), "/Root");
}

TEST(ChainPlaces, AnIdTwoImportedRequestsHoldIsMappedToNeither) {
  // A file (hand-made, or a copied request's) whose two requests hold one id: a chain to
  // that id keeps it and is said to point outside; a chain to an id one request holds
  // follows that request.
  Folder root;
  root.requests = {new_request_tab("req-dup", "First"), new_request_tab("req-dup", "Second"),
                   new_request_tab("req-one", "One"), new_request_tab("req-me", "Me")};
  RequestTabState& me = root.requests.back();
  me.url = "https://api.test/?a=" + chain("req-dup", "body", "$.a") + "&b=" + chain("req-one", "body", "$.b");
  const ImportedRequestIds ids = plan_imported_request_ids(root);
  ASSERT_EQ(ids.new_ids.size(), 4u);
  EXPECT_FALSE(ids.by_source_id.contains("req-dup"));

  std::vector<std::string> warnings;
  const RequestTabState back = chained_as_imported(ids, me, "Twins", warnings);
  EXPECT_EQ(back.url,
            "https://api.test/?a=" + chain("req-dup", "body", "$.a") + "&b=" + chain(ids.new_ids[2], "body", "$.b"));
  const std::vector<std::string> expected{
      "The request 'Me' of the collection 'Twins' has a chained value that points outside the import: 'req-dup'"};
  EXPECT_EQ(warnings, expected);
  EXPECT_EQ(imported_chain_warnings(root, "Twins"), expected);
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

TEST_F(ChainRoundTrip, AChainToOneOfTwoNamesakesKeepsItsIdAndIsNeverMappedToTheOther) {
  auto made = create_collection_in_workspace(storage(), *engine.collections, engine.data_dir, "Twins",
                                             (dir.path() / "twins").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(create_folder(*engine.collections, made->id, std::nullopt, "Auth"));
  RequestTabState first = new_request_tab("tab-first", "Dup");
  first.url = "https://api.test/first";
  const std::string first_id = save_new(made->id, first, "Auth");
  RequestTabState second = new_request_tab("tab-second", "Dup");
  second.url = "https://api.test/second";
  const std::string second_id = save_new(made->id, second, "Auth");
  RequestTabState me = new_request_tab("tab-me", "Me");
  me.url = "https://api.test/me?t=" + chain(second_id, "body", "$.token");
  save_new(made->id, me, std::nullopt);
  ASSERT_FALSE(first_id.empty());
  ASSERT_FALSE(second_id.empty());
  ASSERT_NE(first_id, second_id);

  const std::string exported_warning =
      "The request 'Me' of the collection 'Twins' has a chained value that points outside the export: a request it "
      "chains to shares its folder and name with another request, so the reference keeps the id ('" +
      second_id + "')";
  auto outside = [](const std::string& collection, const std::string& id) {
    return "The request 'Me' of the collection '" + collection +
           "' has a chained value that points outside the import: '" + id + "'";
  };
  struct Case {
    ExportFormat format;
    std::string name;
    std::string import_path;  //!< relative to the export's folder; its one file when empty
  };
  const Case cases[] = {
      {ExportFormat::Postman, "postman", ""},
      {ExportFormat::Insomnia, "insomnia", ""},
      {ExportFormat::Bruno, "bruno", "Twins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bundle = build_export_files(engine, {c.format, {made->id}, {}, SecretMode::Placeholder});
    ASSERT_TRUE(bundle) << bundle.error().display();
    // The shared place is written for neither: the reference keeps its id, said once.
    EXPECT_EQ(std::count(bundle->warnings.begin(), bundle->warnings.end(), exported_warning), 1)
        << ::testing::PrintToString(bundle->warnings);
    for (const ExportFile& file : bundle->files) EXPECT_EQ(file.content.find("\"/Auth/Dup\""), std::string::npos);

    // As exported, and as another tool may write it, by the place the two share: the
    // preview says what the commit then says, and neither maps the chain to a namesake.
    const struct {
      std::string label;
      std::string reference;  //!< what the file names the chained request by
    } forms[] = {{"by id", second_id}, {"by the shared place", "/Auth/Dup"}};
    for (const auto& form : forms) {
      SCOPED_TRACE(form.label);
      const fs::path source =
          write_export(*bundle, dir.path() / ("export-" + c.name + "-" + std::to_string(form.reference.size())),
                       c.import_path);
      if (form.reference != second_id) replace_in_files(source, second_id, form.reference);
      const ImportPreview preview = build_import_preview({source.string()});
      EXPECT_EQ(std::count(preview.warnings.begin(), preview.warnings.end(), outside("Twins", form.reference)), 1)
          << ::testing::PrintToString(preview.warnings);

      auto imported = commit_import(engine, {{source.string()}, {0}, {}, CollectionFormat::Yaml, false});
      ASSERT_TRUE(imported) << imported.error().display();
      ASSERT_EQ(imported->collection_ids.size(), 1u);
      const CollectionSummary back = find_collection(*engine.collections, imported->collection_ids[0]).value();
      const SavedRequestItem* new_me = nullptr;
      std::vector<std::string> dup_ids;
      for (const auto& request : back.requests) {
        if (request.name == "Me") new_me = &request;
        if (request.name == "Dup") dup_ids.push_back(request.id);
      }
      ASSERT_TRUE(new_me);
      ASSERT_EQ(dup_ids.size(), 2u);
      EXPECT_EQ(new_me->url, "https://api.test/me?t=" + chain(form.reference, "body", "$.token"));
      EXPECT_EQ(std::count(imported->warnings.begin(), imported->warnings.end(), outside(back.name, form.reference)), 1)
          << ::testing::PrintToString(imported->warnings);
    }
  }
}

}  // namespace
}  // namespace corvanite::transfer
