#include <vault-format/MergePlan.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

namespace orrindel {
namespace {

using Resolution = ReferentialRepair::Resolution;

TEST(MergePlan, ValuesCompareFieldByFieldInOrder) {
    MergePlan a;
    MergePlan b;
    EXPECT_EQ(a, b);
    b.importedVault = PayloadVault{"V", "Imported", VaultColor::purple, 0, "t", "t"};
    EXPECT_NE(a, b);

    a.inserts = {{"host", "1"}, {"host", "2"}};
    b = MergePlan{};
    b.inserts = {{"host", "2"}, {"host", "1"}};
    EXPECT_NE(a, b);
}

TEST(MergePlan, ResolutionsAreEqualOnlyInTheSameCase) {
    EXPECT_EQ(Resolution::reassignedToImportedVault("A"), Resolution::reassignedToImportedVault("A"));
    EXPECT_NE(Resolution::reassignedToImportedVault("A"), Resolution::reassignedToImportedVault("B"));
    EXPECT_NE(Resolution::nulled(), Resolution::droppedMissingParent());
    EXPECT_NE(Resolution::nulled(), Resolution::reassignedToImportedVault(""));
    EXPECT_NE(Resolution::droppedMissingParent(), Resolution::reassignedToImportedVault(""));
}

TEST(MergePlan, EntityRefsKeyByTableAndIdentifier) {
    const std::unordered_set<EntityRef> refs{{"host", "X"}, {"host_group", "X"}, {"host", "X"}};
    EXPECT_EQ(refs.size(), 2u);
    EXPECT_TRUE(refs.contains(EntityRef{"host_group", "X"}));
    EXPECT_FALSE(refs.contains(EntityRef{"vault", "X"}));
}

}  // namespace
}  // namespace orrindel
