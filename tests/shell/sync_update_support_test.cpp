// The update-support extension: the notifications it accepts, how each one
// reaches the controller, and that neither exceptions nor the host swap leak
// out of a notification.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/current_host.h"
#include "sdk/module_entry.h"
#include "shell/sync_update_support.h"
#include "shell_doubles.h"

namespace {

using RGSyncVW2026::CSyncUpdateSupport;
using ShellTest::RecordingContext;
using ShellTest::RecordingHostCallback;
using ShellTest::RecordingSyncTarget;
using ShellTest::UnusedHost;
using Calls = std::vector<std::string>;

// Feeds notifications to a real update-support extension and watches which calls reach a recording
// target. The fixture puts that target in place through an override, and Notify wraps a code and
// datum in a context, hands it over and returns the calls. While a handler runs, the extension
// makes its own callback current, and it puts the previous one back even when something throws.
// The last test does without the fixture and follows reference counts. The deleter uses plain
// delete, so the fixture's extension ends without a Release.
struct DeleteExtension {
    void operator()(CSyncUpdateSupport* extension) const { delete extension; }
};

class SyncUpdateSupportTest : public ::testing::Test {
protected:
    // Some tests make a local callback current. It is gone by the time this runs, and the next
    // test would otherwise start with a dangling pointer.
    ~SyncUpdateSupportTest() override { VWSdk::SetCurrentHostCallback(nullptr); }

    // Clearing first means the result holds only the calls caused by this one notification.
    Calls Notify(uint32_t code, uint64_t data = 0) {
        target_.calls.clear();
        RecordingContext context(code, data);
        extension_->HandleNotification(&context);
        return target_.calls;
    }

    UnusedHost host_;
    RecordingHostCallback callback_{&host_};
    std::unique_ptr<CSyncUpdateSupport, DeleteExtension> extension_{new CSyncUpdateSupport(&callback_)};
    RecordingSyncTarget target_;
    // Declared after target_, and therefore destroyed before it, so the override never outlives
    // the target it refers to.
    RGSyncVW2026::ScopedSyncTargetOverride use_target_{target_};
};

// The codes as the host sends them (first character in the top byte), in the
// order they are accepted.
struct NotificationCase {
    // For example, "Edit" is 45 64 69 74 in ASCII, which gives 0x45646974.
    uint32_t code;
    const char* name;
    const char* call;
};
// Several codes share a handler: two report a closed document and nine an edit. The AppA row holds
// for datum 0 only; datum 1 has its own test.
const NotificationCase kNotifications[] = {
    {0x444F4343, "DOCC", "OnDocumentActivated"},
    {0x64636F70, "dcop", "OnDocumentOpened"},
    {0x44434C53, "DCLS", "OnDocumentClosed"},
    {0x64637073, "dcps", "OnDocumentSaved"},
    {0x41707041, "AppA", "OnFocusGained"},
    {0x41505344, "APSD", "OnDocumentClosed"},
    {0x45646974, "Edit", "OnDrawingEdited(vw_edit)"},
    {0x52617474, "Ratt", "OnDrawingEdited(vw_edit)"},
    {0x52646574, "Rdet", "OnDrawingEdited(vw_edit)"},
    {0x52666443, "RfdC", "OnDrawingEdited(vw_edit)"},
    {0x52667643, "RfvC", "OnDrawingEdited(vw_edit)"},
    {0x50737465, "Pste", "OnDrawingEdited(vw_edit)"},
    {0x55646565, "Udee", "OnDrawingEdited(vw_edit)"},
    {0x504F626A, "PObj", "OnDrawingEdited(vw_edit)"},
    {0x506C5570, "PlUp", "OnDrawingEdited(vw_edit)"},
    {0x41465445, "AFTE", "OnIdle"},
};

TEST_F(SyncUpdateSupportTest, InitAcceptsEveryCodeInOrder) {
    RecordingContext context;
    extension_->Init(&context);
    std::vector<uint32_t> expected;
    for (const NotificationCase& notification : kNotifications) expected.push_back(notification.code);
    EXPECT_EQ(context.accepted, expected);

    EXPECT_NO_THROW(extension_->Init(nullptr));
    RecordingContext failing;
    failing.throw_on_accept = true;
    // The context throws on the first code it is offered, and the exception must not leave Init.
    EXPECT_NO_THROW(extension_->Init(&failing));
}

TEST_F(SyncUpdateSupportTest, EachCodeCallsItsHandlerOnce) {
    for (const NotificationCase& notification : kNotifications) {
        SCOPED_TRACE(notification.name);
        // The expected list has exactly one element, so a handler called twice fails as well.
        EXPECT_EQ(Notify(notification.code), Calls{notification.call});
    }
}

TEST_F(SyncUpdateSupportTest, ApplicationFocusIsLostOnlyWithDatumOne) {
    constexpr uint32_t kAppA = 0x41707041;
    EXPECT_EQ(Notify(kAppA, 1), Calls{"OnFocusLost"});
    // 0x100000001 has 1 in its low 32 bits, so a datum cut down to 32 bits would wrongly count as
    // lost focus. The largest value covers a datum with every bit set.
    for (const uint64_t data : {uint64_t{0}, uint64_t{2}, uint64_t{0x100000001}, std::numeric_limits<uint64_t>::max()}) {
        SCOPED_TRACE(data);
        EXPECT_EQ(Notify(kAppA, data), Calls{"OnFocusGained"});
    }
}

TEST_F(SyncUpdateSupportTest, OtherCodesDoNothing) {
    for (const uint32_t code : {0U, 0x61667465U /* "afte" */, 0x45444954U /* "EDIT" */, 0xFFFFFFFFU}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Notify(code), Calls{});
    }
    // A context that carries no notification reads as code 0.
    RecordingContext empty;
    // This double returns without writing the code or the datum, so the extension goes by the
    // values it set before reading.
    extension_->HandleNotification(&empty);
    EXPECT_TRUE(target_.calls.empty());
    extension_->HandleNotification(nullptr);
    EXPECT_TRUE(target_.calls.empty());
}

TEST_F(SyncUpdateSupportTest, HandlerRunsWithItsOwnHostAndPutsThePreviousOneBack) {
    UnusedHost previous_host;
    RecordingHostCallback previous_callback(&previous_host);
    VWSdk::SetCurrentHostCallback(&previous_callback);

    VWSdk::IHost* host_during_call = nullptr;
    VWSdk::IHostCallback* callback_during_call = nullptr;
    // The state has to be captured while the handler runs, because the previous callback is back
    // in place once Notify returns.
    target_.on_call = [&] {
        host_during_call = VWSdk::CurrentHost();
        callback_during_call = VWSdk::CurrentHostCallback();
    };
    EXPECT_EQ(Notify(0x41465445), Calls{"OnIdle"});
    EXPECT_EQ(host_during_call, &host_);
    EXPECT_EQ(callback_during_call, &callback_);
    EXPECT_EQ(VWSdk::CurrentHost(), &previous_host);
    EXPECT_EQ(VWSdk::CurrentHostCallback(), &previous_callback);

    // A null context ends early, and that path must leave the current callback alone too.
    extension_->HandleNotification(nullptr);
    EXPECT_EQ(VWSdk::CurrentHostCallback(), &previous_callback);
}

TEST_F(SyncUpdateSupportTest, ExceptionsStayInsideAndTheHostIsRestored) {
    UnusedHost previous_host;
    RecordingHostCallback previous_callback(&previous_host);
    VWSdk::SetCurrentHostCallback(&previous_callback);

    // From the handler, of any type.
    target_.on_call = [] { throw std::runtime_error("handler failed"); };
    EXPECT_NO_THROW(Notify(0x45646974));
    // An int is not a std::exception, so a handler that caught only that family would let this one
    // through.
    target_.on_call = [] { throw 7; };
    EXPECT_NO_THROW(Notify(0x444F4343));
    EXPECT_EQ(VWSdk::CurrentHost(), &previous_host);
    EXPECT_EQ(VWSdk::CurrentHostCallback(), &previous_callback);

    // From the host's context while the notification is read.
    target_.on_call = nullptr;
    RecordingContext failing(0x41465445, 0);
    failing.on_read = [] { throw std::runtime_error("read failed"); };
    // The code would lead to OnIdle, but the context throws before handing it over, so no handler
    // may run.
    EXPECT_NO_THROW(extension_->HandleNotification(&failing));
    // The list was already empty: Notify cleared it, and on_call threw before the target could
    // record anything.
    EXPECT_TRUE(target_.calls.empty());
    EXPECT_EQ(VWSdk::CurrentHost(), &previous_host);
    EXPECT_EQ(VWSdk::CurrentHostCallback(), &previous_callback);
}

TEST(VCOMImmediateImplTest, LastReleaseRunsTheFinalStepWhichGivesBackTheParent) {
    RecordingHostCallback callback;
    // Starts with one reference, held by this test and given back by the Release at the end; no
    // smart pointer owns it.
    auto* parent = new CSyncUpdateSupport(&callback);
    {
        // A child made with a parent holds one reference to it until its
        // final release.
        struct Child final : VWSdk::VCOMImmediateImpl<VWSdk::IObjUpdateSupport> {
            using VCOMImmediateImpl::VCOMImmediateImpl;
            void Init(VWSdk::IObjUpdateSupportContext*) override {}
            void HandleNotification(VWSdk::IObjUpdateSupportContext*) override {}
        };
        // The child starts at 1 and raises the parent from 1 to 2. AddRef takes the child to 2,
        // and the two releases bring it to 1 and then 0. That last one destroys the child and
        // drops its hold on the parent, which is back at 1; with_parent must not be used after it.
        auto* with_parent = new Child(parent);
        EXPECT_EQ(parent->ReferenceCount(), 2U);
        EXPECT_EQ(with_parent->AddRef(), 2U);
        EXPECT_EQ(with_parent->Release(), 1U);
        EXPECT_EQ(with_parent->Release(), 0U);
        EXPECT_EQ(parent->ReferenceCount(), 1U);
    }
    EXPECT_EQ(parent->Release(), 0U);  // AddressSanitizer: freed once, nothing leaked
}

}  // namespace
