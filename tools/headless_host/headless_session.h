#pragma once

// The headless host: the simulated Vectorworks with the plug-in module loaded
// into it, driven the way the application and its user drive the plug-in.
// Every action sends what the application would send (menu choices,
// document, edit, focus and idle notifications) and then reports, as
// timestamped lines on the output stream, what the plug-in showed: every new
// message-bar text and every dialog it ran.
//
//   HeadlessSession session({.module_path = "...", .resource_root = "resources"}, std::cout);
//   session.Open("examples/small-rig.json");
//   session.QueueAnswer(VWSim::DialogAnswer::OkWithText(blob));
//   session.ChooseMenu("Start Sync");
//   session.IdleUntil([&] { return ...; }, std::chrono::seconds(30));
//
// Main thread only, like the application it stands for.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "headless_host/drawing_view.h"
#include "headless_host/loaded_module.h"
#include "headless_host/reporting_host.h"
#include "sim/sim_vectorworks.h"

namespace RGSyncHeadless {

// The notifications the application sends.
inline constexpr VWSdk::NotificationCode kIdleNotification = VWSdk::MakeNotificationCode("AFTE");
inline constexpr VWSdk::NotificationCode kDocumentOpenedNotification = VWSdk::MakeNotificationCode("dcop");
inline constexpr VWSdk::NotificationCode kDocumentActivatedNotification = VWSdk::MakeNotificationCode("DOCC");
inline constexpr VWSdk::NotificationCode kDocumentSavedNotification = VWSdk::MakeNotificationCode("dcps");
inline constexpr VWSdk::NotificationCode kDocumentClosedNotification = VWSdk::MakeNotificationCode("DCLS");
inline constexpr VWSdk::NotificationCode kFocusNotification = VWSdk::MakeNotificationCode("AppA");
inline constexpr uint64_t kFocusLostDatum = 1;
inline constexpr uint64_t kFocusGainedDatum = 0;
// A plug-in object's parameters were changed (a field typed in the Object
// Info palette), and an object was edited in the drawing (moved, turned).
inline constexpr VWSdk::NotificationCode kParametersChangedNotification = VWSdk::MakeNotificationCode("PObj");
inline constexpr VWSdk::NotificationCode kObjectEditedNotification = VWSdk::MakeNotificationCode("Edit");
// Objects were pasted; an action was undone.
inline constexpr VWSdk::NotificationCode kPasteNotification = VWSdk::MakeNotificationCode("Pste");
inline constexpr VWSdk::NotificationCode kUndoNotification = VWSdk::MakeNotificationCode("Udee");

// The category of the plug-in's saved settings, and the name of the
// acknowledgement it keeps until the service has taken it in.
inline constexpr const char* kPluginSettingsCategory = "RGVectorworksSync";
inline constexpr const char* kPendingAcknowledgementPrefix = "pending_apply_ack";

struct SessionOptions {
    std::string module_path;
    std::string resource_root;
    std::string settings_path;  // empty: saved settings live in memory only
    std::chrono::milliseconds tick_interval{50};
};

class HeadlessSession {
public:
    // Starts the simulated Vectorworks (with the settings file, when given)
    // and loads the module into it. Throws ModuleLoadError.
    HeadlessSession(const SessionOptions& options, std::ostream& out);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // Unloads the module (extensions given back, deinit, library closed: its
    // threads stop). The simulation stays for inspection. Safe to call twice.
    void Shutdown() noexcept;

    VWSim::SimVectorworks& Sim() { return sim_; }
    LoadedModule& Module() { return *module_; }

    // ---- Documents. Each action is followed by the notification the
    // application sends for it. Failures throw StepError.
    // Opens the drawing file, which becomes the active document ("dcop").
    void Open(const std::string& path);
    // Makes the document opened from `path` the active one ("DOCC").
    void Activate(const std::string& path);
    // Writes the active document to its file ("dcps").
    void Save();
    // Writes it to `path`, which becomes its file ("dcps").
    void SaveAs(const std::string& path);
    // Closes the active document ("DCLS" first, while it is still open).
    void Close();
    // Writes the active document (or, when none is open, the last one closed)
    // to `path` without changing its file and without telling the plug-in.
    void WriteDrawingCopy(const std::string& path);
    bool HasActiveDocument() const;

    // ---- The user.
    // Chooses the menu item with that title (or universal name).
    void ChooseMenu(const std::string& title);
    // The answer the user gives to the next dialog the plug-in runs.
    void QueueAnswer(VWSim::DialogAnswer answer);
    // Types values into fields of a Lighting Device, then "PObj".
    void Edit(const std::string& uuid, const std::vector<std::pair<std::string, std::string>>& fields);
    // Moves or turns a Lighting Device, then "Edit".
    void Move(const std::string& uuid, const PlacementChange& change);
    // Any other change the user makes to the active drawing (moves between
    // layers and groups, stacking order, paste, delete, undo), then the
    // notification the application sends for it.
    void ChangeDrawing(const std::function<void(VWSim::SimVectorworks&)>& change,
                       VWSdk::NotificationCode notification);
    // The application gains or loses the focus ("AppA").
    void Focus(bool gained);
    // Any notification; StepError when the module did not ask for the code.
    void Notify(VWSdk::NotificationCode code, uint64_t data);

    // ---- Time. One tick: the simulation's idle step, then "AFTE".
    void Tick();
    // Ticks at the tick interval for `duration` of real time.
    void Idle(std::chrono::milliseconds duration);
    // Ticks until `holds` is true (it is checked first, then after every
    // tick). False when `timeout` passed first.
    bool IdleUntil(const std::function<bool()>& holds, std::chrono::milliseconds timeout);
    // Checked between ticks; when it answers true the idling ends with
    // StepError("Interrupted.").
    void SetInterruptCheck(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

    // ---- What the plug-in showed.
    // Every message-bar text so far ("" where the message was cleared).
    const std::vector<std::string>& Messages() const;
    // Finds the first message shown since the last one found that contains
    // `text`; when there is one, the next search starts after it.
    bool ConsumeMessage(const std::string& text);
    // Chooses View Sync Log and returns the lines of the log it showed (the
    // dialog is reported as LOG lines).
    std::vector<std::string> ShowSyncLog();
    // True while a saved setting holds an acknowledgement the plug-in has not
    // yet delivered to the service.
    bool AcknowledgementPending() const;
    // Grows whenever the message bar, the dialogs, the open drawings or the
    // saved settings change; a cheap look, so that waiting for quiet costs
    // nothing at any drawing size.
    uint64_t ChangeCount() const;

    // ---- The drawing.
    // The Lighting Devices of the active document as they were when it was
    // opened.
    const DrawingRecord& RecordAtOpen() const;

    // Prints "[+s.mmms] WORD text".
    void Print(std::string_view word, std::string_view text);
    // Prints the message-bar texts and dialogs that are new since the last
    // report.
    void Report();
    // Seconds since the session started.
    double Elapsed() const;

private:
    // The dialog's texts as "  |" lines; with `as_log` its edit texts as LOG lines.
    void RenderDialog(const VWSim::DialogRecord& dialog, bool as_log);
    void SendNotification(VWSdk::NotificationCode code, uint64_t data);
    VWSim::DocumentId DocumentOf(const std::string& path) const;
    std::string ActiveDrawingText();

    SessionOptions options_;
    std::ostream& out_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next_tick_ = started_;
    std::function<bool()> interrupted_;

    // Both outlive the module: its static destructors may still reach the host.
    VWSim::SimVectorworks sim_;
    ReportingHost served_host_{sim_, [this] { Report(); }};
    std::unique_ptr<LoadedModule> module_;

    std::map<VWSim::DocumentId, std::string> document_paths_;
    std::map<VWSim::DocumentId, DrawingRecord> records_at_open_;
    std::optional<std::string> last_closed_text_;

    size_t messages_reported_ = 0;
    size_t message_cursor_ = 0;
    size_t dialogs_reported_ = 0;
    bool log_dialog_expected_ = false;  // the next dialog is the sync log (print-log)
};

// The absolute, normalised form of a path (the file need not exist).
std::string AbsolutePath(const std::string& path);

}  // namespace RGSyncHeadless
