/*
 * Decides how a response body is shown and writes that text to a view file, together with the line
 * index, folds and figures that describe it. format_view_text rejects binary data, picks JSON, XML
 * or plain text from the content type and the first bytes, and sends the result through one
 * ViewWriter. When a printer gives up, the raw body is written instead, with a note. The file is
 * built under a temporary name and renamed once complete, so the final path does not show
 * half-written text.
 */
#include "core/processing/large_body/view_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/processing/large_body/json_check.h"
#include "core/processing/large_body/json_pretty.h"
#include "core/processing/large_body/pretty_bound.h"
#include "core/processing/large_body/view_writer.h"
#include "core/processing/large_body/xml_pretty.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

// Changes only A to Z, so other UTF-8 bytes stay as they are and the locale plays no part.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

//! The file being built: a name of its own beside the final one, removed unless kept.
struct BuildingFile {
  std::filesystem::path path;
  int fd = -1;
  // Set after the rename; until then an early return deletes the file through the destructor.
  bool kept = false;
  ~BuildingFile() {
    if (fd >= 0) ::close(fd);
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

constexpr std::string_view kNestedTooDeeply = "Nested too deeply to show formatted; showing the raw text.";

//! The XML printer's text into the view file, its folds found as the lines go by.
class XmlViewSink final : public XmlPrettySink {
 public:
  explicit XmlViewSink(ViewWriter& writer) : writer_(writer) {}
  void text(std::string_view bytes) override {
    // Writer and scanner must get the same text in the same order, or the folds would not fit the
    // lines in the file.
    writer_.write_view_text(bytes);
    folds_.feed(bytes);
  }
  void newline(std::size_t depth) override {
    writer_.write_view_newline(depth);
    folds_.feed("\n");  // the indentation after it is white space, which the folds skip
  }
  std::uint64_t byte_count() const override { return writer_.byte_count(); }
  // Ends the scan, so it is to be called once printing is over.
  std::vector<ViewFold> take_folds() { return folds_.finish(); }

 private:
  ViewWriter& writer_;
  XmlFoldScanner folds_;
};

}  // namespace

bool is_binary_body(std::string_view body) {
  // Only the first kBinaryTestBytes bytes are looked at, so a zero byte further on does not make
  // the body binary.
  const std::string_view head = body.substr(0, kBinaryTestBytes);
  if (std::memchr(head.data(), 0, head.size()) != nullptr) return true;
  // A character cut by the end of the window only counts when the body goes on.
  return !is_valid_utf8(head, /*allow_cut_tail=*/body.size() > head.size());
}

Result<ResponseView> format_view_text(const std::filesystem::path& views_folder, std::string_view view_id,
                                      std::string_view body, std::string_view content_type) {
  const auto started = std::chrono::steady_clock::now();
  if (is_binary_body(body)) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "This response is binary. Open Raw Wire \xE2\x86\x92 Hex + ASCII to inspect it.");
  }
  std::error_code ec;
  std::filesystem::create_directories(views_folder, ec);
  if (ec) return std::unexpected(view_file_error(ec.message()));

  // Built under a name of its own ("<name>.<n>.building.view", which no view id maps to,
  // and which start-up clears like any view file), then renamed into place.
  static std::atomic<std::uint64_t> building_counter{0};
  const std::string final_name = view_file_name(view_id);
  const std::string stem = final_name.substr(0, final_name.size() - 5);
  BuildingFile building;
  // The process id and the counter keep parallel builds of the same view id apart, and O_EXCL
  // below refuses a file that already exists.
  building.path = views_folder / fmt::format("{}.{}-{}.building.view", stem, ::getpid(), ++building_counter);
  building.fd = ::open(building.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (building.fd < 0) {
    const int error = errno;
    // With the path left in place, the destructor would unlink a file that this call did not
    // create. errno is saved first, since later calls may change it.
    building.path.clear();
    return std::unexpected(view_file_error_errno(error));
  }

  ViewWriter writer(building.fd);
  ResponseView view;
  view.info.view_id = std::string(view_id);

  const std::string type = lower_ascii(content_type);
  std::size_t first = 0;
  while (first < body.size() && (body[first] == ' ' || body[first] == '\t' || body[first] == '\r' || body[first] == '\n'))
    ++first;
  const bool blank = first == body.size();
  // The parsers get the text after a byte order mark, while the raw fallbacks write the body with
  // it.
  const std::string_view content = body.starts_with("\xEF\xBB\xBF") ? body.substr(3) : body;

  // Part of the content type is enough, so `application/problem+json` counts; otherwise a leading
  // bracket decides. Text that merely starts with `[` fails the check and ends up as plain text
  // with a note.
  if (type.find("json") != std::string::npos || (!blank && (body[first] == '{' || body[first] == '['))) {
    // The check comes before printing because the printer expects valid JSON. Nothing has been
    // written yet, so this fallback needs no restart.
    if (auto error = check_json_text(content)) {
      view.info.notes.push_back(fmt::format("Not valid JSON (line {}, column {}: {}); showing the raw text.",
                                            error->line, error->column, error->message));
      writer.write_view_text(body);
      view.info.kind = ViewKind::Text;
    } else if (pretty_print_json_view(content, writer, view.folds, max_pretty_bytes(content.size()))) {
      view.info.kind = ViewKind::Json;
    } else {
      // The printer stopped midway: its folds and bytes have to go before the raw text is written,
      // or the two would be mixed.
      view.folds.clear();
      writer.restart();
      view.info.notes.emplace_back(kNestedTooDeeply);
      writer.write_view_text(body);
      view.info.kind = ViewKind::Text;
    }
  } else if (type.find("xml") != std::string::npos || body.starts_with("<?xml")) {
    XmlViewSink sink(writer);
    auto printed = pretty_print_xml_to(content, sink, max_pretty_bytes(content.size()));
    if (printed) {
      // Folds are taken only on success, so the fallback leaves the list empty.
      view.folds = sink.take_folds();
      view.info.kind = ViewKind::Xml;
    } else {
      writer.restart();
      if (printed.error().stop == XmlPrettyStop::Malformed) {
        view.info.notes.push_back(
            fmt::format("Could not pretty-print the XML ({}); showing the raw text.", printed.error().message));
      } else {
        view.info.notes.emplace_back(kNestedTooDeeply);
      }
      writer.write_view_text(body);
      view.info.kind = ViewKind::Text;
    }
  } else {
    writer.write_view_text(body);
    view.info.kind = ViewKind::Text;
  }
  // Has to come before the close, while the descriptor is still open; a failure here ends the
  // build and the destructor removes the file.
  CORV_TRY(writer.finish());
  if (::close(building.fd) != 0) {
    // Linux releases the descriptor even when close reports an error. A second close in the
    // destructor could hit a descriptor opened elsewhere in the meantime.
    building.fd = -1;
    return std::unexpected(view_file_error_errno(errno));
  }
  building.fd = -1;

  // The view reads through its own descriptor, whatever later takes its path.
  const int read_fd = ::open(building.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (read_fd < 0) return std::unexpected(view_file_error_errno(errno));
  const std::filesystem::path final_path = views_folder / final_name;
  // rename replaces an existing file in one step; readers that hold the old one open keep reading
  // it.
  if (::rename(building.path.c_str(), final_path.c_str()) != 0) {
    // read_fd has no owner until ViewFile takes it, so it is closed by hand here, with errno saved
    // because close can change it.
    const int error = errno;
    ::close(read_fd);
    return std::unexpected(view_file_error_errno(error));
  }
  building.kept = true;
  view.file = std::make_shared<const ViewFile>(read_fd, final_path);

  const std::uint64_t lf = writer.line_breaks();
  const bool ends_with_lf = writer.byte_count() > 0 && writer.ends_with_lf();
  // A last line without a line break counts too: "a\nb" and "a\nb\n" both have 2 lines, and an
  // empty text has 1. The cap keeps the value within 32 bits.
  view.info.line_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(lf + (ends_with_lf ? 0 : 1), 4'294'967'295u));
  view.info.byte_size = writer.byte_count();
  // The size as received, byte order mark included, whereas byte_size is that of the text written
  // to the view.
  view.info.source_bytes = body.size();
  view.info.fold_count = static_cast<std::uint32_t>(view.folds.size());
  view.line_index = writer.take_line_index();
  view.info.build_ms = elapsed_ms_since(started);
  return view;
}

}  // namespace corvanite
