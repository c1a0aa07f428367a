/*
 * Plays the user and the host application for one loaded plug-in module: each step changes the
 * simulated drawing or chooses a command, and the module is then told through a notification.
 * SendNotification is the common path for notifications; after it, Report prints the messages and
 * dialogs that have come up since the last report. Failures of a step surface as StepError, while
 * a settings file that cannot be used stops construction with ModuleLoadError. Per document, the
 * session keeps its path and a record of the drawing as opened, both keyed by the simulator's
 * document id. Time passes for the module only through Tick, which the idle loop paces.
 */
#include "headless_host/headless_session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "headless_host/script_text.h"

namespace RGSyncHeadless {

namespace {

// Any other closing item is shown by its number, so 7 would give "item 7" if it is neither the OK
// nor the Cancel item.
std::string ButtonName(const VWSim::DialogRecord& dialog) {
    if (dialog.closed_with == VWSdk::kOkButtonItem) return dialog.default_button;
    if (dialog.closed_with == VWSdk::kCancelButtonItem) return dialog.cancel_button;
    return "item " + std::to_string(dialog.closed_with);
}

// Splits at line feeds and drops one carriage return before each. Blank lines inside the text are
// kept, but a final line feed adds none: "a\r\n\nb\n" gives "a", "" and "b", and empty text gives
// no lines.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() || end < text.size()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Document paths are stored and compared in this form, so "a/../b.txt" and "b.txt" name the same
// document. The dots are resolved on the text alone, without following symbolic links.
std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

HeadlessSession::HeadlessSession(const SessionOptions& options, std::ostream& out)
    : options_(options), out_(out) {
    // With an interval of zero the idle loop would never sleep between ticks and would spin until
    // its deadline.
    if (options_.tick_interval <= std::chrono::milliseconds(0))
        options_.tick_interval = std::chrono::milliseconds(50);
    // Done before the module is loaded, so saved settings are already in place when its code first
    // runs.
    if (!options_.settings_path.empty()) {
        try {
            sim_.UseSettingsFile(options_.settings_path);
        } catch (const VWSdk::HostError& e) {
            throw ModuleLoadError(e.what());
        }
    }
    module_ = std::make_unique<LoadedModule>(options_.module_path, &served_host_, options_.resource_root);
    std::string items;
    for (const MenuItem& item : module_->MenuItems())
        items += (items.empty() ? "" : ", ") + QuoteWord(item.title);
    Print("LOADED", options_.module_path + " menu: " + items);
}

HeadlessSession::~HeadlessSession() {
    Shutdown();
}

// Whatever is still unprinted goes out before the module is unloaded. A failure while printing is
// swallowed, because it must neither leave this noexcept function nor keep Unload from running.
void HeadlessSession::Shutdown() noexcept {
    if (!module_ || !module_->Loaded()) return;
    try {
        Report();
    } catch (...) {
    }
    module_->Unload();
}

// ------------------------------------------------------------------ output

double HeadlessSession::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

// Flushed line by line, so the output up to the last step is there even if the module brings the
// process down.
void HeadlessSession::Print(std::string_view word, std::string_view text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[+%.3fs] ", Elapsed());
    out_ << stamp << word;
    if (!text.empty()) out_ << ' ' << text;
    out_ << '\n' << std::flush;
}

void HeadlessSession::RenderDialog(const VWSim::DialogRecord& dialog, bool as_log) {
    Print("DIALOG", QuoteWord(dialog.title) + " closed with " + QuoteWord(ButtonName(dialog)));
    for (const VWSim::DialogItemRecord& item : dialog.items) {
        const bool log_text = as_log && item.kind == VWSim::DialogItemRecord::Kind::EditText;
        for (const std::string& line : TextLines(item.text)) Print(log_text ? "LOG" : "  |", line);
    }
}

// The two counters mark how far each history has been printed, so repeated calls print an entry
// once. New messages come before new dialogs, whatever order they arose in.
void HeadlessSession::Report() {
    const auto& messages = sim_.MessageBarHistory();
    for (; messages_reported_ < messages.size(); ++messages_reported_) {
        const std::string& text = messages[messages_reported_];
        Print("MESSAGE", text.empty() ? "(cleared)" : text);
    }
    const auto& dialogs = sim_.Dialogs();
    for (; dialogs_reported_ < dialogs.size(); ++dialogs_reported_) {
        RenderDialog(dialogs[dialogs_reported_], log_dialog_expected_);
        // Only the first new dialog can be the log viewer; the ones after it are printed as
        // ordinary dialogs.
        log_dialog_expected_ = false;
    }
}

const std::vector<std::string>& HeadlessSession::Messages() const {
    return sim_.MessageBarHistory();
}

// Searches with its own cursor, independent of what Report has printed. A match also uses up the
// messages before it: with "A", "B", "C", asking for "B" moves the cursor to 2, and "A" is no
// longer found. Without a match the cursor stays.
bool HeadlessSession::ConsumeMessage(const std::string& text) {
    const auto& messages = sim_.MessageBarHistory();
    for (size_t i = message_cursor_; i < messages.size(); ++i) {
        if (!messages[i].empty() && messages[i].find(text) != std::string::npos) {
            message_cursor_ = i + 1;
            return true;
        }
    }
    return false;
}

// --------------------------------------------------------------- documents

void HeadlessSession::SendNotification(VWSdk::NotificationCode code, uint64_t data) {
    try {
        module_->Notify(code, data);
    } catch (const ModuleFault& e) {
        // What the module showed before it faulted is printed before the step fails.
        Report();
        throw StepError(e.what());
    }
    Report();
}

VWSim::DocumentId HeadlessSession::DocumentOf(const std::string& path) const {
    const std::string absolute = AbsolutePath(path);
    for (const auto& [id, opened] : document_paths_) {
        if (opened == absolute) return id;
    }
    throw StepError("No open document was opened from " + path + ".");
}

// The simulator's active id counts only if this session opened that document and has not closed
// it.
bool HeadlessSession::HasActiveDocument() const {
    return document_paths_.contains(sim_.ActiveDocument());
}

void HeadlessSession::Open(const std::string& path) {
    const std::string absolute = AbsolutePath(path);
    VWSim::DocumentId id = 0;
    try {
        id = sim_.OpenDrawing(absolute);
    } catch (const std::exception& e) {
        // Wider than the HostError caught in the other steps, so a file that fails to open for
        // another reason ends the step too.
        throw StepError(std::string("The drawing cannot be opened: ") + e.what());
    }
    document_paths_[id] = absolute;
    // Taken before the module hears of the opening, so anything it changes in response shows up as
    // a change against this record.
    records_at_open_[id] = RecordDrawing(sim_);
    SendNotification(kDocumentOpenedNotification, 0);
}

void HeadlessSession::Activate(const std::string& path) {
    const VWSim::DocumentId id = DocumentOf(path);
    sim_.ActivateDocument(id);
    SendNotification(kDocumentActivatedNotification, 0);
}

void HeadlessSession::Save() {
    if (!HasActiveDocument()) throw StepError("No document is open.");
    try {
        sim_.SaveDocument();
    } catch (const VWSdk::HostError& e) {
        throw StepError(e.what());
    }
    SendNotification(kDocumentSavedNotification, 0);
}

void HeadlessSession::SaveAs(const std::string& path) {
    if (!HasActiveDocument()) throw StepError("No document is open.");
    const std::string absolute = AbsolutePath(path);
    try {
        sim_.SaveDocumentAs(absolute);
    } catch (const VWSdk::HostError& e) {
        throw StepError(e.what());
    }
    // From here on Activate finds the document under its new path only. The record from its
    // opening stays, as it is keyed by id.
    document_paths_[sim_.ActiveDocument()] = absolute;
    SendNotification(kDocumentSavedNotification, 0);
}

void HeadlessSession::Close() {
    if (!HasActiveDocument()) throw StepError("No document is open.");
    const VWSim::DocumentId id = sim_.ActiveDocument();
    // Sent while the document is still open, so the module can still work with it. The text is
    // taken afterwards and so holds what the module wrote in response; only then is the document
    // closed and forgotten.
    SendNotification(kDocumentClosedNotification, 0);
    last_closed_text_ = ActiveDrawingText();
    sim_.CloseDocument(id);
    document_paths_.erase(id);
    records_at_open_.erase(id);
}

std::string HeadlessSession::ActiveDrawingText() {
    try {
        return sim_.DrawingText();
    } catch (const VWSdk::HostError& e) {
        throw StepError(e.what());
    }
}

// Falls back to the text kept by Close, so a drawing can still be written after its document is
// gone. An open document takes precedence over that text.
void HeadlessSession::WriteDrawingCopy(const std::string& path) {
    std::string text;
    if (HasActiveDocument()) {
        text = ActiveDrawingText();
    } else if (last_closed_text_) {
        text = *last_closed_text_;
    } else {
        throw StepError("No document is open.");
    }
    const std::filesystem::path target(path);
    // Written beside the target and renamed at the end, so the target never holds half a drawing.
    const std::filesystem::path partial = target.string() + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << text << '\n';
        // A failed open or write leaves the stream in a failed state, so this one test covers
        // those as well as the flush. The surrounding block closes the file before the rename,
        // which Windows would otherwise refuse.
        if (!file.flush()) throw StepError("The drawing cannot be written to " + path + ".");
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) throw StepError("The drawing cannot be written to " + path + ": " + error.message());
}

// The reference leads into the session's own table; Close erases the entry, so it must not be kept
// beyond that.
const DrawingRecord& HeadlessSession::RecordAtOpen() const {
    auto it = records_at_open_.find(sim_.ActiveDocument());
    if (it == records_at_open_.end()) throw StepError("No document is open.");
    return it->second;
}

// -------------------------------------------------------------------- user

void HeadlessSession::ChooseMenu(const std::string& title) {
    const MenuItem* item = module_->FindMenuItem(title);
    if (item == nullptr) {
        std::string titles;
        for (const MenuItem& each : module_->MenuItems())
            titles += (titles.empty() ? "" : ", ") + QuoteWord(each.title);
        throw StepError("The menu has no item " + QuoteWord(title) + " (it has " + titles + ").");
    }
    bool chosen = false;
    try {
        chosen = module_->Choose(*item);
    } catch (const ModuleFault& e) {
        Report();
        throw StepError(e.what());
    }
    Report();
    // Checked after Report, so whatever the command did show is printed before the step fails.
    if (!chosen) throw StepError("The command " + item->universal_name + " made no event sink.");
}

void HeadlessSession::QueueAnswer(VWSim::DialogAnswer answer) {
    sim_.ScriptDialogAnswer(std::move(answer));
}

void HeadlessSession::Edit(const std::string& uuid,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
    if (!HasActiveDocument()) throw StepError("No document is open.");
    const VWSdk::ObjectHandle device = RequireDevice(sim_, uuid);
    for (const auto& [name, value] : fields) WriteDeviceField(sim_, device, name, value);
    // Sent once after the whole batch, so the module sees all the new values together and not one
    // notification per field.
    SendNotification(kParametersChangedNotification, 0);
}

void HeadlessSession::Move(const std::string& uuid, const PlacementChange& change) {
    if (!HasActiveDocument()) throw StepError("No document is open.");
    MoveDevice(sim_, RequireDevice(sim_, uuid), change);
    SendNotification(kObjectEditedNotification, 0);
}

// A change that ends in a HostError fails the step before the notification is sent.
void HeadlessSession::ChangeDrawing(const std::function<void(VWSim::SimVectorworks&)>& change,
                                    VWSdk::NotificationCode notification) {
    if (!HasActiveDocument()) throw StepError("No document is open.");
    try {
        change(sim_);
    } catch (const VWSdk::HostError& e) {
        throw StepError(e.what());
    }
    SendNotification(notification, 0);
}

void HeadlessSession::Focus(bool gained) {
    SendNotification(kFocusNotification, gained ? kFocusGainedDatum : kFocusLostDatum);
}

void HeadlessSession::Notify(VWSdk::NotificationCode code, uint64_t data) {
    // Asked only here: the session's own steps send their notifications without it, but a step
    // that names an event the module ignores would otherwise pass without testing anything.
    if (!module_->Accepts(code)) {
        throw StepError("The module does not listen to " + QuoteWord(NotificationCodeText(code)) + ".");
    }
    SendNotification(code, data);
}

// -------------------------------------------------------------------- time

void HeadlessSession::Tick() {
    sim_.Idle(1);
    SendNotification(kIdleNotification, 0);
}

// The condition is tested before the first tick, so one that already holds returns true at once.
// With ticks of 50 ms and a limit of 120 ms, quick ticks fall at about 0, 50 and 100 ms; the next
// would come at 150, so it returns false without waiting out the rest. A faulting module or an
// interruption leaves as StepError.
bool HeadlessSession::IdleUntil(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The schedule carries over from one call to the next, so back-to-back waits keep the
    // interval. After a pause it starts again from now instead of making up for missed ticks.
    if (next_tick_ < std::chrono::steady_clock::now()) next_tick_ = std::chrono::steady_clock::now();
    while (true) {
        if (holds && holds()) return true;
        if (interrupted_ && interrupted_()) throw StepError("Interrupted.");
        if (next_tick_ > deadline) return false;
        std::this_thread::sleep_until(next_tick_);
        Tick();
        next_tick_ += options_.tick_interval;
        // A tick that took longer than the interval does not make the next
        // ones come in a burst.
        const auto now = std::chrono::steady_clock::now();
        if (next_tick_ < now) next_tick_ = now;
    }
}

void HeadlessSession::Idle(std::chrono::milliseconds duration) {
    // Without a condition the loop can only run out its time, so the result says nothing and is
    // dropped.
    IdleUntil(nullptr, duration);
}

// ------------------------------------------------------- plug-in's state

std::vector<std::string> HeadlessSession::ShowSyncLog() {
    // Prints earlier dialogs first; otherwise the flag set below would mark one of them as the
    // log.
    Report();
    const size_t before = sim_.Dialogs().size();
    // Nobody needs to answer the log viewer: it closes with its one button.
    const MenuItem* item = module_->FindMenuItem("CExtViewSyncLogCommand");
    if (item == nullptr) throw StepError("The module has no View Sync Log command.");
    // Has to be set before the command runs, since the dialog is printed by the next Report, which
    // may come from within this step only.
    log_dialog_expected_ = true;
    bool chosen = false;
    try {
        chosen = module_->Choose(*item);
    } catch (const ModuleFault& e) {
        // Cleared before reporting, so dialogs left by a faulting command are printed as ordinary
        // ones.
        log_dialog_expected_ = false;
        Report();
        throw StepError(e.what());
    }
    Report();
    // Report clears the flag only when it prints a dialog. If the command showed none, the flag
    // would otherwise wait for some later, unrelated dialog.
    log_dialog_expected_ = false;
    if (!chosen) throw StepError("The View Sync Log command made no event sink.");
    const auto& dialogs = sim_.Dialogs();
    // The history still holds earlier dialogs, so without this comparison the last of those would
    // be returned as the log.
    if (dialogs.size() == before) throw StepError("View Sync Log showed no dialog.");
    std::vector<std::string> lines;
    for (const VWSim::DialogItemRecord& record : dialogs.back().items) {
        if (record.kind != VWSim::DialogItemRecord::Kind::EditText) continue;
        for (std::string& line : TextLines(record.text)) lines.push_back(std::move(line));
    }
    return lines;
}

// Looks at the plug-in's saved settings, not into the module. An entry with the prefix but an
// empty value counts as nothing pending.
bool HeadlessSession::AcknowledgementPending() const {
    const auto& settings = sim_.SavedSettings();
    auto category = settings.find(kPluginSettingsCategory);
    if (category == settings.end()) return false;
    for (const auto& [name, value] : category->second) {
        if (name.starts_with(kPendingAcknowledgementPrefix) && !value.empty()) return true;
    }
    return false;
}

uint64_t HeadlessSession::ChangeCount() const {
    return sim_.ChangeCount();
}

}  // namespace RGSyncHeadless
