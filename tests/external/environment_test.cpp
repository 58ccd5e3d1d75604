#include "external/environment.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(ChildEnvironment, SetReplacesTheEntryOfTheUpperCasedName) {
    ChildEnvironment env({"PATH=/bin", "DORINFO=C:\\OLD\\", "dorinfo=lower"});
    EXPECT_TRUE(env.set("dorinfo", "C:\\BBS\\"));
    EXPECT_EQ(env.entries(),
              (std::vector<std::string>{"PATH=/bin", "dorinfo=lower", "DORINFO=C:\\BBS\\"}));
    EXPECT_EQ(env.get("DORINFO"), "C:\\BBS\\");
    EXPECT_TRUE(env.set("NEW=", "1"));
    EXPECT_EQ(env.get("new"), "1");
    // An empty value removes; an empty name is refused.
    EXPECT_TRUE(env.set("DORINFO", ""));
    EXPECT_EQ(env.get("DORINFO"), "");
    EXPECT_FALSE(env.set("", "x"));
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"PATH=/bin", "dorinfo=lower", "NEW=1"}));
}

TEST(ChildEnvironment, AnEntryThatWouldNotFitChangesNothing) {
    // "A=1" and "B=22" take 3 + 1 + 4 + 1 bytes and the closing zero: 10.
    ChildEnvironment env({"A=1", "B=22"}, 14);
    EXPECT_EQ(env.used(), 10u);
    EXPECT_TRUE(env.set("C", "4")); // exactly 14
    EXPECT_FALSE(env.set("D", "5"));
    EXPECT_TRUE(env.set("B", "")); // removing always fits
    EXPECT_TRUE(env.set("A", "123"));
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"C=4", "A=123"}));
}

} // namespace
} // namespace zk
