/*
 * Plays modal dialogs without a screen: a dialog is created, filled with items, run against a
 * queued answer and then moved to the history. Open dialogs live in the shared state under their
 * id, and the methods taking an id look them up there first. Running a dialog also ends it, so
 * item texts have to be read from within its handler. Message bar texts are recorded in the same
 * state.
 */
#include <algorithm>

#include "sim/sim_services.h"

namespace VWSim {

using VWSdk::DialogId;
using VWSdk::HostError;

// An id stops working once its dialog has run, because closing removes the entry; later calls with
// it raise HostError.
OpenDialog& SimInterfaceService::Require(DialogId dialog) {
    auto it = state_.open_dialogs.find(dialog);
    if (it == state_.open_dialogs.end()) throw HostError("The dialog does not exist.");
    return it->second;
}

DialogItemRecord& SimInterfaceService::RequireItem(DialogId dialog, int32_t item) {
    for (auto& record : Require(dialog).record.items) {
        if (record.item == item) return record;
    }
    throw HostError("The dialog has no item " + std::to_string(item) + ".");
}

DialogId SimInterfaceService::CreateModalDialog(const std::string& title, const std::string& default_button,
                                                const std::string& cancel_button) {
    if (state_.faults.dialog_creation_fails) return VWSdk::kNoDialog;
    // The id is taken after the fault check, so a refused creation uses up no number.
    const DialogId id = state_.next_dialog++;
    OpenDialog& dialog = state_.open_dialogs[id];
    dialog.record.title = title;
    dialog.record.default_button = default_button;
    dialog.record.cancel_button = cancel_button;
    return id;
}

void SimInterfaceService::AddItem(DialogId dialog, DialogItemRecord item) {
    OpenDialog& open = Require(dialog);
    if (item.item <= VWSdk::kCancelButtonItem) throw HostError("Items 1 and 2 are the dialog's buttons.");
    for (const auto& existing : open.record.items) {
        if (existing.item == item.item)
            throw HostError("The dialog already has item " + std::to_string(item.item) + ".");
    }
    // The current text is kept apart from the record: answers change only this copy, and the
    // history still shows the text the item was added with. It has to be copied before the item is
    // moved below.
    open.texts[item.item] = item.text;
    // The order of adding matters here, since an answer's edit_text goes to the first edit item.
    if (item.kind == DialogItemRecord::Kind::EditText) open.edit_items.push_back(item.item);
    open.record.items.push_back(std::move(item));
}

void SimInterfaceService::AddStaticText(DialogId dialog, int32_t item, const std::string& text,
                                        int32_t width_chars) {
    AddItem(dialog, {item, DialogItemRecord::Kind::StaticText, text, width_chars, 1, false, 0});
}

void SimInterfaceService::AddEditText(DialogId dialog, int32_t item, const std::string& text,
                                      int32_t width_chars, int32_t height_lines) {
    AddItem(dialog, {item, DialogItemRecord::Kind::EditText, text, width_chars, height_lines, false, 0});
}

void SimInterfaceService::PlaceFirst(DialogId dialog, int32_t item) {
    RequireItem(dialog, item).first = true;
}

void SimInterfaceService::PlaceBelow(DialogId dialog, int32_t item, int32_t above_item) {
    // Called only for its check, so that an unknown item above raises HostError before anything is
    // changed.
    RequireItem(dialog, above_item);
    RequireItem(dialog, item).below = above_item;
}

int32_t SimInterfaceService::RunModalDialog(DialogId dialog, const VWSdk::DialogEventHandler& handler) {
    OpenDialog& open = Require(dialog);
    // Nobody to answer: the user closes it with Cancel, or with the only button.
    int32_t button = open.record.cancel_button.empty() ? VWSdk::kOkButtonItem : VWSdk::kCancelButtonItem;
    if (!state_.dialog_answers.empty()) {
        const DialogAnswer& answer = state_.dialog_answers.front();
        button = answer.button;
        if (answer.edit_text.has_value() && !open.edit_items.empty()) {
            open.texts[open.edit_items.front()] = answer.edit_text.value();
        }
        // Texts given by item number are applied after edit_text and win when both name the same
        // item.
        for (const auto& [item, text] : answer.item_texts) open.texts[item] = text;
        // The answer is removed before the handler runs, so a dialog opened from within the
        // handler takes the next one. The reference to it is dead from here on, which is why the
        // button was copied.
        state_.dialog_answers.pop_front();
    }
    // A queued Cancel for a dialog without a cancel button counts as OK.
    if (button == VWSdk::kCancelButtonItem && open.record.cancel_button.empty())
        button = VWSdk::kOkButtonItem;
    open.record.closed_with = button;

    // The dialog closes whatever the handler does; it is recorded either way.
    struct CloseOnExit {
        SimState& state;
        DialogId id;
        ~CloseOnExit() {
            // Looks the dialog up afresh by id, because the handler may have run this same dialog
            // and so closed it already.
            auto it = state.open_dialogs.find(id);
            if (it == state.open_dialogs.end()) return;
            state.dialog_history.push_back(std::move(it->second.record));
            state.NoteChange();
            state.open_dialogs.erase(it);
        }
    } close{state_, dialog};
    // The dialog is still open at this point, so the handler can call GetItemText. If it throws,
    // the guard above still closes the dialog while the exception passes on.
    if (handler) handler(button);
    return button;
}

std::string SimInterfaceService::GetItemText(DialogId dialog, int32_t item) {
    OpenDialog& open = Require(dialog);
    auto it = open.texts.find(item);
    if (it == open.texts.end()) throw HostError("The dialog has no item " + std::to_string(item) + ".");
    return it->second;
}

void SimInterfaceService::ShowMessageBar(const std::string& text) {
    state_.message_bar = text;
    // The bar holds just the latest text, while the history keeps every call, repeats included.
    state_.message_history.push_back(text);
    state_.NoteChange();
}

}  // namespace VWSim
