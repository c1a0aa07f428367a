// The main road: the first sync of a drawing, an edit reported as a delta,
// and the desktop app's changes applied, verified and acknowledged.

#include <fstream>
#include <nlohmann/json.hpp>

#include "e2e/e2e_fixture.h"

namespace RGSyncE2E {
namespace {

using RGSync::Reference::ReferenceService;
using RGSync::Reference::ShowInstruction;

// The number after " name=" in a line of the service's account; -1 when the
// line has none.
int CountIn(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return -1;
    return std::stoi(line.substr(at + name.size() + 2));
}

TEST_F(EndToEndTest, FirstSyncReportsTheWholeDrawingThroughTheServicesFieldMapping) {
    // The show maps a few fields only: the plug-in reports what the
    // handshake's mapping names.
    StartService(ReferenceService::kAnyPortOutsideDiscoveryRange, {{"channel", "Channel"},
                                                                   {"unit_number", "Unit Number"},
                                                                   {"purpose", "Purpose"},
                                                                   {"x_coordinate", "X Location"},
                                                                   {"y_coordinate", "Y Location"}});
    StartHost();
    ASSERT_TRUE(StartSyncAndWaitForFirstSync(Blob()));

    const auto handshakes = ServiceLines("RECV handshake");
    ASSERT_FALSE(handshakes.empty());
    EXPECT_NE(handshakes.front().find("plugin=0.3.21"), std::string::npos) << handshakes.front();
    const auto full = ServiceLines("RECV observation full");
    ASSERT_EQ(full.size(), 1U);
    EXPECT_EQ(CountIn(full.front(), "fixtures"), static_cast<int>(kRigDevices)) << full.front();
    // The field catalog lists every field the drawing's devices have.
    const auto catalogs = ServiceLines("RECV catalog");
    ASSERT_EQ(catalogs.size(), 1U);
    EXPECT_GT(CountIn(catalogs.front(), "fields"), 5) << catalogs.front();

    const auto fixture = ShowFixture(kDevice1);
    ASSERT_TRUE(fixture.has_value());
    // The drawing's own identity record is the fixture's identity.
    EXPECT_EQ(fixture->rigbinder_fixture_id, "rb-fx-0001");
    EXPECT_EQ(ShowField(kDevice1, "Channel"), "101");
    EXPECT_EQ(ShowField(kDevice1, "Unit Number"), "1");
    EXPECT_EQ(ShowField(kDevice1, "Purpose"), "Front");
    EXPECT_EQ(ShowField(kDevice1, "X Location"), "-300");
    EXPECT_EQ(ShowField(kDevice1, "Color"), "(none)") << "a field the mapping does not name was reported";
    EXPECT_EQ(Show().Fixtures().size(), kRigDevices);
}

TEST_F(EndToEndTest, AnEditAndAMoveAreReportedInADelta) {
    StartService();
    StartHost();
    ASSERT_TRUE(StartSyncAndWaitForFirstSync(Blob()));

    Host().Edit(kDevice2, {{"Channel", "150"}, {"Purpose", "Side"}});
    Host().Move(kDevice3, {.x = 150.0, .y = -750.0});
    ASSERT_TRUE(WaitFor(
        [&] {
            return ShowField(kDevice2, "Channel") == "150" && ShowField(kDevice2, "Purpose") == "Side" &&
                   ShowField(kDevice3, "X Location") == "150" && ShowField(kDevice3, "Y Location") == "-750";
        },
        "the edit and the move in the show"));

    // A delta: every device is reported, the two edited ones as changed
    // locally, and the show finds exactly those two changed. The baseline
    // stays the only full observation.
    int locally_changed = 0;
    int changed = 0;
    for (const std::string& line : ServiceLines("RECV observation delta")) {
        locally_changed += CountIn(line, "locally_changed");
        changed += CountIn(line, "changed");
    }
    EXPECT_EQ(locally_changed, 2);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(Show().Counters().full_observations, 1);
    EXPECT_EQ(ShowField(kDevice1, "Channel"), "101");
}

TEST_F(EndToEndTest, TheShowsChangesAreAppliedVerifiedAndAcknowledged) {
    StartService();
    StartHost();
    ASSERT_TRUE(StartSyncAndWaitForFirstSync(Blob()));

    // The drawing keeps Color of device 3 whatever is written to it.
    const VWSdk::ObjectHandle stubborn = RGSyncHeadless::FindDevice(Host().Sim(), kDevice3);
    Host().Sim().Faults().field_faults.push_back(
        {VWSim::FieldFaultKind::IgnoreWrite, "Color", stubborn, VWSim::FieldStore::Any, ""});

    auto& show = Show();
    const auto update = show.QueueUpdate(kDevice1, {{"channel", "201"}, {"Unit Number", "11"}});
    const auto move = show.QueueUpdate(kDevice2, {{"x", "-150"}, {"y", "-700"}});
    const auto refused = show.QueueUpdate(kDevice3, {{"color", "R99"}});
    const auto removal = show.QueueDelete(kDevice4);
    const auto creation =
        show.QueueCreate("Profile 26", {{"channel", "120"}, {"x", "300"}, {"y", "-600"}, {"z", "550"}});
    for (const auto* queued : {&update, &move, &refused, &removal, &creation}) {
        ASSERT_TRUE(queued->instruction.has_value()) << queued->error;
    }

    ASSERT_TRUE(
        WaitFor([&] { return show.AllInstructionsAcknowledged() && !Host().AcknowledgementPending(); },
                "every instruction acknowledged"));
    ASSERT_TRUE(WaitForMessage(
        "Rigbinder Sync: Some changes could not be applied. Review Sync Status in Rigbinder."));

    auto status_of = [&](const RGSync::Reference::QueueResult& queued) {
        for (const ShowInstruction& instruction : show.Instructions()) {
            if (instruction.instruction_id == queued.instruction->instruction_id) return instruction;
        }
        return ShowInstruction{};
    };
    // What the acknowledgements say is what the drawing shows.
    EXPECT_EQ(status_of(update).status, "applied");
    EXPECT_EQ(DrawingField(kDevice1, "Channel"), "201");
    EXPECT_EQ(DrawingField(kDevice1, "Unit Number"), "11");

    EXPECT_EQ(status_of(move).status, "applied");
    const VWSim::Placement moved =
        Host().Sim().PlacementOf(RGSyncHeadless::FindDevice(Host().Sim(), kDevice2));
    EXPECT_DOUBLE_EQ(moved.x, -150.0);
    EXPECT_DOUBLE_EQ(moved.y, -700.0);

    EXPECT_NE(status_of(refused).status, "applied");
    EXPECT_EQ(DrawingField(kDevice3, "Color"), "L201");

    EXPECT_EQ(status_of(removal).status, "applied");
    EXPECT_FALSE(RGSyncHeadless::FindDevice(Host().Sim(), kDevice4));

    const ShowInstruction created = status_of(creation);
    EXPECT_EQ(created.status, "applied");
    ASSERT_FALSE(created.created_vectorworks_uid.empty());
    EXPECT_EQ(DrawingField(created.created_vectorworks_uid, "Channel"), "120");
    EXPECT_EQ(Host().Sim().LightingDevices().size(), kRigDevices);

    // The show took in the verified values.
    EXPECT_EQ(ShowField(kDevice1, "Channel"), "201");
    EXPECT_FALSE(ShowFixture(kDevice4).has_value());

    // Saved, the drawing file holds the changes.
    Host().Save();
    std::ifstream saved(DrawingPath());
    const nlohmann::json drawing = nlohmann::json::parse(saved);
    bool found = false;
    for (const auto& layer : drawing.at("layers")) {
        for (const auto& object : layer.at("objects")) {
            if (object.value("uuid", "") != kDevice1) continue;
            found = true;
            EXPECT_EQ(object.at("parameters").at("Channel"), "201");
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace RGSyncE2E
