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
class PointTable;
}

namespace velmora::gui {

class PointTableModel;

class PointTableView : public QWidget, public AppObserver {
    Q_OBJECT
public:
    explicit PointTableView(CVelmoraApp& app, QWidget* parent = nullptr);
    ~PointTableView() override;

    QTableView* table() const { return table_; }
    PointTableModel* model() const { return model_; }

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
    velmora::PointTable& core_;
    PointTableModel* model_;
    QTableView* table_;
    QCheckBox* corners_;
    QPushButton* residuals_;
    QPushButton* load_;
    QPushButton* save_;
    QPushButton* add_;  // a push-button style check box
    QPushButton* remove_;
    QPushButton* clear_;
    bool syncing_ = false;
};

} // namespace velmora::gui
