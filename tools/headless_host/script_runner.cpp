/*
 * Plays a scenario against a HeadlessSession line by line and stops at the first failure. Run
 * splits and announces a line, RunLine expands its variables, and Execute checks the words and
 * calls the session. Failures travel as exceptions up to Run, which turns them into a FAIL line.
 * ParseCondition builds a condition as closures over the session; Expect tests it once, while
 * IdleUntil hands it to the session to be tested while idling.
 */
#include "headless_host/script_runner.h"

#include <cmath>
#include <fstream>

#include "headless_host/drawing_view.h"

namespace RGSyncHeadless {

namespace {

using Words = std::vector<std::string>;

constexpr uint64_t kMostTicksAtOnce = 100000;

// The limits count the command word too: "open [FILE]" has a minimum of 1 and a maximum of 2.
void RequireCount(const Words& words, size_t minimum, size_t maximum, const char* usage) {
    if (words.size() < minimum || words.size() > maximum) throw StepError(std::string("Usage: ") + usage);
}

std::chrono::milliseconds RequireDuration(const std::string& word) {
    const auto duration = ParseDuration(word);
    if (!duration) throw StepError("Not a duration: " + QuoteWord(word) + " (e.g. 500ms, 5s, 2m).");
    return *duration;
}

// Takes "timeout=30s" as well as plain "30s"; 8 is the length of "timeout=". An unreadable
// duration gives nullopt in both forms, and the caller words the error.
std::optional<std::chrono::milliseconds> TimeoutWord(const std::string& word) {
    if (word.starts_with("timeout=")) return ParseDuration(word.substr(8));
    return ParseDuration(word);
}

// The line as announced: the text of an answer is not shown, since a
// connection blob carries the API key.
std::string Announced(const std::string& line, const Words& words) {
    if (!words.empty() && words[0] == "answer") return "answer (the text is not shown)";
    // The trimming also removes the '\r' that getline leaves at the end of a CRLF line. The npos
    // case is handled apart because substr would throw on it.
    const size_t start = line.find_first_not_of(" \t");
    std::string text = start == std::string::npos ? std::string{} : line.substr(start);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// Reads placement words from `first` on and leaves `next` at the first word it does not take, so
// the caller decides whether a remainder is allowed. Coordinates that are not given stay empty,
// and a name given twice keeps its last value. For "idle-until position U x=1 y=2 30s", `first` is
// 3 and `next` ends at 5, the timeout.
PlacementChange ParsePlacement(const Words& words, size_t first, size_t& next, bool require_one) {
    PlacementChange change;
    next = first;
    for (; next < words.size(); ++next) {
        const auto assignment = SplitAssignment(words[next]);
        if (!assignment) break;
        const auto& [name, text] = *assignment;
        std::optional<double>* slot = nullptr;
        if (name == "x") slot = &change.x;
        if (name == "y") slot = &change.y;
        if (name == "z") slot = &change.z;
        if (name == "rotation" || name == "rot") slot = &change.rotation;
        // An unknown name ends the placement instead of failing, which lets "timeout=30s" follow a
        // position in idle-until. A known name with a bad number does fail.
        if (slot == nullptr) break;
        const auto value = ParseNumber(text);
        if (!value) throw StepError("Not a number: " + QuoteWord(words[next]) + ".");
        *slot = *value;
    }
    if (require_one && next == first) throw StepError("Give x=, y=, z= or rotation=.");
    return change;
}

// The tolerance is absolute, so it is the same for small and large coordinates.
bool Near(double a, double b) {
    return std::fabs(a - b) <= 1e-6;
}

// Compares on the circle. Whole turns drop out first: -90 and 270 differ by 360, which leaves 0.
// The second test covers angles on either side of zero: 359.9999999 and 0 leave 359.9999999, and
// 360 minus that is 0.0000001, within the limit.
bool AnglesNear(double a, double b) {
    const double difference = std::fmod(std::fabs(a - b), 360.0);
    return difference <= 1e-6 || 360.0 - difference <= 1e-6;
}

}  // namespace

std::vector<ScriptLine> ReadScriptFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw StepError("The script " + path + " cannot be read.");
    std::vector<ScriptLine> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        lines.push_back({text, path + ":" + std::to_string(number)});
    }
    return lines;
}

ScriptRunner::ScriptRunner(HeadlessSession& session, RunnerOptions options)
    : session_(session), options_(std::move(options)) {}

// Returns false as soon as a line fails and does not run the ones after it; true also when there
// was nothing to run.
bool ScriptRunner::Run(const std::vector<ScriptLine>& lines) {
    for (const ScriptLine& line : lines) {
        Words words;
        try {
            // This split only serves to find bad quoting, skip lines without words and choose the
            // announcement; RunLine splits the line again. A line that cannot be split fails
            // without a STEP line.
            words = SplitWords(line.text);
        } catch (const StepError& e) {
            session_.Print("FAIL", line.origin + ": " + e.what());
            return false;
        }
        if (words.empty()) continue;
        // The line is announced before variables are expanded, so ${NAME} appears in the STEP line
        // as written and not with its value.
        session_.Print("STEP", Announced(line.text, words));
        // Whatever makes a step fail (the host refusing an action included)
        // ends the scenario with a FAIL line.
        std::string failure;
        try {
            RunLine(line.text);
            continue;
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "the step failed";
        }
        // Whatever the session still has to report comes before the FAIL line. An exception from
        // Report is dropped so that it cannot take the place of the step's own failure, which is
        // already held in `failure`.
        try {
            session_.Report();
        } catch (...) {
        }
        session_.Print("FAIL", line.origin + ": " + failure);
        return false;
    }
    return true;
}

void ScriptRunner::RunLine(const std::string& line) {
    Words words = SplitWords(line);
    if (words.empty()) return;
    // Expanding after the split keeps a value with blanks in one word: when NAME is "a b", the
    // line menu ${NAME} still has two words. The command word is expanded as well.
    for (std::string& word : words) word = ExpandVariables(word, options_.variables);
    Execute(words);
}

// Dispatches on the first word, so `words` must not be empty; RunLine sees to that. Each branch
// checks its arguments before it acts, and an unsuitable count throws the usage text.
void ScriptRunner::Execute(const Words& words) {
    const std::string& command = words[0];
    if (command == "open") {
        RequireCount(words, 1, 2, "open [FILE]");
        // A file named on the line takes precedence over the --drawing default; with neither, the
        // step fails before the session is called.
        const std::string path = words.size() > 1 ? words[1] : options_.default_drawing;
        if (path.empty()) throw StepError("No drawing: give a file or --drawing.");
        session_.Open(path);
    } else if (command == "activate") {
        RequireCount(words, 1, 2, "activate [FILE]");
        const std::string path = words.size() > 1 ? words[1] : options_.default_drawing;
        if (path.empty()) throw StepError("No drawing: give a file or --drawing.");
        session_.Activate(path);
    } else if (command == "save") {
        RequireCount(words, 1, 1, "save");
        session_.Save();
    } else if (command == "save-as") {
        RequireCount(words, 2, 2, "save-as FILE");
        session_.SaveAs(words[1]);
    } else if (command == "close") {
        RequireCount(words, 1, 1, "close");
        session_.Close();
    } else if (command == "save-drawing") {
        RequireCount(words, 2, 2, "save-drawing FILE");
        session_.WriteDrawingCopy(words[1]);
        session_.Print("SAVED", words[1]);
    } else if (command == "menu") {
        RequireCount(words, 2, 2, "menu TITLE");
        session_.ChooseMenu(words[1]);
    } else if (command == "menus") {
        RequireCount(words, 1, 1, "menus");
        for (const MenuItem& item : session_.Module().MenuItems()) {
            session_.Print("MENU", QuoteWord(item.title) + " (" + item.universal_name + ", " +
                                       QuoteWord(item.category) + ")");
        }
    } else if (command == "answer") {
        RequireCount(words, 2, 2, "answer TEXT");
        // An answer is queued for a later dialog, so this line has to come before the step that
        // opens it.
        session_.QueueAnswer(VWSim::DialogAnswer::OkWithText(words[1]));
    } else if (command == "answer-ok") {
        RequireCount(words, 1, 1, "answer-ok");
        session_.QueueAnswer(VWSim::DialogAnswer::Ok());
    } else if (command == "answer-cancel") {
        RequireCount(words, 1, 1, "answer-cancel");
        session_.QueueAnswer(VWSim::DialogAnswer::Cancel());
    } else if (command == "edit") {
        if (words.size() < 3) throw StepError("Usage: edit UUID FIELD=VALUE...");
        std::vector<std::pair<std::string, std::string>> fields;
        // Every assignment is parsed before Edit is called, so one malformed word means that none
        // of the fields is changed.
        for (size_t i = 2; i < words.size(); ++i) {
            auto assignment = SplitAssignment(words[i]);
            if (!assignment) throw StepError("Not FIELD=VALUE: " + QuoteWord(words[i]) + ".");
            fields.push_back(std::move(*assignment));
        }
        session_.Edit(words[1], fields);
    } else if (command == "move") {
        if (words.size() < 3) throw StepError("Usage: move UUID [x=X] [y=Y] [z=Z] [rotation=DEG]");
        size_t next = 2;
        const PlacementChange change = ParsePlacement(words, 2, next, true);
        // ParsePlacement stops at a foreign word, so anything left over is an error here. "move U
        // x=1 foo" ends with `next` at 3 of 4 words and names foo, while "move U foo" already
        // fails inside ParsePlacement because it takes no word at all.
        if (next != words.size())
            throw StepError("Not x=, y=, z= or rotation=: " + QuoteWord(words[next]) + ".");
        session_.Move(words[1], change);
    } else if (command == "move-to-layer") {
        RequireCount(words, 3, 3, "move-to-layer UUID LAYER");
        // Changes to the drawing are passed as a function together with the notification code that
        // belongs to them. The function captures `words` by reference, so it must run before
        // Execute returns and must not be stored.
        session_.ChangeDrawing(
            [&](VWSim::SimVectorworks& sim) {
                const VWSdk::ObjectHandle device = RequireDevice(sim, words[1]);
                const VWSdk::ObjectHandle layer = sim.FindLayer(words[2]);
                // The layer is checked before the move, so an unknown name leaves the device where
                // it was.
                if (!layer) throw StepError("The drawing has no layer " + QuoteWord(words[2]) + ".");
                sim.MoveObjectTo(device, layer);
            },
            kObjectEditedNotification);
    } else if (command == "group") {
        if (words.size() < 2) throw StepError("Usage: group UUID...");
        session_.ChangeDrawing(
            [&](VWSim::SimVectorworks& sim) {
                std::vector<VWSdk::ObjectHandle> devices;
                // All handles are collected before GroupObjects runs, so a lookup that throws
                // leaves no partly built group behind.
                for (size_t i = 1; i < words.size(); ++i) devices.push_back(RequireDevice(sim, words[i]));
                sim.GroupObjects(devices);
            },
            kObjectEditedNotification);
    } else if (command == "ungroup") {
        RequireCount(words, 2, 2, "ungroup UUID");
        session_.ChangeDrawing(
            [&](VWSim::SimVectorworks& sim) {
                // The device only serves to name the group, and just its direct parent is
                // considered: in nested groups the innermost one is dissolved.
                const VWSdk::ObjectHandle container = sim.Objects().GetParent(RequireDevice(sim, words[1]));
                if (sim.Objects().GetObjectType(container) != VWSdk::ObjectTypes::kGroup)
                    throw StepError(QuoteWord(words[1]) + " is not in a group.");
                sim.Ungroup(container);
            },
            kObjectEditedNotification);
    } else if (command == "bring-to-front" || command == "send-to-back") {
        RequireCount(words, 2, 2, command == "bring-to-front" ? "bring-to-front UUID" : "send-to-back UUID");
        const bool front = command == "bring-to-front";
        session_.ChangeDrawing(
            [&](VWSim::SimVectorworks& sim) {
                const VWSdk::ObjectHandle device = RequireDevice(sim, words[1]);
                front ? sim.BringToFront(device) : sim.SendToBack(device);
            },
            kObjectEditedNotification);
    } else if (command == "paste") {
        RequireCount(words, 2, 2, "paste UUID");
        session_.ChangeDrawing(
            [&](VWSim::SimVectorworks& sim) { sim.PasteCopy(RequireDevice(sim, words[1])); },
            kPasteNotification);
    } else if (command == "delete") {
        RequireCount(words, 2, 2, "delete UUID");
        session_.ChangeDrawing(
            [&](VWSim::SimVectorworks& sim) { sim.DeleteUndoably(RequireDevice(sim, words[1])); },
            kObjectEditedNotification);
    } else if (command == "undo") {
        RequireCount(words, 1, 1, "undo");
        session_.ChangeDrawing([](VWSim::SimVectorworks& sim) { sim.UndoDeletion(); }, kUndoNotification);
    } else if (command == "focus") {
        RequireCount(words, 2, 2, "focus lost|gained");
        if (words[1] != "lost" && words[1] != "gained") throw StepError("Usage: focus lost|gained");
        session_.Focus(words[1] == "gained");
    } else if (command == "notify") {
        RequireCount(words, 2, 3, "notify CODE [DATUM]");
        // The size counts bytes, so the code needs four single-byte characters. The test has to
        // come before the indexing below, which then adds the terminator for MakeNotificationCode.
        if (words[1].size() != 4) throw StepError("A notification code has four characters.");
        const char code_chars[5] = {words[1][0], words[1][1], words[1][2], words[1][3], '\0'};
        uint64_t datum = 0;
        if (words.size() == 3) {
            const auto value = ParseWholeNumber(words[2]);
            if (!value) throw StepError("The datum is a whole number from 0 to 18446744073709551615.");
            datum = *value;
        }
        session_.Notify(VWSdk::MakeNotificationCode(code_chars), datum);
    } else if (command == "tick") {
        RequireCount(words, 1, 2, "tick [COUNT]");
        uint64_t count = 1;
        if (words.size() == 2) {
            const auto value = ParseWholeNumber(words[1]);
            // The missing value is tested first, since the comparisons dereference it. Both 1 and
            // the maximum are allowed; 0 is refused rather than treated as nothing to do.
            if (!value || *value < 1 || *value > kMostTicksAtOnce)
                throw StepError("The count is a whole number from 1 to " + std::to_string(kMostTicksAtOnce) +
                                ".");
            count = *value;
        }
        for (uint64_t i = 0; i < count; ++i) session_.Tick();
    } else if (command == "idle") {
        RequireCount(words, 2, 2, "idle DURATION");
        session_.Idle(RequireDuration(words[1]));
    } else if (command == "idle-until") {
        IdleUntil(words);
    } else if (command == "expect") {
        Expect(words, 1);
    } else if (command.starts_with("expect-")) {
        // expect-message ... is expect message ...
        Words rest = words;
        // 7 is the length of "expect-". "expect-field U F V" becomes "field U F V", whose
        // condition starts at word 0 instead of word 1. A bare "expect-" leaves an empty kind,
        // which ParseCondition refuses as unknown.
        rest[0] = command.substr(7);
        Expect(rest, 0);
    } else if (command == "print-log") {
        RequireCount(words, 1, 1, "print-log");
        session_.ShowSyncLog();
    } else if (command == "print-devices") {
        PrintDevices(Words(words.begin() + 1, words.end()));
    } else if (command == "print-changes") {
        RequireCount(words, 1, 1, "print-changes");
        PrintChanges();
    } else if (command == "echo") {
        std::string text;
        // The words are joined with one blank each, so the original spacing between them is not
        // kept.
        for (size_t i = 1; i < words.size(); ++i) text += (i > 1 ? " " : "") + words[i];
        session_.Print("ECHO", text);
    } else {
        throw StepError("Unknown command " + QuoteWord(command) + ".");
    }
}

// Builds the condition that starts at `first` and sets `next` to the word after it; the callers
// judge what follows. `holds` tests, `actual` words the state found for a failure message. The
// closures copy the words they need but refer to the session, which must outlive them. They look
// the device up again on each call, so no handle is kept across ticks in which the drawing may
// change.
ScriptRunner::Condition ScriptRunner::ParseCondition(const Words& words, size_t first, size_t& next) {
    if (first >= words.size())
        throw StepError(
            "Which condition? (message, field, position, devices, exists, gone, acknowledged, quiet)");
    const std::string& kind = words[first];
    // `count` is the number of words needed after the kind. For "expect field U F V", `first` is 1
    // and `count` is 3: at least 5 words must be there, and `next` becomes 5.
    auto need = [&](size_t count, const char* usage) {
        if (first + count >= words.size()) throw StepError(std::string("Usage: ") + usage);
        next = first + count + 1;
    };
    Condition condition;
    HeadlessSession& session = session_;
    if (kind == "message") {
        need(1, "message TEXT");
        const std::string text = words[first + 1];
        condition.description = "message " + QuoteWord(text);
        // This test has an effect: a match moves past the message. Once it has returned true, it
        // must not be called again for the same condition.
        condition.holds = [&session, text] { return session.ConsumeMessage(text); };
        condition.actual = [&session] {
            const auto& messages = session.Messages();
            return messages.empty() ? std::string("no message was shown")
                                    : "the last message was " + QuoteWord(messages.back());
        };
    } else if (kind == "field") {
        need(3, "field UUID FIELD VALUE");
        const std::string uuid = words[first + 1];
        const std::string field = words[first + 2];
        const std::string value = words[first + 3];
        condition.description = "field " + uuid + " " + QuoteWord(field) + " " + QuoteWord(value);
        // No document, no device and no such field all give nullopt. An empty optional never
        // equals a string, so expecting "" holds for a field that is present and empty but not for
        // one that is missing.
        auto read = [&session, uuid, field]() -> std::optional<std::string> {
            if (!session.HasActiveDocument()) return std::nullopt;
            const VWSdk::ObjectHandle device = FindDevice(session.Sim(), uuid);
            if (!device) return std::nullopt;
            return ReadDeviceField(session.Sim(), device, field);
        };
        condition.holds = [read, value] { return read() == value; };
        condition.actual = [read, uuid, field] {
            const auto current = read();
            return current ? field + " is " + QuoteWord(*current)
                           : uuid + " has no field " + QuoteWord(field);
        };
    } else if (kind == "position") {
        need(1, "position UUID [x=X] [y=Y] [z=Z] [rotation=DEG]");
        const std::string uuid = words[first + 1];
        // This replaces the `next` set by need, because the number of coordinates varies. At least
        // one is required, as a position without any would hold wherever the device is.
        const PlacementChange want = ParsePlacement(words, first + 2, next, true);
        std::string description = "position " + uuid;
        // Only the words up to `next` belong to the description, so a timeout after them does not
        // show up in it.
        for (size_t i = first + 2; i < next; ++i) description += " " + words[i];
        condition.description = description;
        auto placement = [&session, uuid]() -> std::optional<VWSim::Placement> {
            if (!session.HasActiveDocument()) return std::nullopt;
            const VWSdk::ObjectHandle device = FindDevice(session.Sim(), uuid);
            if (!device) return std::nullopt;
            return session.Sim().PlacementOf(device);
        };
        condition.holds = [placement, want] {
            const auto at = placement();
            if (!at) return false;
            // A coordinate that was not given passes unchecked: "x=5" alone holds for any y, z and
            // rotation. Rotation is compared on the circle, the others by plain difference.
            return (!want.x || Near(*want.x, at->x)) && (!want.y || Near(*want.y, at->y)) &&
                   (!want.z || Near(*want.z, at->z)) &&
                   (!want.rotation || AnglesNear(*want.rotation, at->rotation));
        };
        condition.actual = [placement, uuid] {
            const auto at = placement();
            return at ? uuid + " is at " + DescribePlacement(*at) : "the drawing has no " + uuid;
        };
    } else if (kind == "devices") {
        need(1, "devices COUNT");
        const auto count = ParseWholeNumber(words[first + 1]);
        if (!count) throw StepError("The count is a whole number.");
        const uint64_t want = *count;
        condition.description = "devices " + words[first + 1];
        // Without an open document the count is 0, so "devices 0" holds then too.
        auto current = [&session]() -> uint64_t {
            return session.HasActiveDocument() ? session.Sim().LightingDevices().size() : 0;
        };
        condition.holds = [current, want] { return current() == want; };
        condition.actual = [current] {
            return "the drawing has " + std::to_string(current()) + " Lighting Devices";
        };
    } else if (kind == "exists" || kind == "gone") {
        need(1, kind == "exists" ? "exists UUID" : "gone UUID");
        const std::string uuid = words[first + 1];
        const bool want = kind == "exists";
        condition.description = kind + " " + uuid;
        // Without an open document the device counts as absent, so "gone" holds and "exists" does
        // not.
        auto present = [&session, uuid] {
            return session.HasActiveDocument() && static_cast<bool>(FindDevice(session.Sim(), uuid));
        };
        condition.holds = [present, want] { return present() == want; };
        condition.actual = [present, uuid] {
            return uuid + (present() ? " is in the drawing" : " is not in the drawing");
        };
    } else if (kind == "acknowledged") {
        next = first + 1;
        condition.description = "acknowledged";
        condition.holds = [&session] { return !session.AcknowledgementPending(); };
        condition.actual = [] { return std::string("an acknowledgement is still waiting to be delivered"); };
    } else if (kind == "quiet") {
        need(1, "quiet DURATION");
        const auto period = RequireDuration(words[first + 1]);
        condition.description = "quiet " + words[first + 1];
        // Being quiet takes time to observe and the first test cannot succeed, so Expect refuses
        // this condition by means of the flag.
        condition.only_waitable = true;
        struct Watch {
            std::optional<uint64_t> change_count;
            std::chrono::steady_clock::time_point since;
        };
        // The state has to last from one test to the next and be common to all copies of the
        // closure, since copying a std::function copies its captures. The pointer also lets a
        // const lambda change it.
        auto watch = std::make_shared<Watch>();
        condition.holds = [&session, watch, period] {
            const uint64_t count = session.ChangeCount();
            const auto now = std::chrono::steady_clock::now();
            // The count starts out empty, so the first test differs in any case and starts the
            // clock. With "quiet 2s", a first test at 0s and a change seen at 1.5s, the condition
            // holds from the first test at 3.5s or later.
            if (watch->change_count != count) {
                watch->change_count = count;
                watch->since = now;
                return false;
            }
            return now - watch->since >= period;
        };
        condition.actual = [] {
            return std::string("the drawing, the settings or the message bar kept changing");
        };
    } else {
        throw StepError("Unknown condition " + QuoteWord(kind) + ".");
    }
    return condition;
}

void ScriptRunner::IdleUntil(const Words& words) {
    size_t next = 1;
    Condition condition = ParseCondition(words, 1, next);
    std::chrono::milliseconds timeout = options_.default_timeout;
    if (next < words.size()) {
        const auto given = TimeoutWord(words[next]);
        // The timeout must be the last word. In "idle-until devices 3 30s" the condition ends with
        // `next` at 3, and 3 + 1 equals the 4 words; one more word makes the step fail.
        if (!given || next + 1 != words.size())
            throw StepError("After the condition only a timeout may follow (e.g. 30s).");
        timeout = *given;
    }
    const double started = session_.Elapsed();
    if (!session_.IdleUntil(condition.holds, timeout)) {
        // `actual` is called only after the wait has ended, so the message describes the state at
        // the timeout and not at the start.
        throw StepError("Timed out after " + FormatDuration(timeout) + " waiting for " +
                        condition.description + ": " + condition.actual() + ".");
    }
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", session_.Elapsed() - started);
    session_.Print("OK", condition.description + " (after " + took + "s)");
}

// `first` is 1 for "expect KIND" and 0 for "expect-KIND". The checks for a waitable condition and
// for surplus words come before holds(), because testing a message condition uses the message up
// and a malformed line should not do that.
void ScriptRunner::Expect(const Words& words, size_t first) {
    size_t next = first;
    Condition condition = ParseCondition(words, first, next);
    if (condition.only_waitable)
        throw StepError(condition.description + " can only be waited for (idle-until).");
    if (next != words.size())
        throw StepError("Unexpected " + QuoteWord(words[next]) + " after the condition.");
    if (!condition.holds())
        throw StepError("Expected " + condition.description + ", but " + condition.actual() + ".");
    session_.Print("OK", condition.description);
}

void ScriptRunner::PrintDevices(const Words& fields_given) {
    static const Words kDefaultFields = {"Unit Number", "Channel", "DMX Address",
                                         "Position",    "Purpose", "Color"};
    // Both operands are const lvalues, so the reference binds to one of them without a copy.
    const Words& fields = fields_given.empty() ? kDefaultFields : fields_given;
    if (!session_.HasActiveDocument()) throw StepError("No document is open.");
    VWSim::SimVectorworks& sim = session_.Sim();
    for (VWSdk::ObjectHandle device : sim.LightingDevices()) {
        const std::optional<std::string> uuid = sim.Objects().GetObjectUuid(device);
        std::string line = (uuid ? QuoteWord(*uuid) : std::string("(no UUID)")) + " at " +
                           DescribePlacement(sim.PlacementOf(device));
        for (const std::string& field : fields) {
            const auto value = ReadDeviceField(sim, device, field);
            // A field the device does not have is left out of its line; it does not fail the step.
            if (!value) continue;
            line += ' ';
            // The pair is quoted as a whole because field names such as "Unit Number" contain
            // blanks; this is the FIELD=VALUE form that edit reads.
            line += QuoteWord(field + "=" + *value);
        }
        session_.Print("DEVICE", line);
    }
}

void ScriptRunner::PrintChanges() {
    if (!session_.HasActiveDocument()) throw StepError("No document is open.");
    const auto lines = DescribeChanges(session_.RecordAtOpen(), RecordDrawing(session_.Sim()));
    for (const std::string& line : lines) {
        // The first word of a change becomes the tag of the printed line and the rest its text.
        // Each line from DescribeChanges therefore needs a blank: without one, npos + 1 wraps to 0
        // and the whole line would serve as both.
        const size_t space = line.find(' ');
        session_.Print(line.substr(0, space), line.substr(space + 1));
    }
    session_.Print("CHANGES", std::to_string(lines.size()) + " since the drawing was opened");
}

// ParseProgramOptions and ProgramHelp both put this text into the help's footer through Describe.
// It is kept by hand, so a command added to Execute or a condition added to ParseCondition has to
// be entered here too.
const char* ScriptRunner::CommandSummary() {
    return R"(Scenario commands (one per line; "#" starts a comment; double quotes group words;
${NAME} is the environment variable NAME):
  open [FILE]                 open the drawing (default: --drawing); sends document-opened
  activate [FILE]             make that open drawing the active one; sends document-activated
  save | save-as FILE         write the drawing to its file (or FILE); sends document-saved
  close                       send document-closed, then close the drawing
  save-drawing FILE           write a copy of the drawing to FILE (nothing is sent)
  menu TITLE                  choose a menu command by its title, e.g. menu "Start Sync"
  menus                       list the menu commands
  answer TEXT | answer-ok | answer-cancel
                              how the user answers the next dialog (queued, used in order)
  edit UUID FIELD=VALUE...    type values into a Lighting Device's fields; sends an edit
  move UUID [x=X] [y=Y] [z=Z] [rotation=DEG]
                              move or turn a Lighting Device; sends an edit
  move-to-layer UUID LAYER    move a Lighting Device onto another layer; sends an edit
  group UUID...               put Lighting Devices into a new group; sends an edit
  ungroup UUID                dissolve the group that holds the device; sends an edit
  bring-to-front UUID | send-to-back UUID
                              change a Lighting Device's stacking order; sends an edit
  paste UUID                  paste a copy of a Lighting Device (same UUID) onto the
                              active layer; sends a paste
  delete UUID                 delete a Lighting Device; sends an edit
  undo                        undo the last deletion (the device comes back); sends an undo
  focus lost|gained           the application loses or gains the focus
  notify CODE [DATUM]         send any notification the module listens to, e.g. notify Udee
  tick [COUNT]                idle ticks at once, without waiting
  idle DURATION               idle ticks every --tick for DURATION (500ms, 5s, 2m)
  idle-until CONDITION [TIMEOUT]
                              idle until the condition holds (default timeout 60s)
  expect CONDITION            fail unless the condition holds now (also expect-message ...,
                              expect-field ..., expect-position ..., expect-devices ...)
  print-log                   choose View Sync Log and print the log it shows
  print-devices [FIELD...]    print every Lighting Device with its placement and fields
  print-changes               print what changed in the drawing since it was opened
  echo TEXT                   print TEXT
Conditions:
  message TEXT                a message-bar text containing TEXT was shown since the last
                              one matched (each match moves past that message)
  field UUID FIELD VALUE      the device's field shows VALUE
  position UUID [x=X] [y=Y] [z=Z] [rotation=DEG]
  devices COUNT               the drawing has COUNT Lighting Devices
  exists UUID | gone UUID
  acknowledged                no acknowledgement is waiting in the saved settings
  quiet DURATION              message bar, dialogs, drawing and settings unchanged that long
                              (idle-until only)
)";
}

}  // namespace RGSyncHeadless
