// The editing keys of both text inputs move and delete by what the user sees as one character:
// Left, Right, their Shift forms and Delete stop only at Pango's cursor positions, and BackSpace
// takes a single character of a cluster only where Pango says so (backspace_deletes_character),
// except after CR LF, one line break, which it takes whole. The expected places are read here
// from Pango's own log attributes of each text, not from the inputs' code. The edit menu over
// either input goes at any edit, caret move or selection change, by a key or a tap.
#include "platform/core/Utf16.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "UiTest.h"

#include <pango/pango.h>

#include <functional>

namespace ui {
namespace {

// Pango's log attributes of a whole text, with the UTF-16 offset of each character's start.
class PangoAttributes {
public:
    explicit PangoAttributes(const std::string& text) {
        const int chars = static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
        attrs_.resize(static_cast<std::size_t>(chars) + 1);
        pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs_.data(), chars + 1);
        std::size_t units = 0;
        for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
            offsets_.push_back(units);
            characters_.push_back(g_utf8_get_char(p));
            units += characters_.back() >= 0x10000 ? 2 : 1;
        }
        offsets_.push_back(units);
    }
    std::size_t end() const { return offsets_.back(); }
    // The cursor position before `at` (or at it, at the start) and the one after it (or at the end).
    std::size_t before(std::size_t at) const {
        for (std::size_t i = offsets_.size(); i-- > 0;)
            if (offsets_[i] < at && attrs_[i].is_cursor_position) return offsets_[i];
        return 0;
    }
    std::size_t after(std::size_t at) const {
        for (std::size_t i = 0; i < offsets_.size(); ++i)
            if (offsets_[i] > at && attrs_[i].is_cursor_position) return offsets_[i];
        return end();
    }
    // Where BackSpace at a cursor position deletes back to: one character where Pango marks it so,
    // else the whole cluster before it; CR LF whole, though Pango marks it like any cluster led
    // by a control.
    std::size_t backspaceFrom(std::size_t at) const {
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            if (offsets_[i] != at) continue;
            const bool afterCrLf = i >= 2 && characters_[i - 2] == '\r' && characters_[i - 1] == '\n';
            return attrs_[i].backspace_deletes_character && !afterCrLf ? offsets_[i - 1] : before(at);
        }
        return at;
    }

private:
    std::vector<PangoLogAttr> attrs_;
    std::vector<gunichar> characters_;
    std::vector<std::size_t> offsets_;
};

std::string spliced(const std::string& text, std::size_t from, std::size_t to, const std::string& with = "") {
    const std::size_t a = core::utf16::utf8Offset(text, from), b = core::utf16::utf8Offset(text, to);
    return text.substr(0, a) + with + text.substr(b);
}

// One of the two inputs, reached through what both offer.
struct Input {
    const char* name;
    std::function<void(const std::string&)> setText;
    std::function<std::string()> text;
    std::function<TextRange()> selection;
    std::function<void(std::size_t)> setCaret;
    std::function<bool()> focus;
    // A tap off the caret and the selection moves the caret there (a field); a text view shows
    // the edit menu wherever it is tapped.
    bool tapMovesCaret;
};

enum class KeyPress { left, right, selectLeft, selectRight, backSpace, deleteForward };

class TextKeyStopsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window->addSubview(field);
        window->addSubview(view);
        // A secure field shows a dot for each unit, but its keys step over what was typed.
        secureField->setSecureTextEntry(true);
        window->addSubview(secureField);
        inputs = {
            {"text field", [this](const std::string& s) { field->setText(s); }, [this] { return field->text(); },
             [this] { return field->selectedRange(); }, [this](std::size_t at) { field->setCaret(at); },
             [this] { return field->becomeFirstResponder(); }, true},
            {"secure text field", [this](const std::string& s) { secureField->setText(s); }, [this] { return secureField->text(); },
             [this] { return secureField->selectedRange(); }, [this](std::size_t at) { secureField->setCaret(at); },
             [this] { return secureField->becomeFirstResponder(); }, true},
            {"text view", [this](const std::string& s) { view->setText(s); }, [this] { return view->text(); },
             [this] { return view->selectedRange(); }, [this](std::size_t at) { view->setSelectedRange({at, 0}); },
             [this] { return view->becomeFirstResponder(); }, false},
        };
    }
    void TearDown() override {
        if (auto* input = Keyboard::shared().focusedInput()) input->resignFirstResponder(true);
        UiTest::TearDown();
    }
    void press(KeyPress key) {
        switch (key) {
        case KeyPress::left: host->pressKey(EditingKey::left); break;
        case KeyPress::right: host->pressKey(EditingKey::right); break;
        case KeyPress::selectLeft: host->pressKey(EditingKey::selectLeft); break;
        case KeyPress::selectRight: host->pressKey(EditingKey::selectRight); break;
        case KeyPress::deleteForward: host->pressKey(EditingKey::deleteForward); break;
        case KeyPress::backSpace:
            Keyboard::shared().deleteBackward();
            dispatch::RunLoop::main().pump();
            break;
        }
    }
    std::shared_ptr<TextField> field = core::make<TextField>(gfx::Rect{20, 100, 300, 40});
    std::shared_ptr<TextView> view = core::make<TextView>(gfx::Rect{20, 200, 300, 100});
    std::shared_ptr<TextField> secureField = core::make<TextField>(gfx::Rect{20, 320, 300, 40});
    std::vector<Input> inputs;
};

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";

std::string flags(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "\U0001F1EB\U0001F1F7";
    return text;
}

// For each input, text, starting place (the end, and the cursor position before it) and key: the
// text and the caret or selection after the key, and after typing "X" there. A field lays a long
// line out in pieces (gfx::SingleLineLayout); at 1,000 points a piece holds some 500 characters,
// so a few hundred flags are cut as 40,000 are at the size of the app's search field.
TEST_F(TextKeyStopsTest, KeysStopAtPangosCursorPositionsAndTypingGoesThere) {
    const struct {
        const char* name;
        std::string text;
        double fieldPointSize = 17;  // of both fields (the text view keeps its own)
    } samples[] = {
        {"thumb with a skin tone", "a\U0001F44D\U0001F3FD"},
        {"family sequence", "a" + kFamily + kFamily},
        {"two flags", "a\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"},
        {"e with combining accents", "ae\u0301\u0302\u0323e\u0301\u0323"},
        {"Hangul syllables in jamo", "a\u1112\u1161\u11AB\u1100\u1173\u11AF"},
        {"Devanagari conjunct with virama", "a\u0915\u094D\u0937\u0915\u094D\u0937"},
        {"right-to-left run with points", "a\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD"},
        {"line breaks as CR LF", "a\r\n\r\n"},
        {"flags after a letter, the line in pieces", "a" + flags(300), 1000},
    };
    const struct {
        const char* name;
        KeyPress key;
    } keys[] = {{"Left", KeyPress::left},           {"Right", KeyPress::right},         {"Shift+Left", KeyPress::selectLeft},
                {"Shift+Right", KeyPress::selectRight}, {"BackSpace", KeyPress::backSpace}, {"Delete", KeyPress::deleteForward}};

    for (const auto& input : inputs) {
        for (const auto& sample : samples) {
            field->setFont(gfx::Font::systemFont(sample.fieldPointSize));
            secureField->setFont(gfx::Font::systemFont(sample.fieldPointSize));
            const PangoAttributes pango(sample.text);
            for (const std::size_t start : {pango.end(), pango.before(pango.end())}) {
                for (const auto& key : keys) {
                    SCOPED_TRACE(::testing::Message() << input.name << ", " << sample.name << ", " << key.name << " from "
                                                      << (start == pango.end() ? "the end" : "the middle") << " (" << start << ")");
                    std::string text = sample.text;
                    TextRange selection{start, 0};
                    switch (key.key) {
                    case KeyPress::left: selection = {pango.before(start), 0}; break;
                    case KeyPress::right: selection = {pango.after(start), 0}; break;
                    case KeyPress::selectLeft: selection = {pango.before(start), start - pango.before(start)}; break;
                    case KeyPress::selectRight: selection = {start, pango.after(start) - start}; break;
                    case KeyPress::backSpace:
                        selection = {pango.backspaceFrom(start), 0};
                        text = spliced(text, selection.location, start);
                        break;
                    case KeyPress::deleteForward: text = spliced(text, start, pango.after(start)); break;
                    }
                    input.setText(sample.text);
                    ASSERT_TRUE(input.focus());
                    input.setCaret(start);
                    press(key.key);
                    EXPECT_EQ(input.text(), text);
                    EXPECT_EQ(input.selection().location, selection.location);
                    EXPECT_EQ(input.selection().length, selection.length);
                    host->typeText("X");  // replaces what is selected
                    EXPECT_EQ(input.text(), spliced(text, selection.location, selection.location + selection.length, "X"));
                    EXPECT_EQ(input.selection().location, selection.location + 1);
                    EXPECT_EQ(input.selection().length, 0u);
                }
            }
        }
    }
}

// The select- keys move one end of the selection and keep the end where selecting began, over
// whole clusters: the selection grows, shrinks back through the caret and grows the other way.
TEST_F(TextKeyStopsTest, ShiftKeysMoveOneEndOfTheSelectionAndKeepTheOther) {
    const std::string text = "a\U0001F44D\U0001F3FDe\u0301b";  // stops 0, 1, 5, 7, 8
    const struct {
        EditingKey key;
        TextRange selection;
    } steps[] = {
        {EditingKey::selectRight, {1, 4}}, {EditingKey::selectRight, {1, 6}}, {EditingKey::selectLeft, {1, 4}},
        {EditingKey::selectLeft, {1, 0}},  {EditingKey::selectLeft, {0, 1}},  {EditingKey::selectEnd, {1, 7}},
        {EditingKey::selectHome, {0, 1}},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        input.setText(text);
        ASSERT_TRUE(input.focus());
        input.setCaret(1);
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            host->pressKey(steps[i].key);
            EXPECT_EQ(input.selection().location, steps[i].selection.location) << "after step " << i + 1;
            EXPECT_EQ(input.selection().length, steps[i].selection.length) << "after step " << i + 1;
        }
    }
}

// All selected, a tap on the selection shows the edit menu; then typing, a key that moves the
// caret or the selection, BackSpace or a tap that moves the caret takes the menu away, so that the
// next tap on the caret (or on what is still selected) shows it again instead of hiding it.
TEST_F(TextKeyStopsTest, TheEditMenuGoesAtAnyEditCaretMoveOrSelectionChange) {
    auto& menu = MenuController::shared();
    Pasteboard::general().setString("p");  // paste is offered over an emptied text too
    // A tap on the caret (the selection's start), or `dx` points right of it.
    auto tapCaret = [&](double dx = 0) {
        const gfx::Rect caret = Keyboard::shared().focusedInput()->caretRectInWindow();
        host->tap({caret.midX() + dx, caret.midY()});
    };
    const struct {
        const char* name;
        std::function<void()> change;
        bool movesCaretByTap = false;
    } changes[] = {
        {"typing", [&] { host->typeText("XYZ"); }},
        {"Left", [&] { press(KeyPress::left); }},
        {"Shift+Left", [&] { press(KeyPress::selectLeft); }},
        {"BackSpace", [&] { press(KeyPress::backSpace); }},
        {"a tap past the text's end", [&] { tapCaret(250); }, true},
    };
    for (const auto& input : inputs)
        for (const auto& change : changes) {
            if (change.movesCaretByTap && !input.tapMovesCaret) continue;
            SCOPED_TRACE(std::string(input.name) + ", " + change.name);
            input.setText("话术话术");
            ASSERT_TRUE(input.focus());
            host->editCommand("selectAll:");
            tapCaret();
            ASSERT_TRUE(menu.isMenuVisible()) << "a tap on the selection shows the menu";
            change.change();
            EXPECT_FALSE(menu.isMenuVisible()) << "the change took the menu away";
            tapCaret();
            EXPECT_TRUE(menu.isMenuVisible()) << "the next tap on the caret shows the menu";
            menu.setMenuVisible(false, false);
        }
}

} // namespace
} // namespace ui
