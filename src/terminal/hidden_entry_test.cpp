// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "hidden_entry.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A child on a real pty: its standard input is the pty's terminal, hidden
// by HideTerminalInput. The parent looks at the terminal's settings from
// the outside and tells the child how to end.
class HiddenChild {
 public:
  HiddenChild() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // A group of its own whose parent is in the session: not orphaned, so
      // a stop signal stops it wherever the suite runs.
      setpgid(0, 0);
      dup2(slave_, 0);
      close(up[0]);
      close(down[1]);
      const char hidden = qkg::HideTerminalInput() ? 'h' : 'n';
      if (write(up[1], &hidden, 1) != 1) _exit(3);
      char how = 0;
      while (read(down[0], &how, 1) == 1) {
        if (how == 'q') {
          qkg::ShowTerminalInput();
          _exit(0);
        }
        if (how == 't') raise(SIGTERM);
        if (how == 's') {
          const char stop = qkg::TakeStopDuringHiddenEntry() ? 'y' : 'n';
          if (write(up[1], &stop, 1) != 1) _exit(3);
        }
      }
      _exit(4);
    }
    close(up[1]);
    close(down[0]);
    up_ = up[0];
    down_ = down[1];
  }
  ~HiddenChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, up_, down_})
      if (fd >= 0) close(fd);
  }
  char Read() {
    char c = 0;
    return read(up_, &c, 1) == 1 ? c : 0;
  }
  void Tell(char how) { ASSERT_EQ(write(down_, &how, 1), 1); }
  bool Echo() const {
    struct termios t = {};
    tcgetattr(slave_, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  // The child's status once it ended or stopped.
  int Wait(int options = 0) {
    int status = 0;
    if (waitpid(pid_, &status, options) == pid_ && !WIFSTOPPED(status)) pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  int master_ = -1, slave_ = -1, up_ = -1, down_ = -1;
  pid_t pid_ = -1;
};

TEST(HiddenEntry, EchoIsBackAtTheEndAndWhenASignalEndsTheProcess) {
  const struct {
    const char *name;
    char how;
    bool killed;
  } cases[] = {{"normal end", 'q', false}, {"SIGTERM", 't', true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HiddenChild child;
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.Read(), 'h');
    EXPECT_FALSE(child.Echo());
    child.Tell(c.how);
    const int status = child.Wait();
    if (c.killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_TRUE(child.Echo());
  }
}

TEST(HiddenEntry, AStopGivesTheTerminalBackAndGoingOnHidesItAgain) {
  HiddenChild child;
  ASSERT_GT(child.pid(), 0);
  ASSERT_EQ(child.Read(), 'h');
  child.Tell('s');
  EXPECT_EQ(child.Read(), 'n');  // no stop yet
  kill(child.pid(), SIGTSTP);
  ASSERT_TRUE(WIFSTOPPED(child.Wait(WUNTRACED)));
  EXPECT_TRUE(child.Echo());
  kill(child.pid(), SIGCONT);
  child.Tell('s');
  EXPECT_EQ(child.Read(), 'y');
  EXPECT_FALSE(child.Echo());
  child.Tell('s');
  EXPECT_EQ(child.Read(), 'n');  // the mark is taken once
  child.Tell('q');
  child.Wait();
  EXPECT_TRUE(child.Echo());
}

TEST(HiddenEntry, InputThatIsNoTerminalIsLeftAlone) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    _exit(qkg::HideTerminalInput() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
