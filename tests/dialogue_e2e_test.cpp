// The dialogue end to end: fed through a pipe, and typed on a real
// pseudo-terminal where passwords must not be echoed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "e2e_support.h"

using e2e::Banner;
using e2e::Msg;
using e2e::RunKeygen;

namespace {

const std::string kGreeting =
    Msg(1, "Quorix Key Generator [Version v2.21.0] <'-? for help>\n"
           "Answer each question and press Enter; passwords stay hidden while you type.\n") +
    Msg(0, "Interactive mode...\n");
const std::string kPacketsMenu = "1. 1 keypair packet   2. 8 keypair packets ";
const std::string kPackets =
    Msg(2, "Please select number of packets: \n") + Msg(1, kPacketsMenu) + Msg(2, "(1/2)?\n");
const std::string kPacketsAgain =
    Msg(3, "Please select  number of packets: ") + Msg(1, kPacketsMenu) + Msg(3, "(1/2)?\n");
const std::string kCurve = Msg(2, "Please select algorithm: ") +
                           Msg(1, "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1 ") +
                           Msg(2, "(1/2/3/4)?\n");
const std::string kCurveAgain = Msg(3, "Please select algorithm: ") +
                                Msg(1, "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1") +
                                Msg(3, "(1/2/3/4)?\n");
const std::string kCipher =
    Msg(2, "Please select encrypting algorithm: ") + Msg(1, "1. aes256   2. aes128 ") + Msg(2, "(1/2)?\n");
const std::string kCipherAgain =
    Msg(3, "Please select encrypting algorithm: ") + Msg(1, "1. aes256   2. aes128 ") + Msg(3, "(1/2)?\n");
const std::string kEngine256 =
    Msg(1, "AES_256_cbc algorithm is selected for private key encryption\n") +
    Msg(1, "Generating Prime256v1 keys... \n") + Msg(1, "Private key PEM file created \n") +
    Msg(1, "Public key PEM file created \n") + Msg(1, "public key hash file created \n");
const std::string kInputEnded =
    Msg(4, "\nError: End of input before the dialogue was complete, no key was generated.\n");
const std::string kPasswordInputEnded =
    Msg(4, "\nError: End of input while a password was awaited, no key was generated.\n");

std::string FolderPrompt(const std::string &folder) {
  return Msg(2, "Please enter Path for output files :\n ") + Msg(1, "<") + Msg(1, folder) + Msg(1, ">\n");
}

std::string FileLines(const std::string &dir, const std::string &n, bool numbered) {
  const std::string hashName = numbered ? "publicKeyHash" : "publicKeyhash";
  return Msg(1, "+ public key:      ") + Msg(1, dir + "publicKey" + n + ".pem\n") +
         Msg(1, "+ private key:     ") + Msg(1, dir + "privateKey" + n + ".pem\n") +
         Msg(1, "+ public hash key: ") + Msg(1, dir + hashName + n + ".bin\n");
}

void ExpectKey(const std::string &prv, const std::string &pub, const std::string &pass,
               const char *curve) {
  EVP_PKEY *priv = e2e::LoadEncryptedPrivateKey(prv, pass);
  EVP_PKEY *pubKey = e2e::LoadPublicKey(pub);
  EXPECT_TRUE(e2e::SamePublicKey(priv, pubKey)) << prv;
  if (pubKey) {
    EXPECT_EQ(e2e::CurveName(pubKey), curve) << pub;
  }
  EVP_PKEY_free(priv);
  EVP_PKEY_free(pubKey);
}

TEST(Dialogue, OnePacketThroughAPipe) {
  e2e::TempDir home;
  e2e::RunOptions options;
  options.env["HOME"] = home.path();
  options.input = "\n1\nabcd\nabcd\n1\n1\n";
  const auto result = RunKeygen({}, options);
  const std::string folder = home.path() + "/Quorix_KeyGen/";
  EXPECT_EQ(result.out,
            Banner() + kGreeting + FolderPrompt(folder) + kPackets +
                Msg(0, "Generate 1 key packet !\n") + Msg(2, "Please enter Password\n") +
                Msg(2, "Please re-enter your Password\n") + kCurve + kCipher +
                Msg(1, "Prime256v1 curve is selected. \n") + kEngine256 +
                Msg(0, "Keys generated successfully.\n") + FileLines(folder, "", false));
  EXPECT_EQ(result.exitCode, 0);
  ExpectKey(folder + "privateKey.pem", folder + "publicKey.pem", "abcd", "prime256v1");
  EXPECT_EQ(e2e::Mode(folder + "privateKey.pem"), 0400);
}

TEST(Dialogue, EightPacketsWithEveryKindOfRefusedAnswer) {
  e2e::TempDir home;
  const std::string folder = home.path() + "/run1/";
  std::string input = folder + "\n" + " 1\n1 \n01\none\n2\n";
  std::string passwords =
      Msg(2, "Please enter Password [0]\n") +
      Msg(4, "Error: missing -pwd (--password) parametre : password is mandatory\n") +
      Msg(2, "Please enter your Password [0]\n") +
      Msg(4, "Error: password must be more than 3 caracters\n") +
      Msg(2, "Please enter your Password [0]\n");
  input += "\nab\n";
  for (int k = 0; k < 8; ++k) {
    const std::string n = std::to_string(k), pass = "secret-" + n;
    if (k != 0) passwords += Msg(2, "Please enter Password [" + n + "]\n");
    if (k == 5) {
      input += pass + "\n" + "Secret-5\n";
      passwords += Msg(2, "Please re-enter your Password [5]\n") +
                   Msg(4, "Error: Password [5] doesn't match\n") +
                   Msg(2, "Please enter Password [5]\n");
    }
    input += pass + "\n" + pass + "\n";
    passwords += Msg(2, "Please re-enter your Password [" + n + "]\n");
  }
  input += "0\n5\n4\n3\n2\n";

  e2e::RunOptions options;
  options.env["HOME"] = home.path();
  options.input = input;
  const auto result = RunKeygen({}, options);

  std::string expected = Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") +
                         kPackets + kPacketsAgain + kPacketsAgain + kPacketsAgain + kPacketsAgain +
                         Msg(0, "Generate 8 key packets !\n") + passwords + kCurve + kCurveAgain +
                         kCurveAgain + kCipher + kCipherAgain +
                         Msg(1, "brainpoolP384t1 curve is selected.\n");
  for (int k = 0; k < 8; ++k) {
    expected += Msg(1, "AES_128_cbc algorithm is selected for private key encryption\n") +
                Msg(1, "Generating brainpoolP384t1 keys... \n") + Msg(1, "Private key PEM file created \n") +
                Msg(1, "Public key PEM file created \n") + Msg(1, "public key hash file created \n") +
                Msg(0, "Keys packet " + std::to_string(k) + " generated successfully.\n") +
                FileLines(folder, "0" + std::to_string(k), true) + Msg(1, std::string(60, '-') + "\n");
  }
  expected += Msg(0, "Hash of table of Hash of {algorithm + public Key} file generated successfully.\n") +
              Msg(1, "+ Hash Hash: ") + Msg(1, folder + "publicKeysHashHashes.bin\n");
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exitCode, 0);
  for (int k = 0; k < 8; ++k) {
    const std::string n = "0" + std::to_string(k);
    ExpectKey(folder + "privateKey" + n + ".pem", folder + "publicKey" + n + ".pem",
              "secret-" + std::to_string(k), "brainpoolP384t1");
  }
  EXPECT_EQ(result.out.find("secret-"), std::string::npos) << "a password was printed";
}

TEST(Dialogue, BareFolderNameIsAskedForAndCreated) {
  e2e::TempDir home;
  e2e::RunOptions options;
  options.env["HOME"] = home.path();
  options.cwd = home.path();
  options.input = "keys\ny\n1\nabcd\nabcd\n1\n1\n";
  const auto result = RunKeygen({}, options);
  const std::string question =
      Msg(1, "keys\n") + Msg(3, "Warning: File path does not exist. Do you want to create it?\n(y/n)");
  EXPECT_NE(result.out.find(FolderPrompt(home.path() + "/Quorix_KeyGen/") + question + kPackets),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find(FileLines("keys/", "", false)), std::string::npos);
  ExpectKey(home / "keys/privateKey.pem", home / "keys/publicKey.pem", "abcd", "prime256v1");
}

TEST(Dialogue, RefusedFolderQuestionEndsBeforeThePacketQuestion) {
  e2e::TempDir home;
  e2e::RunOptions options;
  options.env["HOME"] = home.path();
  options.input = home.path() + "/missing/run\nn\n1\n";
  const auto result = RunKeygen({}, options);
  EXPECT_EQ(result.out,
            Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") +
                Msg(1, home.path() + "/missing\n") +
                Msg(3, "Warning: File path does not exist. Do you want to create it?\n(y/n)") +
                Msg(4, "Error: Can not create path."));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(e2e::Exists(home / "missing"));
}

TEST(Dialogue, EndOfInputAtEveryPromptEndsTheRun) {
  const struct {
    const char *name;
    std::string input;
    std::string lastMessage;
  } cases[] = {
      {"folder", "", kInputEnded},
      {"packets", "\n", kInputEnded},
      {"packets retry", "\n3\n", kInputEnded},
      {"password", "\n1\n", kPasswordInputEnded},
      {"confirmation", "\n1\nabcd\n", kPasswordInputEnded},
      {"eighth password", "\n2\naaaa\naaaa\nbbbb\nbbbb\n", kPasswordInputEnded},
      {"curve", "\n1\nabcd\nabcd\n", kInputEnded},
      {"cipher", "\n1\nabcd\nabcd\n1\n", kInputEnded},
      {"folder question", "MISSING/x\n", Msg(4, "Error: Can not create path.")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir home;
    e2e::RunOptions options;
    options.env["HOME"] = home.path();
    options.input = c.input;
    const std::string marker = "MISSING";
    if (options.input.find(marker) != std::string::npos)
      options.input.replace(options.input.find(marker), marker.size(), home / "missing");
    options.timeoutSeconds = 20;
    const auto result = RunKeygen({}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_GE(result.out.size(), c.lastMessage.size());
    EXPECT_EQ(result.out.substr(result.out.size() - c.lastMessage.size()), c.lastMessage) << result.out;
    EXPECT_FALSE(e2e::Exists(home / "Quorix_KeyGen/privateKey.pem"));
    EXPECT_FALSE(e2e::Exists(home / "Quorix_KeyGen/privateKey00.pem"));
  }
}

// The program on the slave side of a pseudo-terminal.
class PtySession {
 public:
  explicit PtySession(const std::string &home) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      execl(QKG_BINARY, QKG_BINARY, static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool ok() const { return pid_ > 0 && master_ >= 0; }

  // Reads until text has appeared in the output since the last call.
  bool WaitFor(const std::string &text, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen_.find(text, mark_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<size_t>(n));
    }
    mark_ = seen_.find(text, mark_) + text.size();
    return true;
  }

  void Type(const std::string &text) { ASSERT_EQ(write(master_, text.data(), text.size()), (ssize_t)text.size()); }

  // The slave's local modes, read through the master (they share them).
  tcflag_t LocalModes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t.c_lflag;
  }

  int Wait(int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      // Keep draining so the program never blocks on a full terminal.
      pollfd fd = {master_, POLLIN, 0};
      if (master_ < 0) {
        usleep(20000);
      } else if (poll(&fd, 1, 50) > 0) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) seen_.append(buf, static_cast<size_t>(n));
      }
    }
    waited_ = true;
    return status;
  }

  void HangUp() {
    close(master_);
    master_ = -1;
  }

  pid_t pid() const { return pid_; }
  const std::string &seen() const { return seen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string seen_;
  size_t mark_ = 0;
};

TEST(DialogueOnATerminal, PasswordsAreHiddenAndEchoComesBack) {
  e2e::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitFor("Please enter Path for output files"));
  s.Type("\n");
  ASSERT_TRUE(s.WaitFor("(1/2)?"));
  s.Type("1\n");
  ASSERT_TRUE(s.WaitFor("Please enter Password"));
  EXPECT_EQ(s.LocalModes() & (ECHO | ICANON), 0u) << "echo or line editing still on";
  s.Type("hidden-secret\n");
  ASSERT_TRUE(s.WaitFor("Please re-enter your Password"));
  s.Type("hidden-secret\n");
  ASSERT_TRUE(s.WaitFor("(1/2/3/4)?"));
  EXPECT_EQ(s.LocalModes() & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  // Line editing is back: the erase key removes the 9.
  s.Type("9\x7f" "4\n");
  ASSERT_TRUE(s.WaitFor("(1/2)?"));
  s.Type("2\n");
  ASSERT_TRUE(s.WaitFor("brainpoolP384t1 curve is selected."));
  const int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(s.seen().find("hidden-secret"), std::string::npos) << "the password was echoed";
  ExpectKey(home / "Quorix_KeyGen/privateKey.pem", home / "Quorix_KeyGen/publicKey.pem",
            "hidden-secret", "brainpoolP384t1");
}

TEST(DialogueOnATerminal, InterruptOrTerminationDuringEntryRestoresTheTerminal) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    e2e::TempDir home;
    PtySession s(home.path());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.WaitFor("Please enter Path for output files"));
    s.Type("\n2\n");
    ASSERT_TRUE(s.WaitFor("Please enter Password [0]"));
    s.Type("half-typed");
    ASSERT_EQ(s.LocalModes() & ECHO, 0u);
    if (sig == SIGINT)
      s.Type("\x03");  // Ctrl-C on the terminal
    else
      kill(s.pid(), SIGTERM);
    const int status = s.Wait();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(s.LocalModes() & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
    EXPECT_FALSE(e2e::Exists(home / "Quorix_KeyGen/privateKey00.pem"));
  }
}

TEST(DialogueOnATerminal, HangUpDuringEntryEndsTheRun) {
  e2e::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitFor("Please enter Path for output files"));
  s.Type("\n1\n");
  ASSERT_TRUE(s.WaitFor("Please enter Password"));
  s.HangUp();  // the terminal is gone: input has ended
  const int status = s.Wait();
  ASSERT_NE(status, -1) << "still waiting for a password";
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 1) ||
              (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP))
      << status;
  EXPECT_FALSE(e2e::Exists(home / "Quorix_KeyGen/privateKey.pem"));
}

}  // namespace
