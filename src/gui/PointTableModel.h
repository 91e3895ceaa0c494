#pragma once
// The control-point table as a Qt model over the core's table: the core
// formats every cell; the model only shows its texts and hands edits back.
#include "app/AppEvents.h"

#include <QAbstractTableModel>

#include <vector>

namespace velmora {
class CVelmoraApp;
class CGridView;
}

namespace velmora::gui {

enum class Column { Number, Position, GroundX, GroundY, ImageX, ImageY, ResidualX, ResidualY, Count };

class PointTableModel : public QAbstractTableModel, public AppObserver {
    Q_OBJECT
public:
    explicit PointTableModel(CVelmoraApp& app, QObject* parent = nullptr);
    ~PointTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // While long work runs the model shows a copy of the texts taken when it
    // began, and catches up afterwards.
    void freeze(bool on);

    // AppObserver: one row, or everything.
    void rowChanged(int row) override;
    void tableReset() override;
    // Points moved: every row's residual may have changed.
    void pointsChanged() override;

signals:
    // The core moved its selection to this model row.
    void coreSelectionChanged(int row);

private:
    void selectionChanged(int row) override;
    QString text(int row, int column) const;  // core grid row
    int coreRows() const;
    CVelmoraApp& app_;
    velmora::CGridView& table_;
    bool frozen_ = false;
    std::vector<std::vector<QString>> snapshot_;
};

} // namespace velmora::gui
