/*
 * A scrolling form that mirrors the core's map-parameter panel, reached through GetMapPanel. build
 * lays out the controls and wires them. refreshFromCore copies the core's values and its enabled
 * and visible flags into the form. Every click or field leave goes through forward: pushValues
 * checks the number edits and hands the whole form to the core with TakeFormValues, then the core
 * handler runs, the form is refreshed and handled is emitted. An event filter on every child turns
 * Enter and leaving a field into these same flows, and busy_ keeps one flow from starting inside
 * another.
 */
#include "gui/MapParaPanel.h"

#include "app/ParamDialogs.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "base/Format.h"
#include "gui/Fonts.h"
#include "gui/SheetNameExampleWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cassert>

namespace velmora::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString U(const char* s) { return QString::fromUtf8(s); }

// The edits show numbers as the framework's data exchange writes them.
QString Real(double v) { return Q(Format("%.15g", v)); }
// Floats keep six significant digits, so 300.0f shows as "300" and 72.5f as "72.5"; Real keeps
// fifteen, so 50000 shows as "50000".
QString Single(float v) { return Q(Format("%.6g", static_cast<double>(v))); }
QString Whole(int v) { return Q(Format("%d", v)); }

// setText would move the cursor to the end and clear selection and undo, so the text is only
// replaced when it really differs; a refresh that changes nothing leaves the field being typed in
// untouched.
void SetTextKeepingCursor(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

} // namespace

// The core must already hold a map panel: panel_ is bound to it for this widget's whole life. The
// form is filled from the core right after it is built.
MapParaPanel::MapParaPanel(CVelmoraApp& app, QWidget* parent)
    : QScrollArea(parent), app_(app), panel_(*app.GetMapPanel()) {
    assert(app.GetMapPanel());
    setObjectName(QStringLiteral("MapParaPanel"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    build();
    refreshFromCore();
}

MapParaPanel::~MapParaPanel() = default;

void MapParaPanel::build() {
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("MapParaForm"));
    form->setFont(CjkFont(9));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(5);
    // Each line sizes on its own, so the widest caption alone sets the width;
    // the number edits line up at the right edge.
    constexpr int kEditWidth = 80;
    // Widgets in the list share the row's width with equal stretch; the optional right widget
    // keeps its own size at the end, which is how the fixed-width edits line up on the right.
    auto line = [column](std::initializer_list<QWidget*> widgets, QWidget* right = nullptr) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        for (QWidget* w : widgets) row->addWidget(w, 1);
        if (right) row->addWidget(right);
        column->addLayout(row);
    };

    auto button = [form](const char* text, const char* name) {
        auto* b = new QPushButton(U(text), form);
        b->setObjectName(QLatin1String(name));
        // Buttons never act as the default, so Enter in a field presses nothing; eventFilter moves
        // focus instead.
        b->setAutoDefault(false);
        return b;
    };
    auto edit = [form](const char* name) {
        auto* e = new QLineEdit(form);
        e->setObjectName(QLatin1String(name));
        e->setFixedWidth(kEditWidth);
        return e;
    };

    standard_ = new QCheckBox(U("标准图幅"), form);
    standard_->setObjectName(QStringLiteral("standardSheet"));
    line({standard_});

    showNumber_ = button("1.输入图幅号", "showSheetNumber");
    example_ = button("图幅名示例", "sheetNameExamples");
    line({showNumber_, example_});

    sheet_ = edit("sheetNumber");
    // The sheet number edit drops the fixed width set by edit() and stretches, with 80 as its
    // minimum.
    sheet_->setMinimumWidth(kEditWidth);
    sheet_->setMaximumWidth(QWIDGETSIZE_MAX);
    rectangle_ = button("矩形", "rectangle");
    line({sheet_}, rectangle_);

    datum_ = new QComboBox(form);
    datum_->setObjectName(QStringLiteral("datum"));
    // The item order is taken as the Datum value: pushValues casts the current index to Datum, and
    // refreshFromCore selects the index equal to SheetDatum.
    datum_->addItems({U("1954北京坐标系"), U("1980西安坐标系"), U("1942 Pulkovo")});
    {
        auto* label = new QLabel(U("2.坐标系："), form);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(label);
        row->addWidget(datum_, 1);
        column->addLayout(row);
    }

    // The group has no title here; refreshFromCore sets it from the core's frameCaption.
    frame_ = new QGroupBox(form);
    frame_->setObjectName(QStringLiteral("cornerUnits"));
    {
        auto* box = new QVBoxLayout(frame_);
        box->setContentsMargins(8, 4, 8, 4);
        box->setSpacing(2);
        graticule_ = new QRadioButton(U("经纬度"), frame_);
        graticule_->setObjectName(QStringLiteral("graticule"));
        plane_ = new QRadioButton(U("高斯－克吕格投影"), frame_);
        plane_->setObjectName(QStringLiteral("plane"));
        box->addWidget(graticule_);
        box->addWidget(plane_);
    }
    column->addWidget(frame_);

    showScale_ = button("3.比例尺        1:", "showScale");
    scale_ = edit("scale");
    line({showScale_}, scale_);

    grid_ = edit("gridSpacing");
    line({new QLabel(U("4.格网间距(米)"), form)}, grid_);

    meridianButton_ = button("5.中央经线(度分秒)", "centralMeridianButton");
    meridian_ = edit("centralMeridian");
    line({meridianButton_}, meridian_);

    auto* dpiLabel = new QLabel(U("6.扫描分辨率：DPI(像素/英寸)"), form);
    dpiLabel->setWordWrap(true);
    line({dpiLabel});
    dpi_ = edit("scanDpi");
    {
        auto* row = new QHBoxLayout;
        // The stretch pushes the resolution edit to the right edge, in line with the edits on the
        // rows above.
        row->addStretch(1);
        row->addWidget(dpi_);
        column->addLayout(row);
    }

    auto* separator = new QFrame(form);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);

    corners_ = button("自动提取图幅角点", "extractCorners");
    gridPoints_ = button("自动提取格网点", "extractGrid");
    initialGrid_ = button("投格网初值", "initialGrid");
    rectify_ = button("纠正", "rectify");
    for (QPushButton* b : {corners_, gridPoints_, initialGrid_, rectify_}) {
        b->setMinimumHeight(26);
        column->addWidget(b);
    }
    column->addStretch(1);
    // The form is put into the scroll area only after every control exists, so the filter loop
    // that follows reaches all of them.
    setWidget(form);

    // Field leave and Enter reach the panel through its filter.
    for (QWidget* w : form->findChildren<QWidget*>()) w->installEventFilter(this);

    connectControls();
}

// Each control forwards its click to the panel between the form's pushes.
void MapParaPanel::connectControls() {
    // clicked is emitted only by the user, never by setChecked, so the form's own refresh cannot
    // start a handler.
    connect(standard_, &QCheckBox::clicked, this, [this] { forward([this] { panel_.OnStandardSheetClicked(); }); });
    connect(datum_, &QComboBox::activated, this, [this](int index) {
        // activated comes only from the user; choosing the datum the core already holds changes
        // nothing and skips the whole flow, including the push of the other fields.
        if (index != static_cast<int>(panel_.SheetDatum())) forward([this] { panel_.OnDatumChanged(); });
    });
    connect(graticule_, &QRadioButton::clicked, this, [this] { forward([this] { panel_.OnGraticuleClicked(); }); });
    connect(plane_, &QRadioButton::clicked, this, [this] { forward([this] { panel_.OnPlaneClicked(); }); });
    connect(meridianButton_, &QPushButton::clicked, this,
            [this] { forward([this] { panel_.OnCentralMeridianClicked(); }); });
    connect(showNumber_, &QPushButton::clicked, this,
            [this] { forward([this] { panel_.OnShowSheetNumberArea(); }); });
    connect(showScale_, &QPushButton::clicked, this, [this] { forward([this] { panel_.OnShowScaleArea(); }); });
    connect(rectangle_, &QPushButton::clicked, this, [this] { forward([this] { panel_.OnRectangleClicked(); }); });
    connect(corners_, &QPushButton::clicked, this, [this] { forward([this] { panel_.ExtractCorners(); }); });
    connect(gridPoints_, &QPushButton::clicked, this, [this] { forward([this] { panel_.ExtractGrid(); }); });
    connect(initialGrid_, &QPushButton::clicked, this,
            [this] { forward([this] { panel_.ProjectInitialGrid(); }); });
    connect(rectify_, &QPushButton::clicked, this, [this] { forward([this] { panel_.StartRectify(); }); });
    connect(example_, &QPushButton::clicked, this, [this] {
        // When something is connected to sheetNameExampleRequested, the request goes there;
        // otherwise the panel opens the example window itself at its own top-right corner. Either
        // way handled is emitted, and no values are pushed.
        if (isSignalConnected(QMetaMethod::fromSignal(&MapParaPanel::sheetNameExampleRequested))) {
            emit sheetNameExampleRequested();
        } else {
            QWidget* top = window();
            SheetNameExampleWindow::open(top, mapToGlobal(QPoint(width(), 0)));
        }
        emit handled();
    });
}

// Finds a form control by the object name given in build; null when no control has that name.
QWidget* MapParaPanel::control(const QString& name) const { return widget()->findChild<QWidget*>(name); }

// The edits are checked in order: scale, grid spacing, meridian, DPI. Grid spacing must be a whole
// number. At the first bad one, every field is put back from the core, which also drops other
// unpushed edits such as sheet number text. The user is told, the bad field gets focus and
// selection, and nothing reaches the core.
bool MapParaPanel::pushValues() {
    struct Edit {
        QLineEdit* edit;
        bool integer;
    };
    const Edit edits[] = {{scale_, false}, {grid_, true}, {meridian_, false}, {dpi_, false}};
    for (const Edit& e : edits) {
        const std::string text = e.edit->text().toStdString();
        const bool ok = e.integer ? ParseDialogInteger(text).has_value() : ParseDialogReal(text).has_value();
        if (ok) continue;
        // The field goes back to what the panel holds, and the user is sent back to it.
        refreshFromCore();
        app_.UI().message(e.integer ? kIntegerRequiredMessage : kNumberRequiredMessage);
        e.edit->setFocus(Qt::OtherFocusReason);
        e.edit->selectAll();
        return false;
    }
    PanelValues v;
    v.sheet.standardSheet = standard_->isChecked();
    v.sheet.sheetNumber = sheet_->text().toStdString();
    v.sheet.datum = static_cast<Datum>(datum_->currentIndex());
    v.cornerUnits = plane_->isChecked() ? CornerUnits::Plane : CornerUnits::Graticule;
    // Each parse here already succeeded in the loop above, so the optionals hold values.
    v.sheet.scaleDenominator = *ParseDialogReal(scale_->text().toStdString());
    v.sheet.gridSpacing = *ParseDialogInteger(grid_->text().toStdString());
    v.sheet.centralMeridian = *ParseDialogReal(meridian_->text().toStdString());
    // The resolution is parsed as a double and narrowed to float, the type the core keeps.
    v.sheet.scanDpi = static_cast<float>(*ParseDialogReal(dpi_->text().toStdString()));
    panel_.TakeFormValues(v);
    return true;
}

// The order is push, handler, refresh, then handled. A failed push runs no handler and emits
// nothing. busy_ is cleared before handled, so whatever reacts to it may start the next flow.
template <typename F> void MapParaPanel::forward(F&& handler) {
    // A message box raised by one flow must not start another from the field it left.
    if (busy_) return;
    busy_ = true;
    if (pushValues()) {
        handler();
        refreshFromCore();
        busy_ = false;
        emit handled();
        return;
    }
    busy_ = false;
}

void MapParaPanel::refreshFromCore() {
    const CDlgMapPara& p = panel_;
    const SheetDescription& s = p.sheet;

    // The blockers silence every signal of these four controls while the core's values go in, so
    // refreshing emits no change notifications from them.
    const QSignalBlocker b1(standard_), b2(datum_), b3(graticule_), b4(plane_);
    standard_->setChecked(s.standardSheet);
    SetTextKeepingCursor(sheet_, Q(s.sheetNumber));
    // A datum outside the list leaves the combo box on its current item.
    if (const int datum = static_cast<int>(p.SheetDatum()); datum >= 0 && datum < datum_->count())
        datum_->setCurrentIndex(datum);
    graticule_->setChecked(p.cornerUnits == CornerUnits::Graticule);
    // Exactly one radio button is checked: plane for every unit other than Graticule.
    plane_->setChecked(p.cornerUnits != CornerUnits::Graticule);
    frame_->setTitle(Q(p.frameCaption));
    SetTextKeepingCursor(scale_, Real(s.scaleDenominator));
    SetTextKeepingCursor(grid_, Whole(s.gridSpacing));
    SetTextKeepingCursor(meridian_, Real(s.centralMeridian));
    SetTextKeepingCursor(dpi_, Single(s.scanDpi));

    // The number edit and its button follow one flag; the meridian edit and its button follow
    // another.
    sheet_->setEnabled(p.sheetInputEnabled);
    showNumber_->setEnabled(p.sheetInputEnabled);
    rectangle_->setVisible(p.rectangleButtonVisible);
    meridianButton_->setEnabled(p.meridianEnabled);
    meridian_->setEnabled(p.meridianEnabled);
}

bool MapParaPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Buttons keep their own Enter handling; any other control consumes a plain Enter.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
            !qobject_cast<QPushButton*>(watched)) {
            // Enter in the form goes to the first action button and presses nothing.
            corners_->setFocus(Qt::OtherFocusReason);
            // Moving focus takes it out of the field with OtherFocusReason, so the FocusOut branch
            // below then pushes the field's value just as leaving it by hand would.
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving the window for a moment (a menu, a message box) is not leaving the field.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        // Only the sheet number and scale have their own core handlers; grid spacing, DPI and
        // meridian just push the form. Focus leaving any other control starts nothing.
        if (watched == sheet_)
            forward([this] { panel_.OnSheetNumberChanged(); });
        else if (watched == scale_)
            forward([this] { panel_.OnScaleChanged(); });
        else if (watched == grid_ || watched == dpi_ || watched == meridian_)
            forward([] {});  // the values alone
    }
    // Every event, including one that started a flow, is still handed on, so the fields lose focus
    // normally.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace velmora::gui
