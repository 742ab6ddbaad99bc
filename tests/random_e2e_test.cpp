// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The random-data command run through the real binary: whole output, exit
// code, and the file left behind.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using test::Banner;
using test::Msg;
using test::RunKeygen;

namespace {

// Puts together the exact console text a random-data run should print and compares it with real
// runs, then examines the file's size, mode, owner and neighbours. The pieces are joined in
// printing order: banner, header, any notice or error, closing line. Tests set up the conditions
// around the program, such as its umask, a tiny file system or an address space cap, and use fresh
// scratch folders so that no files carry over between tests.
std::string Header(const std::string &size, const std::string &path) {
  return Msg(MSG_TITLE, "\nRandom Data Generation : \n") +
         Msg(MSG_INFO, "    Size        : " + size + " Bytes\n") +
         Msg(MSG_INFO, "    Output path : " + path + "\n");
}
// The text has no newline of its own; the one that Success begins with ends the line.
std::string Overwrite(const std::string &path) {
  return Msg(MSG_WARNING, "The file " + path + " already exists, it will be overwritten");
}
std::string Success(const std::string &path) {
  return Msg(MSG_SUCCESS, "\nRandom data generated successfully : " + path + "\n");
}
// Follows a more specific error in the expected output, and its leading newline ends that error's
// line.
std::string StepFailed(const std::string &path) {
  return Msg(MSG_ERROR, "\nFailed to create random data file : " + path);
}

// --- Success -----------------------------------------------------------------

struct SizeCase {
  const char *name;
  int size;
  bool existing;  // a 3000-byte file of 'x', mode 0640, is there beforehand
  bool relative;  // path given relative to the working folder
};

// Each size is tried with and without an old file. Sizes 0 and 1 are shorter than the 3000 old
// bytes, so a leftover tail would show in the size check; 1 << 20 (1048576) is longer.
const SizeCase kSizes[] = {
    {"empty, new file", 0, false, false},         {"one byte, new file", 1, false, true},
    {"one MiB, new file", 1 << 20, false, false}, {"empty over a file", 0, true, true},
    {"one byte over a file", 1, true, false},     {"one MiB over a file", 1 << 20, true, true},
};

TEST(RandomE2E, WritesExactlyTheRequestedBytes) {
  const std::string old(3000, 'x');
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string file = dir / "r.bin";
    // The program prints the path as it was given, so shown goes into the arguments and the
    // expected text, while the test itself opens the absolute path.
    const std::string shown = c.relative ? "r.bin" : file;
    if (c.existing) {
      test::WriteFile(file, old);
      ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    }
    test::RunOptions options;
    options.cwd = dir.path();
    const test::RunResult r = RunKeygen({"-rand", std::to_string(c.size), shown}, options);

    const std::string notice = c.existing ? Overwrite(shown) : "";
    EXPECT_EQ(r.out, Banner() + Header(std::to_string(c.size), shown) + notice + Success(shown));
    EXPECT_EQ(r.exitCode, 0);
    const std::string data = test::ReadFile(file);
    EXPECT_EQ(data.size(), static_cast<size_t>(c.size));
    if (c.existing) {
      EXPECT_EQ(test::Mode(file), 0640) << "an existing file keeps its permission bits";
      // Sixteen random bytes match sixteen 'x' with a chance of 1 in 2^128. For a single byte it
      // would be 1 in 256, and the check would fail now and then.
      if (data.size() >= 16) {
        EXPECT_NE(data.substr(0, 16), old.substr(0, 16));
      }
    }
  }
}

TEST(RandomE2E, NewFileIsNeverGroupOrWorldWritable) {
  // The expected mode is 0666 less the umask and less group and other write: 002 alone would leave
  // 0664, but 0644 is wanted; 077 gives 0600.
  const struct {
    mode_t mask;
    int mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0644}, {000, 0644}};
  for (const auto &c : cases) {
    // The trace shows the mask in decimal: 022 appears as 18.
    SCOPED_TRACE("umask " + std::to_string(c.mask));
    test::TempDir dir;
    const std::string file = dir / "r.bin";
    test::UmaskScope scope(c.mask);
    const test::RunResult r = RunKeygen({"-rand", "8", file});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(test::Mode(file), c.mode);
  }
}

TEST(RandomE2E, RandomBlockFollowsTheKeyPackets) {
  test::TempDir dir;
  const std::string file = dir / "r.bin";
  // No curve is named, and the expected text uses kKnownCurves[0]. The random block has to come
  // after the whole key output, wherever its file lies.
  const test::RunResult r = RunKeygen({"-abs", dir.path(), "-pwd", "abcd", "-rand", "16", file});
  EXPECT_EQ(r.out,
            Banner() + Msg(MSG_INFO, test::kKnownCurves[0].selectedLine) +
                test::SinglePacketOutput(test::kKnownCurves[0], false, test::DefaultFiles(dir.path() + "/")) +
                Header("16", file) + Success(file));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(test::Exists(dir / "privateKey.pem"));
  EXPECT_EQ(test::ReadFile(file).size(), 16u);
}

// --- Refusals and failures ---------------------------------------------------

TEST(RandomE2E, MissingFolderFails) {
  test::TempDir dir;
  const std::string file = dir / "missing/r.bin";
  const test::RunResult r = RunKeygen({"-rand", "32", file});
  EXPECT_EQ(r.out, Banner() + Header("32", file) + Msg(MSG_ERROR, "Failed to create output file : " + file) +
                       StepFailed(file));
  EXPECT_EQ(r.exitCode, 1);
  // The missing parent folder must not be created on the way to the failure.
  EXPECT_FALSE(test::Exists(dir / "missing"));
}

// A size parameter with blanks before its sign converts to a negative number:
// refused with the other sizes that cannot be used, before anything is done.
TEST(RandomE2E, NegativeSizeIsRefusedAndNothingIsTouched) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "no file");
    test::TempDir dir;
    const std::string file = dir / "r.bin";
    if (existing) test::WriteFile(file, "old content");
    const test::RunResult r = RunKeygen({"-rand", " -5", file});
    // No Header is expected: the run ends at its parameters, with the help text after the error.
    EXPECT_EQ(r.out, Banner() +
                         Msg(MSG_ERROR,
                             "Wrong parameters with command --random/-rand. Size should be a decimal "
                             "number from 0 to 2147483647\n") +
                         test::HelpText());
    EXPECT_EQ(r.exitCode, 1);
    if (existing)
      EXPECT_EQ(test::ReadFile(file), "old content");
    else
      EXPECT_FALSE(test::Exists(file));
  }
}

// Mounts a 64 KiB tmpfs over the scratch folder, so that a large write runs out of space, and
// skips the test where mounting is refused.
class FullFileSystem : public testing::Test {
 protected:
  void SetUp() override {
    if (mount("none", dir_.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      // Saved at once, because building the skip message could change errno.
      const int err = errno;
      GTEST_SKIP() << test::TmpfsRefusal(err);
    }
    mounted_ = true;
  }
  void TearDown() override {
    // Has to come before dir_ is destroyed, since a mount point cannot be removed. TearDown also
    // runs after a skip in SetUp, hence the flag.
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  test::TempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullFileSystem, WriteFailureIsReported) {
  // Both passes share one folder, so the new-file pass goes first and must leave it empty for the
  // second.
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over a file" : "new file");
    const std::string file = dir_ / "r.bin";
    if (existing) test::WriteFile(file, "old content");
    const test::RunResult r = RunKeygen({"-rand", std::to_string(1 << 20), file});
    // 1048576 bytes are sixteen times what the mount holds. The overwrite notice is absent even
    // over a file, because the write error ends the step before it.
    EXPECT_EQ(r.out, Banner() + Header(std::to_string(1 << 20), file) +
                         Msg(MSG_ERROR, "Error while writing in file : " + file) + StepFailed(file));
    EXPECT_EQ(r.exitCode, 1);
    // The file at the path is the complete old one, or none; nothing else is left.
    EXPECT_EQ(test::Exists(file), existing);
    if (existing) {
      EXPECT_EQ(test::ReadFile(file), "old content");
    }
    // Counting the entries catches a partial or temporary file left under another name.
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
      EXPECT_EQ(entry.path(), file);
      ++entries;
    }
    EXPECT_EQ(entries, existing ? 1 : 0);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang may answer through __has_feature. That test is
// nested because a preprocessor without __has_feature could not parse it in one condition.
#define QKG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QKG_ASAN 1
#endif
#endif

// Runs the program with its address space capped.
test::ChildResult RunWithAddressSpaceLimit(const std::vector<std::string> &args, rlim_t limit) {
  return test::RunInChild([&] {
    const rlimit rl{limit, limit};
    // Set in the forked child, so the test process keeps its own limit; the cap carries over the
    // exec into the program.
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(127);
    std::vector<std::string> copy = {QKG_BINARY};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  });
}

// The bytes go straight into the file: twice as many as the whole address
// space allows still get written.
TEST(RandomE2E, SizeIsNotBoundByMemory) {
#ifdef QKG_ASAN
  GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#endif
  test::TempDir dir;
  const std::string file = dir / "r.bin";
  test::WriteFile(file, "old content");
  const rlim_t cap = rlim_t{64} << 20;
  // The cap is 67108864 bytes, so the size asked for is 134217728, still below the accepted
  // maximum of 2147483647.
  const std::string size = std::to_string(2 * cap);
  const test::ChildResult r = RunWithAddressSpaceLimit({"-rand", size, file}, cap);
  EXPECT_EQ(r.out, Banner() + Header(size, file) + Overwrite(file) + Success(file));
  EXPECT_EQ(r.exitCode, 0);
  struct stat st;
  // The size comes from the file's metadata, which spares the test from loading 128 MiB.
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(2 * cap));
}

// The file is replaced, not rewritten: a hard-linked copy keeps the old bytes,
// and the new file is the runner's with the old bits less group and other write.
TEST(RandomE2E, ReplacesTheFileNotItsContent) {
  // The expected mode is the old one without 022 and without the set-user-ID bit: 0666 gives 0644,
  // 0777 gives 0755 and 04755 gives 0755.
  const struct {
    int before;
    int after;
  } kModes[] = {{0640, 0640}, {0666, 0644}, {0777, 0755}, {0400, 0400}, {04755, 0755}};
  for (const auto &m : kModes) {
    SCOPED_TRACE("existing mode " + std::to_string(m.before));
    test::TempDir dir;
    const std::string target = dir / "target.bin", copy = dir / "copy.bin";
    test::WriteFile(target, "old");
    // Both names now lead to one inode, so writing in place would change copy.bin as well.
    ASSERT_EQ(link(target.c_str(), copy.c_str()), 0);
    // Only root may give a file away. Owned by 65534 beforehand, the target shows by its final
    // owner that a new file took its place.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    // The mode is set after chown, which can clear the set-user-ID bit that the 04755 case needs.
    ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(m.before)), 0);
    const test::RunResult r = RunKeygen({"-rand", "4096", target});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(test::ReadFile(target).size(), 4096u);
    EXPECT_EQ(test::ReadFile(copy), "old");
    EXPECT_EQ(test::Mode(target), m.after);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
  }
}

}  // namespace
