#pragma once
// The control-point table as a Qt model over the core's row model: the core
// formats every cell from the live point set when asked; the model only shows
// its texts and hands edits back. Long work leaves the set alone until it
// applies its result, so the table reads it while the work runs.
#include "app/AppEvents.h"

#include <QAbstractTableModel>


namespace velmora {
class CVelmoraApp;
class PointTable;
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

    // While work that replaces the whole document runs (opening a scan), the
    // table shows nothing and reads nothing; it lists the document again afterwards.
    void standAside(bool on);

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
    velmora::PointTable& table_;
    bool aside_ = false;
};

} // namespace velmora::gui
