// The intermediate model of a LightWave object file: layers with points, faces
// and vertex maps, surfaces with their texture layers, image clips.
#pragma once

#include <vorlix/mesh.h>
#include <vorlix/types.h>
#include <vorlix/vector3.h>

#include "common/LWOAnimation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {

namespace IFF {

/** A four-character code, first character in the most significant byte. */
constexpr uint32_t MakeId(const char (&s)[5]) {
    // Going through uint8_t keeps a negative char from spreading its sign into the higher bytes.
    // "FORM" gives 0x464F524D. Being constexpr, the result can serve as a case label.
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

/** The big-endian 32-bit value at p. */
inline uint32_t ReadU4(const uint8_t* p) {
    // The caller must ensure that four bytes are readable at p. Each byte is widened to unsigned
    // before shifting, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct ChunkHeader {
    uint32_t type = 0;
    uint32_t length = 0;
};

// Takes 6 bytes in the file against 8 for a chunk header; the 16-bit length limits a sub-chunk to
// 65535 bytes.
struct SubChunkHeader {
    uint32_t type = 0;
    uint16_t length = 0;
};

} // namespace IFF

namespace LWO {

// Marks an index that is not set. It is also what a zero LWOB surface word becomes after 1 is
// subtracted.
constexpr uint32_t kNone = 0xFFFFFFFFu;

/** One polygon of a layer. */
struct Face : vxFace {
    explicit Face(uint32_t type = IFF::MakeId("FACE")) : mType(type) {}
    // The base is default-constructed rather than copied, so the two faces never share an index
    // array. CopyIndices deletes whatever mIndices holds, so the base has to start with a null
    // pointer.
    Face(const Face& o) : vxFace(), mSurfaceIndex(o.mSurfaceIndex), mSmoothingGroup(o.mSmoothingGroup), mType(o.mType) {
        CopyIndices(o);
    }
    // Takes over the array and empties the source, so that only one face deletes it. Being
    // noexcept, it lets a growing std::vector move its faces instead of copying every index array.
    Face(Face&& o) noexcept
        : vxFace(), mSurfaceIndex(o.mSurfaceIndex), mSmoothingGroup(o.mSmoothingGroup), mType(o.mType) {
        mNumIndices = o.mNumIndices;
        mIndices = o.mIndices;
        o.mNumIndices = 0;
        o.mIndices = nullptr;
    }
    Face& operator=(const Face& o) {
        // Without this test a self-assignment would delete the array that it is about to copy
        // from.
        if (this != &o) {
            CopyIndices(o);
            mSurfaceIndex = o.mSurfaceIndex;
            mSmoothingGroup = o.mSmoothingGroup;
            mType = o.mType;
        }
        return *this;
    }
    Face& operator=(Face&& o) noexcept {
        if (this != &o) {
            // The array held so far is released before the pointer is overwritten, otherwise it
            // would leak.
            delete[] mIndices;
            mNumIndices = o.mNumIndices;
            mIndices = o.mIndices;
            o.mNumIndices = 0;
            o.mIndices = nullptr;
            mSurfaceIndex = o.mSurfaceIndex;
            mSmoothingGroup = o.mSmoothingGroup;
            mType = o.mType;
        }
        return *this;
    }

    // For LWOB faces this is the surface word less one, or kNone when that word was 0.
    uint32_t mSurfaceIndex = 0;
    uint32_t mSmoothingGroup = 0;
    uint32_t mType;

private:
    void CopyIndices(const Face& o) {
        delete[] mIndices;
        mIndices = nullptr;
        mNumIndices = o.mNumIndices;
        if (o.mIndices && mNumIndices) {
            // Only the counted indices are copied. A face read with room for 4 indices that kept 3
            // gets an array of 3.
            mIndices = new unsigned int[mNumIndices];
            for (unsigned int i = 0; i < mNumIndices; ++i) mIndices[i] = o.mIndices[i];
        }
    }
};

/** One named vertex map: mDimension values per point. */
struct VMapEntry {
    explicit VMapEntry(uint32_t dimension) : mDimension(dimension) {}
    // Declaring a destructor stops the compiler from supplying moves, so the copy and move members
    // are spelled out below. Otherwise a growing list of maps would copy all their values.
    virtual ~VMapEntry() = default;
    VMapEntry(const VMapEntry&) = default;
    VMapEntry& operator=(const VMapEntry&) = default;
    VMapEntry(VMapEntry&&) noexcept = default;
    VMapEntry& operator=(VMapEntry&&) noexcept = default;

    /** Grows the map to num points, new points unassigned. A map takes room for its points
     *  once a value arrives: one that names none holds nothing. */
    virtual void Grow(size_t num) {
        // Never shrinks, so a smaller num leaves the existing values alone. The two arrays grow
        // together: with 2 values per point, 5 points take 10 floats and 5 flags.
        if (num <= mAssigned.size()) return;
        mValues.resize(num * mDimension, 0.f);
        mAssigned.resize(num, false);
    }
    size_t PointCount() const { return mAssigned.size(); }

    std::string mName;
    uint32_t mDimension;
    // The values of point i start at i * mDimension.
    std::vector<float> mValues;
    // Tells a point that was given a value from one that merely holds the filler. Its size is also
    // the point count of the map.
    std::vector<bool> mAssigned;
};

struct UVChannel : VMapEntry {
    UVChannel() : VMapEntry(2) {}
};

struct WeightChannel : VMapEntry {
    WeightChannel() : VMapEntry(1) {}
};

struct VColorChannel : VMapEntry {
    VColorChannel() : VMapEntry(4) {}
    void Grow(size_t num) override {
        // Has to be read before the base call changes it, as it marks where the new points begin.
        const size_t old = mAssigned.size();
        VMapEntry::Grow(num);
        // New points get 1 as their fourth component instead of the 0 filled in by the base; for
        // point 2 that is element 11. Points that were there before keep what they have.
        for (size_t i = old; i < mAssigned.size(); ++i) mValues[i * 4 + 3] = 1.f;
    }
};

struct NormalChannel : VMapEntry {
    NormalChannel() : VMapEntry(3) {}
};

struct Layer {
    std::vector<vxVector3D> mPoints;
    std::vector<uint32_t> mNextCopy;
    std::vector<WeightChannel> mWeightMaps;
    std::vector<WeightChannel> mSubPatchWeightMaps;
    std::vector<VColorChannel> mColorMaps;
    std::vector<UVChannel> mUVMaps;
    NormalChannel mNormalMap;
    std::vector<Face> mFaces;
    // The two bases start at 0 for each layer.
    uint32_t mFaceIndexBase = 0;
    uint32_t mPointIndexBase = 0;
    uint16_t mParent = 0;
    // 0xFFFF is also what InternReadFile gives the default layer it creates ahead of any chunk.
    uint16_t mIndex = 0xFFFF;
    std::string mName;
    vxVector3D mPivot;
    // InternReadFile counts the layers without this mark when a single layer was asked for.
    bool mSkip = false;

    // Bookkeeping of point copies: the last copy of each chain and the point a copy came from.
    std::vector<uint32_t> mLastCopy;
    std::vector<uint32_t> mCopyOrigin;
};

struct Clip {
    enum Type : uint32_t { Still = 0, Sequence = 1, Reference = 2, Unsupported = 3 };

    // Starts as Unsupported, so a clip whose kind was never set does not pass for a still image.
    uint32_t mKind = Unsupported;
    std::string mPath;
    uint32_t mReference = 0;
    uint32_t mIndex = 0;
    bool mNegate = false;
};

enum BlendMode : uint32_t {
    BlendMode_Normal = 0,
    BlendMode_Subtractive = 1,
    BlendMode_Difference = 2,
    BlendMode_Multiply = 3,
    BlendMode_Divide = 4,
    BlendMode_Alpha = 5,
    BlendMode_Displacement = 6,
    BlendMode_Additive = 7,
};

enum Projection : uint32_t {
    Projection_Planar = 0,
    Projection_Cylindrical = 1,
    Projection_Spherical = 2,
    Projection_Cubic = 3,
    Projection_Front = 4,
    Projection_UV = 5,
};

enum WrapMode : uint32_t {
    WrapMode_Reset = 0,
    WrapMode_Repeat = 1,
    WrapMode_Mirror = 2,
    WrapMode_Edge = 3,
};

struct Texture {
    std::string mImagePath;
    uint32_t mClipIndex = kNone;
    float mBlendFactor = 1.f;
    uint32_t mChannel = 0;
    std::string mUVMapName = "unknown";
    uint32_t mUVSet = kNone;
    bool mEnabled = true;
    uint32_t mBlendMode = BlendMode_Additive;
    bool mUsable = true;
    // LWOB textures replace this only when their type names a known projection.
    uint32_t mProjection = Projection_UV;
    uint32_t mAxis = 0;
    float mWrapAmountHeight = 1.f;
    float mWrapAmountWidth = 1.f;
    uint32_t mWrapModeWidth = WrapMode_Repeat;
    uint32_t mWrapModeHeight = WrapMode_Repeat;
    // The sort key used by InsertByOrdinal. LWOB textures are appended in file order and leave it
    // empty.
    std::string mOrdinal;
};

struct Shader {
    std::string mOrdinal;
    std::string mFunction = "unknown";
    bool mEnabled = true;
};

struct Surface {
    std::string mName;
    vxColor3D mBaseColor = vxColor3D(0.78431f, 0.78431f, 0.78431f);
    bool mDoubleSided = false;
    float mDiffuse = 1.f;
    float mSpecular = 0.f;
    float mTransparency = 0.f;
    // The default is a fraction, while LWOB's GLOS puts its raw integer here.
    float mGlossiness = 0.4f;
    float mLuminosity = 0.f;
    float mHighlightTint = 0.f;
    float mSmoothingAngle = 0.f;
    std::string mVertexColorMap;
    uint32_t mVertexColorMapType = IFF::MakeId("RGBA");
    std::vector<Shader> mShaders;
    std::vector<Texture> mColorTextures;
    std::vector<Texture> mDiffuseTextures;
    std::vector<Texture> mSpecularTextures;
    std::vector<Texture> mOpacityTextures;
    std::vector<Texture> mBumpTextures;
    std::vector<Texture> mGlossinessTextures;
    std::vector<Texture> mReflectionTextures;
    float mRefractionIndex = 1.f;
    float mBumpStrength = 1.f;
    bool mWireframe = false;
    float mAdditiveBlend = 0.f;
};

/** The surface of faces that name none. */
inline Surface DefaultSurface() {
    Surface surface;
    surface.mBaseColor = vxColor3D(0.6f, 0.6f, 0.6f);
    surface.mName = "LWODefaultSurface";
    return surface;
}

/** Inserts before the first entry whose ordinal is greater (bytewise, up to a NUL). */
template <typename T>
void InsertByOrdinal(std::vector<T>& list, const T& entry) {
    // Entries with equal ordinals stay in order of arrival, because only a strictly greater one
    // stops the search: adding "b" to "a", "b", "c" places it just before "c". The list has to be
    // sorted already, which holds if it is filled only through this function.
    const auto greater = [](const std::string& a, const std::string& b) {
        // a > b as zero-terminated unsigned byte strings
        for (size_t i = 0;; ++i) {
            // Past its end a string reads as 0, so "ab" is greater than "a". Comparing as unsigned
            // puts byte 0x80 after 0x7F whatever the sign of char.
            const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
            const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
            if (ca != cb) return ca > cb;
            // Equal bytes of 0 mean both strings have ended, which is what stops the otherwise
            // unbounded loop.
            if (ca == 0) return false;
        }
    };
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (greater(it->mOrdinal, entry.mOrdinal)) {
            list.insert(it, entry);
            return;
        }
    }
    list.push_back(entry);
}

} // namespace LWO
} // namespace Vorlix
