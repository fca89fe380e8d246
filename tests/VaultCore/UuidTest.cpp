/*
 * Checks that newUuidText returns version 4 UUIDs in upper case, with 8, 9, A or B as the variant
 * digit, and that 200 of them are distinct.
 */
#include <VaultCore/Uuid.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orrindel {
namespace {

TEST(UuidTest, VersionFourUpperCaseAndDistinct) {
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = newUuidText();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace orrindel
