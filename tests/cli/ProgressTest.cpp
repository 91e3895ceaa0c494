// Progress goes to standard error only when it is a terminal: a
// pseudo-terminal shows the operation by name with its percentage; --quiet
// and a pipe show nothing of it.
#include "CliRun.h"
#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pty.h>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::clitest {
namespace {

// Runs velmora-cli with standard output and error on a new pseudo-terminal.
CliResult OnTerminal(const std::vector<std::string>& args) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(VELMORA_CLI)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VELMORA_CLI, argv.data());
        _exit(127);
    }
    CliResult r;
    if (pid < 0) return r;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) r.err.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has gone
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Progress, OnATerminalOnlyAndNotWithQuiet) {
    const std::string in = testing::TempDir() + "progress_in.tif", out = testing::TempDir() + "progress_out.tif";
    Image image;
    ASSERT_TRUE(image.Create(640, 480, 24));
    ASSERT_TRUE(image.Save(in, ImageFormat::Tiff));

    const CliResult tty = OnTerminal({"prep", "rotate-cw", in, out});
    ASSERT_EQ(tty.code, 0) << tty.err;
    // The core's caption in the run's language.
    EXPECT_NE(tty.err.find("rotating 90 degrees clockwise"), std::string::npos) << tty.err;
    EXPECT_EQ(tty.err.find("顺时针"), std::string::npos) << tty.err;
    EXPECT_NE(tty.err.find("%"), std::string::npos) << tty.err;
    EXPECT_NE(tty.err.find('\r'), std::string::npos);

    const CliResult quiet = OnTerminal({"prep", "rotate-cw", in, out, "--quiet"});
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find('%'), std::string::npos) << quiet.err;

    const CliResult piped = Cli("prep rotate-cw '" + in + "' '" + out + "'");
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

TEST(Progress, BatchShowsTheSheetsDoneOnATerminal) {
    const std::string list = testing::TempDir() + "progress.csv";
    std::ofstream(list) << "missing.tif,J50G040040,100\n";
    const CliResult tty = OnTerminal({"batch", list});
    EXPECT_EQ(tty.code, 2);
    EXPECT_NE(tty.err.find("batch: 0 of 1 sheets"), std::string::npos) << tty.err;
    const CliResult quiet = OnTerminal({"batch", list, "-q"});
    EXPECT_EQ(quiet.err.find("batch:"), std::string::npos) << quiet.err;
}

} // namespace
} // namespace velmora::clitest
