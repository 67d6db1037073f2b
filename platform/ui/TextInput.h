#pragma once
// What a view that takes typed text offers the keyboard: the hosts turn key presses, committed
// input-method text, the input method's preedit (marked) text and pastes into these calls on the
// first responder. Positions are UTF-16 offsets. Main thread only.

#include "platform/gfx/CursorPositions.h"
#include "platform/gfx/Rect.h"
#include "platform/ui/TextFieldDelegate.h"

#include <string>
#include <string_view>

namespace ui {

// The edit commands a text input answers (View::canPerformAction), from its state: "copy:" a
// selection, "cut:" a selection of an editable input, "paste:" into an editable input while the
// pasteboard holds text, "selectAll:" while not all of a non-empty text is selected. A secure
// input (a password) gives nothing out: neither copy nor cut.
struct TextEditingState {
    std::size_t length = 0;  // of the text, in UTF-16 units
    TextRange selection;
    bool editable = true;
    bool secure = false;
    bool canPerform(std::string_view action) const;
};

// The editing keys. The select- ones are the arrows, Home and End with Shift held: they move one
// end of the selection and keep the other.
enum class EditingKey { returnKey, deleteForward, left, right, home, end, escape, selectLeft, selectRight, selectHome, selectEnd };

// The selection after a select- key: the end that moves goes to the next cursor position that way
// (or to the text's start or end), the other end, `anchor`, stays. The anchor is where the keys
// began to select; when it is no end of `selection` (a caret, or a selection made otherwise) the
// selection's start is taken, or the caret.
TextRange extendSelection(TextRange selection, std::size_t& anchor, EditingKey key, const gfx::CursorPositions& positions);

class TextInput {
public:
    virtual ~TextInput() = default;
    // Replaces the marked text (or the selection) with committed text.
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The input method's text in progress, shown underlined at the caret; an empty text removes it.
    virtual void setMarkedText(const std::string& text, std::size_t cursorUtf16) = 0;
    virtual void unmarkText() = 0;
    virtual void handleKey(EditingKey key) = 0;
    // Where the caret is, in window points (the input method places its candidate list there).
    virtual gfx::Rect caretRectInWindow() const = 0;
    // Gives up the focus; false when the delegate refuses and `force` is off.
    virtual bool resignFirstResponder(bool force = false) = 0;
};

} // namespace ui
