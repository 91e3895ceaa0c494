#pragma once
// A parameter dialog built from the core's form description: one control per
// field, the buttons the form names. The core checks the values it gets back.
#include "app/UserInterface.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QPushButton;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace velmora {
class UserInterface;
}

namespace velmora::gui {

class FormDialog : public QDialog {
    Q_OBJECT
public:
    // `ui` serves the dialog's own helpers (folder picker, sub-dialogs); may be null.
    FormDialog(const DialogForm& form, UserInterface* ui, QWidget* parent = nullptr);

    // The values as the controls hold them now, written into `form`.
    void writeBack(DialogForm& form) const;
    // The control showing field `key` (QLineEdit, QCheckBox, QComboBox or the radio group's box).
    QWidget* control(const std::string& key) const;
    // Button by its caption as the form names it.
    QPushButton* button(const QString& caption) const;
    DialogId dialogId() const { return form_.id; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    QVBoxLayout* layFields(const std::vector<const DialogField*>& fields, QWidget* parent);
    QHBoxLayout* withBrowseButton(const DialogField& field, QLineEdit* edit, QWidget* parent);
    QGridLayout* layCropGrid();
    void layGroups(QVBoxLayout* top);
    QHBoxLayout* layButtons();
    QWidget* makeControl(const DialogField& field, QWidget* parent);
    void addBrowseButtons();

    DialogForm form_;
    UserInterface* ui_;
    std::vector<std::pair<std::string, QWidget*>> controls_;
    std::vector<QPushButton*> buttons_;
};

} // namespace velmora::gui
