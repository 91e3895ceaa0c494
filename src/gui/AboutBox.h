#pragma once
// "关于 Velmora": the program's icon, its version line, a picture
// and one button.
#include <QDialog>

namespace velmora::gui {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
    static constexpr QSize kPictureSize{400, 136};
};

} // namespace velmora::gui
