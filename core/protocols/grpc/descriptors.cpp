/*
 * Compiles .proto sources into a protobuf descriptor pool and turns a finished set into the
 * catalog of services, methods and files. Both compile functions build a CompiledPool and pass it
 * to import_all(), which imports the roots one by one through ProtoSourceTree, stops at the first
 * failure with its diagnostics formatted, and otherwise flattens roots and imports into one list.
 * The resulting set holds raw pointers into the pool, so its owner member carries the whole
 * CompiledPool along. build_grpc_catalog() is a separate, later step that just reads such a set.
 */
#include "core/protocols/grpc/descriptors.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <fmt/core.h>
#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {

namespace pb = google::protobuf;
namespace fs = std::filesystem;

using reader::Presence;

// The field table and the spec are function-local statics because the spec is returned by
// reference; an automatic object would be gone once the call returns.
const reader::RecordSpec<GrpcMethodInfo>& describe_record(reader::tag<GrpcMethodInfo>) {
  using G = GrpcMethodInfo;
  static constexpr std::array kFields{
      CORV_FIELD(G, name, Presence::Defaulted, "`SayHello`"),
      CORV_FIELD(G, path, Presence::Defaulted, "`/hello.HelloService/SayHello`"),
      CORV_FIELD(G, kind),
      CORV_FIELD(G, input_type),
      CORV_FIELD(G, output_type),
      CORV_FIELD(G, description, Presence::Defaulted, "Leading comment from the `.proto` file, when known."),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GrpcMethodInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcMethodInfo)

const reader::RecordSpec<GrpcServiceInfo>& describe_record(reader::tag<GrpcServiceInfo>) {
  using G = GrpcServiceInfo;
  static constexpr std::array kFields{
      CORV_FIELD(G, name, Presence::Defaulted, "Full name, e.g. `hello.HelloService`."),
      CORV_FIELD(G, package),
      CORV_FIELD(G, file, Presence::Defaulted, "The `.proto` file that defines it."),
      CORV_FIELD(G, description),
      CORV_FIELD(G, methods),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GrpcServiceInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcServiceInfo)

const reader::RecordSpec<GrpcCatalog>& describe_record(reader::tag<GrpcCatalog>) {
  using G = GrpcCatalog;
  static constexpr std::array kFields{
      CORV_FIELD(G, key, Presence::Defaulted,
                 "Identifies the loaded descriptors (pass it to sample / validate calls)."),
      CORV_FIELD(G, origin, Presence::Defaulted,
                 "Human readable origin, e.g. \"Server reflection (v1) at localhost:45124\"."),
      CORV_FIELD(G, reflection_version, Presence::Defaulted,
                 "`v1` / `v1alpha` when loaded by reflection."),
      CORV_FIELD(G, services),
      CORV_FIELD(G, files, Presence::Defaulted, "Every `.proto` file in the pool (imports included)."),
      CORV_FIELD(G, message_types),
      CORV_FIELD(G, warnings),
      CORV_FIELD(G, loaded_at_ms, Presence::Defaulted, "Unix epoch milliseconds."),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GrpcCatalog", kFields, "The services a descriptor source offers."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcCatalog)

std::string format_proto_errors(const std::vector<ProtoDiagnostic>& diagnostics) {
  std::vector<std::string> lines;
  for (const ProtoDiagnostic& diagnostic : diagnostics) {
    std::string line;
    if (diagnostic.file.empty()) {
      line = diagnostic.message;
    } else if (diagnostic.line < 0) {
      line = fmt::format("{}: {}", diagnostic.file, diagnostic.message);
    } else {
      line = fmt::format("{}:{}:{}: {}", diagnostic.file, diagnostic.line + 1, diagnostic.column + 1, diagnostic.message);
    }
    // The comparison is with the last kept line, so A, A, B, A comes out as A, B, A and the
    // compiler's order is preserved.
    if (line.empty() || (!lines.empty() && lines.back() == line)) continue;
    lines.push_back(std::move(line));
  }
  // A first line without a colon names no file, so it is taken for a summary and dropped once a
  // second line gives the detail. Standing alone it stays, or the error text would be empty.
  if (lines.size() > 1 && lines.front().find(':') == std::string::npos) lines.erase(lines.begin());
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

namespace {


//! A file's text handed to the compiler; the stream owns the text.
class OwnedTextStream : public pb::io::ZeroCopyInputStream {
 public:
  explicit OwnedTextStream(std::string text) : text_(std::move(text)), stream_(text_.data(), static_cast<int>(text_.size())) {}
  bool Next(const void** data, int* size) override { return stream_.Next(data, size); }
  void BackUp(int count) override { stream_.BackUp(count); }
  bool Skip(int count) override { return stream_.Skip(count); }
  std::int64_t ByteCount() const override { return stream_.ByteCount(); }

 private:
  // Declared before stream_, which points into this buffer. Members are built in declaration
  // order, so swapping the two would give the stream the address and size of a string that does
  // not exist yet.
  std::string text_;
  pb::io::ArrayInputStream stream_;
};

//! Whether a virtual name stays below its folder: relative, no "." or ".." parts.
bool is_plain_relative(std::string_view name) {
  // A backslash is refused outright, since it separates folders on some systems. An empty part
  // comes from a trailing slash, so "a/b.proto" passes while "/a.proto", "../a.proto" and "a/" do
  // not.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  for (const auto& part : fs::path(std::string(name))) {
    if (part == "." || part == ".." || part.empty()) return false;
  }
  return true;
}

//! The compiler's file source: the in-memory texts by exact name, each include folder in
//! turn, then the well-known files of the protobuf library's own pool, written out as
//! .proto text.
class ProtoSourceTree : public pb::compiler::SourceTree {
 public:
  ProtoSourceTree(std::vector<fs::path> folders, std::vector<ProtoSourceText> texts, FileReader read)
      : folders_(std::move(folders)), texts_(std::move(texts)), read_(std::move(read)) {}

  // The importer calls this for roots and imports alike and owns the stream it gets back; null
  // means failure, with the reason left in last_error_. The first source that has the name wins,
  // so a google/protobuf file in an include folder is used in place of the library's own.
  pb::io::ZeroCopyInputStream* Open(const std::string& name) override {
    for (const ProtoSourceText& text : texts_) {
      if (text.name == name) return new OwnedTextStream(text.text);
    }
    if (is_plain_relative(name)) {
      for (const fs::path& folder : folders_) {
        const fs::path path = folder.empty() ? fs::path(name) : folder / name;
        // Looked up before the disk is touched, so a selected file is compiled from the very text
        // that was read and accepted earlier, even if the file has changed since.
        if (auto it = preloaded_.find(path); it != preloaded_.end()) return new OwnedTextStream(it->second);
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        // Checked before it is read: a FIFO, a device or a huge file is refused at once.
        auto text = read_(path, kProtoFile);
        if (!text) {
          // A file that exists but is not readable ends the search. Going on to a later folder
          // would silently compile a different file of the same name.
          last_error_ = fmt::format("File '{}' was not read: {}.", path.string(), text.error().text);
          return nullptr;
        }
        return new OwnedTextStream(std::move(*text));
      }
    }
    if (const pb::FileDescriptor* builtin = pb::DescriptorPool::generated_pool()->FindFileByName(name)) {
      return new OwnedTextStream(builtin->DebugString());
    }
    last_error_ = "File not found.";
    return nullptr;
  }

  std::string GetLastErrorMessage() override { return last_error_; }

  //! A selected file, read (and checked) before the compile, served from here.
  void preload(fs::path path, std::string text) { preloaded_.insert_or_assign(std::move(path), std::move(text)); }

 private:
  std::vector<fs::path> folders_;
  std::vector<ProtoSourceText> texts_;
  FileReader read_;
  std::map<fs::path, std::string> preloaded_;
  std::string last_error_;
};

// Gathers errors in the order they are reported, for import_all() to format. Warnings are dropped,
// so they do not appear in any error text.
class DiagnosticCollector : public pb::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& file, int line, int column, const std::string& message) override {
    diagnostics.push_back(ProtoDiagnostic{file, line, column, message});
  }
  void AddWarning(const std::string&, int, int, const std::string&) override {}
  std::vector<ProtoDiagnostic> diagnostics;
};

// Depth first, adding a file after its dependencies: if a.proto imports b.proto and both import
// c.proto, the list is c, b, a. The seen set stops the second visit to c.proto, along with
// everything below it.
void collect_files(const pb::FileDescriptor* file, std::set<const pb::FileDescriptor*>& seen,
                   std::vector<const pb::FileDescriptor*>& out) {
  if (!seen.insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) collect_files(file->dependency(i), seen, out);
  out.push_back(file);
}

//! Everything a compiled pool needs alive.
struct CompiledPool {
  // The importer keeps pointers to tree and errors, so both are declared ahead of it: they are
  // built first and destroyed last. The struct must also stay at one address, hence the shared_ptr
  // around it.
  ProtoSourceTree tree;
  DiagnosticCollector errors;
  pb::compiler::Importer importer;
  CompiledPool(std::vector<fs::path> folders, std::vector<ProtoSourceText> texts, FileReader read)
      : tree(std::move(folders), std::move(texts), std::move(read)), importer(&tree, &errors) {}
};

class QuietTokenizerErrors : public pb::io::ErrorCollector {
 public:
  void AddError(int, pb::io::ColumnNumber, const std::string&) override {}
};

//! The library's .proto parser keeps one table for the whole process (the names of the
//! scalar types), which its first parse fills in. Compiles run on any thread of the
//! blocking pool, several at once; the library guards that first fill with a check that
//! ThreadSanitizer cannot see inside the uninstrumented library, so a parse beside the
//! first one shows as a race on the table. One parse, made once before any compile,
//! fills the table, and the once-flag orders it before every later parse.
void fill_parser_tables_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr std::string_view kText = "syntax = \"proto3\"; message M { int32 a = 1; }";
    pb::io::ArrayInputStream input(kText.data(), static_cast<int>(kText.size()));
    QuietTokenizerErrors errors;
    pb::io::Tokenizer tokenizer(&input, &errors);
    pb::FileDescriptorProto file;
    pb::compiler::Parser parser;
    (void)parser.Parse(&tokenizer, &file);
  });
}

//! Imports the named files into the pool, or the first failure as "Could not compile".
Result<std::shared_ptr<const GrpcDescriptorSet>> import_all(std::shared_ptr<CompiledPool> compiled,
                                                            const std::vector<std::string>& shown,
                                                            const std::vector<std::string>& names) {
  fill_parser_tables_once();
  std::vector<const pb::FileDescriptor*> roots;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Cleared for each root, so the message about one file does not carry errors reported for an
    // earlier one.
    compiled->errors.diagnostics.clear();
    // The importer looks up names[i], while the message shows shown[i], so the two lists must
    // match index by index.
    const pb::FileDescriptor* descriptor = compiled->importer.Import(names[i]);
    if (descriptor == nullptr) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("Could not compile {}:\n{}", shown[i], format_proto_errors(compiled->errors.diagnostics)));
    }
    roots.push_back(descriptor);
  }
  auto descriptors = std::make_shared<GrpcDescriptorSet>();
  descriptors->pool = compiled->importer.pool();
  // One set for all roots, so a file that is both selected and imported by another root is listed
  // once.
  std::set<const pb::FileDescriptor*> seen;
  for (const pb::FileDescriptor* root : roots) collect_files(root, seen, descriptors->files);
  // Moved last, because the pool is read through compiled above and a moved-from shared_ptr is
  // null. Without this owner, pool and files would dangle.
  descriptors->owner = std::move(compiled);
  return std::shared_ptr<const GrpcDescriptorSet>(std::move(descriptors));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

//! Whether `path` lies below `folder`, compared by whole components.
bool lies_below(const fs::path& path, const fs::path& folder) {
  // Both sides are normalised as text, without resolving symbolic links. Comparing components
  // rather than characters keeps /a/bc/x.proto from counting as below /a/b.
  const fs::path normal = path.lexically_normal();
  const fs::path base = folder.lexically_normal();
  if (base.empty() || base == ".") return normal.is_relative();
  auto [end_base, end_path] = std::mismatch(base.begin(), base.end(), normal.begin(), normal.end());
  if (end_base != base.end()) {
    // A folder written with a trailing "/" ends in an empty component.
    if (!(std::next(end_base) == base.end() && end_base->empty())) return false;
  }
  return end_path != normal.end();
}

//! The name of `path` relative to the first folder that holds it.
std::string virtual_name(const fs::path& path, const std::vector<fs::path>& folders) {
  // Folder order decides the name: with /p listed before /p/api, the file /p/api/x.proto becomes
  // api/x.proto; with the two swapped it becomes x.proto.
  for (const fs::path& folder : folders) {
    if (!lies_below(path, folder)) continue;
    const fs::path base = folder.lexically_normal();
    if (base.empty() || base == ".") return path.lexically_normal().generic_string();
    return path.lexically_normal().lexically_relative(base).generic_string();
  }
  return path.filename().generic_string();
}


// GetSourceLocation() returns false when the descriptor was built without source information; the
// description is then empty. The overload for methods works the same way.
std::string leading_comment(const pb::ServiceDescriptor& service) {
  pb::SourceLocation location;
  return service.GetSourceLocation(&location) ? std::string(trim_ascii_whitespace(location.leading_comments)) : "";
}

std::string leading_comment(const pb::MethodDescriptor& method) {
  pb::SourceLocation location;
  return method.GetSourceLocation(&location) ? std::string(trim_ascii_whitespace(location.leading_comments)) : "";
}

std::uint32_t count_messages(const pb::Descriptor& message) {
  // Starts at 1 for the message itself. Protobuf generates a nested entry type for a map field, so
  // a message with one map field and no other nested type counts as 2.
  std::uint32_t count = 1;
  for (int i = 0; i < message.nested_type_count(); ++i) count += count_messages(*message.nested_type(i));
  return count;
}

}  // namespace

GrpcMethodKind grpc_method_kind(const pb::MethodDescriptor& method) {
  if (method.client_streaming()) {
    return method.server_streaming() ? GrpcMethodKind::BidiStreaming : GrpcMethodKind::ClientStreaming;
  }
  return method.server_streaming() ? GrpcMethodKind::ServerStreaming : GrpcMethodKind::Unary;
}

// Settles the include folders, reads and checks the selected files, then imports them by names
// relative to those folders. An import path that is not a folder costs a warning, while a selected
// file that is missing or unreadable ends the compile.
Result<CompiledProtos> compile_proto_files(const std::vector<std::string>& proto_files,
                                           const std::vector<std::string>& import_paths, const FileReader& read) {
  std::vector<std::string> files;
  for (const std::string& entry : proto_files) {
    const std::string_view trimmed = trim_unicode_whitespace(entry);
    if (!trimmed.empty()) files.emplace_back(trimmed);
  }
  if (files.empty()) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "No .proto files selected. Click Import .proto to pick one (or switch to Server Reflection).");
  }
  CompiledProtos out;
  std::vector<fs::path> folders;
  for (const std::string& entry : import_paths) {
    const std::string_view trimmed = trim_unicode_whitespace(entry);
    if (trimmed.empty()) continue;
    if (is_folder(fs::path(trimmed))) {
      folders.emplace_back(trimmed);
    } else {
      out.warnings.push_back(fmt::format("Import path '{}' is not a folder; it was skipped.", trimmed));
    }
  }
  std::vector<std::pair<fs::path, std::string>> selected;
  for (const std::string& file : files) {
    std::error_code ec;
    const fs::path path(file);
    if (!fs::exists(path, ec) || is_folder(path)) {
      return make_error(CoreErrorKind::NotFound, fmt::format("Proto file '{}' does not exist", file));
    }
    auto text = read(path, kProtoFile);
    if (!text) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Proto file '{}' was not read: {}", file,
                                                                  text.error().text));
    }
    // One entry per file, added before the continue below, so that files, selected and names share
    // their indexes.
    selected.emplace_back(path, std::move(*text));
    // A file outside the include folders brings its own folder along, so it gets a name and its
    // siblings can be imported. With import path /p, the file /p/a/x.proto adds nothing and
    // becomes a/x.proto, while /q/y.proto adds /q and becomes y.proto. Added folders go to the
    // end, after the given import paths.
    if (std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) { return lies_below(path, folder); })) {
      continue;
    }
    fs::path parent = path.parent_path();
    if (parent.empty() && path.has_root_path()) parent = ".";
    if (std::find(folders.begin(), folders.end(), parent) == folders.end()) folders.push_back(parent);
  }
  std::vector<std::string> names;
  for (const std::string& file : files) names.push_back(virtual_name(fs::path(file), folders));
  auto compiled = std::make_shared<CompiledPool>(folders, std::vector<ProtoSourceText>{}, read);
  // Served under the path the compiler will ask for: its folder joined to its virtual name.
  for (std::size_t i = 0; i < selected.size(); ++i) {
    for (const fs::path& folder : folders) {
      // Built the same way as in ProtoSourceTree::Open(), which looks up the path as joined, not
      // normalised. Folder ./p and file p/x.proto match after normalising, and the text is stored
      // under ./p/x.proto.
      const fs::path asked = folder.empty() ? fs::path(names[i]) : folder / names[i];
      if (asked.lexically_normal() == selected[i].first.lexically_normal()) {
        compiled->tree.preload(asked, selected[i].second);
      }
    }
  }
  out.descriptors = CORV_TRY(import_all(std::move(compiled), files, names));
  return out;
}

Result<std::shared_ptr<const GrpcDescriptorSet>> compile_proto_texts(std::vector<ProtoSourceText> texts,
                                                                     const std::vector<std::string>& names) {
  // With no include folders Open() has nothing to search on disk, so the reader passed here is not
  // called.
  auto compiled = std::make_shared<CompiledPool>(std::vector<fs::path>{}, std::move(texts), read_files_here());
  return import_all(std::move(compiled), names, names);
}

GrpcCatalog build_grpc_catalog(const GrpcDescriptorSet& descriptors, std::string origin,
                               std::optional<std::string> reflection_version, std::vector<std::string> warnings) {
  GrpcCatalog catalog;
  for (const pb::FileDescriptor* file : descriptors.files) {
    catalog.files.push_back(file->name());
    for (int m = 0; m < file->message_type_count(); ++m) catalog.message_types += count_messages(*file->message_type(m));
    for (int s = 0; s < file->service_count(); ++s) {
      const pb::ServiceDescriptor& service = *file->service(s);
      // The prefix covers the v1 and v1alpha reflection services alike. Their files and message
      // types still count in the catalog.
      if (service.full_name().starts_with("grpc.reflection.")) continue;
      GrpcServiceInfo info{service.full_name(), file->package(), file->name(), leading_comment(service), {}};
      for (int i = 0; i < service.method_count(); ++i) {
        const pb::MethodDescriptor& method = *service.method(i);
        info.methods.push_back(GrpcMethodInfo{method.name(), fmt::format("/{}/{}", service.full_name(), method.name()),
                                              grpc_method_kind(method), method.input_type()->full_name(),
                                              method.output_type()->full_name(), leading_comment(method)});
      }
      catalog.services.push_back(std::move(info));
    }
  }
  // The set lists files in dependency order, which varies with the order of selection; sorting
  // services and files makes the catalog independent of it.
  std::stable_sort(catalog.services.begin(), catalog.services.end(),
                   [](const GrpcServiceInfo& a, const GrpcServiceInfo& b) { return a.name < b.name; });
  std::sort(catalog.files.begin(), catalog.files.end());
  catalog.origin = std::move(origin);
  catalog.reflection_version = std::move(reflection_version);
  catalog.warnings = std::move(warnings);
  // Cut to whole microseconds and then divided as a double, so the milliseconds keep a fraction:
  // 1,234,567 microseconds become 1234.567.
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  catalog.loaded_at_ms = static_cast<double>(now.time_since_epoch().count()) / 1000.0;
  return catalog;
}

}  // namespace corvanite
