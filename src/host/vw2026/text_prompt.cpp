#include "host/vw2026/text_prompt.h"

#include <optional>

namespace RGSync {

std::string RunTextPrompt(VWSdk::IInterfaceService& ui, const std::string& label,
                          const std::string& default_text) {
    const VWSdk::DialogId dialog = ui.CreateModalDialog(label, "OK", "Cancel");
    if (dialog == VWSdk::kNoDialog) return default_text;

    ui.AddStaticText(dialog, kPromptLabelItem, label, kPromptWidthChars);
    ui.PlaceFirst(dialog, kPromptLabelItem);
    ui.AddEditText(dialog, kPromptFieldItem, default_text, kPromptWidthChars, 1);
    ui.PlaceBelow(dialog, kPromptFieldItem, kPromptLabelItem);

    // The field can only be read while the dialog runs, so it is read when OK is hit.
    std::optional<std::string> accepted;
    ui.RunModalDialog(dialog, [&](int32_t item) {
        if (item == VWSdk::kOkButtonItem) accepted = ui.GetItemText(dialog, kPromptFieldItem);
    });
    return accepted ? *accepted : default_text;
}

}  // namespace RGSync
