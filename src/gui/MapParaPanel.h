#pragma once
// The form of the map-parameter panel (dialog 101) for the "地图参数" dock:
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

    // The control with the system's id (1006, 1024, 1022, ...), for the frame and tests.
    QWidget* control(int id) const;

    QSize sizeHint() const override { return {220, 540}; }

signals:
    // Button 1043: the frame opens (or raises) the sheet-name example window.
    // With nobody listening the panel opens it beside itself.
    void sheetNameExampleRequested();
    // An event of the form was handled by the core (the control's id).
    void handled(int controlId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Hands the controls' values over to the core's panel; false (after the
    // framework's message, with the field restored) when an edit does not parse.
    bool pushValues();
    template <typename F> void forward(int id, F&& handler);

    CVelmoraApp& app_;
    CDlgMapPara& panel_;

    QCheckBox* standard_ = nullptr;      // 1027
    QPushButton* showNumber_ = nullptr;  // 1053
    QLineEdit* sheet_ = nullptr;         // 1006
    QPushButton* example_ = nullptr;     // 1043
    QPushButton* rectangle_ = nullptr;   // 1049
    QComboBox* datum_ = nullptr;         // 1032
    QGroupBox* frame_ = nullptr;         // 1021
    QRadioButton* graticule_ = nullptr;  // 1011
    QRadioButton* plane_ = nullptr;      // 1012
    QPushButton* showScale_ = nullptr;   // 1054
    QLineEdit* scale_ = nullptr;         // 1024
    QLineEdit* grid_ = nullptr;          // 1030
    QPushButton* meridianButton_ = nullptr;  // 1050
    QLineEdit* meridian_ = nullptr;      // 1013
    QLineEdit* dpi_ = nullptr;           // 1010
    QPushButton* corners_ = nullptr;     // 1022
    QPushButton* gridPoints_ = nullptr;  // 1020
    QPushButton* initialGrid_ = nullptr; // 1056
    QPushButton* rectify_ = nullptr;     // 1019
    bool busy_ = false;
};

} // namespace velmora::gui
