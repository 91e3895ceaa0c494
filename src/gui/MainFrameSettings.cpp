// What the window keeps between runs: geometry and dock layout, the user's
// choices, the magnifier, the recent files.
#include "gui/MainFrame.h"

#include "app/DlgMapPara.h"
#include "app/SystemParametersStore.h"
#include "app/VelmoraDoc.h"
#include "gui/MagnifierWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace velmora::gui {

namespace {
// A size that a window restored from maximised can work in.
QSize UsableSize(const QWidget& w) {
    // Uses the window's own screen, then the primary screen, then a fixed 1280x800 area when no
    // screen is known at all.
    const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Four fifths of the free area, at least 800x560, never more than the area itself: 1920x1040
    // gives 1536x832, while 900x600 gives max(800,720) by max(560,480), which is 800x560.
    return QSize(std::max(800, room.width() * 4 / 5), std::max(560, room.height() * 4 / 5)).boundedTo(room.size());
}
} // namespace

// Each stored choice is clamped into its range, so a damaged or foreign settings file cannot put
// an out-of-range value into the enums; a missing key keeps the current parameter.
void MainFrame::restoreSettings() {
    QSettings settings;
    // The size a window first shown maximised comes back to, never its hint.
    resize(UsableSize(*this));
    SystemParameters& p = app_.Params();
    p.datum = std::clamp(settings.value("Settings/datum", p.datum).toInt(), 0, 2);
    p.rectificationMethod = static_cast<RectificationMethod>(
        std::clamp(settings.value("Settings/method", static_cast<int>(p.rectificationMethod)).toInt(), 0, 3));
    p.resamplingMethod = std::clamp(settings.value("Settings/resampling", p.resamplingMethod).toInt(), 0, 2);
    for (const auto& [key, value] : OutputSettingValues(p.output))
        SetOutputSettingValue(p.output, key, settings.value(QString::fromStdString("Output/" + key), value).toInt());
    // The map panel holds its own datum, so the stored one is copied there too for the form to
    // show it.
    app_.GetMapPanel()->sheet.datum = static_cast<Datum>(p.datum);
    velmora::MagnifierPicture& picture = app_.GetCurrentDocument()->magnifier.picture;
    const int zoom = settings.value("Magnifier/zoom", 3).toInt();
    // A missing key gives zoom 3; a stored zoom outside 1 to 5 is ignored, leaving the picture's
    // zoom as it was.
    if (zoom >= 1 && zoom <= 5) picture.SetZoom(static_cast<float>(zoom));
    const QSize size = settings.value("Magnifier/size").toSize();
    // A size never saved reads back invalid and is skipped; a saved one is never made smaller than
    // the magnifier's minimum.
    if (size.isValid()) magnifier_->resize(size.expandedTo(magnifier_->minimumSize()));
}

void MainFrame::saveSettings() {
    QSettings settings;
    settings.setValue("MainWindow/geometry", saveGeometry());
    settings.setValue("MainWindow/state", saveState());
    const SystemParameters& p = app_.Params();
    // The datum is taken from the map panel, not from the parameters, so the user's last choice in
    // the form is what the next run reads.
    settings.setValue("Settings/datum", static_cast<int>(app_.GetMapPanel()->SheetDatum()));
    settings.setValue("Settings/method", static_cast<int>(p.rectificationMethod));
    settings.setValue("Settings/resampling", p.resamplingMethod);
    for (const auto& [key, value] : OutputSettingValues(p.output))
        settings.setValue(QString::fromStdString("Output/" + key), value);
    // The float zoom is stored truncated to a whole number, matching the 1 to 5 whole numbers
    // restoreSettings accepts.
    settings.setValue("Magnifier/zoom", static_cast<int>(app_.GetCurrentDocument()->magnifier.picture.zoom));
    settings.setValue("Magnifier/size", magnifier_->size());
}

void MainFrame::showAsLastTime() {
    QSettings settings;
    const QByteArray geometry = settings.value("MainWindow/geometry").toByteArray();
    // With no stored geometry, or one that cannot be applied, the window opens maximised; the dock
    // and tool bar layout is only restored together with a geometry.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        showMaximized();
    } else {
        restoreState(settings.value("MainWindow/state").toByteArray());
        show();
    }
}

void MainFrame::loadRecent() {
    QSettings settings;
    std::vector<std::string> entries;
    // The stored list goes to the core's recent-file list as it is, and the menu is rebuilt from
    // whatever that list then holds.
    for (const QString& s : settings.value("RecentFiles").toStringList()) entries.push_back(s.toStdString());
    app_.Recent().SetEntries(std::move(entries));
    updateRecentMenu();
}

void MainFrame::saveRecent() {
    QSettings settings;
    QStringList list;
    for (const std::string& s : app_.Recent().Entries()) list << QString::fromStdString(s);
    settings.setValue("RecentFiles", list);
}

// Does nothing until the menu exists; otherwise the menu is rebuilt each time from the core's
// list.
void MainFrame::updateRecentMenu() {
    if (!recentMenu_) return;
    recentMenu_->clear();
    const auto& entries = app_.Recent().Entries();
    int n = 0;
    for (const std::string& path : entries) {
        const QString p = QString::fromStdString(path);
        // Entries are numbered from 1 with an access key, so the first reads "&1 path".
        QAction* a = recentMenu_->addAction(QString("&%1 %2").arg(++n).arg(p));
        // Each action keeps its own copy of the path, so it opens that file even after the list
        // has changed.
        connect(a, &QAction::triggered, this, [this, p] { openDocument(p); });
    }
    // An empty list leaves the menu disabled rather than showing no items.
    recentMenu_->setEnabled(!entries.empty());
}

} // namespace velmora::gui
