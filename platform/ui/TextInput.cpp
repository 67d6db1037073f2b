/*
 * Holds two editing helpers for text inputs. TextEditingState::canPerform decides which edit
 * commands are available from the text's length, the selection, editability and the secure flag.
 * extendSelection moves one end of a selection for the Shift keys and keeps the other end, the
 * anchor, fixed across calls through the reference it updates.
 */
#include "platform/ui/TextInput.h"

#include "platform/ui/Pasteboard.h"

#include <algorithm>

namespace ui {

bool TextEditingState::canPerform(std::string_view action) const {
    const bool selected = selection.length > 0;
    if (action == "copy:") return selected && !secure;
    if (action == "cut:") return selected && editable && !secure;
    if (action == "paste:") {
        if (!editable) return false;
        // The pasteboard is read on every check; an empty string offers no paste.
        auto text = Pasteboard::general().string();
        return text && !text->empty();
    }
    // Needs text, and is not offered when everything is already selected.
    if (action == "selectAll:") return length > 0 && selection.length < length;
    return false;
}

TextRange extendSelection(TextRange selection, std::size_t& anchor, EditingKey key, const gfx::CursorPositions& positions) {
    const std::size_t start = selection.location, end = selection.location + selection.length;
    // A collapsed selection, or an anchor at neither end, starts over with the anchor at the
    // start.
    if (selection.length == 0 || (anchor != start && anchor != end)) anchor = start;
    std::size_t moving = anchor == start ? end : start;
    switch (key) {
    case EditingKey::selectLeft: moving = positions.before(moving); break;
    case EditingKey::selectRight: moving = positions.after(moving); break;
    case EditingKey::selectHome: moving = 0; break;
    case EditingKey::selectEnd: moving = positions.length(); break;
    default: return selection;
    }
    // With {2, 3}, anchor 2 and selectLeft over one-unit clusters, end 5 moves to 4, giving {2,
    // 2}. If the moving end passes the anchor, the range flips to lie between the two.
    return {std::min(anchor, moving), anchor > moving ? anchor - moving : moving - anchor};
}

} // namespace ui
