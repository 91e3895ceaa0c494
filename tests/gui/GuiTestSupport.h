#pragma once
// The Qt application of the window tests (offscreen platform), the sample
// sheet made by velmora-cli once per process, and small helpers.
#include "gui/MapParaPanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::test {

inline QApplication& GuiApp() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName("VelmoraTest");
        QCoreApplication::setApplicationName("test_gui");
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(testing::TempDir() + "settings"));
        return a;
    }();
    return *app;
}

inline int Cli(const std::string& args) {
    const int status = std::system((std::string(VELMORA_CLI) + " " + args + " 2>/dev/null >/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline constexpr const char* kSampleSheet = "J50F020020";
inline constexpr int kSampleDpi = 200;

// The sample sheet scan (made once per test process).
inline std::string SampleScan() {
    static const std::string path = [] {
        const std::string d = testing::TempDir() + "sample/";
        std::filesystem::create_directories(d);
        const std::string scan = d + "scan.tif";
        const int rc = Cli(std::string("synth --sheet ") + kSampleSheet + " --dpi " + std::to_string(kSampleDpi) +
                           " --rotate 0.5 --shrink 0.2 --seed 3 -o " + scan + " --truth " + d + "truth.json");
        return rc == 0 ? scan : std::string();
    }();
    return path;
}

// Where the screenshots go: VELMORA_SCREENSHOTS, else "screenshots" in the working folder.
inline std::string ScreenshotDir() {
    const char* env = std::getenv("VELMORA_SCREENSHOTS");
    const std::string d = env && *env ? std::string(env) + "/" : std::string("screenshots/");
    std::filesystem::create_directories(d);
    return d;
}

// Types into a panel field and leaves it, as a person does.
inline void TypeAndLeave(gui::MapParaPanel& panel, const char* name, const QString& text, QWidget* next) {
    auto* edit = qobject_cast<QLineEdit*>(panel.control(QLatin1String(name)));
    ASSERT_NE(edit, nullptr) << name;
    QWidget* window = edit->window();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window, 1000);
    edit->setFocus();
    QApplication::processEvents();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    next->setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() != next) {
        // No window focus on this platform: the field is left by hand.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &out);
        QApplication::processEvents();
    }
}

// Describes the sample sheet as a person does: its number, then its resolution.
inline void DescribeSample(gui::MapParaPanel& panel) {
    TypeAndLeave(panel, "sheetNumber", kSampleSheet, panel.control("scanDpi"));
    TypeAndLeave(panel, "scanDpi", QString::number(kSampleDpi), panel.control("sheetNumber"));
}

inline void Press(gui::MapParaPanel& panel, const char* name) {
    auto* button = qobject_cast<QPushButton*>(panel.control(QLatin1String(name)));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
}

} // namespace velmora::test
