/*
 * Tests how a document's fixture states are stored: a small table as text in one setting, a large
 * one split over numbered shard settings with an index line in fixture_states. The pure functions
 * are checked first: index format, choice of shard count, and stable output. The store tests then
 * save, load and reset through a FakeHost, and read its settings and write log to see which
 * settings were touched. The last group damages or interrupts the stored form, where a load must
 * give the written table or flag it unreadable. Shards go before the index, because the index is
 * what makes them count.
 */
#include "state/fixture_state_shards.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "state/document_sync_config_store.h"
#include "state/fixture_states.h"
#include "state/setting_keys.h"
#include "support/fake_host.h"

namespace RGSync {
namespace {

// Builds the same table for the same arguments, so tests call it again to get the expected value.
// Entry i has the key {U-i} and channel i + 1, so {U-7} is on channel 8. A different stamp changes
// every state, and with that the text of each shard, while the keys and their shards stay the
// same.
FixtureStateTable Table(size_t entries, const std::string& stamp = "1700000000") {
    FixtureStateTable states;
    for (size_t i = 0; i < entries; ++i) {
        FixtureState state;
        state.channel = static_cast<int32_t>(i + 1);
        state.updated_at = stamp;
        state.field_hash = "Channel=" + std::to_string(i + 1) + ";Purpose=Wash;";
        state.fields = {{"channel", std::to_string(i + 1)}};
        states.emplace("{U-" + std::to_string(i) + "}", state);
    }
    return states;
}

DocumentSyncConfig Record(FixtureStateTable states) {
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show-1";
    config.api_key = "key-1";
    config.enabled = true;
    config.fixture_states = std::move(states);
    return config;
}

std::string Stored(FakeHost& host, const std::string& name) {
    // The fallback text keeps a setting that was never written apart from one that was cleared,
    // which reads as empty text.
    return host.ReadSetting(MakeDocumentSettingKey(host.document_identity, name)).value_or("<absent>");
}

// The names (without their document suffix) of the fixture state settings
// written since the last clear, in order.
std::vector<std::string> FixtureStateWrites(const FakeHost& host) {
    std::vector<std::string> names;
    for (const auto& [key, value] : host.setting_writes) {
        // The key fixture_states_1__doc__ plus its suffix becomes fixture_states_1, and the index
        // key becomes fixture_states. Writes of other settings are left out, so tests can compare
        // the exact order of table writes.
        const std::string name = key.substr(0, key.find("__doc__"));
        if (name.starts_with("fixture_states")) names.push_back(name);
    }
    return names;
}

// A run's recorded table saved as the controller saves it.
void SaveRecordedTable(FakeHost& host, const DocumentSyncConfig& record, const StoredFixtureStateTexts& texts,
                       const FixtureStateRewrite& rewrite) {
    // The table comes from the formatted texts, not from the record, which is why callers pass
    // Record({}) and still load a full table afterwards. The rewrite holds the main text it was
    // made against and the numbers of the shards that changed.
    DocumentScope(host).Store(record, {.field_tables = true, .fixture_states = &texts, .rewrite = &rewrite});
}

TEST(FixtureStateIndex, OnlyTheExactIndexLineIsAnIndex) {
    const std::string line = FormatFixtureStateIndex({157, 0x0123456789ABCDEFULL});
    EXPECT_EQ(line, "#fixture_state_shards\t\t\t157\t0123456789ABCDEF\n");
    const auto index = ParseFixtureStateIndex(line);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->shard_count, 157u);
    EXPECT_EQ(index->content_hash, 0x0123456789ABCDEFULL);

    // An older reader takes the line for one state, and reads it without error.
    EXPECT_EQ(ParseFixtureStates(line).size(), 1u);

    // Each text is one step away from a valid line or is a plain state table: no final newline, a
    // zero count, a leading zero, a sign, a count too high, a count beyond 64 bits, lowercase hex,
    // 15 digits instead of 16, a trailing tab, a second line. Strictness matters because a text
    // not taken for an index is read as the table itself.
    for (const char* other : {"", "{A1}\t12\t\t1700000000\tChannel=12;\t\n",
                              "#fixture_state_shards\t\t\t157\t0123456789ABCDEF",
                              "#fixture_state_shards\t\t\t0\t0123456789ABCDEF\n",
                              "#fixture_state_shards\t\t\t0157\t0123456789ABCDEF\n",
                              "#fixture_state_shards\t\t\t-1\t0123456789ABCDEF\n",
                              "#fixture_state_shards\t\t\t65537\t0123456789ABCDEF\n",
                              "#fixture_state_shards\t\t\t99999999999999999999\t0123456789ABCDEF\n",
                              "#fixture_state_shards\t\t\t157\t0123456789abcdef\n",
                              "#fixture_state_shards\t\t\t157\t0123456789ABCDE\n",
                              "#fixture_state_shards\t\t\t157\t0123456789ABCDEF\t\n",
                              "#fixture_state_shards\t\t\t157\t0123456789ABCDEF\n{A1}\t12\t\t1\th\t\n"}) {
        EXPECT_FALSE(ParseFixtureStateIndex(other)) << other;
    }
}

TEST(FixtureStateShards, TheFormFollowsTheTableSizeWithoutFlappingAtABoundary) {
    EXPECT_EQ(ChooseFixtureStateShardCount(0, 0), 0u);
    EXPECT_EQ(ChooseFixtureStateShardCount(1024, 0), 0u);
    // A new split aims at 1,024 states a shard, rounded up: 1025 / 1024 gives 2, and 20000 / 1024
    // is about 19.5, which gives 20.
    EXPECT_EQ(ChooseFixtureStateShardCount(1025, 0), 2u);
    EXPECT_EQ(ChooseFixtureStateShardCount(20000, 0), 20u);
    // Kept while shards hold 256 to 2,048 states on average.
    EXPECT_EQ(ChooseFixtureStateShardCount(20001, 20), 20u);
    EXPECT_EQ(ChooseFixtureStateShardCount(20 * 2048, 20), 20u);
    // 40,961 states over 20 shards average just above 2,048, so the count is chosen afresh: 40961
    // / 1024 rounds up to 41.
    EXPECT_EQ(ChooseFixtureStateShardCount(20 * 2048 + 1, 20), 41u);
    EXPECT_EQ(ChooseFixtureStateShardCount(20 * 256 + 1, 20), 20u);
    // An average of exactly 256 is already too low to keep. 5120 / 1024 gives 5, whereas one state
    // more, on the line before, keeps 20.
    EXPECT_EQ(ChooseFixtureStateShardCount(20 * 256, 20), 5u);
    // Two shards of 256 on average are given up too, and 512 states fit the single setting, so the
    // result is 0 shards.
    EXPECT_EQ(ChooseFixtureStateShardCount(512, 2), 0u);
}

TEST(FixtureStateShards, EqualTablesGiveEqualTextsWhateverTheirOrder) {
    const FixtureStateTable states = Table(5000);
    FixtureStateTable reordered;
    // The larger reserve gives the second table a different bucket layout, so its iteration order
    // can differ from the first. Text that followed iteration order would then differ between
    // equal tables, and unchanged shards would be written again.
    reordered.reserve(20000);
    for (const auto& entry : states) reordered.insert(entry);
    const StoredFixtureStateTexts a = FormatStoredFixtureStates(states, 0);
    const StoredFixtureStateTexts b = FormatStoredFixtureStates(reordered, 0);
    EXPECT_EQ(a.main, b.main);
    EXPECT_EQ(a.shards, b.shards);
    ASSERT_EQ(a.shards.size(), 5u);
    EXPECT_EQ(ParseStoredFixtureStateTexts(a).size(), 5000u);
    for (size_t shard = 0; shard < a.shards.size(); ++shard) {
        // A state's shard depends on its uuid and the shard count alone. That is what lets an edit
        // find the one shard it has to rewrite.
        for (const auto& [uuid, state] : ParseFixtureStates(a.shards[shard]))
            EXPECT_EQ(FixtureStateShardOf(uuid, 5), shard) << uuid;
    }
}

TEST(FixtureStateStore, ALargeTableIsShardedAndAnEditRewritesOneShardAndTheIndex) {
    FakeHost host;
    FixtureStateTable states = Table(3000);
    SaveDocumentSyncConfig(host, Record(states));
    const auto index = ParseFixtureStateIndex(Stored(host, "fixture_states"));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->shard_count, 3u);
    EXPECT_EQ(LoadDocumentSyncConfig(host).fixture_states, states);

    host.setting_writes.clear();
    SaveDocumentSyncConfig(host, Record(states));
    EXPECT_TRUE(host.setting_writes.empty()) << "the same table is not written again";

    states["{U-7}"].field_hash = "Channel=8;Purpose=Spot;";
    SaveDocumentSyncConfig(host, Record(states));
    const std::string shard = FixtureStateShardName(FixtureStateShardOf("{U-7}", 3));
    // The index is written too although the shard count is still 3, since its content hash covers
    // the changed shard. It comes last, so a save cut short leaves the old index in place.
    EXPECT_EQ(FixtureStateWrites(host), (std::vector<std::string>{shard, "fixture_states"}));
    EXPECT_EQ(LoadDocumentSyncConfig(host).fixture_states, states);

    // Shrunk to a small table: one setting again, and the shards are cleared.
    host.setting_writes.clear();
    SaveDocumentSyncConfig(host, Record(Table(10)));
    // Four writes: the small table into fixture_states, and one clearing write for each of the
    // three shards.
    EXPECT_EQ(FixtureStateWrites(host).size(), 4u);
    EXPECT_FALSE(ParseFixtureStateIndex(Stored(host, "fixture_states")));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Stored(host, FixtureStateShardName(i)), "") << i;
    EXPECT_EQ(LoadDocumentSyncConfig(host).fixture_states, Table(10));
}

TEST(FixtureStateStore, ADamagedShardLoadsFlaggedAndAResetClearsEveryShard) {
    FakeHost host;
    SaveDocumentSyncConfig(host, Record(Table(3000)));
    // Setting the map entry directly goes round the save, so the index still describes the shard
    // that was there before. One bad shard makes the whole table unreadable; the states of the
    // other two are not handed out as a partial table.
    host.settings[MakeDocumentSettingKey(host.document_identity, FixtureStateShardName(1))] = "{A1}\tx12\t\tT\th\t\n";
    DocumentSyncConfig config = LoadDocumentSyncConfig(host);
    EXPECT_TRUE(config.fixture_states_unreadable);
    EXPECT_TRUE(config.fixture_states.empty());

    // The config still carries the unreadable flag from the load. Saving a full table over the
    // damage works all the same, and the next load comes back unflagged.
    config.fixture_states = Table(3000);
    SaveDocumentSyncConfig(host, config);
    config = LoadDocumentSyncConfig(host);
    EXPECT_FALSE(config.fixture_states_unreadable);
    EXPECT_EQ(config.fixture_states, Table(3000));

    ResetDocumentSyncConfig(host);
    EXPECT_EQ(Stored(host, "fixture_states"), "");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Stored(host, FixtureStateShardName(i)), "") << i;
}

TEST(FixtureStateStore, AFailedSaveLeavesThePreviousShardedTableWhole) {
    FakeHost host;
    const FixtureStateTable before = Table(3000);
    SaveDocumentSyncConfig(host, Record(before));
    // Every state changes (a new time), and the index write is refused after
    // all shards were written.
    host.write_fault = [](FakeHost::Store, const std::string& key, const std::string&) {
        // Matches the main setting alone: a shard key has its number before the suffix, as in
        // fixture_states_0__doc__, so shard writes, including those that restore old text, still
        // go through.
        return key.starts_with("fixture_states__doc__");
    };
    EXPECT_THROW(SaveDocumentSyncConfig(host, Record(Table(600, "1800000000"))), std::runtime_error);
    host.write_fault = nullptr;
    EXPECT_EQ(LoadDocumentSyncConfig(host).fixture_states, before);
}

TEST(FixtureStateStore, ARewriteWritesTheListedShardsOnlyOverTheTableItWasMadeFor) {
    FakeHost host;
    const FixtureStateTable before = Table(3000);
    SaveDocumentSyncConfig(host, Record(before));
    const StoredFixtureStateTexts stored = FormatStoredFixtureStates(before, 3);

    // Two states in different shards change.
    const std::string first = "{U-7}";
    std::string second = "{U-8}";
    // Tries {U-9}, {U-10} and so on until the key falls in another shard than {U-7}. With both in
    // one shard, the listed shard would cover both edits and the test would show nothing.
    for (int i = 9; FixtureStateShardOf(second, 3) == FixtureStateShardOf(first, 3); ++i)
        second = "{U-" + std::to_string(i) + "}";
    FixtureStateTable after = before;
    after[first].channel = 99;
    after[second].channel = 98;
    const StoredFixtureStateTexts texts = FormatStoredFixtureStates(after, 3);
    const size_t first_shard = FixtureStateShardOf(first, 3);
    const size_t second_shard = FixtureStateShardOf(second, 3);

    // Over the stored table: only the listed shard is looked at.
    host.setting_writes.clear();
    // The second shard differs as well but is not listed, so it stays old while the new index is
    // stored. This proves the list is trusted when the stored main text equals the one the rewrite
    // names.
    SaveRecordedTable(host, Record({}), texts, {stored.main, {first_shard}});
    EXPECT_EQ(FixtureStateWrites(host),
              (std::vector<std::string>{FixtureStateShardName(first_shard), "fixture_states"}));

    // Over another table (this one replaced underneath): every shard is
    // compared, and the one still differing is written.
    host.setting_writes.clear();
    // The stored main text is now the new index, so it no longer equals the one named here and the
    // list is not relied on. The index itself already matches and is not written again.
    SaveRecordedTable(host, Record({}), texts, {stored.main, {first_shard}});
    EXPECT_EQ(FixtureStateWrites(host), (std::vector<std::string>{FixtureStateShardName(second_shard)}));
    EXPECT_EQ(LoadDocumentSyncConfig(host).fixture_states, after);
}

// A stored table reads back as the table that was written, or not at all:
// shards that are not the ones their index was written with make the table
// unreadable, and shards that no index names are cleared.

std::string& Setting(FakeHost& host, const std::string& name) {
    return host.settings[MakeDocumentSettingKey(host.document_identity, name)];
}

// The old table is stored, then a save of a new one of the same shard count
// is cut after its shards: by a crash, or by an index write refused while
// the writes that would put the old shards back are refused too.
TEST(StoredTableIntegrity, ASaveCutBetweenItsShardsAndItsIndexReadsAsUnreadable) {
    const FixtureStateTable old_table = Table(3000, "1700000000");
    const FixtureStateTable new_table = Table(3000, "1800000000");
    const StoredFixtureStateTexts new_texts = FormatStoredFixtureStates(new_table, 3);
    ASSERT_EQ(new_texts.shards.size(), 3u);

    for (const bool crashed : {true, false}) {
        SCOPED_TRACE(crashed ? "crash after the shards" : "index and roll-back writes refused");
        FakeHost host;
        SaveDocumentSyncConfig(host, Record(old_table));
        const std::string old_index = Setting(host, "fixture_states");
        if (crashed) {
            // Two of the three shards reached the store.
            Setting(host, FixtureStateShardName(0)) = new_texts.shards[0];
            Setting(host, FixtureStateShardName(1)) = new_texts.shards[1];
        } else {
            bool index_refused = false;
            host.write_fault = [&](FakeHost::Store, const std::string& key, const std::string&) {
                // The refusal latches: shard writes pass until the first index write, and from
                // then on each write fails, so the old shards cannot be put back.
                if (key.starts_with("fixture_states__doc__")) index_refused = true;
                return index_refused;
            };
            EXPECT_THROW(SaveDocumentSyncConfig(host, Record(new_table)), std::runtime_error);
            host.write_fault = nullptr;
        }
        ASSERT_EQ(Setting(host, "fixture_states"), old_index);
        // Confirms the mixed state the test is about: the old index beside at least one new shard.
        // Both tables have 3 shards, so the count agrees and the content hash has to reveal the
        // mismatch.
        ASSERT_EQ(Setting(host, FixtureStateShardName(0)), new_texts.shards[0]);

        const DocumentSyncConfig loaded = LoadDocumentSyncConfig(host);
        EXPECT_TRUE(loaded.fixture_states_unreadable);
        EXPECT_TRUE(loaded.fixture_states.empty());
    }
}

TEST(StoredTableIntegrity, ShardsAreCheckedAgainstTheirIndexCountAndHash) {
    const StoredFixtureStateTexts texts = FormatStoredFixtureStates(Table(3000, "1700000000"), 3);
    const FixtureStateIndex index = *ParseFixtureStateIndex(texts.main);
    EXPECT_TRUE(FixtureStateShardsMatchIndex(index, texts));
    StoredFixtureStateTexts unhashed = texts;
    // Without the hashes kept beside the texts, the check must still succeed by working from the
    // shard texts.
    unhashed.shard_hashes.clear();
    EXPECT_TRUE(FixtureStateShardsMatchIndex(index, unhashed));
    EXPECT_EQ(ParseStoredFixtureStateTexts(unhashed), Table(3000, "1700000000"));

    struct Case {
        const char* what;
        void (*damage)(StoredFixtureStateTexts&);
    };
    const Case cases[] = {
        {"a shard lost (read as empty)", [](StoredFixtureStateTexts& t) { t.shards[1].clear(); }},
        {"two shards swapped", [](StoredFixtureStateTexts& t) { std::swap(t.shards[0], t.shards[2]); }},
        {"one byte changed", [](StoredFixtureStateTexts& t) { t.shards[2][5] ^= 1; }},
        {"a shard too few", [](StoredFixtureStateTexts& t) { t.shards.pop_back(); }},
    };
    for (const Case& c : cases) {
        // Damage is done to the copy without shard hashes, so the result rests on the texts
        // themselves. The swap and the changed byte leave the shard count at 3 and are caught by
        // the hash; the dropped shard breaks the count.
        StoredFixtureStateTexts damaged = unhashed;
        c.damage(damaged);
        EXPECT_FALSE(FixtureStateShardsMatchIndex(index, damaged)) << c.what;
        EXPECT_THROW(ParseStoredFixtureStateTexts(damaged), std::invalid_argument) << c.what;
    }
}

// Shards written ahead for a result whose save never came: the next save of
// a run's result clears them, and so does a reset; a menu command's save
// leaves them, as they may belong to a result still waiting to be collected.
TEST(StoredTableIntegrity, ShardsNoIndexNamesAreClearedByTheNextResultSaveAndByAReset) {
    const StoredFixtureStateTexts ahead = FormatStoredFixtureStates(Table(3000, "1800000000"), 0);
    ASSERT_EQ(ahead.shards.size(), 3u);
    const FixtureStateTable small = Table(10, "1700000000");
    const StoredFixtureStateTexts small_texts = FormatStoredFixtureStates(small, 0);
    const StoredFixtureStateTexts two_shards = FormatStoredFixtureStates(Table(2048, "1700000000"), 0);
    ASSERT_EQ(two_shards.shards.size(), 2u);

    auto with_orphans = [&](FakeHost& host) {
        // The small table sits in the single setting, so there is no index, and the three shards
        // written after it belong to nothing that a load would read.
        SaveDocumentSyncConfig(host, Record(small));
        for (size_t shard = 0; shard < ahead.shards.size(); ++shard)
            DocumentScope(host).WriteFixtureStateShardAhead(shard, ahead.shards[shard]);
    };
    auto shards_left = [](FakeHost& host) {
        std::vector<std::string> left;
        // Looks one number past the three shards written ahead, so a stray fourth would show up
        // too. Cleared shards count as gone.
        for (size_t shard = 0; shard < 4; ++shard) {
            const std::optional<std::string> text = host.ReadSetting(MakeDocumentSettingKey(host.document_identity, FixtureStateShardName(shard)));
            if (text && !text->empty()) left.push_back(FixtureStateShardName(shard));
        }
        return left;
    };
    const std::string small_main = small_texts.main;

    {
        SCOPED_TRACE("a menu command's save, then a result's save of a small table");
        FakeHost host;
        with_orphans(host);
        SaveDocumentSyncConfig(host, Record(small));
        EXPECT_EQ(shards_left(host).size(), 3u);
        // The table text is already stored and no shard is listed, yet this save still has
        // clearing to do. The save before it, through SaveDocumentSyncConfig, left all three
        // shards in place.
        SaveRecordedTable(host, Record({}), small_texts, {small_main, {}});
        EXPECT_TRUE(shards_left(host).empty());
        EXPECT_EQ(LoadDocumentSyncConfig(host).fixture_states, small);
    }
    {
        SCOPED_TRACE("a result's save of a table of fewer shards");
        FakeHost host;
        with_orphans(host);
        SaveRecordedTable(host, Record({}), two_shards, {small_main, {}});
        // Shards 0 and 1 now hold the new table in place of the text written ahead, and shard 2,
        // beyond the new count, is cleared. The load below would be flagged if either kept its
        // earlier text.
        EXPECT_EQ(shards_left(host), (std::vector<std::string>{"fixture_states_0", "fixture_states_1"}));
        const DocumentSyncConfig loaded = LoadDocumentSyncConfig(host);
        EXPECT_FALSE(loaded.fixture_states_unreadable);
        EXPECT_EQ(loaded.fixture_states, Table(2048, "1700000000"));
    }
    {
        SCOPED_TRACE("a reset");
        FakeHost host;
        with_orphans(host);
        ResetDocumentSyncConfig(host);
        EXPECT_TRUE(shards_left(host).empty());
    }
}

}  // namespace
}  // namespace RGSync
