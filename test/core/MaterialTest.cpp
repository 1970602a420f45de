#include <vorlix/material.h>

#include "common/MaterialHash.h"
#include "core/MaterialIndex.h"
#include "support/FailAllocation.h"
#include "support/MaterialKeys.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Vorlix::ComputeMaterialHash;
using VorlixTest::FailAllocation;
using VorlixTest::ScopedTestLogger;

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

const float kSentinel = -777.f;

vxReturn AddText(vxMaterial& mat, const std::string& text, const char* key, unsigned int semantic = 0,
                 unsigned int index = 0) {
    vxString s(text);
    return mat.AddProperty(&s, key, semantic, index);
}

// A string-typed property with exactly these bytes, for payloads AddProperty never makes.
void AddRawString(vxMaterial& mat, const char* key, const std::string& bytes) {
    ASSERT_EQ(vxReturn_SUCCESS,
              mat.AddBinaryProperty(bytes.data(), static_cast<unsigned int>(bytes.size()), key, 0, 0,
                                    vxPropertyTypeInfo_String));
}

std::string LengthPrefix(uint32_t n) {
    return std::string(reinterpret_cast<const char*>(&n), 4);
}

std::vector<std::string> Keys(const vxMaterial& mat) {
    std::vector<std::string> keys;
    for (unsigned int i = 0; i < mat.mNumProperties; ++i) keys.emplace_back(mat.mProperties[i]->mKey.C_Str());
    return keys;
}

} // namespace

TEST(MaterialTest, AddReplacesInPlaceAndRemoveShifts) {
    vxMaterial mat;
    EXPECT_EQ(0u, mat.mNumProperties);
    EXPECT_EQ(5u, mat.mNumAllocated);

    const vxColor3D red(1.f, 0.f, 0.f), blue(0.f, 0.f, 1.f);
    const float opacity = 0.5f;
    ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&red, 1, VX_MATKEY_COLOR_DIFFUSE));
    ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&opacity, 1, VX_MATKEY_OPACITY));
    ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&blue, 1, VX_MATKEY_COLOR_DIFFUSE));
    ASSERT_EQ(2u, mat.mNumProperties);
    EXPECT_EQ((std::vector<std::string>{"$clr.diffuse", "$mat.opacity"}), Keys(mat));
    vxColor3D got;
    ASSERT_EQ(vxReturn_SUCCESS, mat.Get(VX_MATKEY_COLOR_DIFFUSE, got));
    EXPECT_EQ(blue, got);
    EXPECT_EQ(vxPropertyTypeInfo_Float, mat.mProperties[0]->mType);
    EXPECT_EQ(12u, mat.mProperties[0]->mDataLength);

    // Another index is another property.
    ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&red, 1, "$clr.diffuse", 0, 1));
    EXPECT_EQ(3u, mat.mNumProperties);

    // Removal takes the exact triple only; 0xFFFFFFFF is no wildcard here.
    EXPECT_EQ(vxReturn_FAILURE, mat.RemoveProperty("$clr.diffuse", 0xFFFFFFFFu, 0));
    EXPECT_EQ(vxReturn_FAILURE, mat.RemoveProperty("$clr.diffus", 0, 0));
    EXPECT_EQ(vxReturn_SUCCESS, mat.RemoveProperty(VX_MATKEY_COLOR_DIFFUSE));
    EXPECT_EQ((std::vector<std::string>{"$mat.opacity", "$clr.diffuse"}), Keys(mat));
    EXPECT_EQ(1u, mat.mProperties[1]->mIndex);
    EXPECT_EQ(vxReturn_FAILURE, mat.RemoveProperty(VX_MATKEY_COLOR_DIFFUSE));
}

TEST(MaterialTest, CapacityDoublesAndClearKeepsIt) {
    vxMaterial mat;
    const int value = 1;
    const unsigned int expected[] = {5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 20};
    for (unsigned int i = 0; i < 11; ++i) {
        ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&value, 1, "$x", 0, i));
        EXPECT_EQ(i + 1, mat.mNumProperties);
        EXPECT_EQ(expected[i], mat.mNumAllocated) << "after property " << i + 1;
    }
    for (unsigned int i = 0; i < 11; ++i) EXPECT_EQ(i, mat.mProperties[i]->mIndex);

    mat.Clear();
    EXPECT_EQ(0u, mat.mNumProperties);
    EXPECT_EQ(20u, mat.mNumAllocated);
    ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&value, 1, "$x", 0, 0));
    EXPECT_EQ(1u, mat.mNumProperties);
}

TEST(MaterialTest, AddRejectsUnusableArguments) {
    vxMaterial mat;
    const std::string longKey(VX_MAXLEN, 'k');
    const int value = 1;
    EXPECT_EQ(vxReturn_FAILURE, mat.AddProperty(&value, 1, longKey.c_str()));
    EXPECT_EQ(vxReturn_SUCCESS, mat.AddProperty(&value, 1, longKey.substr(1).c_str()));
    EXPECT_EQ(vxReturn_FAILURE, mat.AddBinaryProperty(nullptr, 4, "$x", 0, 0, vxPropertyTypeInfo_Buffer));
    EXPECT_EQ(vxReturn_FAILURE, mat.AddBinaryProperty(&value, 4, nullptr, 0, 0, vxPropertyTypeInfo_Buffer));
    EXPECT_EQ(1u, mat.mNumProperties);
}

TEST(MaterialTest, StringPropertyLayoutAndReadBack) {
    ScopedTestLogger log;
    vxMaterial mat;
    ASSERT_EQ(vxReturn_SUCCESS, AddText(mat, "Steel", VX_MATKEY_NAME));
    const vxMaterialProperty* prop = nullptr;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialProperty(&mat, VX_MATKEY_NAME, &prop));
    ASSERT_NE(nullptr, prop);
    EXPECT_EQ(vxPropertyTypeInfo_String, prop->mType);
    ASSERT_EQ(10u, prop->mDataLength);
    EXPECT_EQ(LengthPrefix(5) + std::string("Steel\0", 6), std::string(prop->mData, prop->mDataLength));

    vxString out;
    ASSERT_EQ(vxReturn_SUCCESS, mat.Get(VX_MATKEY_NAME, out));
    EXPECT_STREQ("Steel", out.C_Str());
    EXPECT_EQ(5u, out.length);

    // Wrong type: logged; missing: silent.
    const float opacity = 1.f;
    mat.AddProperty(&opacity, 1, VX_MATKEY_OPACITY);
    EXPECT_EQ(vxReturn_FAILURE, mat.Get(VX_MATKEY_OPACITY, out));
    EXPECT_TRUE(log.record().contains("Material property$mat.opacity was found, but is no string"));
    log.record().clear();
    EXPECT_EQ(vxReturn_FAILURE, mat.Get("?bg.global", 0, 0, out));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_STREQ("Steel", out.C_Str());
}

TEST(MaterialTest, LookupWildcardsAndMisses) {
    vxMaterial mat;
    AddText(mat, "spec1.png", VX_MATKEY_TEXTURE(vxTextureType_Specular, 1));
    AddText(mat, "diff0.png", VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    const vxMaterialProperty* prop = nullptr;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialProperty(&mat, "$tex.file", 0xFFFFFFFFu, 1, &prop));
    EXPECT_EQ(static_cast<unsigned int>(vxTextureType_Specular), prop->mSemantic);
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialProperty(&mat, "$tex.file", 0xFFFFFFFFu, 0xFFFFFFFFu, &prop));
    EXPECT_EQ(static_cast<unsigned int>(vxTextureType_Specular), prop->mSemantic);
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialProperty(&mat, "$tex.file", vxTextureType_Diffuse, 0xFFFFFFFFu, &prop));
    EXPECT_EQ(0u, prop->mIndex);

    EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialProperty(&mat, "$tex.file", vxTextureType_Diffuse, 1, &prop));
    EXPECT_EQ(nullptr, prop);
    float f = kSentinel;
    EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialFloat(&mat, VX_MATKEY_OPACITY, &f));
    EXPECT_EQ(kSentinel, f);
}

TEST(MaterialTest, KeyLongerThanAnyStoredOneIsNotFound) {
    // A caller's property whose length field claims more than its buffer
    // holds, looked up, read and removed by a key of that length: nothing is
    // compared beyond the buffer.
    vxMaterial mat;
    AddText(mat, "diff0.png", VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    const std::string key(VX_MAXLEN + 200, 'k');
    std::memcpy(mat.mProperties[0]->mKey.data, key.data(), VX_MAXLEN);
    mat.mProperties[0]->mKey.length = key.size();
    const vxMaterialProperty* prop = nullptr;
    const unsigned int type = vxTextureType_Diffuse;
    for (unsigned int semantic : {type, 0xFFFFFFFFu}) {
        EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialProperty(&mat, key.c_str(), semantic, 0, &prop));
    }
    EXPECT_EQ(vxReturn_FAILURE, mat.RemoveProperty(key.c_str(), type, 0));
    EXPECT_EQ(1u, mat.mNumProperties);
}

TEST(MaterialTest, ColorAndUVTransform) {
    vxMaterial mat;
    const vxColor3D rgb(0.1f, 0.2f, 0.3f);
    const vxColor4D rgba(0.4f, 0.5f, 0.6f, 0.25f);
    mat.AddProperty(&rgb, 1, VX_MATKEY_COLOR_DIFFUSE);
    mat.AddProperty(&rgba, 1, VX_MATKEY_COLOR_SPECULAR);

    vxColor4D c(9.f, 9.f, 9.f, 9.f);
    ASSERT_EQ(vxReturn_SUCCESS, mat.Get(VX_MATKEY_COLOR_DIFFUSE, c));
    EXPECT_EQ(vxColor4D(0.1f, 0.2f, 0.3f, 1.f), c);
    ASSERT_EQ(vxReturn_SUCCESS, mat.Get(VX_MATKEY_COLOR_SPECULAR, c));
    EXPECT_EQ(rgba, c);

    vxUVTransform t;
    t.mTranslation.x = 0.5f;
    t.mTranslation.y = -0.25f;
    t.mScaling.x = 2.f;
    t.mScaling.y = 3.f;
    t.mRotation = 1.5f;
    ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&t, 1, VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(20u, mat.mProperties[2]->mDataLength);
    vxUVTransform back;
    ASSERT_EQ(vxReturn_SUCCESS, mat.Get(VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0), back));
    EXPECT_EQ(0.5f, back.mTranslation.x);
    EXPECT_EQ(-0.25f, back.mTranslation.y);
    EXPECT_EQ(2.f, back.mScaling.x);
    EXPECT_EQ(3.f, back.mScaling.y);
    EXPECT_EQ(1.5f, back.mRotation);
}

TEST(MaterialTest, NumericConversions) {
    vxMaterial mat;
    const int seven = 7;
    const float values[] = {2.9f, -2.9f, 1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN()};
    mat.AddProperty(&seven, 1, "$i", 0, 0);
    mat.AddProperty(values, 5, "$f", 0, 0);

    float f = 0.f;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloat(&mat, "$i", 0, 0, &f));
    EXPECT_EQ(7.f, f);

    int ints[5] = {};
    unsigned int max = 5;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialIntegerArray(&mat, "$f", 0, 0, ints, &max));
    EXPECT_EQ(5u, max);
    EXPECT_EQ(2, ints[0]);
    EXPECT_EQ(-2, ints[1]);
    // Out-of-range floats saturate instead of overflowing the conversion.
    EXPECT_EQ(std::numeric_limits<int>::max(), ints[2]);
    EXPECT_EQ(std::numeric_limits<int>::min(), ints[3]);
    EXPECT_EQ(0, ints[4]);

    // Buffer data is read as 32-bit words.
    const uint32_t words[] = {0x3F800000u, 42u};
    mat.AddBinaryProperty(words, 8, "$b", 0, 0, vxPropertyTypeInfo_Buffer);
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloat(&mat, "$b", 0, 0, &f));
    EXPECT_EQ(1.f, f);
    int both[2] = {};
    max = 2;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialIntegerArray(&mat, "$b", 0, 0, both, &max));
    EXPECT_EQ(0x3F800000, both[0]);
    EXPECT_EQ(42, both[1]);
}

// The readers never write more values than the caller has room for.
TEST(MaterialTest, ArrayReadersStayInsideTheOutput) {
    vxMaterial mat;
    const float three[] = {1.f, 2.f, 3.f};
    mat.AddProperty(three, 3, "$f", 0, 0);
    AddText(mat, "4 5 6", "$s");

    for (const char* key : {"$f", "$s"}) {
        SCOPED_TRACE(key);
        float out[8];
        std::fill(out, out + 8, kSentinel);

        // No maximum: room for exactly one value.
        ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(&mat, key, 0, 0, out, nullptr));
        EXPECT_NE(kSentinel, out[0]);
        EXPECT_EQ(kSentinel, out[1]);

        // A maximum of 0: nothing written, success.
        std::fill(out, out + 8, kSentinel);
        unsigned int max = 0;
        ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(&mat, key, 0, 0, out, &max));
        EXPECT_EQ(0u, max);
        EXPECT_EQ(kSentinel, out[0]);

        int ints[2] = {-1, -1};
        ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialInteger(&mat, key, 0, 0, ints));
        EXPECT_NE(-1, ints[0]);
        EXPECT_EQ(-1, ints[1]);
    }

    // Binary data shorter than the maximum: only what is stored, and *max says so.
    float out[8];
    std::fill(out, out + 8, kSentinel);
    unsigned int max = 8;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(&mat, "$f", 0, 0, out, &max));
    EXPECT_EQ(3u, max);
    EXPECT_EQ(3.f, out[2]);
    EXPECT_EQ(kSentinel, out[3]);
}

struct TextCase {
    const char* text;
    bool asInt;
    int max;  // -1: no maximum
    vxReturn result;
    std::vector<float> values;  // what must be written, in order
    const char* logged;         // error line expected, or null
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" as " << (c.asInt ? "int" : "float") << ", max " << c.max;
}

class MaterialTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MaterialTextTest, ParsesNumberLists) {
    const TextCase& tc = GetParam();
    ScopedTestLogger log;
    vxMaterial mat;
    AddText(mat, tc.text, "$s");

    unsigned int max = tc.max < 0 ? 0u : static_cast<unsigned int>(tc.max);
    unsigned int* maxp = tc.max < 0 ? nullptr : &max;
    std::vector<float> got;
    vxReturn r;
    if (tc.asInt) {
        std::vector<int> out(8, -777);
        r = vxGetMaterialIntegerArray(&mat, "$s", 0, 0, out.data(), maxp);
        for (int v : out) {
            if (v == -777) break;
            got.push_back(static_cast<float>(v));
        }
    } else {
        std::vector<float> out(8, kSentinel);
        r = vxGetMaterialFloatArray(&mat, "$s", 0, 0, out.data(), maxp);
        for (float v : out) {
            if (v == kSentinel) break;
            got.push_back(v);
        }
    }
    EXPECT_EQ(tc.result, r);
    EXPECT_EQ(tc.values, got);
    if (r == vxReturn_SUCCESS && maxp) {
        EXPECT_EQ(got.size(), max);
    }
    if (tc.logged) {
        EXPECT_TRUE(log.record().contains(tc.logged));
    } else {
        EXPECT_TRUE(log.lines().empty());
    }
}

const char* const kFloatError = "Material property$s is a string; failed to parse a float array out of it.";
const char* const kIntError = "Material property$s is a string; failed to parse an integer array out of it.";

INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialTextTest,
    ::testing::Values(
        TextCase{"1 2 3", false, 3, vxReturn_SUCCESS, {1.f, 2.f, 3.f}, nullptr},
        TextCase{"1 2 3", false, 2, vxReturn_SUCCESS, {1.f, 2.f}, nullptr},
        TextCase{"1,5", false, 1, vxReturn_SUCCESS, {1.5f}, nullptr},
        TextCase{"1\t-2.5e1", false, 2, vxReturn_SUCCESS, {1.f, -25.f}, nullptr},
        TextCase{"1 2", false, -1, vxReturn_SUCCESS, {1.f}, nullptr},
        TextCase{"1 2", false, 5, vxReturn_FAILURE, {1.f, 2.f}, kFloatError},
        TextCase{"1;2", false, 2, vxReturn_FAILURE, {1.f}, kFloatError},
        TextCase{"1 2", true, -1, vxReturn_SUCCESS, {1.f}, nullptr},
        TextCase{"1 2", true, 3, vxReturn_FAILURE, {1.f, 2.f}, kIntError},
        TextCase{"-4\t+5 x", true, 3, vxReturn_SUCCESS, {-4.f, 5.f, 0.f}, nullptr},
        TextCase{"7,8", true, 2, vxReturn_FAILURE, {7.f}, kIntError},
        // Where the number parser finds no number, or one too large, the getter fails.
        TextCase{"1 x", false, 2, vxReturn_FAILURE, {1.f}, kFloatError},
        TextCase{"x", false, -1, vxReturn_FAILURE, {}, kFloatError},
        TextCase{"", false, 1, vxReturn_FAILURE, {}, kFloatError},
        TextCase{"99999999999999999999999", false, 1, vxReturn_FAILURE, {}, kFloatError},
        TextCase{"1 99999999999999999999999", false, 2, vxReturn_FAILURE, {1.f}, kFloatError}));

// No exception leaves the C getters: text that holds no number is a failure.
TEST(MaterialTest, GettersOverTextThatIsNoNumberFail) {
    ScopedTestLogger log;
    vxMaterial mat;
    AddText(mat, "red", "$clr.diffuse");
    AddText(mat, "1 2 x", "$uv");
    AddText(mat, "wall.png", VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    AddText(mat, "strong", VX_MATKEY_TEXBLEND(vxTextureType_Diffuse, 0));

    vxColor4D color(-1.f, -1.f, -1.f, -1.f);
    EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialColor(&mat, "$clr.diffuse", 0, 0, &color));
    EXPECT_EQ(vxColor4D(-1.f, -1.f, -1.f, -1.f), color);
    vxColor3D rgb;
    EXPECT_EQ(vxReturn_FAILURE, mat.Get("$clr.diffuse", 0, 0, rgb));
    float f = -1.f;
    EXPECT_EQ(vxReturn_FAILURE, mat.Get("$clr.diffuse", 0, 0, f));

    vxUVTransform uv;
    EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialUVTransform(&mat, "$uv", 0, 0, &uv));
    EXPECT_EQ(1.f, uv.mTranslation.x);
    EXPECT_EQ(2.f, uv.mTranslation.y);

    // The texture is there; its blend factor is not a number and stays unread.
    vxString path;
    float blend = -1.f;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialTexture(&mat, vxTextureType_Diffuse, 0, &path, nullptr, nullptr, &blend,
                                                     nullptr, nullptr, nullptr));
    EXPECT_STREQ("wall.png", path.C_Str());
    EXPECT_EQ(-1.f, blend);
    EXPECT_TRUE(log.record().contains("Material property$tex.blend is a string; failed to parse a float array out of it."));
}

// Payloads that claim more than they hold are never read past their end.
TEST(MaterialTest, MalformedStringPayloads) {
    ScopedTestLogger log;
    vxMaterial mat;
    AddRawString(mat, "$short", std::string("ab", 2));
    AddRawString(mat, "$long", LengthPrefix(50) + "abc");
    AddRawString(mat, "$huge", LengthPrefix(2000) + std::string(2000, 'a'));
    AddRawString(mat, "$nonul", LengthPrefix(3) + "4 5");

    vxString s;
    for (const char* key : {"$short", "$long", "$huge"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialString(&mat, key, 0, 0, &s));
        EXPECT_TRUE(log.record().contains(std::string("Material property") + key + " holds a malformed string"));
    }
    // Without its NUL the text still ends with the payload.
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialString(&mat, "$nonul", 0, 0, &s));
    EXPECT_STREQ("4 5", s.C_Str());

    float f[3] = {kSentinel, kSentinel, kSentinel};
    unsigned int max = 2;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(&mat, "$nonul", 0, 0, f, &max));
    EXPECT_EQ(4.f, f[0]);
    EXPECT_EQ(5.f, f[1]);
    max = 3;
    EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialFloatArray(&mat, "$nonul", 0, 0, f, &max));
    EXPECT_EQ(kSentinel, f[2]);

    // A payload without text reads as an empty text.
    int i = -1;
    EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialInteger(&mat, "$short", 0, 0, &i));
    EXPECT_EQ(0, i);
    EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialFloat(&mat, "$short", 0, 0, f));
}

// A failed allocation inside a C getter is a failure code, never an exception.
TEST(MaterialTest, FailedAllocationInAGetterIsAFailureCode) {
    vxMaterial mat;
    AddRawString(mat, "$nonul", LengthPrefix(39) + "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2");  // copied to parse
    const float one = 1.f;
    mat.AddProperty(&one, 1, "$f");
    const std::function<vxReturn()> getters[] = {
        [&] {
            float f;
            unsigned int max = 1;
            return vxGetMaterialFloatArray(&mat, "$nonul", 0, 0, &f, &max);
        },
        [&] {
            vxString out;
            return vxGetMaterialString(&mat, "$f", 0, 0, &out);  // builds its error line
        },
    };
    for (const auto& get : getters) {
        vxReturn r = vxReturn_FAILURE;
        EXPECT_NO_THROW({
            FailAllocation fail(0);
            r = get();
            EXPECT_TRUE(fail.Fired());
        });
        EXPECT_EQ(vxReturn_OUTOFMEMORY, r);
    }
}

TEST(MaterialTest, TextureCountIsHighestIndexPlusOne) {
    vxMaterial mat;
    EXPECT_EQ(0u, mat.GetTextureCount(vxTextureType_Diffuse));
    AddText(mat, "d2.png", VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 2));
    AddText(mat, "n0.png", VX_MATKEY_TEXTURE(vxTextureType_Normals, 0));
    const int uv = 1;
    mat.AddProperty(&uv, 1, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 5));
    EXPECT_EQ(3u, mat.GetTextureCount(vxTextureType_Diffuse));
    EXPECT_EQ(1u, mat.GetTextureCount(vxTextureType_Normals));
    EXPECT_EQ(0u, mat.GetTextureCount(vxTextureType_Specular));
}

TEST(MaterialTest, TextureParameters) {
    vxMaterial mat;
    AddText(mat, "*0", VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    AddText(mat, "d1.png", VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1));
    AddText(mat, "d2.png", VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 2));
    const int two = 2, sphere = vxTextureMapping_Sphere, op = vxTextureOp_Add, clamp = vxTextureMapMode_Clamp,
              mirror = vxTextureMapMode_Mirror, flags = vxTextureFlags_Invert | vxTextureFlags_UseAlpha;
    const float blend = 0.75f;
    mat.AddProperty(&two, 1, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 0));
    mat.AddProperty(&blend, 1, VX_MATKEY_TEXBLEND(vxTextureType_Diffuse, 0));
    mat.AddProperty(&op, 1, VX_MATKEY_TEXOP(vxTextureType_Diffuse, 0));
    mat.AddProperty(&clamp, 1, VX_MATKEY_MAPPINGMODE_U(vxTextureType_Diffuse, 0));
    mat.AddProperty(&mirror, 1, VX_MATKEY_MAPPINGMODE_V(vxTextureType_Diffuse, 0));
    mat.AddProperty(&flags, 1, VX_MATKEY_TEXFLAGS(vxTextureType_Diffuse, 0));
    mat.AddProperty(&sphere, 1, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 1));
    mat.AddProperty(&two, 1, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 1));

    vxString path;
    vxTextureMapping mapping = vxTextureMapping_Other;
    unsigned int uvIndex = 99, outFlags = 0;
    float outBlend = 0.f;
    vxTextureOp outOp = vxTextureOp_Multiply;
    vxTextureMapMode modes[2] = {vxTextureMapMode_Wrap, vxTextureMapMode_Wrap};

    // No mapping property: UV, and the UV source is read.
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialTexture(&mat, vxTextureType_Diffuse, 0, &path, &mapping, &uvIndex,
                                                     &outBlend, &outOp, modes, &outFlags));
    EXPECT_STREQ("*0", path.C_Str());
    EXPECT_EQ(vxTextureMapping_UV, mapping);
    EXPECT_EQ(2u, uvIndex);
    EXPECT_EQ(0.75f, outBlend);
    EXPECT_EQ(vxTextureOp_Add, outOp);
    EXPECT_EQ(vxTextureMapMode_Clamp, modes[0]);
    EXPECT_EQ(vxTextureMapMode_Mirror, modes[1]);
    EXPECT_EQ(3u, outFlags);

    // Sphere mapping: the UV source is not read; missing parameters keep the caller's values.
    uvIndex = 99;
    outBlend = 0.125f;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialTexture(&mat, vxTextureType_Diffuse, 1, &path, &mapping, &uvIndex,
                                                     &outBlend, &outOp, modes, &outFlags));
    EXPECT_STREQ("d1.png", path.C_Str());
    EXPECT_EQ(vxTextureMapping_Sphere, mapping);
    EXPECT_EQ(99u, uvIndex);
    EXPECT_EQ(0.125f, outBlend);

    // Only the path asked for.
    ASSERT_EQ(vxReturn_SUCCESS, mat.GetTexture(vxTextureType_Diffuse, 2, &path));
    EXPECT_STREQ("d2.png", path.C_Str());

    // Missing texture: failure, nothing written.
    mapping = vxTextureMapping_Box;
    EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialTexture(&mat, vxTextureType_Diffuse, 3, &path, &mapping, &uvIndex,
                                                     nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(vxTextureMapping_Box, mapping);
    EXPECT_STREQ("d2.png", path.C_Str());
}

TEST(MaterialTest, HashCoversContentNotNames) {
    vxMaterial empty;
    EXPECT_EQ(1503u, ComputeMaterialHash(&empty));
    EXPECT_EQ(1503u, ComputeMaterialHash(&empty, true));

    auto make = [](const char* name, float opacity, unsigned int semantic) {
        auto* mat = new vxMaterial();
        AddText(*mat, name, VX_MATKEY_NAME);
        mat->AddProperty(&opacity, 1, "$mat.opacity", semantic, 0);
        return mat;
    };
    std::unique_ptr<vxMaterial> a(make("A", 0.5f, 0)), b(make("B", 0.5f, 0)), c(make("A", 0.25f, 0)),
        d(make("A", 0.5f, 1));
    EXPECT_EQ(ComputeMaterialHash(a.get()), ComputeMaterialHash(b.get()));
    EXPECT_NE(ComputeMaterialHash(a.get(), true), ComputeMaterialHash(b.get(), true));
    EXPECT_NE(ComputeMaterialHash(a.get()), ComputeMaterialHash(c.get()));
    EXPECT_NE(ComputeMaterialHash(a.get()), ComputeMaterialHash(d.get()));

    // A name-only material hashes like an empty one.
    vxMaterial named;
    AddText(named, "X", VX_MATKEY_NAME);
    EXPECT_EQ(1503u, ComputeMaterialHash(&named));

    // An empty payload is hashed as no data, without measuring its bytes.
    vxMaterial zero;
    const char none = 0;
    ASSERT_EQ(vxReturn_SUCCESS, zero.AddBinaryProperty(&none, 0, "$z", 0, 0, vxPropertyTypeInfo_Buffer));
    const uint32_t h = ComputeMaterialHash(&zero);
    EXPECT_EQ(h, ComputeMaterialHash(&zero));
}

TEST(MaterialTest, CopyPropertyListReplacesAndAppends) {
    vxMaterial dest;
    const vxColor3D oldDiffuse(1.f, 1.f, 1.f), newDiffuse(0.f, 1.f, 0.f);
    const float shininess = 8.f;
    const int twoSided = 1;
    dest.AddProperty(&oldDiffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    dest.AddProperty(&shininess, 1, VX_MATKEY_SHININESS);

    auto* src = new vxMaterial();
    src->AddProperty(&newDiffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    src->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
    AddText(*src, "copied", VX_MATKEY_NAME);

    vxMaterial::CopyPropertyList(&dest, src);
    delete src;  // the copies are deep

    EXPECT_EQ(10u, dest.mNumAllocated);
    EXPECT_EQ((std::vector<std::string>{"$mat.shininess", "$clr.diffuse", "$mat.twosided", "?mat.name"}), Keys(dest));
    vxColor3D c;
    ASSERT_EQ(vxReturn_SUCCESS, dest.Get(VX_MATKEY_COLOR_DIFFUSE, c));
    EXPECT_EQ(newDiffuse, c);
    vxString name;
    ASSERT_EQ(vxReturn_SUCCESS, dest.Get(VX_MATKEY_NAME, name));
    EXPECT_STREQ("copied", name.C_Str());

    // Copying a material onto itself changes nothing.
    vxMaterial::CopyPropertyList(&dest, &dest);
    EXPECT_EQ(4u, dest.mNumProperties);
}

TEST(MaterialTest, CopyPropertyListOfThousandsOfProperties) {
    // 20,000 properties onto 20,000, every other one of the same key,
    // semantic and index: the replaced ones go, the rest keep their order,
    // the copies follow in theirs; each key is looked up once, not searched
    // for through the whole list.
    const int n = 20000;
    vxMaterial dest, src;
    {
        // Filled as a reader fills them.
        const Vorlix::MaterialIndexScope reader(true);
        for (int i = 0; i < n; ++i) {
            const std::string key = (i % 2 ? "$own." : "$shared.") + std::to_string(i);
            ASSERT_EQ(vxReturn_SUCCESS, dest.AddProperty(&i, 1, key.c_str(), 0, 0));
        }
        for (int i = 0; i < n; ++i) {
            const int value = -i;
            ASSERT_EQ(vxReturn_SUCCESS, src.AddProperty(&value, 1, ("$shared." + std::to_string(i)).c_str(), 0, 0));
        }
        // the same key at another index stays
        ASSERT_EQ(vxReturn_SUCCESS, dest.AddProperty(&n, 1, "$shared.0", 0, 1));
    }
    vxMaterial::CopyPropertyList(&dest, &src);

    std::vector<std::string> expected;
    for (int i = 1; i < n; i += 2) expected.push_back("$own." + std::to_string(i));
    expected.push_back("$shared.0");
    for (int i = 0; i < n; ++i) expected.push_back("$shared." + std::to_string(i));
    ASSERT_EQ(expected, Keys(dest));
    int value = 0;
    ASSERT_EQ(vxReturn_SUCCESS, dest.Get("$shared.4", 0, 0, value));
    EXPECT_EQ(-4, value);
    ASSERT_EQ(vxReturn_SUCCESS, dest.Get("$shared.0", 0, 1, value));
    EXPECT_EQ(n, value);
}

namespace {

// What a material should hold: (key, semantic, index, value) in list order.
struct Entry {
    std::string key;
    unsigned int semantic;
    unsigned int index;
    int value;
    bool operator==(const Entry& o) const {
        return key == o.key && semantic == o.semantic && index == o.index && value == o.value;
    }
};

std::vector<Entry> Contents(const vxMaterial& mat) {
    std::vector<Entry> out;
    for (unsigned int i = 0; i < mat.mNumProperties; ++i) {
        const vxMaterialProperty* p = mat.mProperties[i];
        int value = 0;
        if (p->mDataLength == 4) std::memcpy(&value, p->mData, 4);
        out.push_back(Entry{p->mKey.C_Str(), p->mSemantic, p->mIndex, value});
    }
    return out;
}

// An add replaces the first entry of its key and drops any later ones.
void AddToModel(std::vector<Entry>& model, const Entry& e) {
    auto same = [&e](const Entry& m) { return m.key == e.key && m.semantic == e.semantic && m.index == e.index; };
    const auto first = std::find_if(model.begin(), model.end(), same);
    if (first == model.end()) {
        model.push_back(e);
        return;
    }
    first->value = e.value;
    model.erase(std::remove_if(first + 1, model.end(), same), model.end());
}

// Materials of up to a few hundred properties, changed through the
// interface and directly between calls (entries moved down as a step
// deletes one, the list replaced by a copy, the count cut), two of them
// in turns: every add replaces the property of its key, semantic and
// index where it stands or appends one, and every lookup finds it.
void KeepOrderAndReplaceInPlace() {
    std::mt19937 rng(5);
    vxMaterial mats[2];
    std::vector<Entry> models[2];
    const char* keys[] = {"$tex.file", "$tex.blend", "$tex.op", "$tex.mapping", "$clr.diffuse", "$tex.file2"};
    for (unsigned int step = 0; step < 6000; ++step) {
        const unsigned int which = rng() % 5 == 0 ? 1 : 0;
        vxMaterial& mat = mats[which];
        std::vector<Entry>& model = models[which];
        const unsigned int op = rng() % 100;
        const Entry e{keys[rng() % 6], static_cast<unsigned int>(rng() % 3), static_cast<unsigned int>(rng() % 40),
                      static_cast<int>(step)};
        if (op < 70) {
            ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&e.value, 1, e.key.c_str(), e.semantic, e.index));
            AddToModel(model, e);
        } else if (op < 88) {
            const vxMaterialProperty* found = nullptr;
            const vxReturn ret = vxGetMaterialProperty(&mat, e.key.c_str(), e.semantic, e.index, &found);
            const auto it = std::find_if(model.begin(), model.end(), [&](const Entry& m) {
                return m.key == e.key && m.semantic == e.semantic && m.index == e.index;
            });
            ASSERT_EQ(it != model.end(), ret == vxReturn_SUCCESS) << "step " << step;
            if (found) {
                EXPECT_EQ(mat.mProperties[it - model.begin()], found) << "step " << step;
            }
        } else if (op < 93) {
            const bool removed = mat.RemoveProperty(e.key.c_str(), e.semantic, e.index) == vxReturn_SUCCESS;
            const auto it = std::find_if(model.begin(), model.end(), [&](const Entry& m) {
                return m.key == e.key && m.semantic == e.semantic && m.index == e.index;
            });
            ASSERT_EQ(it != model.end(), removed);
            if (removed) model.erase(it);
        } else if (op < 96 && mat.mNumProperties) {
            // A step deletes an entry and moves the rest down.
            const unsigned int pos = rng() % mat.mNumProperties;
            delete mat.mProperties[pos];
            for (unsigned int i = pos + 1; i < mat.mNumProperties; ++i) mat.mProperties[i - 1] = mat.mProperties[i];
            mat.mProperties[--mat.mNumProperties] = nullptr;
            model.erase(model.begin() + pos);
        } else if (op < 98) {
            // The list is replaced by one of its own, as a copy is made.
            vxMaterialProperty** list = new vxMaterialProperty*[mat.mNumAllocated + 1]();
            std::copy(mat.mProperties, mat.mProperties + mat.mNumProperties, list);
            delete[] mat.mProperties;
            mat.mProperties = list;
            mat.mNumAllocated += 1;
        } else if (mat.mNumProperties > 20) {
            // The last entries are cut off and one of them comes back.
            vxMaterialProperty* last = mat.mProperties[mat.mNumProperties - 1];
            delete mat.mProperties[mat.mNumProperties - 2];
            mat.mProperties[mat.mNumProperties - 2] = last;
            mat.mProperties[--mat.mNumProperties] = nullptr;
            model.erase(model.end() - 2);
        }
        ASSERT_EQ(model, Contents(mat)) << "step " << step;
    }
    EXPECT_GT(models[0].size(), 100u);
}

} // namespace

TEST(MaterialTest, LargeMaterialsKeepOrderAndReplaceInPlace) {
    KeepOrderAndReplaceInPlace();
}

TEST(MaterialTest, LargeMaterialsKeepOrderAndReplaceInPlaceInsideTheLibrary) {
    // The library's own changes to a list through its fields are of the
    // kinds above.
    const Vorlix::MaterialIndexScope library(true);
    KeepOrderAndReplaceInPlace();
}

namespace {

void FailedAllocationLeavesALargeMaterialWhole() {
    vxMaterial mat;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&i, 1, "$tex.blend", 1, i));
    const std::vector<Entry> before = Contents(mat);
    for (long n = 0; n < 8; ++n) {
        vxMaterial other;
        for (int i = 0; i < 40; ++i) other.AddProperty(&i, 1, "$x", 0, i);
        const int value = 1000;
        vxReturn ret;
        {
            FailAllocation fail(n);
            // Replaces index 7, or fails and changes nothing.
            ret = mat.AddProperty(&value, 1, "$tex.blend", 1, 7);
        }
        std::vector<Entry> expected = before;
        if (ret == vxReturn_SUCCESS) expected[7].value = value;
        EXPECT_EQ(expected, Contents(mat)) << "allocation " << n;
        const int back = 7;
        ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&back, 1, "$tex.blend", 1, 7));
        EXPECT_EQ(before, Contents(mat));
    }
}

} // namespace

TEST(MaterialTest, FailedAllocationInALargeMaterialLeavesItWhole) {
    FailedAllocationLeavesALargeMaterialWhole();
    // The same where the table of the list is made.
    const Vorlix::MaterialIndexScope library(true);
    FailedAllocationLeavesALargeMaterialWhole();
}

namespace {

// A material of forty properties as a reader makes it.
std::vector<Entry> ReaderEntries() {
    std::vector<Entry> out;
    for (const VorlixTest::MaterialKey& k : VorlixTest::ReaderMaterialKeys(40)) {
        out.push_back(Entry{k.key, k.semantic, k.index, static_cast<int>(100 + out.size())});
    }
    return out;
}

void Fill(vxMaterial& mat, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&e.value, 1, e.key.c_str(), e.semantic, e.index));
    }
}

vxMaterialProperty* NewIntProperty(const Entry& e) {
    vxMaterialProperty* p = new vxMaterialProperty();
    p->mKey.Set(e.key);
    p->mSemantic = e.semantic;
    p->mIndex = e.index;
    p->mType = vxPropertyTypeInfo_Integer;
    p->mDataLength = 4;
    p->mData = new char[4];
    std::memcpy(p->mData, &e.value, 4);
    return p;
}

// Every entry of the model is found through the C and the C++ getters, with
// the value of the first entry of its key; every absent one is not.
void ExpectLookupsFollow(const vxMaterial& mat, const std::vector<Entry>& model, const std::vector<Entry>& absent,
                         const std::string& what) {
    for (size_t i = 0; i < model.size(); ++i) {
        const Entry& e = model[i];
        size_t first = 0;
        while (!(model[first].key == e.key && model[first].semantic == e.semantic && model[first].index == e.index)) {
            ++first;
        }
        const vxMaterialProperty* found = nullptr;
        ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialProperty(&mat, e.key.c_str(), e.semantic, e.index, &found))
            << what << ": " << e.key << " " << e.semantic << " " << e.index;
        EXPECT_EQ(mat.mProperties[first], found) << what << ": " << e.key;
        int c = 0, cpp = 0;
        EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialIntegerArray(&mat, e.key.c_str(), e.semantic, e.index, &c, nullptr));
        EXPECT_EQ(vxReturn_SUCCESS, mat.Get(e.key.c_str(), e.semantic, e.index, cpp));
        EXPECT_EQ(model[first].value, c) << what << ": " << e.key;
        EXPECT_EQ(model[first].value, cpp) << what << ": " << e.key;
    }
    for (const Entry& e : absent) {
        const vxMaterialProperty* found = nullptr;
        EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialProperty(&mat, e.key.c_str(), e.semantic, e.index, &found))
            << what << ": " << e.key << " " << e.semantic << " " << e.index;
        float f = 0.f;
        EXPECT_EQ(vxReturn_FAILURE, vxGetMaterialFloatArray(&mat, e.key.c_str(), e.semantic, e.index, &f, nullptr))
            << what << ": " << e.key;
    }
}

// A change of a material's list made through its fields, on the material
// and on the model of what it then holds; absent receives keys it no
// longer holds.
struct FieldEdit {
    const char* what;
    std::function<void(vxMaterial&, std::vector<Entry>&, std::vector<Entry>&)> apply;
};

std::vector<FieldEdit> FieldEdits() {
    return {
        {"two entries swapped",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>&) {
             std::swap(mat.mProperties[3], mat.mProperties[5]);
             std::swap(model[3], model[5]);
         }},
        {"an entry replaced by one of another key",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>& absent) {
             absent.push_back(model[4]);
             delete mat.mProperties[4];
             model[4] = Entry{"$mat.reflectivity", 0, 0, 7};
             mat.mProperties[4] = NewIntProperty(model[4]);
         }},
        {"an entry replaced by one of its key and another value",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>&) {
             delete mat.mProperties[20];
             model[20].value = -20;
             mat.mProperties[20] = NewIntProperty(model[20]);
         }},
        {"an entry's key rewritten in place",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>& absent) {
             absent.push_back(model[6]);
             model[6].key = "$mat.transparencyfactor";
             mat.mProperties[6]->mKey.Set(model[6].key);
         }},
        {"an entry's semantic and index rewritten in place",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>& absent) {
             absent.push_back(model[30]);
             model[30].semantic = 9;
             model[30].index = 4;
             mat.mProperties[30]->mSemantic = 9;
             mat.mProperties[30]->mIndex = 4;
         }},
        {"an entry takes the key of a later one",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>& absent) {
             absent.push_back(model[2]);
             model[2].key = model[35].key;
             model[2].semantic = model[35].semantic;
             model[2].index = model[35].index;
             mat.mProperties[2]->mKey.Set(model[2].key);
             mat.mProperties[2]->mSemantic = model[2].semantic;
             mat.mProperties[2]->mIndex = model[2].index;
         }},
        {"the list shrunk by its last entry",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>& absent) {
             absent.push_back(model.back());
             model.pop_back();
             delete mat.mProperties[--mat.mNumProperties];
             mat.mProperties[mat.mNumProperties] = nullptr;
         }},
        {"the list grown by an entry, into a larger array",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>&) {
             vxMaterialProperty** list = new vxMaterialProperty*[mat.mNumAllocated + 8]();
             std::copy(mat.mProperties, mat.mProperties + mat.mNumProperties, list);
             delete[] mat.mProperties;
             mat.mProperties = list;
             mat.mNumAllocated += 8;
             model.push_back(Entry{"$tex.file", 7, 0, 70});
             mat.mProperties[mat.mNumProperties++] = NewIntProperty(model.back());
         }},
        {"the middle of the list rotated",
         [](vxMaterial& mat, std::vector<Entry>& model, std::vector<Entry>&) {
             std::rotate(mat.mProperties + 1, mat.mProperties + 2, mat.mProperties + mat.mNumProperties - 1);
             std::rotate(model.begin() + 1, model.begin() + 2, model.end() - 1);
         }},
    };
}

} // namespace

TEST(MaterialTest, LookupsFollowEditsOfTheFields) {
    // Each edit made to a material of forty properties that was looked up
    // before: every key looked up again, by the caller and inside the
    // library's own code once it is entered anew, also from a caller's
    // reader or step inside it.
    enum Where { kCaller, kLibraryAgain, kCallerInsideLibrary };
    for (const Where where : {kCaller, kLibraryAgain, kCallerInsideLibrary}) {
        for (const FieldEdit& edit : FieldEdits()) {
            static const char* const kWhere[] = {"", " (library entered again)", " (caller inside library)"};
            const std::string what = std::string(edit.what) + kWhere[where];
            vxMaterial mat;
            std::vector<Entry> model = ReaderEntries();
            std::vector<Entry> absent = {Entry{"$tex.mapaxis", 1, 0, 0}, Entry{"$clr.diffuse", 0, 1, 0}};
            std::unique_ptr<Vorlix::MaterialIndexScope> library;
            if (where != kCaller) library.reset(new Vorlix::MaterialIndexScope(true));
            Fill(mat, model);
            ExpectLookupsFollow(mat, model, absent, what + ", before");
            if (where == kLibraryAgain) library.reset();
            {
                std::unique_ptr<Vorlix::MaterialIndexScope> callers;
                if (where == kCallerInsideLibrary) callers.reset(new Vorlix::MaterialIndexScope(false));
                edit.apply(mat, model, absent);
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
                ExpectLookupsFollow(mat, model, absent, what);
            }
            if (where == kLibraryAgain) library.reset(new Vorlix::MaterialIndexScope(true));
            ExpectLookupsFollow(mat, model, absent, what + ", after");
            // Adding a property of every key holds what is there now.
            for (Entry e : model) {
                e.value += 1000;
                ASSERT_EQ(vxReturn_SUCCESS, mat.AddProperty(&e.value, 1, e.key.c_str(), e.semantic, e.index));
                AddToModel(model, e);
            }
            ExpectLookupsFollow(mat, model, absent, what + ", added");
        }
    }
}

TEST(MaterialTest, MaterialMadeWhereAFreedOneWasIsReadAsItIs) {
    // A worker thread looks a material up; the material is freed and another
    // made at its address, with the same list array, count and end entries
    // and other entries between them; the worker looks the new one up.
    const std::vector<Entry> before = ReaderEntries();
    std::vector<Entry> after = before;
    std::vector<Entry> gone;
    for (size_t i = 1; i + 1 < after.size(); ++i) {
        gone.push_back(before[i]);
        after[i].index += 10;
        after[i].value += 500;
    }
    const unsigned int capacity = 64;
    vxMaterialProperty** list = new vxMaterialProperty*[capacity]();
    alignas(vxMaterial) unsigned char storage[sizeof(vxMaterial)];
    vxMaterial* const mat = reinterpret_cast<vxMaterial*>(storage);
    auto make = [&] {
        new (storage) vxMaterial();
        delete[] mat->mProperties;
        mat->mProperties = list;
        mat->mNumAllocated = capacity;
    };
    make();
    Fill(*mat, before);

    std::promise<void> looked, remade;
    std::future<void> remadeReady = remade.get_future();
    std::thread worker([&] {
        ExpectLookupsFollow(*mat, before, {}, "first material");
        looked.set_value();
        remadeReady.wait();
        ExpectLookupsFollow(*mat, after, gone, "material made in its place");
    });
    looked.get_future().wait();

    vxMaterialProperty* const first = list[0];
    vxMaterialProperty* const last = list[before.size() - 1];
    for (size_t i = 1; i + 1 < before.size(); ++i) delete list[i];
    mat->mProperties = nullptr;
    mat->mNumProperties = mat->mNumAllocated = 0;
    mat->~vxMaterial();
    make();
    list[0] = first;
    list[after.size() - 1] = last;
    for (size_t i = 1; i + 1 < after.size(); ++i) list[i] = NewIntProperty(after[i]);
    mat->mNumProperties = static_cast<unsigned int>(after.size());
    remade.set_value();
    worker.join();
    mat->~vxMaterial();
}
