// The scene objects of one import, booked in its memory account.
#include "common/ObjectBudget.h"

#include "common/MemoryAccount.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using Vorlix::ObjectBudget;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Outside an import a budget books in an account of the default allowance for its input.
TEST(ObjectBudget, LimitIsTheAccountsAllowance) {
    const uint64_t allowance = Vorlix::MemoryAccount::kDefaultAllowance;
    const uint64_t rate = Vorlix::MemoryAccount::kDefaultBytesPerInputByte;
    EXPECT_EQ(allowance, ObjectBudget(0).Limit());
    EXPECT_EQ(allowance + 1000 * rate, ObjectBudget(1000).Limit());
    EXPECT_EQ(kMax, ObjectBudget(kMax).Limit()); // saturates instead of wrapping

    // A material library read besides the file counts as input too.
    ObjectBudget budget(1000);
    budget.AddInput(500);
    EXPECT_EQ(allowance + 1500 * rate, budget.Limit());
    budget.AddInput(kMax);
    EXPECT_EQ(kMax, budget.Limit());

    // In an import, the import's account: its files are counted as they are opened.
    Vorlix::MemoryAccount account;
    const Vorlix::MemoryAccount::Scope scope(account);
    ObjectBudget inImport(1000);
    inImport.AddInput(500);
    EXPECT_EQ(allowance, inImport.Limit());
}

TEST(ObjectBudget, BooksUpToTheLimitThenRefusesWithoutBooking) {
    ObjectBudget budget(0);
    // An object counts with the reader's record of it.
    const uint64_t node = ObjectBudget::kRecordFactor * ObjectBudget::BytesOf(ObjectBudget::Node);
    const uint64_t fit = budget.Limit() / node;
    EXPECT_TRUE(budget.TryTake(ObjectBudget::Node, fit));
    EXPECT_FALSE(budget.Exhausted());
    EXPECT_EQ(fit * node, budget.Used());

    EXPECT_FALSE(budget.TryTake(ObjectBudget::Node));
    EXPECT_TRUE(budget.Exhausted());
    EXPECT_TRUE(budget.FirstRefusal());
    EXPECT_EQ(fit * node, budget.Used());
    EXPECT_FALSE(budget.TryTake(ObjectBudget::Mesh, kMax)); // no wrap-around in the product or the sum
    EXPECT_FALSE(budget.FirstRefusal());
    EXPECT_TRUE(budget.Exhausted());

    try {
        budget.Take(ObjectBudget::Property, 1, "X: ");
        FAIL() << "no error past the limit";
    } catch (const DeadlyImportError& e) {
        const std::string text = e.what();
        EXPECT_EQ(0u, text.find("X: Nodes, meshes and materials would take the import past its memory allowance "
                                "of 256 MB"))
            << text;
    }
    EXPECT_EQ(fit * node, budget.Used());
}

// Objects made together are booked together: a mesh whose material does not fit books nothing,
// so the room it leaves is still there.
TEST(ObjectBudget, ObjectsMadeTogetherAreBookedAllOrNone) {
    const uint64_t mesh = ObjectBudget::kRecordFactor * ObjectBudget::BytesOf(ObjectBudget::Mesh);
    const uint64_t material = ObjectBudget::kRecordFactor * ObjectBudget::BytesOf(ObjectBudget::Material);
    const uint64_t properties = ObjectBudget::kRecordFactor * ObjectBudget::BytesOf(ObjectBudget::Property, 8);
    EXPECT_EQ(8 * ObjectBudget::BytesOf(ObjectBudget::Property), ObjectBudget::BytesOf(ObjectBudget::Property, 8));

    Vorlix::MemoryAccount account;
    const Vorlix::MemoryAccount::Scope scope(account);
    ObjectBudget budget(0);
    EXPECT_TRUE(budget.TryTake({{ObjectBudget::Mesh, 1}, {ObjectBudget::Material, 1}, {ObjectBudget::Property, 8}}));
    EXPECT_EQ(mesh + material + properties, budget.Used());
    EXPECT_EQ(mesh + material + properties, account.Used());

    // Room for a mesh and a byte more.
    ASSERT_TRUE(account.TryTake(account.Left() - mesh - 1));
    const uint64_t used = account.Used();

    EXPECT_FALSE(budget.TryTake({{ObjectBudget::Mesh, 1}, {ObjectBudget::Material, 1}}));
    EXPECT_TRUE(budget.FirstRefusal());
    EXPECT_EQ(used, account.Used());
    EXPECT_FALSE(budget.TryTake({{ObjectBudget::Node, kMax}, {ObjectBudget::Mesh, kMax}})); // saturates
    EXPECT_EQ(used, account.Used());
    EXPECT_TRUE(budget.TryTake(ObjectBudget::Mesh));
    EXPECT_EQ(used + mesh, account.Used());
}

TEST(ObjectBudget, EveryKindCostsWhatItTakes) {
    // Every kind but the material holds a 1 kB name.
    for (ObjectBudget::Kind kind : {ObjectBudget::Node, ObjectBudget::Mesh, ObjectBudget::Property, ObjectBudget::Light,
                                    ObjectBudget::Camera, ObjectBudget::Channel, ObjectBudget::Bone}) {
        EXPECT_GT(ObjectBudget::BytesOf(kind), 1024u) << kind;
    }
    vxMaterial material;
    const uint64_t empty = ObjectBudget::BytesOf(material);
    EXPECT_GE(empty, ObjectBudget::BytesOf(ObjectBudget::Material));
    const vxString name(std::string(100, 'n'));
    material.AddProperty(&name, VX_MATKEY_NAME);
    const float opacity = 0.5f;
    material.AddProperty(&opacity, 1, VX_MATKEY_OPACITY);
    const uint64_t full = ObjectBudget::BytesOf(material);
    EXPECT_GE(full, empty + 2 * sizeof(vxMaterialProperty) + 100 + sizeof(float));

    ObjectBudget budget(0);
    EXPECT_TRUE(budget.TryTake(material));
    EXPECT_EQ(ObjectBudget::kRecordFactor * full, budget.Used());
}

} // namespace
