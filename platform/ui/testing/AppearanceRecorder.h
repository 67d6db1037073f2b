#pragma once
// Test support for transitions between controllers: a controller that writes down what it hears
// of its appearance, and the check that what it heard came in pairs.

#include "platform/ui/ViewController.h"

#include <sstream>
#include <string>

namespace ui::testing {

// What a controller heard, in short and in order: "wa" (will appear), "da" (did appear), "wd"
// (will disappear), "dd" (did disappear), separated by spaces. `Base` is the controller class to
// record (a plain ViewController, or one with a view of its own).
template <class Base = ViewController>
class AppearanceRecorder : public Base {
public:
    std::string heard;
    void viewWillAppear(bool animated) override { Base::viewWillAppear(animated); note("wa"); }
    void viewDidAppear(bool animated) override { Base::viewDidAppear(animated); note("da"); }
    void viewWillDisappear(bool animated) override { Base::viewWillDisappear(animated); note("wd"); }
    void viewDidDisappear(bool animated) override { Base::viewDidDisappear(animated); note("dd"); }

private:
    void note(const char* what) { heard += (heard.empty() ? "" : " ") + std::string(what); }
};

// Empty when every will was followed by its did before anything else came, each way in turn
// (appear, then disappear, then appear...), and the last pair is complete; otherwise what went
// wrong. `visible` says whether the controller ends on screen: its last pair must then be an
// appearance (or nothing heard at all, for one that never left). With `cancellable`, a will may
// also be answered by the opposite will and its did: a cancelled transition's reverse pair.
inline std::string unpairedAppearance(const std::string& heard, bool visible, bool cancellable = false) {
    std::istringstream in(heard);
    std::string word, expected, last;
    while (in >> word) {
        const bool reverses = cancellable && ((expected == "da" && word == "wd") || (expected == "dd" && word == "wa"));
        if (!expected.empty() && word != expected && !reverses)
            return "'" + word + "' where '" + expected + "' was due in: " + heard;
        if (expected.empty() && !last.empty() && word == (last == "da" ? "wa" : "wd"))
            return "'" + word + "' twice the same way in: " + heard;
        if (word == "wa") expected = "da";
        else if (word == "wd") expected = "dd";
        else if (expected.empty()) return "'" + word + "' without its will in: " + heard;
        else expected.clear();
        last = word;
    }
    if (!expected.empty()) return "'" + expected + "' never came in: " + heard;
    if (!last.empty() && (last == "da") != visible)
        return std::string(visible ? "ends hidden" : "ends shown") + " in: " + heard;
    return {};
}

} // namespace ui::testing
