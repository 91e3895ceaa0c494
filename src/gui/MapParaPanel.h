#pragma once
// The form of the map-parameter panel for the "地图参数" dock:
// it shows what the core's panel holds and forwards every edit, click and
// field leave to it. All flows, checks and messages stay in the core.
#include "app/DlgMapPara.h"

#include <QScrollArea>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora {
class CVelmoraApp;
}

namespace velmora::gui {

class MapParaPanel : public QScrollArea {
    Q_OBJECT
public:
    MapParaPanel(CVelmoraApp& app, QWidget* parent = nullptr);
    ~MapParaPanel() override;

    // Re-reads every value and enabled state from the core's panel.
    void refreshFromCore();

    // The control of that object name ("sheetNumber", "scanDpi",
    // "extractCorners", ...), for the frame and tests.
    QWidget* control(const QString& name) const;

    QSize sizeHint() const override { return {220, 540}; }

signals:
    // "图幅名示例": the frame opens (or raises) the sheet-name example window.
    // With nobody listening the panel opens it beside itself.
    void sheetNameExampleRequested();
    // An event of the form was handled by the core.
    void handled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void connectControls();
    // Hands the controls' values over to the core's panel; false (after the
    // framework's message, with the field restored) when an edit does not parse.
    bool pushValues();
    template <typename F> void forward(F&& handler);

    CVelmoraApp& app_;
    CDlgMapPara& panel_;

    QCheckBox* standard_ = nullptr;
    QPushButton* showNumber_ = nullptr;
    QLineEdit* sheet_ = nullptr;
    QPushButton* example_ = nullptr;
    QPushButton* rectangle_ = nullptr;
    QComboBox* datum_ = nullptr;
    QGroupBox* frame_ = nullptr;
    QRadioButton* graticule_ = nullptr;
    QRadioButton* plane_ = nullptr;
    QPushButton* showScale_ = nullptr;
    QLineEdit* scale_ = nullptr;
    QLineEdit* grid_ = nullptr;
    QPushButton* meridianButton_ = nullptr;
    QLineEdit* meridian_ = nullptr;
    QLineEdit* dpi_ = nullptr;
    QPushButton* corners_ = nullptr;
    QPushButton* gridPoints_ = nullptr;
    QPushButton* initialGrid_ = nullptr;
    QPushButton* rectify_ = nullptr;
    bool busy_ = false;
};

} // namespace velmora::gui
