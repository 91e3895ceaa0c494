/*
 * Builds the point pane: a table view over PointTableModel, plus buttons that call the core's
 * PointTable directly, then re-read the checked states and emit changed. Selection runs both ways.
 * A click or a current-row change selects core row+1. A core selection arrives as
 * coreSelectionChanged and goes to onCoreSelection, which sets syncing_ so that the view's own
 * selection signals do not echo back into the core. Column widths are computed by the core:
 * applyWidths hands it the viewport width and applies its widths after a model reset, a pane
 * resize or a viewport resize.
 */
#include "gui/PointTableView.h"

#include "app/PointTable.h"
#include "app/VelmoraApp.h"
#include "gui/PointTableModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <utility>

namespace velmora::gui {

PointTableView::PointTableView(CVelmoraApp& app, QWidget* parent)
    : QWidget(parent), app_(app), core_(*app.GetPointTableView()) {
    // Parented to the pane, so it is deleted with it.
    model_ = new PointTableModel(app, this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing start an edit of the current cell, limited to the columns the
    // model's flags mark editable.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(20);
    // The last column takes what is left, so the columns fill the viewport
    // exactly and no horizontal scroll bar shows.
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport's own resizes reach eventFilter, including those caused by the vertical scroll
    // bar.
    table_->viewport()->installEventFilter(this);
    table_->horizontalHeader()->setHighlightSections(false);
    QPalette pal = table_->palette();
    pal.setColor(QPalette::Base, QColor(255, 255, 224));
    table_->setPalette(pal);

    corners_ = new QCheckBox("编辑角点", this);
    residuals_ = new QPushButton("计算误差", this);
    load_ = new QPushButton("装载", this);
    save_ = new QPushButton("保存", this);
    add_ = new QPushButton("加点", this);
    // Checkable so that showState can mirror the core's addPoints flag on it.
    add_->setCheckable(true);
    remove_ = new QPushButton("删点", this);
    clear_ = new QPushButton("删除所有点", this);
    const std::pair<QWidget*, const char*> named[] = {{corners_, "editCorners"}, {residuals_, "computeResiduals"},
                                                      {load_, "loadPoints"},      {save_, "savePoints"},
                                                      {add_, "addPoints"},        {remove_, "removePoint"},
                                                      {clear_, "removeAllPoints"}};
    // The object names let the frame and tests find the buttons.
    for (const auto& [widget, name] : named) widget->setObjectName(QLatin1String(name));

    auto* buttons = new QGridLayout;
    buttons->setContentsMargins(0, 3, 2, 0);
    buttons->setSpacing(2);
    buttons->addWidget(corners_, 0, 0, 1, 2);
    buttons->addWidget(residuals_, 1, 0, 1, 2);
    buttons->addWidget(load_, 2, 0);
    buttons->addWidget(save_, 2, 1);
    buttons->addWidget(add_, 3, 0);
    buttons->addWidget(remove_, 3, 1);
    buttons->addWidget(clear_, 4, 0, 1, 2);
    // The stretch row under the last buttons keeps them at the top.
    buttons->setRowStretch(5, 1);
    for (QPushButton* b : {load_, save_, add_, remove_}) b->setMinimumWidth(10);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    // After each button action, the checked states are re-read from the core instead of being
    // taken from the click, and changed tells the other windows to refresh.
    auto after = [this] {
        showState();
        emit changed();
    };
    connect(corners_, &QCheckBox::clicked, this, [this, after] {
        core_.ToggleCornerEditing();
        after();
    });
    connect(add_, &QPushButton::clicked, this, [this, after] {
        core_.ToggleAddPoints();
        after();
    });
    connect(remove_, &QPushButton::clicked, this, [this, after] {
        core_.DeleteSelectedPoint();
        after();
    });
    connect(clear_, &QPushButton::clicked, this, [this, after] {
        core_.DeleteAll();
        after();
    });
    connect(residuals_, &QPushButton::clicked, this, [this, after] {
        core_.ComputeResiduals();
        after();
    });
    connect(save_, &QPushButton::clicked, this, [this, after] {
        // saved fires only when SavePoints reports success; the refresh runs either way.
        if (core_.SavePoints()) emit saved(QString::fromStdString(core_.SavedPointsPath()));
        after();
    });
    connect(load_, &QPushButton::clicked, this, [this, after] {
        core_.LoadPoints();
        after();
    });
    // Click and selection notifications select the row in the core.
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // This also covers a click on the row that is already current, which does not emit
        // currentRowChanged.
        if (syncing_ || !index.isValid()) return;
        core_.SelectRow(index.row() + 1);
        emit changed();
    });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (syncing_ || !current.isValid()) return;
                // Plus one skips the core's caption row.
                core_.SelectRow(current.row() + 1);
                emit changed();
            });
    connect(model_, &PointTableModel::coreSelectionChanged, this, &PointTableView::onCoreSelection);
    // A reset may change the columns, so the core's widths are applied again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { applyWidths(); });
    app_.Events().Subscribe(this);
    // The buttons start out matching the core's flags.
    showState();
}

PointTableView::~PointTableView() { app_.Events().Unsubscribe(this); }

void PointTableView::onCoreSelection(int row) {
    // Ignores -1 (the caption row) and rows past the model's end.
    if (row < 0 || row >= model_->rowCount()) return;
    syncing_ = true;
    // Column 4 is ImageX in the Column order; scrollTo brings that cell into view.
    const QModelIndex index = model_->index(row, 4);
    // The selection model emits currentRowChanged synchronously here, and syncing_ keeps that from
    // selecting in the core again.
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index);
    syncing_ = false;
}

void PointTableView::tableStateChanged() {
    // The core may report from a worker thread; the checked states are then updated later on the
    // pane's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { showState(); }, Qt::QueuedConnection);
        return;
    }
    showState();
}

void PointTableView::showState() {
    corners_->setChecked(core_.editCorners);
    add_->setChecked(core_.addPoints);
}

void PointTableView::applyWidths() {
    // The core derives its widths from this width; the stretched last column takes whatever is
    // left over.
    core_.SetClientWidth(table_->viewport()->width());
    // Loops over as many widths as the core holds, not over the view's column count.
    for (int c = 0; c < static_cast<int>(core_.columnWidths.size()); ++c)
        table_->setColumnWidth(c, core_.columnWidths[static_cast<size_t>(c)]);
}

bool PointTableView::eventFilter(QObject* watched, QEvent* event) {
    // The viewport narrows when the vertical scroll bar comes: the widths follow.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) applyWidths();
    // The event is passed on, so the viewport still handles its resize.
    return QWidget::eventFilter(watched, event);
}

void PointTableView::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, so the layout has sized the viewport before the widths are
    // taken.
    QWidget::resizeEvent(event);
    applyWidths();
}

} // namespace velmora::gui
