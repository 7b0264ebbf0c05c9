#pragma once
// Files kept on disk when a captured request becomes a request draft: safe file names for
// what senders called their uploads, and the writes into a hit's attachment folder.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct RequestTabState;

//! A name that is safe as one path component: every character that is not a letter or a
//! number of any script, `-`, `.` or `_` becomes one `_` (a sequence that is not UTF-8
//! too), `.` is trimmed from both ends, and at most 120 characters are kept; `fallback`
//! when nothing is left. "../../etc/passwd" gives "_.._etc_passwd".
std::string attachment_file_name(std::string_view text, std::string_view fallback);

//! Writes `bytes` to `path`, replacing a file of that name. Missing folders above it are
//! made private (0700) and the file is private (0600), whatever the umask: attachments
//! hold what senders uploaded. Failures are StorageError "Cannot create '<folder>':
//! <reason>" or "Cannot write '<path>': <reason>"; the reason is the system's text, or
//! "background task failed" when the pool's task itself failed. Both steps run on
//! `pool`, one after the other; `bytes` must live until the call completes.
boost::asio::awaitable<Status> write_attachment(boost::asio::thread_pool& pool, std::filesystem::path path,
                                                std::string_view bytes);

//! Keeps a body whole as `body.bin` in `folder` and makes the tab send that file: body
//! mode binary, body the file's path (invalid Unicode in it as U+FFFD). A failed write
//! leaves the tab as it was.
boost::asio::awaitable<Status> attach_body_file(boost::asio::thread_pool& pool, RequestTabState& tab,
                                                std::filesystem::path folder, std::string_view body);

}  // namespace corvanite
