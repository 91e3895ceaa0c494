/*
 * Adapts the core's point grid to a Qt table model. Core row 0 holds the column captions, so model
 * row r reads, edits and announces core row r+1, and a core row n reported by the core becomes
 * model row n-1. Core notifications are re-posted through OnOwnThread before any signal reaches a
 * view. While standAside is on, every reader returns nothing, so the table is not touched while
 * the document is being replaced.
 */
#include "gui/PointTableModel.h"
#include "gui/OwnThread.h"

#include "app/PointTable.h"
#include "app/VelmoraApp.h"
#include "fitting/Accuracy.h"

#include <QColor>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace velmora::gui {
namespace {
// True only for the two residual columns; these are the cells that get the over-tolerance colour
// and tooltip.
bool IsResidual(int column) {
    return column == static_cast<int>(Column::ResidualX) || column == static_cast<int>(Column::ResidualY);
}
} // namespace

// Subscribing here and unsubscribing in the destructor limits observer callbacks to the model's
// lifetime; table_ is bound once, so the core's table view must outlive the model.
PointTableModel::PointTableModel(CVelmoraApp& app, QObject* parent)
    : QAbstractTableModel(parent), app_(app), table_(*app.GetPointTableView()) {
    app_.Events().Subscribe(this);
}

PointTableModel::~PointTableModel() { app_.Events().Unsubscribe(this); }

void PointTableModel::standAside(bool on) {
    // A repeated call with the same value does nothing, so it causes no needless reset.
    if (on == aside_) return;
    beginResetModel();
    aside_ = on;
    endResetModel();
}

// Includes the caption row; zero while standing aside.
int PointTableModel::coreRows() const { return aside_ ? 0 : table_.RowCount(); }

QString PointTableModel::text(int row, int column) const {
    if (aside_) return {};
    return QString::fromStdString(table_.GetItemText(row, column));
}

// Row 0 of the core's grid is its header row.
int PointTableModel::rowCount(const QModelIndex& parent) const {
    // The max keeps an empty or set-aside grid at 0 rows instead of -1; a core grid of 5 rows
    // gives 4 model rows.
    return parent.isValid() ? 0 : std::max(0, coreRows() - 1);
}

int PointTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || aside_) return 0;
    return table_.ColumnCount();
}

QVariant PointTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    // Editors start from the same text that is shown.
    case Qt::EditRole: return text(index.row() + 1, index.column());
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Residuals over the tolerance stand out (their "!" says so without colour).
        if (!aside_ && IsResidual(index.column()) && table_.IsRowOverTolerance(index.row() + 1))
            return QColor(255, 170, 120);
        // Rows of points the extraction doubts stand out (their "?" says why).
        if (!aside_ && table_.IsRowDoubtful(index.row() + 1)) return QColor(255, 214, 255);
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (aside_) return {};
        if (IsResidual(index.column()) && table_.IsRowOverTolerance(index.row() + 1))
            return QString::fromUtf8("残差超限：图上 %1 毫米（限差 %2 毫米）")
                .arg(table_.RowResidualMm(index.row() + 1), 0, 'f', 2)
                .arg(kDefaultToleranceMm, 0, 'f', 1);
        if (table_.IsRowDoubtful(index.row() + 1)) return QString::fromUtf8("存疑点：按 N 转到下一个，C 确认，单击放大镜放置");
        return {};
    default: return {};
    }
}

QVariant PointTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Captions come from core row 0; the vertical header gets nothing.
    if (orientation == Qt::Horizontal) return text(0, section);
    return {};
}

Qt::ItemFlags PointTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The two fixed columns are not edited in place.
    if (index.column() >= static_cast<int>(Column::GroundX)) f |= Qt::ItemIsEditable;
    return f;
}

bool PointTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || aside_) return false;
    table_.StoreEdit(index.row() + 1, index.column(), value.toString().toStdString());
    // The whole row is announced, so views repaint every cell of it and not only the edited one.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

void PointTableModel::rowChanged(int row) {
    OnOwnThread(this, [this, row] {
        if (aside_) return;
        // Only core rows 1..rowCount map to model rows; the caption row and rows past the end are
        // dropped. The check runs on the model's thread, against the count at that moment.
        if (row < 1 || row > rowCount()) return;
        emit dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1));
    });
}

void PointTableModel::tableReset() {
    OnOwnThread(this, [this] {
        if (aside_) return;
        // An empty reset makes the views re-read counts, captions and cells.
        beginResetModel();
        endResetModel();
    });
}

void PointTableModel::pointsChanged() {
    OnOwnThread(this, [this] {
        // With no rows, index(0, …) would be invalid, so nothing is announced.
        if (aside_ || rowCount() == 0) return;
        emit dataChanged(index(0, static_cast<int>(Column::ResidualX)),
                         index(rowCount() - 1, static_cast<int>(Column::ResidualY)));
    });
}

void PointTableModel::selectionChanged(int row) {
    OnOwnThread(this, [this, row] {
        // Converted to a model row; the caption row arrives as -1, which onCoreSelection ignores.
        if (!aside_) emit coreSelectionChanged(row - 1);
    });
}

} // namespace velmora::gui
