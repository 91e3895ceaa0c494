#pragma once
// The one port through which the application talks to the person in front
// of it; the core below it returns diagnostics instead. The Qt windows, the
// console tool and the tests each implement it.
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class ProgressSink;

// A file dialog as the system describes it; `filter` is written the way the
// system writes it ("TIFF file(*.tif)|*.tif|All Files(*.*)|*.*||").
struct FileRequest {
    std::string title;
    std::string defaultExtension;
    std::string suggestedName;
    std::string filter;
};

// One field of a parameter dialog. The application fills label, kind, value and
// choices; the port shows them and writes back the edited value.
struct DialogField {
    enum class Kind { Integer, Real, Text, Check, Choice, Radio };
    std::string key;       // stable name the application reads back
    std::string label;     // caption as the user sees it
    Kind kind = Kind::Text;
    std::string text;      // Integer, Real, Text: the edit's text
    int index = 0;         // Check: 0/1; Choice, Radio: selected entry
    std::vector<std::string> choices;
    bool enabled = true;
};

// The parameter dialogs the application shows through the port, by name;
// a front end lays some of them out in their own way.
enum class DialogId {
    Unnamed,
    Rectification,       // "纠正参数"
    SystemParameters,    // "系统参数"
    Crop,                // "裁剪框"
    RectangleSheet,      // "矩形分幅坐标快速输入"
    IndexColourParams,   // "索引色参数"
    IndexBatch,          // "彩色影像转索引色影像"
};

// The dialog's name as code and logs write it ("Rectification").
const char* DialogName(DialogId id);

struct DialogForm {
    DialogId id = DialogId::Unnamed;
    std::string caption;
    std::vector<DialogField> fields;
    // Captions of the buttons shown; the first confirms, the last cancels.
    // Empty: the port's own OK and Cancel.
    std::vector<std::string> buttons;

    DialogField* find(const std::string& key);
    const DialogField* find(const std::string& key) const;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal box with one OK button.
    virtual void message(const std::string& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
    // OK/Cancel question; true for OK.
    virtual bool askOkCancel(const std::string& text, const std::string& title) = 0;

    virtual std::optional<std::string> chooseOpenFile(const FileRequest& request) = 0;
    virtual std::optional<std::string> chooseSaveFile(const FileRequest& request) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& title) = 0;

    // A parameter dialog; true when the user pressed OK, with `form` edited.
    virtual bool editDialog(DialogForm& form) = 0;

    // Where progress bars report; may be null (nothing is shown).
    virtual ProgressSink* progressSink() = 0;

    virtual void setWaitCursor(bool on) = 0;
};

// Shows the wait cursor for the lifetime of the object.
class WaitCursor {
public:
    explicit WaitCursor(UserInterface& ui) : ui_(ui) { ui_.setWaitCursor(true); }
    ~WaitCursor() { ui_.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    UserInterface& ui_;
};

} // namespace velmora
