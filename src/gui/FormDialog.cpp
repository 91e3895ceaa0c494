/*
 * Turns a core DialogForm into a fixed-size Qt dialog and reads the user's values back into a
 * form. build picks the body: a captioned grid for the crop dialog, otherwise the table's group
 * boxes and then the ungrouped fields, each run laid out by layFields; the button row always comes
 * last. makeControl creates each field's widget and records it under the field key in controls_,
 * which control and writeBack search later. A few dialogs get extra handling by id: paired
 * index-colour rows, browse and parameter buttons for the index batch, and Enter stepping between
 * fields in the rectangle dialog.
 */
#include "gui/FormDialog.h"

#include "app/DlgIndexColour.h"
#include "app/DlgMapPara.h"
#include "gui/Fonts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace velmora::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// How a dialog groups its fields on screen; fields not named stay ungrouped.
struct GroupLayout {
    DialogId dialog;
    const char* caption;
    std::vector<const char*> keys;
};
// Built once on first use; layGroups shows a dialog's groups in this table's order, and a key that
// names no field of the form is ignored.
const std::vector<GroupLayout>& Groups() {
    static const std::vector<GroupLayout> groups = {
        {DialogId::SystemParameters, "纠正参数", {"resampling", "method"}},
        {DialogId::SystemParameters, "系统参数", {"interactiveBinarization"}},
        {DialogId::SystemParameters, "图幅参数", {"scale", "gridSpacing", "datum"}},
        {DialogId::SystemParameters, "编辑参数", {"magnifierEnhancement", "pointEditDistance"}},
    };
    return groups;
}

// The crop dialog's labels are "<row caption> <column caption>".
std::pair<QString, QString> SplitCaption(const std::string& label) {
    // Splits at the first space only: "a b c" gives row "a" and column "b c", and a label with no
    // space gives the whole label and an empty column caption.
    const QString s = Q(label);
    const int space = s.indexOf(QLatin1Char(' '));
    if (space < 0) return {s, QString()};
    return {s.left(space), s.mid(space + 1)};
}

} // namespace

FormDialog::FormDialog(const DialogForm& form, UserInterface* ui, QWidget* parent)
    : QDialog(parent), form_(form), ui_(ui) {
    setWindowTitle(Q(form.caption));
    // Set before build, so every child widget created there inherits the CJK font.
    setFont(CjkFont());
    // Removes the context-help button from the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    build();
}

QWidget* FormDialog::makeControl(const DialogField& f, QWidget* parent) {
    QWidget* w = nullptr;
    switch (f.kind) {
    case DialogField::Kind::Integer:
    case DialogField::Kind::Real:
    case DialogField::Kind::Text: {
        auto* edit = new QLineEdit(Q(f.text), parent);
        // Numeric fields get a narrow edit and free text a wide one; all three kinds hold the
        // field's text, and writeBack reads it back as text.
        if (f.kind != DialogField::Kind::Text) edit->setMinimumWidth(90);
        else edit->setMinimumWidth(260);
        w = edit;
        break;
    }
    case DialogField::Kind::Check: {
        auto* check = new QCheckBox(Q(f.label), parent);
        // Any non-zero index counts as checked; writeBack stores 1 or 0.
        check->setChecked(f.index != 0);
        w = check;
        break;
    }
    case DialogField::Kind::Choice: {
        auto* combo = new QComboBox(parent);
        for (const auto& c : f.choices) combo->addItem(Q(c));
        combo->setCurrentIndex(f.index);
        w = combo;
        break;
    }
    case DialogField::Kind::Radio: {
        auto* box = new QGroupBox(Q(f.label), parent);
        auto* lay = new QVBoxLayout(box);
        auto* group = new QButtonGroup(box);
        for (int i = 0; i < static_cast<int>(f.choices.size()); ++i) {
            auto* radio = new QRadioButton(Q(f.choices[static_cast<size_t>(i)]), box);
            // Each radio is named by its key plus its position: key "method" with two choices
            // gives "method0" and "method1".
            radio->setObjectName(QString::fromStdString(f.key) + QString::number(i));
            // The button id is the choice index, so checkedId in writeBack maps straight back to
            // f.index; an index outside the choices leaves no radio checked.
            group->addButton(radio, i);
            lay->addWidget(radio);
            if (i == f.index) radio->setChecked(true);
        }
        lay->addStretch();
        w = box;
        break;
    }
    }
    // For a radio field the recorded widget is the group box, not a button; writeBack finds the
    // QButtonGroup among its children.
    w->setObjectName(Q(f.key));
    w->setEnabled(f.enabled);
    // controls_ keeps creation order, so control returns the first widget registered under a key.
    controls_.emplace_back(f.key, w);
    return w;
}

// Lays out a run of fields: consecutive radio groups side by side, the rest in label/control rows.
QVBoxLayout* FormDialog::layFields(const std::vector<const DialogField*>& fields, QWidget* parent) {
    auto* column = new QVBoxLayout;
    QHBoxLayout* radios = nullptr;
    QFormLayout* rows = nullptr;
    for (size_t i = 0; i < fields.size(); ++i) {
        const DialogField& f = *fields[i];
        if (f.kind == DialogField::Kind::Radio) {
            if (!radios) {
                radios = new QHBoxLayout;
                column->addLayout(radios);
            }
            radios->addWidget(makeControl(f, parent));
            // Switching between radio and other fields drops the open container, so the next run
            // starts a new row or form below instead of joining an earlier one.
            rows = nullptr;
            continue;
        }
        radios = nullptr;
        if (!rows) {
            rows = new QFormLayout;
            rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            column->addLayout(rows);
        }
        // A disabled text field with no label becomes a full-width label; it is not recorded in
        // controls_, so control returns null for its key and writeBack leaves its text unchanged.
        if (f.kind == DialogField::Kind::Text && !f.enabled && f.label.empty()) {
            // A note the dialog only shows.
            auto* note = new QLabel(Q(f.text), parent);
            note->setWordWrap(true);
            note->setObjectName(Q(f.key));
            rows->addRow(note);
            continue;
        }
        if (f.kind == DialogField::Kind::Check) {
            QWidget* check = makeControl(f, parent);
            // Index-colour parameters: the colour number stands beside its check box.
            if (form_.id == DialogId::IndexColourParams && i + 1 < fields.size() &&
                fields[i + 1]->kind == DialogField::Kind::Integer) {
                auto* row = new QHBoxLayout;
                row->addWidget(check);
                // The pre-increment consumes the integer field so the loop does not lay it out a
                // second time.
                row->addWidget(makeControl(*fields[++i], parent));
                rows->addRow(row);
            } else {
                rows->addRow(check);
            }
            continue;
        }
        QWidget* control = makeControl(f, parent);
        // The cast holds because makeControl builds a QLineEdit for every text field.
        if (form_.id == DialogId::IndexBatch && f.kind == DialogField::Kind::Text) {
            rows->addRow(Q(f.label), withBrowseButton(f, static_cast<QLineEdit*>(control), parent));
            continue;
        }
        rows->addRow(Q(f.label), control);
    }
    return column;
}

// A folder field of the index batch with its "..." button beside it.
QHBoxLayout* FormDialog::withBrowseButton(const DialogField& f, QLineEdit* edit, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    auto* browse = new QPushButton(QStringLiteral("..."), parent);
    browse->setObjectName(Q(f.key) + QStringLiteral("Browse"));
    // Not auto-default, so it does not become the default button when it takes focus.
    browse->setAutoDefault(false);
    browse->setFixedWidth(32);
    // Only the field keyed "source" browses for the source folder; any other key uses the target
    // browser.
    const bool source = f.key == "source";
    // Each click builds a fresh CDlgIndexBatch with the edit's current text in both folders, runs
    // the matching browser and copies that folder back into the edit; with no UserInterface the
    // click does nothing.
    connect(browse, &QPushButton::clicked, this, [this, edit, source] {
        if (!ui_) return;
        CDlgIndexBatch batch(*ui_);
        batch.sourceDir = batch.targetDir = edit->text().toStdString();
        source ? batch.BrowseSource() : batch.BrowseTarget();
        edit->setText(Q(source ? batch.sourceDir : batch.targetDir));
    });
    row->addWidget(browse);
    return row;
}

// The crop box: two rows (upper-left, lower-right) of two pixel coordinates.
QGridLayout* FormDialog::layCropGrid() {
    auto* grid = new QGridLayout;
    QStringList rowsSeen, colsSeen;
    for (const DialogField& f : form_.fields) {
        const auto [row, col] = SplitCaption(f.label);
        if (!rowsSeen.contains(row)) {
            rowsSeen << row;
            // Row 0 holds the column captions and column 0 the row captions, so the first row
            // caption lands in row 1. Labels "A x", "A y", "B x", "B y" put their controls at
            // (1,1), (1,2), (2,1) and (2,2).
            grid->addWidget(new QLabel(row, this), static_cast<int>(rowsSeen.size()), 0);
        }
        if (!colsSeen.contains(col)) {
            colsSeen << col;
            auto* caption = new QLabel(col, this);
            caption->setAlignment(Qt::AlignCenter);
            grid->addWidget(caption, 0, static_cast<int>(colsSeen.size()));
        }
        grid->addWidget(makeControl(f, this), static_cast<int>(rowsSeen.indexOf(row)) + 1,
                        static_cast<int>(colsSeen.indexOf(col)) + 1);
    }
    return grid;
}

// The dialog's group boxes in order, then the fields no group takes.
void FormDialog::layGroups(QVBoxLayout* top) {
    std::vector<const DialogField*> loose;
    // Marks fields any group has taken, so they are left out of the loose run.
    std::vector<bool> placed(form_.fields.size(), false);
    for (const GroupLayout& g : Groups()) {
        if (g.dialog != form_.id) continue;
        std::vector<const DialogField*> members;
        // Members follow the form's field order, not the order of the keys in the table.
        for (size_t i = 0; i < form_.fields.size(); ++i)
            for (const char* key : g.keys)
                if (form_.fields[i].key == key) {
                    members.push_back(&form_.fields[i]);
                    placed[i] = true;
                }
        // A group none of whose keys the form has gets no empty box.
        if (members.empty()) continue;
        auto* box = new QGroupBox(QString::fromUtf8(g.caption), this);
        // The box parents its controls, so they sit inside its frame.
        box->setLayout(layFields(members, box));
        top->addWidget(box);
    }
    for (size_t i = 0; i < form_.fields.size(); ++i)
        if (!placed[i]) loose.push_back(&form_.fields[i]);
    if (!loose.empty()) top->addLayout(layFields(loose, this));
}

// Buttons: the first confirms, the last cancels (a single one only confirms).
QHBoxLayout* FormDialog::layButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (form_.id == DialogId::IndexBatch) {
        auto* params = new QPushButton(QStringLiteral("转换参数设置"), this);
        params->setObjectName(QStringLiteral("editParameters"));
        params->setAutoDefault(false);
        // The index-colour parameters last while this dialog is open.
        auto indexParams = std::make_shared<IndexColourParams>();
        connect(params, &QPushButton::clicked, this, [this, indexParams] {
            if (ui_) EditIndexColourParams(*ui_, *indexParams);
        });
        buttons->addWidget(params);
    }
    std::vector<std::string> captions = form_.buttons;
    // A form naming no buttons gets a confirm/cancel pair.
    if (captions.empty()) captions = {"确定", "取消"};
    for (size_t i = 0; i < captions.size(); ++i) {
        auto* b = new QPushButton(Q(captions[i]), this);
        // Object names follow position: "button0", "button1" and so on.
        b->setObjectName(QStringLiteral("button%1").arg(i));
        // Only the first button is default and accepts; every later one, a middle one included,
        // rejects.
        const bool confirms = i == 0;
        b->setAutoDefault(confirms);
        b->setDefault(confirms);
        connect(b, &QPushButton::clicked, this, confirms ? &QDialog::accept : &QDialog::reject);
        buttons_.push_back(b);
        buttons->addWidget(b);
    }
    return buttons;
}

void FormDialog::build() {
    auto* top = new QVBoxLayout(this);
    // SetFixedSize sizes the dialog to its layout and keeps the user from resizing it.
    top->setSizeConstraint(QLayout::SetFixedSize);
    if (form_.id == DialogId::Crop)
        top->addLayout(layCropGrid());
    else
        layGroups(top);
    // Added after the body so the buttons sit below every field.
    top->addLayout(layButtons());
}

void FormDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The rectangle dialog: Enter in a field goes on to the next field; only
    // Enter on the confirming button or a click confirms.
    if (enter && form_.id == DialogId::RectangleSheet && qobject_cast<QLineEdit*>(focusWidget())) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* FormDialog::control(const std::string& key) const {
    // Linear search in creation order; unknown keys and note fields give null.
    for (const auto& [k, w] : controls_)
        if (k == key) return w;
    return nullptr;
}

QPushButton* FormDialog::button(const QString& caption) const {
    // Matches the button text exactly as it was set from the form's caption.
    for (QPushButton* b : buttons_)
        if (b->text() == caption) return b;
    return nullptr;
}

void FormDialog::writeBack(DialogForm& form) const {
    // Walks the form passed in, not form_, matching fields by key; a field without a control keeps
    // its value.
    for (DialogField& f : form.fields) {
        QWidget* w = control(f.key);
        if (!w) continue;
        switch (f.kind) {
        case DialogField::Kind::Integer:
        case DialogField::Kind::Real:
        case DialogField::Kind::Text:
            // qobject_cast guards against a control whose type does not fit the field's kind; the
            // field then keeps its old value.
            if (auto* edit = qobject_cast<QLineEdit*>(w)) f.text = edit->text().toStdString();
            break;
        case DialogField::Kind::Check:
            if (auto* check = qobject_cast<QCheckBox*>(w)) f.index = check->isChecked() ? 1 : 0;
            break;
        case DialogField::Kind::Choice:
            // currentIndex is -1 for an empty combo box.
            if (auto* combo = qobject_cast<QComboBox*>(w)) f.index = combo->currentIndex();
            break;
        case DialogField::Kind::Radio:
            if (auto* group = w->findChild<QButtonGroup*>()) {
                // checkedId is -1 when no radio is checked, which keeps the previous index.
                if (group->checkedId() >= 0) f.index = group->checkedId();
            }
            break;
        }
    }
}

} // namespace velmora::gui
