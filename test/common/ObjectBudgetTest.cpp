// The limit on the scene objects of one import: an allowance plus a rate per input byte.
#include "common/ObjectBudget.h"

#include "common/InputLimits.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using Vorlix::ObjectBudget;
namespace Limits = Vorlix::Limits;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(ObjectBudget, LimitIsAllowancePlusRateTimesInput) {
    const uint64_t allowance = Limits::kObjectAllowanceBytes;
    const uint64_t rate = Limits::kObjectBytesPerInputByte;
    EXPECT_EQ(allowance, ObjectBudget(0).Limit());
    EXPECT_EQ(allowance + 1000 * rate, ObjectBudget(1000).Limit());
    EXPECT_EQ(kMax, ObjectBudget(kMax).Limit()); // saturates instead of wrapping
    EXPECT_EQ(kMax, ObjectBudget(kMax / rate).Limit());

    // A material library read besides the file counts as input too.
    ObjectBudget budget(1000);
    budget.AddInput(500);
    EXPECT_EQ(allowance + 1500 * rate, budget.Limit());
    budget.AddInput(kMax);
    EXPECT_EQ(kMax, budget.Limit());
}

TEST(ObjectBudget, BooksUpToTheLimitThenRefusesWithoutBooking) {
    ObjectBudget budget(0);
    const uint64_t node = ObjectBudget::BytesOf(ObjectBudget::Node);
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
        EXPECT_EQ(0u, text.find("X: The file would make more than " + std::to_string(budget.Limit()) +
                                " bytes of nodes, meshes and materials, the limit for 0 bytes of input"))
            << text;
    }
    EXPECT_EQ(fit * node, budget.Used());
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
    EXPECT_EQ(full, budget.Used());
}

} // namespace
