/*
 * Resolves the font family once per process, taking the first installed face from a fixed list or
 * else the application font, then sets the requested point size.
 */
#include "gui/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace velmora::gui {

QFont CjkFont(int pointSize) {
    static const QString family = [] {
        for (const char* name : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei", "SimSun"})
            if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
        return QGuiApplication::font().family();
    }();
    QFont font(family);
    font.setPointSize(pointSize);
    return font;
}

} // namespace velmora::gui
