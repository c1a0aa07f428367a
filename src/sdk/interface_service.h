#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace VWSdk {

// A dialog being built or run; kNoDialog when creation failed.
using DialogId = int32_t;
inline constexpr DialogId kNoDialog = 0;

// Item numbers of the two buttons every layout dialog has.
inline constexpr int32_t kOkButtonItem = 1;      // the default button
inline constexpr int32_t kCancelButtonItem = 2;  // the cancel button, when it has a name

// Called while the dialog runs, with the item the user hit. The items can be
// read from inside the handler; once the dialog has closed they are gone.
using DialogEventHandler = std::function<void(int32_t item)>;

// The user-facing services: modal layout dialogs and the message bar.
class IInterfaceService {
public:
    virtual ~IInterfaceService() = default;

    // A modal dialog with a title and its two buttons (an empty cancel name
    // means no cancel button). kNoDialog when the host cannot create it.
    virtual DialogId CreateModalDialog(const std::string& title, const std::string& default_button,
                                       const std::string& cancel_button) = 0;
    virtual void AddStaticText(DialogId dialog, int32_t item, const std::string& text, int32_t width_chars) = 0;
    virtual void AddEditText(DialogId dialog, int32_t item, const std::string& text, int32_t width_chars,
                             int32_t height_lines) = 0;
    // Layout: the first item of the dialog, and an item placed below another.
    virtual void PlaceFirst(DialogId dialog, int32_t item) = 0;
    virtual void PlaceBelow(DialogId dialog, int32_t item, int32_t above_item) = 0;
    // Runs the dialog until one of its buttons closes it; returns that
    // button's item number. The dialog no longer exists afterwards.
    virtual int32_t RunModalDialog(DialogId dialog, const DialogEventHandler& handler) = 0;
    virtual std::string GetItemText(DialogId dialog, int32_t item) = 0;

    // Shows the text in the message bar, replacing what was there.
    virtual void ShowMessageBar(const std::string& text) = 0;
};

}  // namespace VWSdk
