// The .vwstrings string tables: the text format and the lookup below the
// host's resource root.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/string_resources.h"

namespace {

using VWSdk::LoadResourceString;
using VWSdk::ParseStringTable;
using VWSdk::StringTable;

// Checks the table parser on one text that packs its line rules together, then the file lookup
// over a small folder tree on disk. The fixture builds that tree in its constructor and removes it
// in its destructor. The lookup joins root, module and set name into a path and answers nullopt
// for a missing key, a missing file and a refused name alike.
TEST(StringTableTest, ReadsKeyedLinesAndSkipsTheRest) {
    const StringTable table = ParseStringTable(
        "\xEF\xBB\xBF# comment line\n"
        "\n"
        "Title = Start Sync\r\n"
        "  Category\t=\tRigbinder Sync  \n"
        "   # an indented comment = not a key\n"
        "no equals sign here\n"
        " = a text without a key\n"
        "Empty =\n"
        "Formula = a = b + c\n"
        "Escapes = one\\ntwo\\tthree \\\\ four \\q\n"
        "Title = Start Sync Again");
    // The second Title replaces the first, Formula splits at its first equals sign only, and the
    // unknown escape \q keeps its backslash.
    EXPECT_EQ(table, (StringTable{{"Title", "Start Sync Again"},
                                  {"Category", "Rigbinder Sync"},
                                  {"Empty", ""},
                                  {"Formula", "a = b + c"},
                                  {"Escapes", "one\ntwo\tthree \\ four \\q"}}));
    EXPECT_TRUE(ParseStringTable("").empty());
    // A backslash at the very end has no character to escape and stays as it is.
    EXPECT_EQ(ParseStringTable("Trailing = backslash \\"), (StringTable{{"Trailing", "backslash \\"}}));
}

class ResourceLookupTest : public ::testing::Test {
protected:
    ResourceLookupTest() {
        // The test's name is part of the folder name, so tests of this fixture running at the same
        // time do not delete each other's files.
        root_ = std::filesystem::temp_directory_path() /
                ("rgsync-strings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(root_ / "Module" / "Strings");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test reads it.
        std::ofstream(root_ / "Module" / "Strings" / "CSomeCommand.vwstrings") << "Title = Some Command\n";
        // Gives the refusal test a real target: from Module/Strings, the set name ../../Outside
        // would lead exactly to this file.
        std::ofstream(root_ / "Outside.vwstrings") << "Title = outside the folder\n";
    }
    ~ResourceLookupTest() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
};

TEST_F(ResourceLookupTest, FindsTheKeyInTheSetFileBelowTheRoot) {
    EXPECT_EQ(VWSdk::StringTableRelativePath("Module", "CSomeCommand"), "Module/Strings/CSomeCommand.vwstrings");
    EXPECT_EQ(LoadResourceString(root_.string(), "Module", "CSomeCommand", "Title"), "Some Command");
    EXPECT_EQ(LoadResourceString(root_.string() + "/", "Module", "CSomeCommand", "Title"), "Some Command");

    EXPECT_EQ(LoadResourceString(root_.string(), "Module", "CSomeCommand", "HelpText"), std::nullopt);
    EXPECT_EQ(LoadResourceString(root_.string(), "Module", "CMissing", "Title"), std::nullopt);
    // An empty root finds nothing, although the same names succeed above.
    EXPECT_EQ(LoadResourceString("", "Module", "CSomeCommand", "Title"), std::nullopt);
}

TEST_F(ResourceLookupTest, NamesThatWouldLeaveTheFolderAreRefused) {
    for (const char* set : {"../../Outside", "..", ".", "", "a/b", "a\\b", "C:Outside"}) {
        SCOPED_TRACE(set);
        EXPECT_EQ(LoadResourceString(root_.string(), "Module", set, "Title"), std::nullopt);
    }
    EXPECT_EQ(LoadResourceString((root_ / "Module").string(), "..", "Outside", "Title"), std::nullopt);
}

}  // namespace
