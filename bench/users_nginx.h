#pragma once
// One nginx worker on a free loopback port that answers every GET under /users/ with a
// small JSON body: the peer the send-road benchmarks send to, pinned like the others.

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "bench/local_peers.h"

namespace corvanite::bench {

struct UsersNginx {
  std::filesystem::path dir;
  std::uint16_t port = free_port();
  pid_t pid = -1;
  explicit UsersNginx(const std::filesystem::path& work) : dir(work / "nginx") {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "nginx.conf") << fmt::format(
        "worker_processes 1;\ndaemon off;\npid {0}/nginx.pid;\nerror_log {0}/error.log;\n"
        "events {{ worker_connections 1024; }}\nhttp {{\n  access_log off;\n  server_tokens off;\n"
        "  client_body_temp_path {0}/body;\n  proxy_temp_path {0}/proxy;\n  fastcgi_temp_path {0}/fastcgi;\n"
        "  uwsgi_temp_path {0}/uwsgi;\n  scgi_temp_path {0}/scgi;\n"
        "  server {{\n    listen 127.0.0.1:{1};\n    location /users/ {{\n      default_type application/json;\n"
        "      return 200 '{{\"ok\":true}}';\n    }}\n  }}\n}}\n",
        dir.string(), port);
    pid = spawn_quiet({"/usr/sbin/nginx", "-c", (dir / "nginx.conf").string(), "-e", (dir / "error.log").string()});
    pin_peer(pid);
  }
  //! Whether it answers on its port; says so on stderr when it does not.
  bool started() const {
    if (pid > 0 && wait_for_port(port)) return true;
    std::fprintf(stderr, "nginx did not start (is nginx-light installed?)\n");
    return false;
  }
  ~UsersNginx() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  UsersNginx(const UsersNginx&) = delete;
  UsersNginx& operator=(const UsersNginx&) = delete;
};

}  // namespace corvanite::bench
