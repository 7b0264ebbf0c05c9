#pragma once
// The HTTP/1.x parser of every message a local server or the proxy reads from a peer: a
// request of a client, an answer of an origin. Beast keeps each field behind 16-bit
// offsets and throws std::length_error from inside its parser for a name or value it
// cannot hold, where no caller can catch it: a peer could end the process with one header
// line. This parser refuses such a field as a parse error before anything is stored, in
// the head and in a chunked body's trailer alike.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

namespace corvanite {

//! The longest field name, and the longest value, in bytes that a head may carry: what
//! Beast's field storage holds (a 16-bit offset covers the name and its ": ").
inline constexpr std::size_t kMaxHeaderFieldBytes = 65533;

//! What a peer is told of a head that carries a longer one.
inline constexpr std::string_view kHeaderFieldTooLargeText = "A header field is larger than 64 KiB";

//! Whether an answer's field fits the same bound: the library's fields refuse a longer
//! name or value (std::length_error from the insert), so such an answer cannot be written.
constexpr bool answer_field_fits(std::string_view name, std::string_view value) {
  return name.size() <= kMaxHeaderFieldBytes && value.size() <= kMaxHeaderFieldBytes;
}

//! The text of the 500 a local server sends instead of an answer with such a field, naming
//! it (its first 64 bytes when longer): "The answer's header '<name>' is larger than 64
//! KiB, more than an HTTP/1.1 head can carry".
std::string answer_field_too_large_text(std::string_view name);

//! The parse error of such a field, "a header field is larger than 64 KiB".
boost::system::error_code header_field_too_large();
bool is_header_field_too_large(const boost::system::error_code& ec);

template <bool isRequest, class Body>
class FieldBoundParser : public boost::beast::http::parser<isRequest, Body> {
  using Base = boost::beast::http::parser<isRequest, Body>;

 public:
  FieldBoundParser() = default;

  //! Takes over a parser whose head is read and whose body is not, to read the body as
  //! another body type.
  template <class OtherBody>
  explicit FieldBoundParser(FieldBoundParser<isRequest, OtherBody>&& other)
      : Base(std::move(static_cast<boost::beast::http::parser<isRequest, OtherBody>&>(other))) {}

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::system::error_code& ec) override {
    if (name_string.size() > kMaxHeaderFieldBytes || value.size() > kMaxHeaderFieldBytes) {
      ec = header_field_too_large();
      return;
    }
    this->get().insert(name, name_string, value);
  }
};

}  // namespace corvanite
