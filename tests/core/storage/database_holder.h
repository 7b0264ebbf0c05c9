#pragma once
// The database file held by another process: python3's sqlite3 takes the write lock with
// BEGIN EXCLUSIVE and keeps it until the test lets it go (a line on its input) or the
// holder is dropped, so that a test shows what each store does while another program
// (the sqlite3 shell, a backup tool) holds the file, and once it has let go.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace corvanite::testing {

class DatabaseHolder {
 public:
  //! Starts the holder and waits (up to 20 s) until it holds the lock.
  explicit DatabaseHolder(const std::filesystem::path& db) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    static const char* kScript =
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
        "c.execute('BEGIN EXCLUSIVE')\n"
        "print('held', flush=True)\n"
        "sys.stdin.readline()\n"
        "c.execute('ROLLBACK')\n"
        "c.close()\n"
        "print('released', flush=True)\n";
    const std::string path = db.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      ::execlp("python3", "python3", "-c", kScript, path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    held_ = read_word("held");
    EXPECT_TRUE(held_) << "python3 did not take the database's lock";
  }
  ~DatabaseHolder() {
    release();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  DatabaseHolder(const DatabaseHolder&) = delete;
  DatabaseHolder& operator=(const DatabaseHolder&) = delete;

  bool held() const { return held_; }

  //! Lets the lock go and waits (up to 20 s) until the holder has closed its connection.
  void release() {
    if (input_ < 0) return;
    (void)!::write(input_, "\n", 1);
    ::close(input_);
    input_ = -1;
    if (held_) {
      EXPECT_TRUE(read_word("released")) << "python3 did not let the database go";
    }
    held_ = false;
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  //! Reads the holder's output until it has said `word`, for at most 20 s.
  bool read_word(const std::string& word) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (said_.find(word) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return false;
      said_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool held_ = false;
  std::string said_;
};

}  // namespace corvanite::testing
