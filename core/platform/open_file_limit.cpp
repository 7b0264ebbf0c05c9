/*
 * Raises the soft limit behind a once_flag, which makes concurrent callers wait until it is done.
 */
#include "core/platform/open_file_limit.h"

#include <sys/resource.h>

#include <mutex>

namespace corvanite {

void raise_open_file_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    // A process without privileges may raise its soft limit as far as this.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
}

}  // namespace corvanite
