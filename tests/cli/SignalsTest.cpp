// Stopping velmora-cli from outside (Ctrl-C, a job's time limit) in the middle
// of a large write: the half-written temporary goes, what was there before
// stays byte for byte, and the status is the shell's one for the signal.
#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int exitCode = -1;  // -N when killed by signal N: the tool must exit on its own
    std::string err;
};

class Signals : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::path(testing::TempDir()) / "signals";
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        Image image;
        ASSERT_TRUE(image.Create(300, 200, 24));
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) image.SetPixelColor(x, y, Rgb{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0});
        ASSERT_TRUE(image.Save((dir / "scan.tif").string(), ImageFormat::Tiff)) << image.LastError();
        // The scan's corners on a 300 m x 200 m piece of map.
        std::ofstream(dir / "points.json")
            << R"({"corners":[{"ground":[500000,3000200],"image":[0,0]},{"ground":[500300,3000200],"image":[299,0]},)"
               R"({"ground":[500300,3000000],"image":[299,199]},{"ground":[500000,3000000],"image":[0,199]}]})";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::vector<std::string> Warp(const std::string& pixelSize) const {
        return {"warp", (dir / "scan.tif").string(), "--points", (dir / "points.json").string(), "--pixel-size",
                pixelSize, "--dpi", "300", "--method", "affine", "-o", (dir / "out" / "rect.tif").string()};
    }

    // Runs velmora-cli with `args`; with a signal, sends it once the output's
    // temporary file holds more than a megabyte, or once `ready` says so.
    // Standard output goes to `out` when given.
    static Outcome Run(const std::vector<std::string>& args, int stopSignal = 0,
                       const std::function<bool()>& ready = {}, const fs::path& out = {}) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            // As from a terminal: a job started in the background inherits SIGINT ignored.
            signal(SIGINT, SIG_DFL);
            dup2(fds[1], 2);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(out.empty() ? null : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            std::vector<char*> argv{const_cast<char*>(VELMORA_CLI)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VELMORA_CLI, argv.data());
            _exit(127);
        }
        close(fds[1]);
        Outcome outcome;
        if (stopSignal != 0) {
            const fs::path out = fs::path(args.back()).parent_path();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            bool sent = false;
            while (!sent && std::chrono::steady_clock::now() < deadline) {
                if (ready) {
                    if (ready()) kill(pid, stopSignal), sent = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                std::error_code ec;
                for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
                    std::error_code sizeError;
                    if (it->path().filename().string().find(".tmp") != std::string::npos &&
                        fs::file_size(it->path(), sizeError) > (1u << 20)) {
                        kill(pid, stopSignal);
                        sent = true;
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!sent) {
                kill(pid, SIGKILL);
                ADD_FAILURE() << "the write finished before the signal";
            }
        }
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) outcome.err.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return outcome;
    }

    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.path().filename().string().find(".tmp") != std::string::npos)
                found.push_back(entry.path().filename().string());
        return found;
    }
};

TEST_F(Signals, StopInTheMiddleOfAWriteRemovesItsTemporaryAndKeepsTheEarlierOutput) {
    const struct {
        int signal;
        int status;
        const char* word;
    } cases[] = {{SIGINT, 130, "interrupted"}, {SIGTERM, 143, "terminated"}};
    const Outcome first = Run(Warp("1"));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string image = ReadAll(dir / "out" / "rect.tif"), world = ReadAll(dir / "out" / "rect.tfw");
    ASSERT_FALSE(image.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // About 110 MB of pixels: long enough to be caught in the middle.
        const Outcome stopped = Run(Warp("0.04"), c.signal);
        EXPECT_EQ(stopped.exitCode, c.status) << stopped.err;
        EXPECT_NE(stopped.err.find(c.word), std::string::npos) << stopped.err;
        EXPECT_TRUE(Temporaries().empty());
        EXPECT_EQ(ReadAll(dir / "out" / "rect.tif"), image);
        EXPECT_EQ(ReadAll(dir / "out" / "rect.tfw"), world);
    }
}

// A batch stopped between two sheets: the finished sheet stays, the one under
// way leaves nothing, and the table of what was done is printed.
TEST_F(Signals, StoppedBatchPrintsWhatIsDone) {
    const std::string d = dir.string() + "/";
    ASSERT_EQ(Run({"synth", "--sheet", "J50F020020", "--dpi", "150", "--no-content", "--seed", "5", "-o",
                   d + "scan.tif", "--truth", d + "truth.json"})
                  .exitCode,
              0);
    std::ofstream(d + "list.csv") << "scan,sheet,output\n"
                                     "scan.tif,J50F020020,out/a.tif\n"
                                     "scan.tif,J50F020020,out/b.tif\n"
                                     "scan.tif,J50F020020,out/c.tif\n";
    const Outcome stopped = Run({"batch", d + "list.csv", "--quiet"}, SIGINT,
                                [&] { return ReadAll(dir / "list-summary.csv").find(",done,") != std::string::npos; },
                                dir / "table.txt");
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
    EXPECT_TRUE(Temporaries().empty());
    const std::string table = ReadAll(dir / "table.txt");
    EXPECT_NE(table.find("status"), std::string::npos) << table;
    EXPECT_NE(table.find(" done "), std::string::npos) << table;
    // The second sheet was under way or about to be; the third was not begun.
    EXPECT_TRUE(table.find(" stopped ") != std::string::npos || table.find(" not run ") < table.rfind(" not run "))
        << table;
    EXPECT_NE(table.rfind(" not run "), std::string::npos) << table;
    EXPECT_TRUE(fs::exists(d + "out/a.tif"));
    EXPECT_FALSE(fs::exists(d + "out/c.tif"));
    // The summary holds the finished row, written as it finished.
    EXPECT_NE(ReadAll(dir / "list-summary.csv").find(",done,"), std::string::npos);
}

} // namespace
} // namespace velmora
