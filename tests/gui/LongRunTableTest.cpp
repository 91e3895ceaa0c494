// While the grid extraction runs on its worker the table keeps reading the
// live point set, which nothing changes until the result is applied; then it
// lists the new lattice.
#include "app/PointTable.h"
#include "app/VelmoraDoc.h"
#include "gui/GuiTestSupport.h"
#include "gui/MainFrame.h"
#include "gui/MapParaPanel.h"
#include "gui/PointTableModel.h"
#include "gui/PointTableView.h"
#include "support/ScriptedUserInterface.h"

#include <QTimer>

#include <string>
#include <vector>

namespace velmora {
namespace {

using Rows = std::vector<std::vector<QString>>;

Rows ModelTexts(const gui::PointTableModel& model) {
    Rows rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < model.columnCount(); ++c)
            rows.back().push_back(model.data(model.index(r, c), Qt::DisplayRole).toString());
    }
    return rows;
}

// Reads the table whenever the progress moves (the worker waits meanwhile).
struct ReadingUi : test::ScriptedUserInterface {
    std::function<void()> onProgress;
    void setPosition(int position) override {
        ScriptedUserInterface::setPosition(position);
        if (onProgress) onProgress();
    }
};

TEST(LongRunTable, ReadsTheLiveSetWhileTheGridIsExtractedAndShowsItAfter) {
    test::GuiApp();
    ReadingUi ui;
    gui::MainFrame frame(ui);
    frame.resize(1000, 700);
    frame.show();
    const std::string scan = test::SampleScan();
    ASSERT_FALSE(scan.empty());
    ASSERT_TRUE(frame.openDocument(QString::fromStdString(scan)));
    gui::MapParaPanel& panel = *frame.panel();
    test::DescribeSample(panel);
    test::Press(panel, "extractCorners");

    CVelmoraApp& app = frame.app();
    const ControlPointSet& points = app.GetCurrentDocument()->points;
    const gui::PointTableModel& model = *frame.tablePane()->model();
    const Rows before = ModelTexts(model);
    ASSERT_EQ(before.size(), 4u);  // the four corners, found
    EXPECT_EQ(before[0][1], QString::fromUtf8("左上"));
    EXPECT_NE(before[0][4], QString(" -1.00"));
    const ControlPointSet setBefore = points;

    // Readings on the window's thread while the worker measures: from a
    // timer (the worker running) and at each progress step.
    std::vector<Rows> during;
    auto read = [&] {
        if (frame.longRunActive()) during.push_back(ModelTexts(model));
    };
    ui.onProgress = read;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, read);
    ticker.start(1);
    test::Press(panel, "extractGrid");
    ticker.stop();
    ui.onProgress = nullptr;

    ASSERT_FALSE(during.empty());
    for (const Rows& rows : during) EXPECT_EQ(rows, before);
    EXPECT_FALSE(setBefore == points);  // applied after the run

    // After: the lattice, every row formatted from the set.
    ASSERT_TRUE(points.HasLattice());
    const Rows after = ModelTexts(model);
    ASSERT_EQ(static_cast<int>(after.size()), points.gridValidCount + points.FreeCount());
    const PointTable& table = *app.GetPointTableView();
    for (int r = 0; r < static_cast<int>(after.size()); ++r) {
        const int k = table.RowPointNumber(r + 1);
        const auto p = points.Point(k);
        ASSERT_TRUE(p) << r;
        EXPECT_EQ(after[r][0], QString::number(k));
        EXPECT_EQ(after[r][2], QString::asprintf("%12.4f", p->ground.X));
        EXPECT_EQ(after[r][5], QString::asprintf("%6.2f", static_cast<double>(p->image.y)));
    }
}

} // namespace
} // namespace velmora
