#pragma once
// The XML pretty printer: one markup item per line, two spaces per open element; every
// tag, attribute, comment, CDATA section, declaration, processing instruction and
// reference is written byte for byte as it came, only the white space around markup
// changes. Text stays on the line of the item before it, so an element holding only text
// keeps one line. Serves response views and the comparison of XML bodies.
//
// Indentation grows with depth on every line, so a small body nested thousands deep
// would format into hundreds of megabytes: the printer refuses elements nested deeper
// than kXmlMaxPrettyDepth and stops once its text passes the caller's byte bound.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

struct ViewFold;

//! Most elements open at once that the printer formats. Documents in use stay far below;
//! the bound keeps each line's indentation under about half a kilobyte.
inline constexpr std::size_t kXmlMaxPrettyDepth = 256;

//! Why the printer stopped.
enum class XmlPrettyStop : std::uint8_t {
  Malformed,  //!< the reader's message: malformed or unclosed markup, a bad character, not UTF-8
  TooDeep,    //!< an element opened below kXmlMaxPrettyDepth open ones
  TooLarge,   //!< the text passed the byte bound
};

struct XmlPrettyError {
  XmlPrettyStop stop = XmlPrettyStop::Malformed;
  std::string message;  //!< "<what> at byte <offset>"
};

//! Where the printer writes its text, piece by piece, in order.
class XmlPrettySink {
 public:
  virtual ~XmlPrettySink() = default;
  //! Bytes as they are (they may hold line breaks of their own).
  virtual void text(std::string_view bytes) = 0;
  //! A line break and two spaces per depth level.
  virtual void newline(std::size_t depth) = 0;
  //! Bytes written so far.
  virtual std::uint64_t byte_count() const = 0;
};

//! Formats `bytes` into `out`, stopping at the first problem or once more than
//! `max_bytes` are written; what was written before a stop is the caller's to drop.
//! Elements still open at the end are not an error. A leading byte-order mark is skipped.
std::expected<void, XmlPrettyError> pretty_print_xml_to(std::string_view bytes, XmlPrettySink& out,
                                                        std::uint64_t max_bytes);

//! The re-indented document, at most `max_bytes` long, or why there is none.
std::expected<std::string, XmlPrettyError> pretty_print_xml(std::string_view bytes, std::uint64_t max_bytes);

//! Finds the foldable ranges of a pretty-printed XML text fed to it in pieces: from a line
//! opening an element to the line of its end tag.
class XmlFoldScanner {
 public:
  void feed(std::string_view bytes);
  //! The folds, sorted by start then end; the scanner is spent.
  std::vector<ViewFold> finish();

 private:
  void end_line();

  std::uint32_t line_ = 0;
  bool started_ = false;   //!< the line holds a byte that is not white space
  bool second_ = false;    //!< ...and a byte after it
  bool longer_ = false;    //!< ...and a byte that is not white space after it: two bytes or more trimmed
  char head_[2] = {0, 0};  //!< the trimmed line's first two bytes
  char tail_[2] = {0, 0};  //!< its last two bytes
  char previous_ = 0;      //!< the byte before the current one on this line
  bool closes_ = false;    //!< "</" stands somewhere on the line
  std::vector<std::uint32_t> open_;
  std::vector<ViewFold> folds_;
};

//! The foldable ranges of a whole pretty-printed XML text, sorted by start then end.
std::vector<ViewFold> find_xml_folds(std::string_view pretty);

}  // namespace corvanite
