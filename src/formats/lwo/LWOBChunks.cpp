// The old LWOB object format: one point list, polygons with detail polygons,
// surface names and surfaces with legacy textures, all in the default layer.
#include "formats/lwo/LWOImporter.h"

#include <cmath>
#include <cstdlib>

namespace Vorlix {

using namespace LWO;
using IFF::MakeId;

// Walks the chunks from mCursor to mFileEnd and fills the layer that mCurrentLayer points at.
// Points have to come before polygons, because LoadLWOBPolygons drops each index that is not below
// the point count at that moment. The loop ends quietly once fewer than the 8 bytes of a header
// remain.
void LWOImporter::LoadLWOBFile() {
    while (mFileEnd - mCursor >= 8) {
        const IFF::ChunkHeader head = ReadChunkHeader(mFileEnd);
        if (head.length > size_t(mFileEnd - mCursor)) ThrowException("LWOB: Invalid chunk length");
        // The end is fixed before a handler runs and the cursor is set to it afterwards, so a
        // handler that stops early, or a chunk that is skipped, cannot shift the reading of the
        // next header.
        const uint8_t* next = mCursor + head.length;
        Layer& layer = *mCurrentLayer;
        switch (head.type) {
        case MakeId("PNTS"):
            // A repeated chunk is ignored only if the first one yielded something; after an empty
            // PNTS a second one is still loaded.
            if (layer.mPoints.empty()) {
                LoadLWOPoints(head.length);
            } else {
                LogWarn("LWO: PNTS chunk encountered twice");
            }
            break;
        case MakeId("POLS"):
            if (layer.mFaces.empty()) {
                LoadLWOBPolygons(head.length);
            } else {
                LogWarn("LWO: POLS chunk encountered twice");
            }
            break;
        case MakeId("SRFS"):
            if (mTags.empty()) {
                LoadLWOTags(head.length);
            } else {
                LogWarn("LWO: SRFS chunk encountered twice");
            }
            break;
        case MakeId("SURF"): LoadLWOBSurface(head.length); break;
        default: break;
        }
        mCursor = next;
    }
}

// Reads records of a 16-bit index count, that many 16-bit indices and a signed surface word. A
// negative word is followed by a count of detail polygons, which are records of the same form and
// go into the same flat face list.
void LWOImporter::LoadLWOBPolygons(uint32_t length) {
    Layer& layer = *mCurrentLayer;
    const uint8_t* end = mCursor + length;
    const size_t points = layer.mPoints.size();
    // Detail polygons still to read at each nesting level, kept here instead of recursing.
    std::vector<uint32_t> pending;
    bool warned = false;
    while (mCursor < end) {
        if (!pending.empty()) {
            // With 2 details, 2 is pushed, the next two records lower it to 1 and 0, and this test
            // then drops the level before another record is read. That record is then charged to
            // the level outside, if there is one.
            if (pending.back() == 0) {
                pending.pop_back();
                continue;
            }
            --pending.back();
        }
        if (!Fits(2, end)) break;
        const uint32_t n = GetU2(end);
        // A record needs its indices and its surface word; a cut one ends the list.
        if (!Fits(size_t(n) * 2 + 2, end)) {
            LogWarn("LWOB: Polygon record runs past the end of the POLS chunk");
            break;
        }
        layer.mFaces.emplace_back(MakeId("FACE"));
        Face& face = layer.mFaces.back();
        if (n == 0) {
            LogWarn("LWOB: Face has 0 indices");
        } else {
            // The face owns this array, which Face releases with delete[], so it has to come from
            // new[].
            face.mIndices = new unsigned int[n];
        }
        unsigned int kept = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t idx = GetU2(end);
            // Out-of-range indices are left out and the rest close up: with 10 points, 4, 12, 7
            // becomes 4, 7 and the count is 2. The index is still read from the stream first,
            // which keeps the cursor in step with the record.
            if (idx >= points) {
                if (!warned) LogWarn("LWOB: face index is out of range");
                warned = true;
                continue;
            }
            face.mIndices[kept++] = idx;
        }
        face.mNumIndices = kept;
        const int32_t s = static_cast<int16_t>(GetU2(end));
        // The word counts from one and its sign only announces details, so 3 and -3 both give
        // index 2. A word of 0 wraps round to 0xFFFFFFFF, which equals kNone. Widening to 32 bits
        // first lets abs take -32768 without overflow.
        face.mSurfaceIndex = static_cast<uint32_t>(std::abs(s)) - 1u;
        if (s < 0) {
            // The face is already in the list here, so a missing detail count ends the reading but
            // keeps the polygon.
            if (!Fits(2, end)) break;
            const uint32_t details = GetU2(end);
            if (details) pending.push_back(details);
        }
    }
}

// Appends a texture and returns a pointer into the list, which holds only until that list grows
// again. The entry stays even when its type is unsupported, so the chunks that follow still have a
// texture to write to.
LWO::Texture* LWOImporter::SetupNewTextureLWOB(std::vector<Texture>& list, const uint8_t* end) {
    list.emplace_back();
    Texture& tex = list.back();
    std::string type;
    GetS0(type, end);
    if (type.find("Image Map") != std::string::npos) {
        static const struct {
            const char* word;
            uint32_t projection;
        } kProjections[] = {{"Planar", Projection_Planar},
                            {"Cylindrical", Projection_Cylindrical},
                            {"Spherical", Projection_Spherical},
                            {"Cubic", Projection_Cubic},
                            {"Front", Projection_Front}};
        for (const auto& p : kProjections) {
            // Matches by substring and takes the first hit, so "Planar Image Map" gives
            // Projection_Planar. If no word matches, the texture keeps its default, Projection_UV.
            if (type.find(p.word) != std::string::npos) {
                tex.mProjection = p.projection;
                break;
            }
        }
    } else {
        LogError("LWOB: Unsupported legacy texture: ", type);
    }
    return &tex;
}

// Appends a surface, reads its name, then applies sub-chunks in file order, so a later one
// overrides an earlier one that sets the same field. Texture settings act on the texture opened
// last.
void LWOImporter::LoadLWOBSurface(uint32_t size) {
    const uint8_t* end = mCursor + size;
    mSurfaces.emplace_back();
    Surface& surf = mSurfaces.back();
    GetS0(surf.mName, end);
    Texture* current = nullptr;

    while (end - mCursor > 6) {
        const IFF::SubChunkHeader head = ReadSubChunkHeader(end);
        size_t length = head.length;
        if (length > size_t(end - mCursor)) {
            LogError("LWOB: Invalid surface chunk length. Trying to continue.");
            // An oversized length is cut to what is left instead of ending the import, unlike the
            // check on whole chunks. The minimum sizes below are tested against the cut length and
            // can still throw.
            length = size_t(end - mCursor);
        }
        const uint8_t* next = mCursor + length;
        const auto need = [&](size_t least, const char* name) {
            if (length < least) ThrowException("LWO: ", name, " chunk is too small");
        };
        switch (head.type) {
        case MakeId("COLR"):
            need(3, "COLR");
            surf.mBaseColor.r = GetU1(next) / 255.f;
            surf.mBaseColor.g = GetU1(next) / 255.f;
            surf.mBaseColor.b = GetU1(next) / 255.f;
            break;
        case MakeId("DIFF"): need(2, "DIFF"); surf.mDiffuse = GetU2(next) / 255.f; break;
        case MakeId("SPEC"): need(2, "SPEC"); surf.mSpecular = GetU2(next) / 255.f; break;
        case MakeId("TRAN"): need(2, "TRAN"); surf.mTransparency = GetU2(next) / 255.f; break;
        case MakeId("LUMI"): need(2, "LUMI"); surf.mLuminosity = GetU2(next) / 255.f; break;
        // Stored as read, without the division by 255 used for its neighbours: 64 stays 64.
        case MakeId("GLOS"): need(2, "GLOS"); surf.mGlossiness = GetU2(next); break;
        case MakeId("SMAN"): need(4, "SMAN"); surf.mSmoothingAngle = std::fabs(GetF4(next)); break;
        case MakeId("FLAG"): {
            need(2, "FLAG");
            const uint16_t flags = GetU2(next);
            // Writes the same field as SMAN, so whichever of the two comes later in the surface
            // decides the angle.
            if (flags & 0x4) surf.mSmoothingAngle = 1.56207f;
            if (flags & 0x8) surf.mHighlightTint = 1.f;
            if (flags & 0x100) surf.mDoubleSided = true;
            break;
        }
        // Each of the five texture chunks moves current to its new entry, and the TFLG, TIMG and
        // TVAL that follow change that entry until another texture chunk arrives.
        case MakeId("CTEX"): current = SetupNewTextureLWOB(surf.mColorTextures, next); break;
        case MakeId("DTEX"): current = SetupNewTextureLWOB(surf.mDiffuseTextures, next); break;
        case MakeId("STEX"): current = SetupNewTextureLWOB(surf.mSpecularTextures, next); break;
        case MakeId("TTEX"): current = SetupNewTextureLWOB(surf.mOpacityTextures, next); break;
        case MakeId("BTEX"): current = SetupNewTextureLWOB(surf.mBumpTextures, next); break;
        case MakeId("TFLG"): {
            need(2, "TFLG");
            if (!current) {
                LogWarn("LWOB: Unexpected TFLG chunk");
                break;
            }
            const uint16_t flags = GetU2(next);
            // The lowest set bit wins, so flags 0x6 select axis 1. With none of the three bits set
            // the axis stays as it was.
            if (flags & 0x1) {
                current->mAxis = 0;
            } else if (flags & 0x2) {
                current->mAxis = 1;
            } else if (flags & 0x4) {
                current->mAxis = 2;
            }
            if (flags & 0x10) LogWarn("LWOB: Ignoring 'negate' flag on texture");
            break;
        }
        case MakeId("TIMG"):
            if (!current) {
                LogWarn("LWOB: Unexpected TIMG chunk");
                break;
            }
            GetS0(current->mImagePath, next);
            break;
        case MakeId("TVAL"):
            need(1, "TVAL");
            if (!current) {
                LogWarn("LWOB: Unexpected TVAL chunk");
                break;
            }
            current->mBlendFactor = GetU1(next) / 255.f;
            break;
        default: break;
        }
        mCursor = next;
    }
}

} // namespace Vorlix
