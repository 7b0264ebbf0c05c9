#pragma once
// What the capture log keeps of a body on its way through the proxy: its first bytes up
// to a limit, and the count of all of them. The connection passes each data frame on to
// the reader unchanged and shows it to the wrapper; the wrapper completes exactly once,
// when the body ends, when it fails, or when the wrapper is dropped before either (the
// client went away, the connection closed).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! What a capturing body reports when it completes.
struct CapturedBody {
  std::string kept;                  //!< the first bytes, at most the capture limit
  std::optional<std::string> error;  //!< why the body did not reach its end
  std::uint64_t total = 0;           //!< every body byte that passed through
};

inline constexpr std::string_view kBodyClosedEarlyText = "The connection closed before the body ended";

class CapturingBody {
 public:
  using Completion = std::move_only_function<void(CapturedBody)>;

  CapturingBody(std::size_t limit, Completion completion);
  //! Completes when nothing else did: without an error when the inner body had reached its
  //! end, else with "The connection closed before the body ended".
  ~CapturingBody();
  CapturingBody(CapturingBody&& other) noexcept;
  CapturingBody& operator=(CapturingBody&&) = delete;
  CapturingBody(const CapturingBody&) = delete;
  CapturingBody& operator=(const CapturingBody&) = delete;

  //! One data frame passing through: counted whole, kept while the kept bytes are under
  //! the limit (the frame that crosses it is cut). Ignored once completed.
  void data(std::string_view frame);
  //! The inner body holds no more data (its reader is done) though its end has not been
  //! passed on yet: a drop from now on is no failure.
  void inner_reached_end() { inner_ended_ = true; }
  //! The body ended: completes without an error.
  void end();
  //! The body failed with the HTTP library's description: completes with it.
  void fail(std::string error_text);

  bool completed() const { return !completion_; }
  std::uint64_t total() const { return total_; }

 private:
  void complete(std::optional<std::string> error);

  std::size_t limit_;
  std::string kept_;
  std::uint64_t total_ = 0;
  bool inner_ended_ = false;
  Completion completion_;
};

}  // namespace corvanite
