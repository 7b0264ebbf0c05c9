#pragma once
// A node child that runs a bench's other side: `node <harness> <args…>` with its standard
// input and output on two pipes; the bench writes a line and reads the answer. Closing
// its input ends node, which the destructor then waits for.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvanite::bench {

class NodeProcess {
 public:
  explicit NodeProcess(std::vector<std::string> argv) {
    int to_node[2], from_node[2];
    if (::pipe(to_node) != 0 || ::pipe(from_node) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_node[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_node[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_node[1]);
    posix_spawn_file_actions_addclose(&actions, from_node[0]);
    argv.insert(argv.begin(), "node");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_node[0]);
    ::close(from_node[1]);
    to_ = ::fdopen(to_node[1], "w");
    from_ = ::fdopen(from_node[0], "r");
  }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;
  ~NodeProcess() {
    if (to_) std::fclose(to_);  // node ends at the end of its input
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  bool running() const { return pid_ > 0 && to_ && from_; }
  FILE* to() const { return to_; }
  FILE* from() const { return from_; }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace corvanite::bench
