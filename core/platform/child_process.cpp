/*
 * Starts a child program through posix_spawnp, with file actions that set up its descriptors
 * before it runs.
 */
#include "core/platform/child_process.h"

#include <spawn.h>

#include <cstring>

extern char** environ;

namespace corvanite {

Result<pid_t> spawn_child(const std::string& program, const std::vector<std::string>& args, ChildStdio stdio) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change until the spawn call has
  // returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies; the close runs after, from 3 upwards.
  if (stdio.in) posix_spawn_file_actions_adddup2(&actions, *stdio.in, 0);
  if (stdio.out) posix_spawn_file_actions_adddup2(&actions, *stdio.out, 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted; pid is meaningful
  // only when it returns 0.
  if (rc != 0) return make_error(CoreErrorKind::Internal, std::strerror(rc));
  return pid;
}

}  // namespace corvanite
