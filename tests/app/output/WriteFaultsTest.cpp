// Faults while writing, driven from outside: velmora-cli as a child process
// whose file-size limit is hit, which is killed in the middle of a large
// output, or whose target cannot be written. Whatever happens, the earlier
// file at the target stays byte-identical, nothing half-written appears under
// the target's name, the message names what failed, and a temporary file
// left by a killed run is gone after the next run.
#include "app/DocReport.h"
#include "imagekit/Image.h"
#include "points/ControlPointSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A running velmora-cli and the read end of its stderr (a pipe: no file-size
// limit cuts the message short).
struct Child {
    pid_t pid = -1;
    int err = -1;
};

// Starts velmora-cli with `args`; a file-size limit (bytes, SIGXFSZ ignored
// so that writes fail with an error) when >= 0.
Child Start(const std::vector<std::string>& args, long long fsizeLimit = -1) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid != 0) {
        close(fds[1]);
        return {pid, fds[0]};
    }
    dup2(fds[1], 2);
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    if (fsizeLimit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(fsizeLimit), static_cast<rlim_t>(fsizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(VELMORA_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELMORA_CLI, argv.data());
    _exit(127);
}

struct Outcome {
    int exitCode = -1;
    std::string err;
};

Outcome Wait(Child child) {
    Outcome outcome;
    char buf[4096];
    ssize_t n;
    while ((n = read(child.err, buf, sizeof buf)) > 0) outcome.err.append(buf, static_cast<size_t>(n));
    close(child.err);
    int status = 0;
    waitpid(child.pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

class WriteFaults : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("faults_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir / "in");
        MakeScan(dir / "in" / "scan.tif", 0);
        MakeScan(dir / "in" / "other.tif", 40);
        WriteAll(dir / "points.json", PointsJson(0));
        WriteAll(dir / "points2.json", PointsJson(7));
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    static void MakeScan(const fs::path& path, int shade) {
        Image image;
        ASSERT_TRUE(image.Create(300, 200, 24));
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                image.SetPixelColor(x, y, Rgb{uint8_t(x + shade), uint8_t(y), uint8_t((x ^ y) + shade), 0});
        ASSERT_TRUE(image.Save(path.string(), ImageFormat::Tiff)) << image.LastError();
    }
    // The scan's corners on a 300 m x 200 m piece of map; `shift` moves the ground.
    static std::string PointsJson(int shift) {
        const double e = 500000 + shift, n = 3000000;
        // Built by appending: GCC 12 at -O3 takes `"," + std::string(...)`, an
        // insert at the front of a temporary, for an overlapping copy
        // (-Werror=restrict, a known false positive).
        std::string json;
        auto corner = [&json](double X, double Y, int x, int y) {
            json += "{\"ground\":[";
            json += std::to_string(X);
            json += ",";
            json += std::to_string(Y);
            json += "],\"image\":[";
            json += std::to_string(x);
            json += ",";
            json += std::to_string(y);
            json += "]}";
        };
        json += "{\"corners\":[";
        corner(e, n + 200, 0, 0);
        json += ",";
        corner(e + 300, n + 200, 299, 0);
        json += ",";
        corner(e + 300, n, 299, 199);
        json += ",";
        corner(e, n, 0, 199);
        json += "],\"free\":[";
        for (int i = 0; i < shift; ++i) {
            if (i) json += ",";
            corner(e + 10 * i, n + 5 * i, 10 * i, 150 - 5 * i);
        }
        return json + "]}";
    }

    Outcome Cli(const std::vector<std::string>& args, long long fsizeLimit = -1) { return Wait(Start(args, fsizeLimit)); }
    Outcome Warp(const std::string& out, const std::string& pixelSize, long long fsizeLimit = -1) {
        return Cli({"warp", (dir / "in" / "scan.tif").string(), "--points", (dir / "points.json").string(),
                    "--pixel-size", pixelSize, "--dpi", "300", "--method", "affine", "-o", (dir / out).string()},
                   fsizeLimit);
    }
    // Earlier outputs of every writer: rectified image with world file, crop,
    // point file, a converted folder.
    void MakeEarlierOutputs() {
        ASSERT_EQ(Warp("out/rect.tif", "1").exitCode, 0);
        ASSERT_EQ(Cli({"crop", (dir / "out" / "rect.tif").string(), "10", "10", "200", "150",
                       (dir / "out" / "crop.tif").string()}).exitCode, 0);
        ASSERT_EQ(Cli({"points", "convert", (dir / "points.json").string(), (dir / "out" / "points.txt").string()})
                      .exitCode, 0);
        ASSERT_EQ(Cli({"index-dir", (dir / "in").string(), (dir / "out" / "indexed").string()}).exitCode, 0);
    }
    // Names under `folder` that are temporaries of the atomic writes.
    static std::vector<std::string> Temporaries(const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().find(".tmp") != std::string::npos)
                found.push_back(entry.path().filename().string());
        return found;
    }
    // Every file of `folder` with its bytes.
    static std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.emplace_back(entry.path().string(), ReadAll(entry.path()));
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(WriteFaults, FileSizeLimitInTheMiddleKeepsEveryEarlierOutput) {
    fs::create_directories(dir / "out" / "indexed");
    MakeEarlierOutputs();
    ASSERT_TRUE(fs::exists(dir / "out" / "rect.tfw"));
    ASSERT_TRUE(fs::exists(dir / "out" / "crop.tfw"));
    const auto before = Snapshot(dir / "out");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        long long limit;
    } cases[] = {
        {"rectified image", {"warp", (dir / "in" / "scan.tif").string(), "--points", (dir / "points2.json").string(),
                             "--pixel-size", "0.5", "--dpi", "300", "--method", "affine", "-o",
                             (dir / "out" / "rect.tif").string()}, 64 << 10},
        {"crop", {"crop", (dir / "out" / "rect.tif").string(), "0", "0", "250", "180", (dir / "out" / "crop.tif").string()},
         16 << 10},
        {"point file", {"points", "convert", (dir / "points2.json").string(), (dir / "out" / "points.txt").string()}, 40},
        {"directory conversion", {"index-dir", (dir / "in").string(), (dir / "out" / "indexed").string()}, 8 << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = Cli(c.args, c.limit);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(Snapshot(dir / "out"), before);
        EXPECT_TRUE(Temporaries(dir).empty());
    }
}

// The report is written by the core; a child process with the limit writes it.
TEST_F(WriteFaults, FileSizeLimitKeepsTheEarlierReport) {
    ControlPointSet points;
    points.ResetLattice(2, 2);
    for (int i = 0; i < 4; ++i) {
        points.gridGround[i] = {500000.0 + 1000 * (i % 2), 3000000.0 + 1000 * (i / 2), i, 0};
        points.gridImage[i] = {100.0f + 400 * (i % 2), 500.0f - 400 * (i / 2)};
    }
    points.RecountValid();
    ReportInputs inputs;
    inputs.points = &points;
    inputs.scanDpi = 300;
    inputs.scaleDenominator = 10000;
    const fs::path report = dir / "report.txt";
    WriteAll(report, "earlier report\r\n");
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(WriteReport(report.string(), inputs) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadAll(report), "earlier report\r\n");
    EXPECT_TRUE(Temporaries(dir).empty());
    // Without the limit the same call replaces it.
    EXPECT_TRUE(WriteReport(report.string(), inputs));
    EXPECT_NE(ReadAll(report), "earlier report\r\n");
}

TEST_F(WriteFaults, KilledInTheMiddleOfALargeOutputLeavesTheEarlierFile) {
    fs::create_directories(dir / "out");
    ASSERT_EQ(Warp("out/rect.tif", "1").exitCode, 0);
    const std::string earlier = ReadAll(dir / "out" / "rect.tif");
    const std::string earlierWorld = ReadAll(dir / "out" / "rect.tfw");
    // About 120 MB of pixels: the write takes long enough to be caught in the middle.
    const Child child = Start({"warp", (dir / "in" / "scan.tif").string(), "--points", (dir / "points2.json").string(),
                             "--pixel-size", "0.04", "--dpi", "300", "--method", "affine", "-o",
                             (dir / "out" / "rect.tif").string()});
    const pid_t pid = child.pid;
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!killed && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(dir / "out")) {
            std::error_code ec;
            const std::string name = entry.path().filename().string();
            if (name.rfind("rect.tif.tmp", 0) == 0 && fs::file_size(entry.path(), ec) > (1u << 20)) {
                kill(pid, SIGKILL);
                killed = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!killed) kill(pid, SIGKILL);
    Wait(child);
    ASSERT_TRUE(killed) << "the writer finished before it could be killed";
    EXPECT_EQ(ReadAll(dir / "out" / "rect.tif"), earlier);
    EXPECT_EQ(ReadAll(dir / "out" / "rect.tfw"), earlierWorld);
    EXPECT_EQ(Temporaries(dir / "out").size(), 1u);  // the killed run's own, under its temporary name
    // The next run of the same output clears it away.
    const Outcome next = Warp("out/rect.tif", "1");
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(Temporaries(dir / "out").empty());
}

TEST_F(WriteFaults, TargetThatIsAFolderIsLeftAlone) {
    fs::create_directories(dir / "out" / "rect.tif");
    fs::create_directories(dir / "out" / "crop.tif");
    fs::create_directories(dir / "out" / "points.txt");
    WriteAll(dir / "out" / "rect.tif" / "inside", "x");
    Outcome r = Warp("out/rect.tif", "1");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("rect.tif"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir / "out" / "rect.tif" / "inside"), "x");
    EXPECT_FALSE(fs::exists(dir / "out" / "rect.tfw"));  // no world file for an image that was not written

    ASSERT_EQ(Warp("rect.tif", "1").exitCode, 0);
    r = Cli({"crop", (dir / "rect.tif").string(), "0", "0", "50", "50", (dir / "out" / "crop.tif").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("crop.tif"), std::string::npos) << r.err;
    r = Cli({"points", "convert", (dir / "points.json").string(), (dir / "out" / "points.txt").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("points.txt"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "out" / "crop.tif"));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "points.txt"));
    EXPECT_TRUE(Temporaries(dir).empty());
}

TEST_F(WriteFaults, ReadOnlyFolderAndReadOnlyTarget) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    Outcome r = Warp("locked/rect.tif", "1");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("rect.tif"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "locked"));

    fs::create_directories(dir / "out");
    ASSERT_EQ(Warp("out/rect.tif", "1").exitCode, 0);
    const std::string earlier = ReadAll(dir / "out" / "rect.tif");
    fs::permissions(dir / "out" / "rect.tif", fs::perms::owner_read);
    r = Warp("out/rect.tif", "0.5");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("rect.tif"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir / "out" / "rect.tif"), earlier);
    EXPECT_TRUE(Temporaries(dir).empty());
}

} // namespace
} // namespace velmora
