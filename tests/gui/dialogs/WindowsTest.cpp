// The panel form, the example window, the splash, the status progress, and
// pictures of every window for a person to look at.
#include "GuiSupport.h"

#include "app/Commands.h"
#include "app/DlgIndexColour.h"
#include "app/DlgMapPara.h"
#include "app/DocImagePrep.h"
#include "app/ParamDialogs.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "gui/AboutBox.h"
#include "gui/FormDialog.h"
#include "gui/Icons.h"
#include "gui/MapParaPanel.h"
#include "gui/QtUserInterface.h"
#include "gui/SheetNameExampleWindow.h"
#include "gui/Splash.h"
#include "gui/StatusProgress.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

namespace velmora {
namespace {

using test::ModalDriver;

// Members initialise in declaration order, so `qt` creates the QApplication before `window` or any
// other widget is built, and `ui` exists before `app` takes it.
struct PanelFixture : testing::Test {
    QApplication& qt = test::GuiApp();
    gui::QtUserInterface ui;
    CVelmoraApp app{ui};
    QWidget window;
    gui::MapParaPanel* panel = nullptr;
    QLineEdit* sink = nullptr;  // somewhere to move the focus to

    void SetUp() override {
        auto* layout = new QHBoxLayout(&window);
        panel = new gui::MapParaPanel(app, &window);
        sink = new QLineEdit(&window);
        layout->addWidget(panel);
        layout->addWidget(sink);
        window.show();
        window.activateWindow();
        // Focus changes and focus-out handling need an active window, so setup waits until the
        // window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QLineEdit* edit(const char* name) { return static_cast<QLineEdit*>(panel->control(QLatin1String(name))); }
    // The field gets focus, its text is selected so typing replaces it, and focus then moves to
    // `sink`. That last move is what makes the panel act on the leave.
    void typeAndLeave(const char* name, const QString& text) {
        QLineEdit* e = edit(name);
        e->setFocus(Qt::MouseFocusReason);
        e->selectAll();
        bool ascii = true;
        // QTest::keyClicks is used only when every character is below 128. Other text goes in
        // through setText.
        for (QChar c : text) ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(e, text);
        else
            e->setText(text);  // the test's keyboard types only ASCII
        sink->setFocus(Qt::TabFocusReason);
    }
};

TEST_F(PanelFixture, ShowsWhatTheCoreHoldsAfterASheetNumberIsLeft) {
    EXPECT_EQ(edit("scale")->text(), "50000");  // the settings' scale
    EXPECT_EQ(edit("gridSpacing")->text(), "1000");
    EXPECT_EQ(edit("centralMeridian")->text(), "111");
    EXPECT_FALSE(edit("centralMeridian")->isEnabled());
    EXPECT_FALSE(panel->control("rectangle")->isVisibleTo(panel));

    // The sheet number sets more than itself: the scale becomes 100000, the grid spacing 10000 and
    // the central meridian 117. It also changes the document's corner 0, whose easting is checked
    // to within 1e-3.
    typeAndLeave("sheetNumber", "H50D012012");
    const CDlgMapPara& core = *app.GetMapPanel();
    EXPECT_EQ(core.newNumber, "H50D012012");
    EXPECT_EQ(static_cast<QComboBox*>(panel->control("datum"))->currentText(), "1980西安坐标系");
    EXPECT_EQ(edit("scale")->text(), "100000");
    EXPECT_EQ(edit("gridSpacing")->text(), "10000");
    EXPECT_EQ(edit("centralMeridian")->text(), "117");
    EXPECT_NEAR(app.GetCurrentDocument()->points.cornerGround[0].X, 745186.9938, 1e-3);
    EXPECT_TRUE(panel->grab().save(test::ScreenshotDir() + "/panel-sheet.png"));

    // The old number re-read with a new scale hint stays a 1:100,000 sheet.
    typeAndLeave("sheetNumber", "H-50-144");
    EXPECT_EQ(static_cast<QComboBox*>(panel->control("datum"))->currentText(), "1954北京坐标系");
    typeAndLeave("scale", "50000");
    // The panel puts the sheet's own scale back over the typed 50000, and the core holds the same
    // value.
    EXPECT_EQ(edit("scale")->text(), "100000");
    EXPECT_EQ(core.sheet.scaleDenominator, 100000);
}

TEST_F(PanelFixture, ForwardsClicksAndRefusesWhatDoesNotParse) {
    // A scale that is not a number: the framework's message, the field goes back.
    ModalDriver driver({[](QWidget* box) { test::ClickButton(box, "确定"); }});
    // This text is not ASCII, so it goes in by setText, and the parse failure shows one message
    // box. The driver's single step dismisses it.
    typeAndLeave("scale", "1:5万");
    EXPECT_EQ(driver.messages, QStringList({"请输入一个数字。"}));
    EXPECT_EQ(edit("scale")->text(), "50000");
    EXPECT_EQ(app.GetMapPanel()->sheet.scaleDenominator, 50000);

    // Enter in a field moves the focus to the first action button.
    edit("gridSpacing")->setFocus();
    QTest::keyClick(edit("gridSpacing"), Qt::Key_Return);
    // Focus moves to the first action button, extractCorners, rather than to the next field.
    EXPECT_EQ(window.focusWidget(), panel->control("extractCorners"));

    // The standard-sheet rule, and the graticule radio with its caption.
    static_cast<QAbstractButton*>(panel->control("standardSheet"))->click();
    EXPECT_FALSE(app.GetMapPanel()->sheet.standardSheet);
    EXPECT_TRUE(panel->control("rectangle")->isVisibleTo(panel));
    EXPECT_FALSE(panel->control("sheetNumber")->isEnabled());
    static_cast<QRadioButton*>(panel->control("graticule"))->click();
    EXPECT_EQ(app.GetMapPanel()->cornerUnits, CornerUnits::Graticule);
    EXPECT_EQ(static_cast<QGroupBox*>(panel->control("cornerUnits"))->title(), "单位：经纬度(度.分秒)");
    EXPECT_TRUE(edit("centralMeridian")->isEnabled());
    EXPECT_TRUE(driver.done());
}

TEST(SheetNameExampleTest, OpeningTwiceGivesOneWindowThatClosesOnEscape) {
    test::GuiApp();
    QWidget frame;
    frame.show();
    auto* first = gui::SheetNameExampleWindow::open(&frame, QPoint(10, 10));
    auto* second = gui::SheetNameExampleWindow::open(&frame, QPoint(50, 50));
    // A second open returns the existing window, and the frame holds only one such child.
    EXPECT_EQ(first, second);
    EXPECT_EQ(frame.findChildren<gui::SheetNameExampleWindow*>().size(), 1);
    EXPECT_EQ(first->windowTitle(), "图名示例");
    auto* pin = first->findChild<gui::PinButton*>("pin");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->toolTip(), "保持可见");

    // Pinned, Enter is swallowed; Esc closes and forgets the window.
    pin->click();
    EXPECT_TRUE(first->pinned());
    // While the window is pinned, Return leaves it open, so current() still returns it.
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_NE(gui::SheetNameExampleWindow::current(), nullptr);
    QTest::keyClick(first, Qt::Key_Escape);
    // Pending deleteLater deletions are flushed so the window closed by Esc is destroyed before
    // current() is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gui::SheetNameExampleWindow::current(), nullptr);
    EXPECT_NE(gui::SheetNameExampleWindow::open(&frame, QPoint(0, 0)), nullptr);
    gui::SheetNameExampleWindow::current()->close();
}

TEST(SplashTest, AKeyEndsTheSplashAndIsSwallowed) {
    test::GuiApp();
    QLineEdit main;
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    main.setFocus();
    gui::Splash* splash = gui::Splash::showOver(&main);
    // A second showOver while a splash is up returns the same one.
    EXPECT_EQ(gui::Splash::showOver(&main), splash);  // one at a time
    EXPECT_EQ(splash->size(), QSize(520, 317));
    // The key ends the splash without reaching the line edit. The following B is typed normally.
    QTest::keyClick(&main, Qt::Key_A);
    EXPECT_EQ(gui::Splash::current(), nullptr);
    EXPECT_EQ(main.text(), "");
    QTest::keyClick(&main, Qt::Key_B);
    EXPECT_EQ(main.text(), "b");

    // A mouse press ends it the same way; left alone it goes after 1.5 s.
    gui::Splash::showOver(&main);
    QTest::mouseClick(&main, Qt::LeftButton);
    EXPECT_EQ(gui::Splash::current(), nullptr);
    gui::Splash::showOver(&main);
    // The wait allows 3 s, twice the splash's 1.5 s lifetime.
    EXPECT_TRUE(QTest::qWaitFor([] { return gui::Splash::current() == nullptr; }, 3000));
    QTest::keyClick(&main, Qt::Key_C);
    EXPECT_EQ(main.text(), "bc");

    // A question that comes while the splash is up (the restore offer) takes
    // Enter at once; the splash gives way.
    gui::Splash::showOver(&main);
    QMessageBox box(QMessageBox::Question, "Velmora", "?", QMessageBox::Yes | QMessageBox::No, &main);
    box.setDefaultButton(QMessageBox::Yes);
    // The zero-delay timer fires once box.exec() runs its loop. The Return press then accepts the
    // default Yes while a splash is up.
    QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
    QTimer::singleShot(2000, &box, [&box] { box.done(-1); });  // no hang if the key is lost
    EXPECT_EQ(box.exec(), QMessageBox::Yes);
    EXPECT_EQ(gui::Splash::current(), nullptr);
}

TEST(StatusProgressTest, CaptionBarAndReadyAgain) {
    test::GuiApp();
    gui::StatusProgress pane;
    pane.resize(600, 22);
    pane.show();
    EXPECT_EQ(pane.text(), "就绪");
    gui::QtUserInterface ui;
    ui.setStatusProgress(&pane);
    {
        // The bar lives only in this block. Its destruction puts "就绪" back and hides the bar.
        CProgressBar bar(ui.progressSink());
        bar.SetCaption("精确定位格网点...");
        EXPECT_EQ(pane.text(), "精确定位格网点...");
        EXPECT_FALSE(pane.barVisible());  // shown from the first position on
        bar.SetPos(40);
        EXPECT_TRUE(pane.barVisible());
        EXPECT_EQ(pane.barValue(), 40);
        const QRect r = pane.barGeometry();
        const QFontMetrics fm(pane.font());
        // The bar starts one caption width plus four space widths from the left, and it reaches
        // the pane's last column: 600 − 1 = 599.
        EXPECT_EQ(r.left(), fm.horizontalAdvance("精确定位格网点...") + 4 * fm.horizontalAdvance(' '));
        EXPECT_EQ(r.right(), 599);
        // With a 22 px high pane, 22 / 10 gives 2 in integer arithmetic.
        EXPECT_EQ(r.top(), 2);  // a tenth of the pane's height inward
        // A caption wider than the pane leaves the bar no room, but is still shown.
        bar.SetCaption(std::string(200, 'W'));
        // A 200-character caption is wider than the 600 px pane, so the bar gets zero width.
        EXPECT_EQ(pane.barGeometry().width(), 0);
    }
    EXPECT_EQ(pane.text(), "就绪");
    EXPECT_FALSE(pane.barVisible());
}

// Pictures of every window, for a person to look at: $VELMORA_SCREENSHOT_DIR.
TEST(ScreenshotTest, EveryDialogThePanelAndTheIcons) {
    test::GuiApp();
    gui::QtUserInterface ui;
    CVelmoraApp app(ui);
    const QString dir = test::ScreenshotDir();
    // Showing the widget and processing events lets layout finish before grab() takes the picture.
    auto save = [&dir](QWidget& w, const char* name) {
        w.show();
        QCoreApplication::processEvents();
        const QPixmap pm = w.grab();
        EXPECT_FALSE(pm.isNull()) << name;
        EXPECT_TRUE(pm.save(dir + "/" + name + ".png")) << name;
    };

    const std::pair<DialogForm, const char*> forms[] = {
        {RectificationParametersForm(app.Params(), RectifyDialogMode::Rectify), "rectification-run"},
        {RectificationParametersForm(app.Params(), RectifyDialogMode::Settings), "rectification-settings"},
        {SystemParametersForm(app.Params()), "system-parameters"},
        {CropBoxForm(CropBox{12, 34, 5600, 4700}), "crop-box"},
        {IndexColourParamsForm(IndexColourParams{}), "index-colour-parameters"},
        {CDlgIndexBatch(ui).Form(), "index-batch"},
    };
    for (const auto& [form, name] : forms) {
        // Each form's dialog is shown and saved under its name, then destroyed at the end of the
        // loop pass.
        gui::FormDialog d(form, &ui);
        save(d, name);
    }
    {
        // The rectangle dialog as the panel builds it.
        ModalDriver driver({[&](QWidget* d) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(d->grab().save(dir + "/rectangle-sheet.png"));
            static_cast<QDialog*>(d)->reject();
        }});
        app.GetMapPanel()->OnRectangleClicked();
    }
    {
        QWidget dock;
        dock.resize(220, 540);
        auto* layout = new QVBoxLayout(&dock);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new gui::MapParaPanel(app, &dock));
        save(dock, "map-parameter-panel");
        // Everything fits the dock's width without a horizontal scroll bar.
        auto* panel = dock.findChild<gui::MapParaPanel*>();
        // widget() gives the panel's inner content. Its minimum width has to fit the 220 px dock.
        EXPECT_LE(panel->widget()->minimumSizeHint().width(), 220);
    }
    {
        QWidget frame;
        auto* w = gui::SheetNameExampleWindow::open(&frame, QPoint(0, 0));
        save(*w, "sheet-name-examples");
        w->close();
    }
    {
        gui::AboutBox about;
        save(about, "about");
    }
    {
        QWidget owner;
        gui::Splash* splash = gui::Splash::showOver(&owner);
        EXPECT_TRUE(splash->grab().save(dir + "/splash.png"));
        splash->close();
    }
    {
        // The tool bar's strip at 24 px and 16 px (enabled and disabled), and the magnifier's buttons.
        const std::vector<int>& ids = gui::ToolBarCommands();
        // The strip is 30 px per command plus a 10 px margin. It is 108 rows high: 24 px icons at
        // y 3, 16 px rows at 34 and 56 (normal and disabled), and magnifier buttons at 78, ending
        // at 102.
        QImage strip(static_cast<int>(ids.size()) * 30 + 10, 30 + 22 + 22 + 34, QImage::Format_ARGB32);
        strip.fill(QColor(0xf0, 0xf0, 0xf0));
        QPainter p(&strip);
        int x = 5;
        for (int id : ids) {
            // A command id of 0 is drawn as a vertical separator line, not an icon.
            if (id == 0) {
                p.setPen(QColor(0xa0, 0xa0, 0xa0));
                p.drawLine(x + 12, 3, x + 12, 27);
            } else {
                const QIcon icon = gui::CommandIcon(id);
                EXPECT_FALSE(icon.isNull()) << id;
                icon.paint(&p, QRect(x + 3, 3, 24, 24));
                icon.paint(&p, QRect(x + 7, 34, 16, 16));
                icon.paint(&p, QRect(x + 7, 56, 16, 16), Qt::AlignCenter, QIcon::Disabled);
            }
            x += 30;
        }
        for (int i = 0; i < gui::kMagnifierButtonCount; ++i)
            gui::MagnifierButtonIcon(i).paint(&p, QRect(5 + i * 30, 78, 24, 24));
        p.end();
        EXPECT_TRUE(strip.save(dir + "/toolbar-icons.png"));
        // A command outside the tool bar, and a magnifier index one past the count, both give a
        // null icon.
        EXPECT_TRUE(gui::CommandIcon(ID_FILE_SAVE_AS).isNull());
        EXPECT_TRUE(gui::MagnifierButtonIcon(gui::kMagnifierButtonCount).isNull());
    }
}

} // namespace
} // namespace velmora
