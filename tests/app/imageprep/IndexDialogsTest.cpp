/*
 * Exercises the index-colour parameter dialog and the directory-conversion dialog through
 * ScriptedUserInterface. Its onDialog callback fills form fields the way a user would, and its
 * return value stands for OK (true) or Cancel (false). Messages, folder prompts and dialog calls
 * made by the code under test are recorded on the ui object and compared afterwards.
 */
#include "app/DlgIndexColour.h"

#include "app/DocImagePrep.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Traced through the cases: a ticked limit caps the count at the depth's palette, so 100 colours
// at 4 bpp becomes 16, 100 at 8 bpp stays 100, and 2 stays 2. Without the limit the count becomes
// the full palette: 1 bpp gives 2 and 8 bpp gives 256.
TEST(IndexColourParamsDialog, FitsTheColourNumberToTheDepth) {
    struct Case {
        int colours;
        bool limit;
        int bppChoice;  // 0 "1", 1 "4", 2 "8"
        int expectedColours, expectedBpp;
    };
    const Case cases[] = {
        {100, true, 1, 16, 4}, {100, true, 2, 100, 8}, {200, false, 0, 2, 1}, {3, false, 2, 256, 8}, {2, true, 2, 2, 8},
    };
    for (const Case& c : cases) {
        test::ScriptedUserInterface ui;
        ui.onDialog = [&c](DialogForm& form) {
            form.find("maxColours")->text = std::to_string(c.colours);
            // A choice field takes an index, so the bool becomes 0 or 1.
            form.find("limitColours")->index = c.limit;
            form.find("bpp")->index = c.bppChoice;
            return true;
        };
        IndexColourParams p;
        ASSERT_TRUE(EditIndexColourParams(ui, p));
        // Streaming c.colours tags a failing assertion with the table row it came from.
        EXPECT_EQ(p.maxColours, c.expectedColours) << c.colours;
        EXPECT_EQ(p.bpp, c.expectedBpp);
    }
}

// The default parameters open with the limit ticked (index 1). With 100 colours it opens unticked,
// and the palette choice reads index 1.
TEST(IndexColourParamsDialog, OpensWithTheLimitTickedOnlyForFullPalettes) {
    IndexColourParams p;
    EXPECT_EQ(IndexColourParamsForm(p).find("limitColours")->index, 1);
    p.maxColours = 100;
    EXPECT_EQ(IndexColourParamsForm(p).find("limitColours")->index, 0);
    EXPECT_EQ(IndexColourParamsForm(p).find("palette")->index, 1);
}

// The dialog is answered three times: "300" is out of range, "x" is not a number, and the third
// call cancels. Each refused entry produces one message and reopens the dialog.
TEST(IndexColourParamsDialog, RefusesNumbersOutOfRangeAndCancelKeepsAll) {
    test::ScriptedUserInterface ui;
    int calls = 0;
    ui.onDialog = [&calls](DialogForm& form) {
        ++calls;
        form.find("maxColours")->text = calls == 1 ? "300" : calls == 2 ? "x" : "64";
        form.find("palette")->index = 0;
        return calls < 3;
    };
    IndexColourParams p;
    EXPECT_FALSE(EditIndexColourParams(ui, p));
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"请输入一个在 2 和 256 之间的整数。", "请输入一个整数。"}));
    // After two refusals and a cancel, p still equals a default IndexColourParams, so nothing is
    // written before an entry is accepted.
    EXPECT_EQ(p, IndexColourParams{});
}

// ui.files holds a single answer. The second browse finds none and behaves as a cancel, leaving
// targetDir empty. The log shows that both prompts use the same caption.
TEST(DirectoryConversionDialog, BrowsingReplacesTheFolderAndCancelKeepsIt) {
    test::ScriptedUserInterface ui;
    CDlgIndexBatch dialog(ui);
    dialog.sourceDir = "old";
    ui.files = {"/data/in"};
    dialog.BrowseSource();
    dialog.BrowseTarget();  // cancelled
    EXPECT_EQ(dialog.sourceDir, "/data/in");
    EXPECT_EQ(dialog.targetDir, "");
    EXPECT_EQ(ui.log, (std::vector<std::string>{"folder:指定要转换文件目录", "folder:指定要转换文件目录"}));
}

// The source holds only a directory named "sub.tif", a text file and a file named just ".tif",
// none of which counts as a TIFF.
TEST(DirectoryConversionDialog, RefusesTheSameDirectoryAndFoldersWithoutTiffs) {
    const fs::path root = fs::path(testing::TempDir()) / "prep_index_batch";
    fs::remove_all(root);
    fs::create_directories(root / "in" / "sub.tif");
    std::ofstream(root / "in" / "notes.txt") << "x";
    std::ofstream(root / "in" / ".tif") << "x";
    fs::create_directories(root / "out");

    test::ScriptedUserInterface ui;
    const std::string in = (root / "in").string();
    using Status = DirectoryConversion::Status;
    // Only the status is returned; messages accumulate on the shared ui across all five runs.
    auto run = [&ui](const fs::path& a, const fs::path& b) { return RunDirectoryConversion(ui, a.string(), b.string()).status; };
    EXPECT_EQ(run(in, in), Status::SameDirectory);
    EXPECT_EQ(run(in, in + "/"), Status::SameDirectory);  // the same folder spelt otherwise
    EXPECT_EQ(run(in, root / "in" / "."), Status::SameDirectory);
    EXPECT_EQ(run(in, root / "out"), Status::NoTiffFiles);
    // A missing source folder is treated as having no TIFFs, not as a separate error.
    EXPECT_EQ(run(root / "missing", root / "out"), Status::NoTiffFiles);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"输入和输出目录不能相同", "输入和输出目录不能相同",
                                                     "输入和输出目录不能相同", "指定的目录中无TIF格式图像文件",
                                                     "指定的目录中无TIF格式图像文件"}));
    // No refused run writes anything into the target.
    EXPECT_TRUE(fs::is_empty(root / "out"));
}

// The app's command reopens the dialog after each OK whose conversion fails. The third call
// returns false and ends the loop, so two messages are expected: one per failed attempt.
TEST(DirectoryConversionDialog, StaysOpenUntilAConversionSucceedsOrExit) {
    test::ScriptedUserInterface ui;
    CVelmoraApp app(ui);
    int calls = 0;
    ui.onDialog = [&calls](DialogForm& form) {
        EXPECT_EQ(form.id, DialogId::IndexBatch);
        if (calls > 0) {
            EXPECT_EQ(form.find("source")->text, "/nonexistent/a");  // reopened as typed
        }
        form.find("source")->text = "/nonexistent/a";
        form.find("target")->text = "/nonexistent/b";
        return ++calls < 3;
    };
    RunImagePrepCommand(app, ID_INDEX_DIALOG);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ui.messages.size(), 2u);
}

} // namespace
} // namespace velmora
