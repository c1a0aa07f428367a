#include <gtest/gtest.h>

#include <string>

#include "host/vw2026/stable_chunks.h"

namespace RGSyncTest {
namespace {

using RGSync::StableChunks;

// Elements keep their place across chunks, and a truncated tail comes back
// as new values.
TEST(StableChunks, AppendsAcrossChunksWithoutMovingAndTruncatesToNewValues) {
    StableChunks<std::string> list(3);
    EXPECT_EQ(list.Append(2), 0u);
    list[0] = "a";
    list[1] = "b";
    const std::string* first = &list[0];
    EXPECT_EQ(list.Append(5), 2u);
    for (size_t index = 2; index < 7; ++index) list[index] = std::to_string(index);
    EXPECT_EQ(&list[0], first);
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(list[1], "b");
    EXPECT_EQ(list[6], "6");

    list.Truncate(1);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.Append(3), 1u);
    EXPECT_EQ(list[1], "");
    EXPECT_EQ(list[3], "");
    EXPECT_EQ(list[0], "a");

    list.Clear();
    EXPECT_EQ(list.size(), 0u);
    StableChunks<char> flags(0);  // a capacity of 0 holds one a chunk
    EXPECT_EQ(flags.Append(2), 0u);
    EXPECT_EQ(flags[1], 0);
}

}  // namespace
}  // namespace RGSyncTest
