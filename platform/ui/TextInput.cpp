#include "platform/ui/TextInput.h"

#include "platform/ui/Pasteboard.h"

namespace ui {

bool TextEditingState::canPerform(std::string_view action) const {
    const bool selected = selection.length > 0;
    if (action == "copy:") return selected && !secure;
    if (action == "cut:") return selected && editable && !secure;
    if (action == "paste:") {
        if (!editable) return false;
        auto text = Pasteboard::general().string();
        return text && !text->empty();
    }
    if (action == "selectAll:") return length > 0 && selection.length < length;
    return false;
}

} // namespace ui
