#include "app/UserInterface.h"

namespace velmora {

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
