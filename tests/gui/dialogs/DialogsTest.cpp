// The parameter dialogs built from the core's forms, driven through the Qt port.
#include "GuiSupport.h"

#include "app/DlgIndexColour.h"
#include "app/DlgMapPara.h"
#include "app/ParamDialogs.h"
#include "app/SystemParameters.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/DocImagePrep.h"
#include "gui/FormDialog.h"
#include "gui/QtUserInterface.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <atomic>
#include <thread>

namespace velmora {
namespace {

using gui::FormDialog;
using test::ClickButton;
using test::ModalDriver;
using test::SetEdit;

// Collects captions of push buttons that were not explicitly hidden, in findChildren order.
// isHidden() rather than isVisible() lets this work on a dialog that was never shown, where every
// child would otherwise count as invisible.
QStringList VisibleButtons(QWidget* w) {
    QStringList out;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (!b->isHidden()) out << b->text();
    return out;
}

// Radio buttons are found by object name, key plus index: ("method", 3) looks up "method3". A
// failed ASSERT returns only from this helper, but the test is still marked failed. click() is
// used so the button emits the same signals a user's click would.
void CheckRadio(QWidget* dialog, const char* key, int index) {
    auto* radio = dialog->findChild<QRadioButton*>(QString::fromUtf8(key) + QString::number(index));
    ASSERT_NE(radio, nullptr) << key << index;
    radio->click();
}

TEST(FormDialogTest, RectificationDialogShowsItsTwoFormsAndLowersProjective) {
    test::GuiApp();
    SystemParameters settings;
    struct Case {
        RectifyDialogMode mode;
        QStringList buttons;
    } cases[] = {{RectifyDialogMode::Rectify, {"纠正", "取消"}}, {RectifyDialogMode::Settings, {"确定", "取消"}}};
    for (const Case& c : cases) {
        // The dialog is built straight from the form, with no parent and never shown, so only its
        // structure and starting values are checked here.
        FormDialog dialog(RectificationParametersForm(settings, c.mode), nullptr);
        EXPECT_EQ(dialog.windowTitle(), "纠正参数");
        EXPECT_EQ(VisibleButtons(&dialog), c.buttons);
        auto* method = dialog.control("method");
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(static_cast<QGroupBox*>(method)->title(), "纠正方式");
        EXPECT_EQ(method->findChildren<QRadioButton*>().size(), 4);
        EXPECT_EQ(dialog.control("resampling")->findChildren<QRadioButton*>().size(), 3);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("resampling1")->isChecked());  // bilinear at start
    }

    // Through the port: "投影变换纠正" comes back as the polynomial.
    gui::QtUserInterface ui;
    // The driver must exist before the call below. Its timer fires only inside the modal loop that
    // EditRectificationParameters runs, and its one step picks method 3 and resampling 2, then
    // confirms.
    ModalDriver driver({[](QWidget* d) {
        CheckRadio(d, "method", 3);
        CheckRadio(d, "resampling", 2);
        EXPECT_TRUE(ClickButton(d, "纠正"));
    }});
    ASSERT_TRUE(EditRectificationParameters(ui, settings, RectifyDialogMode::Rectify));
    EXPECT_EQ(settings.rectificationMethod, RectificationMethod::Polynomial);
    // The resampling radio's index is stored as the plain number.
    EXPECT_EQ(settings.resamplingMethod, 2);

    // The close box (Esc) takes nothing.
    ModalDriver esc({[](QWidget* d) {
        CheckRadio(d, "method", 0);
        // reject() stands for Esc or the close box. The radio change just made must not reach the
        // settings.
        static_cast<QDialog*>(d)->reject();
    }});
    // Rejecting makes the call return false. The next check shows the method is still the
    // Polynomial stored by the accepted run above.
    EXPECT_FALSE(EditRectificationParameters(ui, settings, RectifyDialogMode::Settings));
    EXPECT_EQ(settings.rectificationMethod, RectificationMethod::Polynomial);
}

TEST(FormDialogTest, SystemDialogRefusesNonIntegersAndStoresEveryField) {
    gui::QtUserInterface ui;
    CVelmoraApp app(ui);
    {
        // The block scope destroys this inspection dialog before the modal run below.
        FormDialog dialog(SystemParametersForm(app.Params()), nullptr);
        EXPECT_EQ(dialog.windowTitle(), "系统参数");
        QStringList groups;
        for (auto* g : dialog.findChildren<QGroupBox*>()) groups << g->title();
        // contains() is used, so the order of the group boxes and any extra groups do not matter.
        for (const char* g : {"纠正参数", "系统参数", "图幅参数", "编辑参数"}) EXPECT_TRUE(groups.contains(g)) << g;
        EXPECT_FALSE(static_cast<QCheckBox*>(dialog.control("interactiveBinarization"))->isChecked());
        EXPECT_EQ(static_cast<QComboBox*>(dialog.control("datum"))->currentText(), "1980西安坐标系");
        EXPECT_EQ(static_cast<QComboBox*>(dialog.control("magnifierEnhancement"))->currentText(), "无");
        EXPECT_EQ(static_cast<QLineEdit*>(dialog.control("pointEditDistance"))->text(), "30");
        EXPECT_EQ(VisibleButtons(&dialog), QStringList({"确  定", "取  消"}));
    }
    // Three steps, in order. The first submits "25 000", which is not an integer. The second
    // dismisses the resulting message box. The third edits the dialog that opens again and submits
    // valid values.
    ModalDriver driver({
        [](QWidget* d) {
            SetEdit(d, "scale", "25 000");
            static_cast<QCheckBox*>(d->findChild<QWidget*>("interactiveBinarization"))->setChecked(true);
            CheckRadio(d, "method", 3);
            ClickButton(d, "确  定");
        },
        [](QWidget* box) { ClickButton(box, "确定"); },
        [](QWidget* d) {
            // The dialog comes back with what was typed.
            EXPECT_EQ(d->findChild<QLineEdit*>("scale")->text(), "25 000");
            SetEdit(d, "scale", "25000");
            static_cast<QComboBox*>(d->findChild<QWidget*>("datum"))->setCurrentIndex(0);
            ClickButton(d, "确  定");
        },
    });
    ASSERT_TRUE(OnSystemParameters(app));
    EXPECT_TRUE(driver.done());
    // Only the first submission was refused, so exactly one message box appeared.
    EXPECT_EQ(driver.messages, QStringList({"请输入一个整数。"}));
    EXPECT_EQ(app.Params().scaleDenominator, 25000);
    // In this dialog, radio 3 is stored as Projective, while the rectification dialog turns its
    // radio 3 into Polynomial.
    EXPECT_EQ(app.Params().rectificationMethod, RectificationMethod::Projective);  // stored as chosen
    EXPECT_EQ(app.Params().datum, 0);
    EXPECT_TRUE(app.Params().interactiveBinarization());
    // Accepting the dialog also updates the map panel's sheet, not just the parameters.
    EXPECT_EQ(app.GetMapPanel()->sheet.scaleDenominator, 25000);
}

TEST(FormDialogTest, RectangleDialogKeepsRangesAndEnterMovesOn) {
    gui::QtUserInterface ui;
    CVelmoraApp app(ui);
    CDlgMapPara& panel = *app.GetMapPanel();
    ModalDriver driver({
        [](QWidget* d) {
            EXPECT_EQ(d->windowTitle(), "矩形分幅坐标快速输入");
            auto* width = d->findChild<QLineEdit*>("width");
            EXPECT_EQ(width->text(), "5000");
            EXPECT_EQ(d->findChild<QLineEdit*>("easting")->text(), "1000");
            // Enter in a field goes to the next field and does not confirm.
            d->activateWindow();
            width->setFocus();
            // Return is sent to the width field, which has focus in an active window. The dialog
            // must still be visible afterwards, with focus moved to height.
            QTest::keyClick(width, Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(d->focusWidget(), d->findChild<QLineEdit*>("height"));
            // 99 is below the allowed range of 100..100000000. The driver's next step clears the
            // range message, and the dialog then opens again.
            SetEdit(d, "width", "99");
            ClickButton(d, "确定");
        },
        [](QWidget* box) { ClickButton(box, "确定"); },
        [](QWidget* d) {
            SetEdit(d, "width", "5000");
            SetEdit(d, "height", "4000");
            ClickButton(d, "确定");
        },
    });
    // The expected corners differ by exactly the typed sizes. X goes from the easting 1000 to 1000
    // + 5000 = 6000. Y goes from 5000 to 1000, a span of 4000.
    ASSERT_TRUE(panel.OnRectangleClicked());
    EXPECT_EQ(driver.messages, QStringList({QString::fromStdString(IntegerRangeMessage(100, 100000000))}));
    const ControlPointSet& pts = app.GetCurrentDocument()->points;
    EXPECT_EQ(pts.cornerGround[0].X, 1000);
    EXPECT_EQ(pts.cornerGround[0].Y, 5000);
    EXPECT_EQ(pts.cornerGround[2].X, 6000);
    EXPECT_EQ(pts.cornerGround[2].Y, 1000);
}

TEST(FormDialogTest, CropDialogIsAGridAndEveryCloseHandsBackTheValues) {
    test::GuiApp();
    DialogForm form = CropBoxForm(CropBox{10, 20, 300, 400});
    FormDialog dialog(form, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "裁剪框");
    QStringList labels;
    for (auto* l : dialog.findChildren<QLabel*>()) labels << l->text();
    for (const char* l : {"左上角坐标", "右下角坐标", "像素横坐标", "像素纵横坐标"}) EXPECT_TRUE(labels.contains(l)) << l;
    EXPECT_EQ(VisibleButtons(&dialog), QStringList({"裁剪", "修改范围"}));
    static_cast<QLineEdit*>(dialog.control("right"))->setText("250");
    // "修改范围" closes the dialog as Rejected. writeBack still copies the edited text into the form,
    // so the caller gets the values whichever button was used.
    dialog.button("修改范围")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.writeBack(form);
    EXPECT_EQ(form.find("right")->text, "250");
    // An untouched field keeps the text the form was built with.
    EXPECT_EQ(form.find("left")->text, "10");
}

TEST(FormDialogTest, IndexColourDialogsPickFoldersAndRefuseColourCounts) {
    gui::QtUserInterface ui;
    // Index-colour parameters: the colour number stands beside its check box and keeps 2..256.
    IndexColourParams params;
    ModalDriver driver({
        [](QWidget* d) {
            EXPECT_EQ(d->windowTitle(), "索引色参数");
            EXPECT_TRUE(d->findChild<QCheckBox*>("limitColours")->isChecked());
            EXPECT_EQ(d->findChild<QLineEdit*>("maxColours")->text(), "256");
            // 1 is below the 2..256 range. This produces the range message that the second step
            // dismisses.
            SetEdit(d, "maxColours", "1");
            ClickButton(d, "确定");
        },
        [](QWidget* box) { ClickButton(box, "确定"); },
        [](QWidget* d) {
            SetEdit(d, "maxColours", "100");
            CheckRadio(d, "bpp", 1);
            ClickButton(d, "确定");
        },
    });
    ASSERT_TRUE(EditIndexColourParams(ui, params));
    EXPECT_EQ(driver.messages, QStringList({QString::fromStdString(IntegerRangeMessage(2, 256))}));
    EXPECT_EQ(params.bpp, 4);
    // The expected 16 is 2^4 for the 4 bpp chosen with radio 1, not the 100 that was typed.
    EXPECT_EQ(params.maxColours, 16);

    // The index batch: "..." opens the folder picker; its choice replaces the edit.
    CDlgIndexBatch batch(ui);
    FormDialog dialog(batch.Form(), &ui);
    EXPECT_EQ(VisibleButtons(&dialog), QStringList({"...", "...", "转换参数设置", "转换", "退出"}));
    auto* note = dialog.findChild<QLabel*>("note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains("仅支持GeoTIFF格式的RGB图像数据格式转换"));
    const QString folder = QString::fromStdString(testing::TempDir());
    // The picker step expects a widget-based file dialog with a line edit named "fileNameEdit".
    // Writing the folder there and accepting stands in for a user's choice.
    ModalDriver picker({[folder](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "指定要转换文件目录");
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(folder);
        static_cast<QDialog*>(d)->accept();
    }});
    dialog.show();
    // The browse click opens the picker modally, and the picker driver answers it before click()
    // returns.
    dialog.findChild<QPushButton*>("sourceBrowse")->click();
    EXPECT_TRUE(picker.done());
    const QString chosen = static_cast<QLineEdit*>(dialog.control("source"))->text();
    // cleanPath is applied to both sides, so separators or a trailing slash added by the picker do
    // not matter.
    EXPECT_EQ(QDir::cleanPath(chosen), QDir::cleanPath(folder));
}

TEST(QtUserInterfaceTest, FiltersKeepTheSystemsCaptions) {
    const QStringList filters = gui::QtNameFilters(
        "TIFF file(*.tif;*.tiff)|*.tif;*.tiff|BMP file(*.bmp)|*.bmp|All Files(*.*)|*.*||");
    // Each "caption|patterns" pair becomes "caption (patterns)". Semicolons in the pattern become
    // spaces and "*.*" becomes "*". The closing "||" adds no entry.
    EXPECT_EQ(filters, QStringList({"TIFF file(*.tif;*.tiff) (*.tif *.tiff)", "BMP file(*.bmp) (*.bmp)",
                                    "All Files(*.*) (*)"}));
    EXPECT_EQ(gui::FilterCaption(filters[0]), "TIFF file(*.tif;*.tiff)");
    // An empty filter string yields no filters at all.
    EXPECT_TRUE(gui::QtNameFilters("").isEmpty());
    EXPECT_EQ(gui::QtNameFilters("Report(*.txt)|*.txt||"), QStringList({"Report(*.txt) (*.txt)"}));
}

TEST(QtUserInterfaceTest, MessageBoxesSpeakTheSystemsLanguage) {
    gui::QtUserInterface ui;
    QStringList buttons;
    ModalDriver driver({
        [&](QWidget* box) {
            buttons = VisibleButtons(box);
            ClickButton(box, "确定");
        },
        [](QWidget* box) { ClickButton(box, "否(&N)"); },
        [](QWidget* box) {
            EXPECT_EQ(box->windowTitle(), "纠正");
            ClickButton(box, "取消");
        },
    });
    ui.message("中央经线已经超出国界!");
    EXPECT_EQ(buttons, QStringList({"确定"}));
    EXPECT_FALSE(ui.askYesNo("是否?"));
    EXPECT_FALSE(ui.askOkCancel("继续?", "纠正"));
    // messages holds each box's text in the order the boxes appeared.
    EXPECT_EQ(driver.messages, QStringList({"中央经线已经超出国界!", "是否?", "继续?"}));

    // Asked from a worker thread, the box still opens on the window's thread.
    std::atomic<bool> finished = false;
    bool answer = false;
    // This driver has to exist before the worker starts, because the box opens as soon as the
    // worker asks.
    ModalDriver fromWorker({[](QWidget* box) { ClickButton(box, "是(&Y)"); }});
    std::thread worker([&] {
        answer = ui.askYesNo("线程?");
        finished = true;
    });
    // qWaitFor keeps the main thread's event loop running, which lets both the box and the
    // driver's timer work. Calling join() straight away would block that loop, and the box would
    // never show.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(answer);

    ui.setWaitCursor(true);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui.setWaitCursor(false);
    ui.setWaitCursor(false);  // unbalanced: nothing to restore
    // After one matching restore, no override cursor is left.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace velmora
