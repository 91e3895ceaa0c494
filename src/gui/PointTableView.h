#pragma once
// The control-point table pane: the grid on the left, the buttons at the right
// ("编辑角点", "计算误差", "装载"/"保存", "加点"/"删点", "删除所有点").
#include "app/AppEvents.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class QTableView;

namespace velmora {
class CVelmoraApp;
class CGridView;
}

namespace velmora::gui {

class PointTableModel;

class CGridView : public QWidget, public AppObserver {
    Q_OBJECT
public:
    explicit CGridView(CVelmoraApp& app, QWidget* parent = nullptr);
    ~CGridView() override;

    QTableView* table() const { return table_; }
    PointTableModel* model() const { return model_; }
    // The button with the system's id (1032, 1022, 1009, 1008, 1038, 1040, 1033).
    QWidget* control(int id) const;

    void tableStateChanged() override;

signals:
    // A button or an edit changed what the other windows show.
    void changed();
    // The points went to this file.
    void saved(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyWidths();
    void onCoreSelection(int row);
    void showState();

    CVelmoraApp& app_;
    velmora::CGridView& core_;
    PointTableModel* model_;
    QTableView* table_;
    QCheckBox* corners_;     // 1032
    QPushButton* residuals_; // 1022
    QPushButton* load_;      // 1009
    QPushButton* save_;      // 1008
    QPushButton* add_;       // 1038 (push-button style check box)
    QPushButton* remove_;    // 1040
    QPushButton* clear_;     // 1033
    bool syncing_ = false;
};

} // namespace velmora::gui
