/*
 * Maps each dialog id to the name code and logs use, and finds a form's field by key with a linear
 * scan in const and non-const form.
 */
#include "app/UserInterface.h"

namespace velmora {

const char* DialogName(DialogId id) {
    switch (id) {
    case DialogId::Unnamed: break;
    case DialogId::Rectification: return "Rectification";
    case DialogId::SystemParameters: return "SystemParameters";
    case DialogId::Crop: return "Crop";
    case DialogId::RectangleSheet: return "RectangleSheet";
    case DialogId::IndexColourParams: return "IndexColourParams";
    case DialogId::IndexBatch: return "IndexBatch";
    }
    // Unnamed breaks out to this fallback, which also answers any value outside the listed ids.
    return "Unnamed";
}

DialogField* DialogForm::find(const std::string& key) {
    for (auto& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}

const DialogField* DialogForm::find(const std::string& key) const {
    for (const auto& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}

} // namespace velmora
