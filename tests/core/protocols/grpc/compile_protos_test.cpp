// Compiling .proto files in process: catalogs equal to what protoc's own descriptor set
// says about the same files, the error texts with protoc's positions, the file checks.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/grpc/descriptors.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::shell_output;
using testing::shell_quote;

// Compiles .proto files and in-memory texts and checks the resulting catalogs, warnings and error
// messages. For real files the expected values come from running protoc in a shell: a script turns
// its descriptor set into the same JSON form, and its error lines are compared word for word. The
// tests therefore need protoc, Python with protobuf, and the proto folders named here. Smaller
// sources are written to a temporary folder by each test.
const std::string kGrpcProtoRoot = "/usr/share/grpc-proto";
const std::string kGoogleApis = "/usr/share/gocode/src/github.com/gogo/googleapis";

void write_file(const fs::path& path, const std::string& text) {
  // The parent folders come first, because opening a file for writing does not create them.
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the text is flushed and the file closed when the statement ends,
  // before a compile reads it.
  std::ofstream(path, std::ios::binary) << text;
}

//! protoc's descriptor set of the files, read back by python3-protobuf.
nlohmann::json protoc_catalog(const std::vector<std::string>& includes, const std::vector<std::string>& files,
                              const fs::path& out) {
  // Imports are included because the catalog also lists imported files and counts their types.
  // Source info carries the comments that become service and method descriptions.
  std::string command = "protoc --include_imports --include_source_info --descriptor_set_out=" + shell_quote(out.string());
  for (const auto& include : includes) command += " -I" + shell_quote(include);
  for (const auto& file : files) command += " " + shell_quote(file);
  // This must run before the script, which reads the descriptor set written here.
  shell_output(command);
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/core/protocols/grpc/descriptor_set_catalog.py";
  return nlohmann::json::parse(shell_output("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(out.string())));
}

nlohmann::json our_catalog(const GrpcCatalog& catalog) {
  auto all = nlohmann::json::parse(reader::to_json_text(catalog));
  // Keeps only the parts that follow from the files themselves. The origin, the load time and the
  // other fields have no counterpart in protoc's output.
  return {{"services", all["services"]}, {"files", all["files"]}, {"message_types", all["message_types"]}};
}

TEST(CompileProtosTest, CatalogsEqualProtocs) {
  testing::TempDir dir;
  struct Case {
    std::vector<std::string> files;     //!< absolute, as the user picks them
    std::vector<std::string> imports;   //!< our import paths
    std::vector<std::string> protoc_includes;
    std::vector<std::string> protoc_files;  //!< as protoc names them
  };
  // With an import path, a file is named by its path below that folder. Without one, its own
  // folder is the root, so the second case yields plain health.proto, and protoc is given that
  // same folder to arrive at the same name.
  const std::vector<Case> cases = {
      {{kGrpcProtoRoot + "/grpc/testing/test.proto"}, {kGrpcProtoRoot}, {kGrpcProtoRoot}, {"grpc/testing/test.proto"}},
      {{kGrpcProtoRoot + "/grpc/health/v1/health.proto"}, {}, {kGrpcProtoRoot + "/grpc/health/v1"}, {"health.proto"}},
      // duration.proto comes from the program's own well-known files; protoc finds it in /usr/include.
      {{kGoogleApis + "/google/rpc/error_details.proto"}, {kGoogleApis}, {kGoogleApis, "/usr/include"},
       {"google/rpc/error_details.proto"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.front());
    auto compiled = compile_proto_files(c.files, c.imports);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
    EXPECT_TRUE(compiled->warnings.empty());
    auto catalog = build_grpc_catalog(*compiled->descriptors, "1 .proto file", std::nullopt, {});
    // The counter gives each case its own descriptor set file, so no case reads the result of
    // another.
    const auto expected = protoc_catalog(c.protoc_includes, c.protoc_files, dir / ("set" + std::to_string(n++)));
    EXPECT_EQ(our_catalog(catalog), expected);
  }
}

TEST(CompileProtosTest, CatalogShape) {
  testing::TempDir dir;
  // The source mixes the points checked below: services and methods out of alphabetical order, a
  // comment with extra spaces, nested messages and an import.
  write_file(dir / "zoo.proto", R"(syntax = "proto3";
package zoo;
import "google/protobuf/timestamp.proto";

//   Keeps the animals.  
service Keeper {
  rpc Zeta (Msg) returns (stream Msg);
  // Feeds one.
  rpc Alpha (stream Msg) returns (Msg);
  rpc Both (stream Msg) returns (stream Msg);
}
service Aviary { rpc Fly (Msg) returns (Msg); }
message Msg { message Inner { message Deeper {} } google.protobuf.Timestamp at = 1; }
)");
  // The blank entry is ignored and the repeated file counts once, so zoo.proto appears a single
  // time in the catalog.
  auto compiled = compile_proto_files({(dir / "zoo.proto").string(), "  ", (dir / "zoo.proto").string()}, {});
  ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
  auto catalog = build_grpc_catalog(*compiled->descriptors, "2 .proto files", std::nullopt, {"w"});
  // Parsed as ordered JSON, because the order of the written keys is checked next.
  auto json = nlohmann::ordered_json::parse(reader::to_json_text(catalog));
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "origin", "reflection_version", "services", "files", "message_types",
                                            "warnings", "loaded_at_ms"}));
  EXPECT_TRUE(json["reflection_version"].is_null());
  // Imported files are listed too, and the list is sorted by name.
  EXPECT_EQ(json["files"], nlohmann::json({"google/protobuf/timestamp.proto", "zoo.proto"}));
  EXPECT_EQ(json["message_types"], 4);  // Msg, Inner, Deeper, Timestamp
  // Services are sorted by full name: Aviary comes first although the source declares Keeper
  // before it.
  EXPECT_EQ(json["services"][0]["name"], "zoo.Aviary");
  EXPECT_EQ(json["services"][0]["description"], "");
  const auto& keeper = json["services"][1];
  // The spaces around the comment text are trimmed.
  EXPECT_EQ(keeper["description"], "Keeps the animals.");
  EXPECT_EQ(keeper["package"], "zoo");
  EXPECT_EQ(keeper["file"], "zoo.proto");
  std::vector<std::string> methods;
  std::vector<std::string> kinds;
  for (const auto& m : keeper["methods"]) {
    methods.push_back(m["name"]);
    kinds.push_back(m["kind"]);
  }
  // Methods, unlike services, keep the order of the source, so Zeta stays ahead of Alpha.
  EXPECT_EQ(methods, (std::vector<std::string>{"Zeta", "Alpha", "Both"}));
  // The kind follows from which side has the stream keyword: only the reply for Zeta, only the
  // request for Alpha, both for Both.
  EXPECT_EQ(kinds, (std::vector<std::string>{"server_streaming", "client_streaming", "bidi_streaming"}));
  EXPECT_EQ(keeper["methods"][1]["description"], "Feeds one.");
  EXPECT_EQ(keeper["methods"][1]["path"], "/zoo.Keeper/Alpha");
  EXPECT_EQ(keeper["methods"][1]["input_type"], "zoo.Msg");
  // The time is in milliseconds since the epoch; a value in seconds would be a thousand times
  // smaller and fail.
  EXPECT_GT(catalog.loaded_at_ms, 1.6e12);
}

//! protoc's error lines for the files, run from `dir`, without the last line feed.
std::string protoc_errors(const fs::path& dir, const std::string& args) {
  // Running inside the folder makes protoc print names relative to it. Its errors go to standard
  // error, hence the redirection, and "|| true" lets the command succeed although protoc fails.
  // protoc insists on some output, so the descriptor set goes to /dev/null.
  std::string text = shell_output("cd " + shell_quote(dir.string()) + " && (protoc " + args +
                                  " --descriptor_set_out=/dev/null 2>&1 || true)");
  while (text.ends_with('\n')) text.pop_back();
  return text;
}

TEST(CompileProtosTest, Failures) {
  testing::TempDir dir;
  // The field number is missing on the third line, where the semicolon stands in column 13,
  // counted from one. The expected error ends in exactly that position.
  write_file(dir / "syntax.proto", "syntax = \"proto3\";\nmessage A {\n  int32 x = ;\n}\n");
  write_file(dir / "imports.proto", "syntax = \"proto3\";\n\nimport \"missing/gone.proto\";\nmessage B {}\n");
  write_file(dir / "shop" / "order.proto", "syntax = \"proto3\";\nimport \"shop/common.proto\";\n");
  write_file(dir / "shop" / "common.proto", "syntax = \"proto3\";\n");
  write_file(dir / "afile", "x");
  const std::string d = dir.path().string();

  auto syntax = compile_proto_files({d + "/syntax.proto"}, {});
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().kind, CoreErrorKind::InvalidConfig);
  // The first line names the file by the path the user gave; the lines below use the name relative
  // to the import root, as protoc does.
  EXPECT_EQ(syntax.error().message,
            "Could not compile " + d + "/syntax.proto:\n" + protoc_errors(dir.path(), "-I. syntax.proto"));
  EXPECT_TRUE(syntax.error().message.ends_with("syntax.proto:3:13: Expected field number.")) << syntax.error().message;

  // The spaces around the path are trimmed before use, so the message shows it without them.
  auto imports = compile_proto_files({" " + d + "/imports.proto "}, {});
  ASSERT_FALSE(imports.has_value());
  const std::string protoc_import = protoc_errors(dir.path(), "-I. imports.proto");
  EXPECT_EQ(imports.error().message, "Could not compile " + d + "/imports.proto:\n" + protoc_import);
  EXPECT_NE(protoc_import.find("imports.proto:3:1: Import \"missing/gone.proto\" was not found"), std::string::npos)
      << protoc_import;

  // Named relative to its own folder, the import below the parent folder cannot resolve;
  // with the parent folder as import path it does.
  auto order = compile_proto_files({d + "/shop/order.proto"}, {});
  ASSERT_FALSE(order.has_value());
  EXPECT_TRUE(order.error().message.ends_with("/shop/order.proto:\nshop/common.proto: File not found.\n"
                                             "order.proto:2:1: Import \"shop/common.proto\" was not found or had errors."))
      << order.error().message;
  // The plain file and the absent folder are each skipped with a warning, in the order given, and
  // the blank entry without one. The last path then resolves the import.
  auto with_path = compile_proto_files({d + "/shop/order.proto"}, {d + "/afile", d + "/nowhere", "  ", d});
  ASSERT_TRUE(with_path.has_value()) << with_path.error().message;
  EXPECT_EQ(with_path->warnings,
            (std::vector<std::string>{"Import path '" + d + "/afile' is not a folder; it was skipped.",
                                      "Import path '" + d + "/nowhere' is not a folder; it was skipped."}));
  auto names = build_grpc_catalog(*with_path->descriptors, "", std::nullopt, {}).files;
  // The selected file is now named from the import path, shop/order.proto, where it was
  // order.proto before.
  EXPECT_EQ(names, (std::vector<std::string>{"shop/common.proto", "shop/order.proto"}));

  // A list with only blank entries counts as no selection at all. A folder picked as a proto file
  // gets the same answer as a path that does not exist.
  const std::vector<std::pair<std::vector<std::string>, std::pair<CoreErrorKind, std::string>>> cases = {
      {{" ", ""},
       {CoreErrorKind::InvalidConfig,
        "No .proto files selected. Click Import .proto to pick one (or switch to Server Reflection)."}},
      {{d + "/absent.proto"}, {CoreErrorKind::NotFound, "Proto file '" + d + "/absent.proto' does not exist"}},
      {{d + "/shop"}, {CoreErrorKind::NotFound, "Proto file '" + d + "/shop' does not exist"}},
  };
  for (const auto& [files, expected] : cases) {
    // The import path that would cause a warning is passed each time to show that the error
    // message stays free of it.
    auto result = compile_proto_files(files, {d + "/nowhere"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, expected.first);
    EXPECT_EQ(result.error().message, expected.second);
  }
}

TEST(CompileProtosTest, FifoFailsAtOnceAndTheNextCompileRuns) {
  testing::TempDir dir;
  const std::string fifo = (dir / "pipe.proto").string();
  // Opening a FIFO for reading blocks until something writes to it. The file type has to be
  // checked before the open, or this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto selected = compile_proto_files({fifo}, {});
  ASSERT_FALSE(selected.has_value());
  EXPECT_EQ(selected.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(selected.error().message, "Proto file '" + fifo + "' was not read: it is a FIFO, not a regular file");

  write_file(dir / "main.proto", "syntax = \"proto3\";\nimport \"pipe.proto\";\n");
  // The folder of main.proto is the import root, so the import leads to the FIFO beside it. A file
  // reached through an import needs the same check as a selected one.
  auto imported = compile_proto_files({(dir / "main.proto").string()}, {});
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(imported.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_NE(imported.error().message.find("pipe.proto' was not read: it is a FIFO, not a regular file."),
            std::string::npos)
      << imported.error().message;

  // An ordinary file must still compile afterwards, so the refusals may leave nothing behind that
  // holds up the next run.
  write_file(dir / "ok.proto", "syntax = \"proto3\";\nservice S { }\n");
  EXPECT_TRUE(compile_proto_files({(dir / "ok.proto").string()}, {}).has_value());
}

TEST(CompileProtosTest, TextsTheProgramCarries) {
  // Each text is stored under the name that imports use for it. The broken one sits in the same
  // list on purpose: it may cause errors only when it is asked for.
  const std::vector<ProtoSourceText> texts = {
      {"demo/common.proto", "syntax = \"proto3\";\npackage demo;\nmessage Ping { int32 n = 1; }\n"},
      {"demo/echo.proto",
       "syntax = \"proto3\";\npackage demo;\nimport \"demo/common.proto\";\nimport \"google/protobuf/empty.proto\";\n"
       "// Echoes.\nservice Echo { rpc Ping (demo.Ping) returns (google.protobuf.Empty); }\n"},
      {"broken.proto", "syntax = \"proto3\";\nimport \"demo/absent.proto\";\n"},
  };
  // The second argument names the files to compile; other texts are used only when an import
  // reaches them.
  auto compiled = compile_proto_texts(texts, {"demo/echo.proto"});
  ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
  auto catalog = build_grpc_catalog(**compiled, "", std::nullopt, {});
  // The list holds the requested file and what it imports, without broken.proto. The empty.proto
  // entry is not among the texts, so it has to come from the well-known files.
  EXPECT_EQ(catalog.files, (std::vector<std::string>{"demo/common.proto", "demo/echo.proto", "google/protobuf/empty.proto"}));
  ASSERT_EQ(catalog.services.size(), 1u);
  EXPECT_EQ(catalog.services[0].description, "Echoes.");

  // Names are exact: nothing is looked up on disk.
  auto broken = compile_proto_texts(texts, {"broken.proto"});
  ASSERT_FALSE(broken.has_value());
  // A failed import gives two lines: first the name that was not found, then the place of the
  // import statement.
  EXPECT_EQ(broken.error().message,
            "Could not compile broken.proto:\ndemo/absent.proto: File not found.\n"
            "broken.proto:2:1: Import \"demo/absent.proto\" was not found or had errors.");
}

TEST(CompileProtosTest, FormatProtoErrors) {
  // Positions come in counted from zero and are printed counted from one, so 11 and 4 become 12:5.
  EXPECT_EQ(format_proto_errors({{"a.proto", 11, 4, "bad"}}), "a.proto:12:5: bad");
  // An entry without a file name is a summary and is dropped when others name a file. Equal lines
  // are printed once, and a position of -1 leaves only the name and the text.
  EXPECT_EQ(format_proto_errors({{"", -1, -1, "summary"}, {"a.proto", 0, 0, "x"}, {"a.proto", 0, 0, "x"},
                                 {"b.proto", -1, -1, "File not found."}, {"", -1, -1, ""}}),
            "a.proto:1:1: x\nb.proto: File not found.");
  // With nothing else to show, the summary is kept, so the user still gets a reason.
  EXPECT_EQ(format_proto_errors({{"", -1, -1, "alone"}}), "alone");
}

}  // namespace
}  // namespace corvanite
