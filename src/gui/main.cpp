// velmora: the desktop program. `velmora SCAN` opens the scan at start.
#include "gui/Fonts.h"
#include "gui/Icons.h"
#include "gui/MainFrame.h"
#include "gui/QtUserInterface.h"
#include "gui/Splash.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // These names are what a default-constructed QSettings uses.
    QCoreApplication::setOrganizationName("Velmora");
    QCoreApplication::setApplicationName("Velmora");
    QApplication::setFont(velmora::gui::CjkFont(9));
    QApplication::setWindowIcon(velmora::gui::ApplicationIcon());

    velmora::gui::QtUserInterface ui;
    velmora::gui::MainFrame frame(ui);
    // Both need the frame, which itself needs ui, so they are set after it is built.
    ui.setParentWidget(&frame);
    ui.setStatusProgress(frame.statusProgress());
    frame.showAsLastTime();
    // The frame is shown first because showOver centres on the owner's frame only when it is
    // visible.
    velmora::gui::Splash::showOver(&frame);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const QString scan = args.at(1);
        // A zero-delay timer opens the scan once the event loop runs, after the window and splash
        // are up; only the first argument is used.
        QTimer::singleShot(0, &frame, [&frame, scan] { frame.openDocument(scan); });
    }
    return QApplication::exec();
}
