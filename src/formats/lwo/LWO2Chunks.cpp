// The chunks of LWO2 and LXOB files: layers, points, polygons, tags, vertex maps, clips, envelopes.
#include "formats/lwo/LWOImporter.h"

#include "common/InputLimits.h"

#include <cstring>
#include <string>

namespace Vorlix {

using namespace LWO;
using IFF::MakeId;

namespace {

// Looks a map up by name and creates it when it is new. The result points into list, so it holds
// only until another channel is added there. Null means the list is full, and the caller then
// drops the chunk.
template <typename Channel>
VMapEntry* FindEntry(std::vector<Channel>& list, const std::string& name, bool perPoly) {
    for (Channel& c : list) {
        if (c.mName == name) {
            // A per-polygon chunk is expected to refine a map that already exists, so a match is
            // worth a warning only for a plain VMAP.
            if (!perPoly) LWOImporter::LogWarn("LWO2: Found two VMAP sections with equal names");
            return &c;
        }
    }
    if (list.size() >= Limits::kMaxVertexMaps) {
        LWOImporter::LogWarn("LWO2: Too many vertex maps, skipping '", name, "'");
        return nullptr;
    }
    list.emplace_back();
    list.back().mName = name;
    return &list.back();
}

} // namespace

// Reads chunk after chunk, sending each to its loader. skip is set by LAYR and stays in force
// until the next LAYR, so geometry of an unwanted layer is passed over. mCurrentLayer must point
// to a layer before the first chunk, since data may come ahead of any LAYR.
void LWOImporter::LoadLWO2File() {
    bool skip = false;
    // A chunk header takes 8 bytes, four for the type and four for the length; a shorter rest is
    // ignored.
    while (mFileEnd - mCursor >= 8) {
        const IFF::ChunkHeader head = ReadChunkHeader(mFileEnd);
        const uint8_t* data = mCursor;
        if (head.length > size_t(mFileEnd - data)) ThrowException("LWO2: Chunk length points behind the file");
        // The next position comes from the header alone, so a loader may stop anywhere inside its
        // chunk.
        const uint8_t* next = data + head.length;
        // Empty chunks are stepped over here, so the loaders are called with at least one byte.
        if (head.length == 0) {
            mCursor = next;
            continue;
        }
        Layer& layer = *mCurrentLayer;
        switch (head.type) {
        case MakeId("LAYR"): LoadLayer(head.length, skip); break;
        case MakeId("PNTS"):
            if (!skip) {
                const uint32_t before = static_cast<uint32_t>(layer.mPoints.size());
                LoadLWOPoints(head.length);
                // Indices in the chunks that follow count from the start of this PNTS chunk. If
                // the layer held 100 points before it, index 5 then means point 105.
                mCurrentLayer->mPointIndexBase = before;
            }
            break;
        case MakeId("POLS"):
            if (!skip) {
                const uint32_t before = static_cast<uint32_t>(layer.mFaces.size());
                LoadLWO2Polygons(head.length);
                // The same for polygons: PTAG and VMAD number them from the start of the latest
                // POLS chunk.
                mCurrentLayer->mFaceIndexBase = before;
            }
            break;
        case MakeId("PTAG"):
            if (!skip) {
                if (layer.mFaces.empty()) {
                    LogWarn("LWO2: Unexpected PTAG");
                } else {
                    LoadLWO2PolygonTags(head.length);
                }
            }
            break;
        // Surfaces, tags, clips and envelopes are not tied to a layer, so they are loaded even
        // while skip is set.
        case MakeId("SURF"): LoadLWO2Surface(head.length); break;
        case MakeId("TAGS"):
            if (mTags.empty()) {
                LoadLWOTags(head.length);
            } else {
                LogWarn("LWO2: SRFS chunk encountered twice");
            }
            break;
        case MakeId("VMAD"):
            // Per-polygon values need faces to attach to; otherwise VMAD takes the same path as
            // VMAP, told apart by the last argument.
            if (layer.mFaces.empty()) {
                LogWarn("LWO2: Unexpected VMAD chunk");
                break;
            }
            // fall through
        case MakeId("VMAP"):
            if (!skip) {
                if (layer.mPoints.empty()) {
                    LogWarn("LWO2: Unexpected VMAP chunk");
                } else {
                    LoadLWO2VertexMap(head.length, head.type == MakeId("VMAD"));
                }
            }
            break;
        case MakeId("CLIP"): LoadLWO2Clip(head.length); break;
        case MakeId("ENVL"): LoadLWO2Envelope(head.length); break;
        default: break;
        }
        mCursor = next;
    }
}

void LWOImporter::LoadLayer(uint32_t length, bool& skip) {
    const uint8_t* end = mCursor + length;
    // The layer is added even if it turns out to be unwanted; mSkip then marks it.
    mLayers.emplace_back();
    mCurrentLayer = &mLayers.back();
    Layer& layer = *mCurrentLayer;
    // The fixed part is two U2 and three floats, 2 + 2 + 12 = 16 bytes.
    if (length < 16) ThrowException("LWO: LAYR chunk is too small");
    layer.mIndex = GetU2(end);
    // Read only to move the cursor on to the pivot.
    GetU2(end);
    layer.mPivot.x = GetF4(end);
    layer.mPivot.y = GetF4(end);
    layer.mPivot.z = GetF4(end);
    GetS0(layer.mName, end);
    // Set before the name filter below, so an unnamed layer can be requested as "Layer_0".
    if (layer.mName.empty()) layer.mName = "Layer_0";

    // 0xFFFFFFFF means no filter by index. The requested number counts from one: 3 selects the
    // layer whose index in the file is 2.
    skip = mLayerIndexToLoad != 0xFFFFFFFFu && mLayerIndexToLoad - 1 != layer.mIndex;
    if (mLayerNameToLoad.empty() || mLayerNameToLoad == layer.mName) {
        mNamedLayerFound = true;
    } else {
        // A layer must pass both filters, so a wrong name skips it even when the index matched.
        skip = true;
    }
    // The parent is optional at the end of the chunk; 0xFFFF stands for none.
    layer.mParent = Fits(2, end) ? GetU2(end) : 0xFFFF;
    layer.mSkip = skip;
}

void LWOImporter::LoadLWOPoints(uint32_t length) {
    Layer& layer = *mCurrentLayer;
    // A point is three 4-byte floats; leftover bytes that do not fill 12 are ignored.
    const size_t count = length / 12;
    const size_t old = layer.mPoints.size();
    const size_t total = old + count;
    // Point numbers are kept in 32 bits, so the total has to stay below that range; CopyPoint
    // holds to the same limit.
    if (total > 0xFFFFFFF0u) ThrowException("LWO: Too many points");
    if (mReadingLWO2) {
        // Leaves room for a quarter more points, as VMAD entries append copies: 1000 points
        // reserve space for 1250.
        layer.mPoints.reserve(total + total / 4);
        layer.mNextCopy.reserve(total + total / 4);
        layer.mNextCopy.resize(total, kNone);
        layer.mLastCopy.reserve(total);
        layer.mCopyOrigin.reserve(total);
        // Each new point starts as a chain of its own: no next copy, itself as last copy and as
        // origin. These arrays must stay parallel to mPoints.
        for (size_t i = old; i < total; ++i) {
            layer.mLastCopy.push_back(static_cast<uint32_t>(i));
            layer.mCopyOrigin.push_back(static_cast<uint32_t>(i));
        }
    }
    layer.mPoints.resize(total);
    const uint8_t* p = mCursor;
    for (size_t i = old; i < total; ++i, p += 12) {
        float v[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t bits = IFF::ReadU4(p + 4 * k);
            // Copies the bit pattern into the float; a cast would convert the integer's value
            // instead.
            std::memcpy(&v[k], &bits, 4);
        }
        layer.mPoints[i] = vxVector3D(v[0], v[1], v[2]);
    }
}

// Works in two passes: the first counts the records that lie wholly within the chunk, the second
// builds a face from each. Counting first lets the face list be reserved once and keeps the bounds
// tests out of the way of the building.
void LWOImporter::LoadLWO2Polygons(uint32_t length) {
    Layer& layer = *mCurrentLayer;
    const uint8_t* end = mCursor + length;
    if (!Fits(4, end)) {
        LogWarn("LWO2: POLS chunk is too small");
        return;
    }
    const uint32_t type = GetU4(end);
    // Logging an unsupported type does not end the read; its faces are still stored with that
    // type.
    if (type == MakeId("CURV")) {
        LogWarn("LWO2: Encountered unsupported primitive chunk (SPLINE)");
    } else if (type == MakeId("MBAL")) {
        LogWarn("LWO2: Encountered unsupported primitive chunk (METABALL)");
    } else if (type != MakeId("FACE") && type != MakeId("PTCH") && type != MakeId("SUBD") && type != MakeId("BONE")) {
        LogError("LWO2: Ignoring unknown polygon type.");
    }

    // Count the whole records first; one that runs past the chunk ends the list.
    size_t records = 0;
    const uint8_t* const start = mCursor;
    while (mCursor < end) {
        if (!Fits(2, end)) break;
        const uint8_t* record = mCursor;
        // The low ten bits hold the number of indices and the upper six are masked off: 0x0403
        // means 3 indices.
        const uint32_t count = GetU2(end) & 0x3FFu;
        bool whole = true;
        for (uint32_t i = 0; i < count && whole; ++i) {
            if (!FitsVX(end)) {
                whole = false;
            } else {
                // A VX index takes 2 bytes, or 4 when its first byte is 0xFF.
                mCursor += *mCursor == 0xFF ? 4 : 2;
            }
        }
        if (!whole) {
            // Goes back to the start of the cut-off record, so the test after the loop sees unread
            // bytes and warns.
            mCursor = record;
            break;
        }
        ++records;
    }
    if (mCursor < end) LogWarn("LWO2: Polygon record runs past the end of the POLS chunk");
    // Both passes have to start at the same byte, just after the type.
    mCursor = start;
    if (!records) return;

    const size_t points = layer.mPoints.size();
    layer.mFaces.reserve(layer.mFaces.size() + records);
    bool warned = false;
    for (size_t r = 0; r < records; ++r) {
        const uint32_t count = GetU2(end) & 0x3FFu;
        // An empty record counts as whole in the first pass, so it is rejected here.
        if (count == 0) ThrowException("LWO2: Encountered invalid face record with zero indices");
        layer.mFaces.emplace_back(type);
        Face& face = layer.mFaces.back();
        face.mIndices = new unsigned int[count];
        unsigned int kept = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Added in 64 bits, so that a large base cannot wrap the sum back into the valid
            // range.
            const uint64_t idx = uint64_t(ReadVX(end)) + layer.mPointIndexBase;
            if (idx >= points) {
                if (!warned) LogWarn("LWO2: Failure evaluating face record, index is out of range");
                // One warning per chunk is enough, however many indices are bad.
                warned = true;
                continue;
            }
            face.mIndices[kept++] = static_cast<unsigned int>(idx);
        }
        // Dropped indices shorten the face: a record of 4 with one out of range keeps 3, in file
        // order. The count can end up at 0.
        face.mNumIndices = kept;
    }
}

void LWOImporter::LoadLWO2PolygonTags(uint32_t length) {
    Layer& layer = *mCurrentLayer;
    const uint8_t* end = mCursor + length;
    if (length < 4) ThrowException("LWO: PTAG chunk is too small");
    const uint32_t type = GetU4(end);
    // Other tag types are ignored, as the caller moves on to the next chunk anyway.
    if (type != MakeId("SURF") && type != MakeId("SMGP")) return;
    while (mCursor < end) {
        if (!FitsVX(end)) break;
        const uint64_t poly = uint64_t(ReadVX(end)) + layer.mFaceIndexBase;
        if (!Fits(2, end)) break;
        // Read before the range test, so that skipping a bad polygon still leaves the cursor on
        // the next pair.
        const uint16_t tag = GetU2(end);
        if (poly >= layer.mFaces.size()) {
            LogWarn("LWO2: face index in PTAG is out of range");
            continue;
        }
        if (type == MakeId("SURF")) {
            layer.mFaces[poly].mSurfaceIndex = tag;
        } else {
            layer.mFaces[poly].mSmoothingGroup = tag;
        }
    }
}

void LWOImporter::LoadLWOTags(uint32_t length) {
    const uint8_t* end = mCursor + length;
    std::string tag;
    while (mCursor < end) {
        // The loop relies on GetS0 moving the cursor even when the string is empty.
        GetS0(tag, end);
        if (!tag.empty()) mTags.push_back(tag);
    }
}

// Appends a copy of a point and links it to the chain of its origin. With 10 points, copying point
// 3 creates 10 and the chain 3, 10; copying 10 next creates 11, whose origin is again 3, and the
// chain becomes 3, 10, 11. Returns the number of the copy.
uint32_t LWOImporter::CopyPoint(uint32_t point) {
    Layer& layer = *mCurrentLayer;
    if (layer.mPoints.size() >= 0xFFFFFFF0u) ThrowException("LWO: Too many points");
    const uint32_t n = static_cast<uint32_t>(layer.mPoints.size());
    const vxVector3D position = layer.mPoints[point];
    layer.mPoints.push_back(position);
    layer.mNextCopy.push_back(kNone);
    const uint32_t root = layer.mCopyOrigin[point];
    // The old tail must be linked before mLastCopy is overwritten. Keeping the tail at the origin
    // avoids walking the chain for each copy.
    layer.mNextCopy[layer.mLastCopy[root]] = n;
    layer.mLastCopy[root] = n;
    layer.mLastCopy.push_back(n);
    layer.mCopyOrigin.push_back(root);

    // Every map that holds values gets one for the copy: that of the point copied.
    const auto extend = [&](VMapEntry& map) {
        // A map without values needs nothing yet; it is sized when its first value arrives.
        if (map.mValues.empty()) return;
        // Booked ahead of the growth. For a map of 10 points and n = 12 that is 3 points: Grow
        // adds two, and the pushes below add the copy itself.
        BookMapValues(map, n + uint64_t(1) - map.PointCount());
        map.Grow(n);
        // The source now counts as assigned in this map, so a later per-polygon entry for it gets
        // a copy of its own.
        map.mAssigned[point] = true;
        for (uint32_t k = 0; k < map.mDimension; ++k) map.mValues.push_back(map.mValues[size_t(point) * map.mDimension + k]);
        map.mAssigned.push_back(false);
    };
    for (VColorChannel& m : layer.mColorMaps) extend(m);
    for (UVChannel& m : layer.mUVMaps) extend(m);
    for (WeightChannel& m : layer.mWeightMaps) extend(m);
    for (WeightChannel& m : layer.mSubPatchWeightMaps) extend(m);
    if (!layer.mNormalMap.mName.empty()) extend(layer.mNormalMap);
    return n;
}

// Must be called before a map grows. With two dimensions, 100 points are booked as 100 * (2 * 4 +
// 1) = 900 bytes.
void LWOImporter::BookMapValues(const VMapEntry& map, uint64_t points) {
    // A value of each dimension and a flag per point.
    mAccount->Take(points * (uint64_t(map.mDimension) * sizeof(float) + 1), "Vertex maps", "LWO2: ");
}

// Stores one value for a point and for the copies that come after it in its chain, in a loop
// rather than by recursion. Starting at an original reaches all its copies; starting at a fresh
// copy, which is the tail, touches that copy alone.
void LWOImporter::DoRecursiveVMAPAssignment(VMapEntry* map, uint32_t numValues, uint32_t idx, const float* values) {
    Layer& layer = *mCurrentLayer;
    for (uint32_t p = idx; p != kNone; p = p < layer.mNextCopy.size() ? layer.mNextCopy[p] : kNone) {
        // The counter is not reset here, so it limits the steps of many calls together, not just
        // of one chain.
        if (++mChainSteps > Limits::kMaxCopyChainSteps) ThrowException("LWO2: Too many vertex map entries");
        if (p >= map->PointCount()) {
            // The first value of the map, or points of a later PNTS chunk: the map grows to hold
            // every point.
            BookMapValues(*map, layer.mPoints.size() - map->PointCount());
            map->Grow(layer.mPoints.size());
        }
        map->mAssigned[p] = true;
        // The caller keeps numValues within the map's dimension; components beyond it stay as they
        // were.
        for (uint32_t k = 0; k < numValues; ++k) map->mValues[size_t(p) * map->mDimension + k] = values[k];
    }
}

// Reads one named channel of per-vertex values. In a VMAD chunk each entry also names a polygon,
// and a point that already has a value is split, so that one polygon can differ from its
// neighbours.
void LWOImporter::LoadLWO2VertexMap(uint32_t length, bool perPoly) {
    Layer& layer = *mCurrentLayer;
    const uint8_t* end = mCursor + length;
    if (length < 6) ThrowException("LWO: VMAP chunk is too small");
    const uint32_t type = GetU4(end);
    const uint32_t d = GetU2(end);
    std::string name;
    GetS0(name, end);

    VMapEntry* map = nullptr;
    switch (type) {
    case MakeId("TXUV"):
        // The entries cannot be used with another dimension, so the whole channel is dropped.
        if (d != 2) {
            LogWarn("LWO2: Skipping UV channel '", name, "' with !2 components");
            return;
        }
        map = FindEntry(layer.mUVMaps, name, perPoly);
        break;
    case MakeId("WGHT"):
    case MakeId("MNVW"):
        if (d != 1) {
            LogWarn("LWO2: Skipping Weight Channel '", name, "' with !1 components");
            return;
        }
        map = FindEntry(type == MakeId("WGHT") ? layer.mWeightMaps : layer.mSubPatchWeightMaps, name, perPoly);
        break;
    case MakeId("RGB "):
    case MakeId("RGBA"):
        if (d != 3 && d != 4) {
            LogWarn("LWO2: Skipping Color Map '", name, "' with a dimension > 4 or < 3");
            return;
        }
        map = FindEntry(layer.mColorMaps, name, perPoly);
        break;
    case MakeId("NORM"):
        // Only the first such map is taken: its name marks it as in use, and CopyPoint tests the
        // same name.
        if (name == "vert_normals" && d == 3 && layer.mNormalMap.mName.empty()) {
            LogInfo("Processing non-standard extension: MODO VMAP.NORM.vert_normals");
            layer.mNormalMap.mName = name;
            map = &layer.mNormalMap;
            break;
        }
        return;
    case MakeId("MORF"):
    case MakeId("PICK"):
    case MakeId("SPOT"): return;
    default: LogWarn("LWO2: Skipping unknown VMAP/VMAD channel '", name, "'"); return;
    }
    if (!map) return;

    // Takes the smaller of the two dimensions, so neither the file's floats nor the map's slots
    // are overrun.
    const uint32_t n = d < map->mDimension ? d : map->mDimension;
    // Taken before the loop, so the indices of this chunk cannot reach the copies it appends.
    const size_t pointCount = layer.mPoints.size();
    const size_t faceCount = layer.mFaces.size();
    float values[4] = {0.f, 0.f, 0.f, 0.f};

    while (mCursor < end) {
        if (!FitsVX(end)) break;
        uint64_t idx = uint64_t(ReadVX(end)) + layer.mPointIndexBase;
        uint64_t poly = 0;
        if (perPoly) {
            if (!FitsVX(end)) break;
            poly = uint64_t(ReadVX(end)) + layer.mFaceIndexBase;
        }
        if (!Fits(size_t(d) * 4, end)) break;
        const uint8_t* floats = mCursor;
        // Steps over all d floats at once, before any entry is skipped and even if only n of them
        // are used.
        mCursor += size_t(d) * 4;
        if (idx >= pointCount) {
            LogWarn("LWO2: Failure evaluating VMAP/VMAD entry '", name, "', vertex index is out of range");
            continue;
        }
        // The first value of a point goes straight to it; a copy is needed only once the point is
        // assigned in this map.
        if (perPoly && idx < map->PointCount() && map->mAssigned[idx]) {
            if (poly >= faceCount) {
                LogWarn("LWO2: Failure evaluating VMAD entry '", name, "', polygon index is out of range");
                continue;
            }
            Face& face = layer.mFaces[poly];
            bool found = false;
            for (unsigned int i = 0; i < face.mNumIndices; ++i) {
                const uint32_t w = face.mIndices[i];
                // The corner may already be a copy from an earlier entry. If the file says 3 and
                // the face uses copy 10 of point 3, the shared origin makes it match.
                if (w != idx && layer.mCopyOrigin[w] != layer.mCopyOrigin[idx]) continue;
                // Copies the corner the face uses now, not the point the file names, so values it
                // gained from other maps are carried along.
                const uint32_t copy = CopyPoint(w);
                face.mIndices[i] = copy;
                idx = copy;
                found = true;
                break;
            }
            if (!found) {
                LogWarn("LWO2: Failure evaluating VMAD entry '", name, "', vertex index wasn't found in that polygon");
            }
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t bits = IFF::ReadU4(floats + 4 * k);
            std::memcpy(&values[k], &bits, 4);
        }
        DoRecursiveVMAPAssignment(map, n, static_cast<uint32_t>(idx), values);
    }
}

void LWOImporter::LoadLWO2Clip(uint32_t length) {
    const uint8_t* end = mCursor + length;
    // Four bytes of index plus a subchunk header of six.
    if (length < 10) ThrowException("LWO: CLIP chunk is too small");
    // Added before the subchunk is looked at, so an unsupported clip still leaves an entry with
    // its index.
    mClips.emplace_back();
    Clip& clip = mClips.back();
    clip.mIndex = GetU4(end);
    const IFF::SubChunkHeader head = ReadSubChunkHeader(end);
    if (head.length > size_t(end - mCursor)) ThrowException("LWO2: Invalid CLIP subchunk length");
    const uint8_t* subEnd = mCursor + head.length;
    switch (head.type) {
    case MakeId("STIL"):
        if (!head.length) ThrowException("LWO: STIL chunk is too small");
        GetS0(clip.mPath, subEnd);
        clip.mKind = Clip::Still;
        break;
    case MakeId("ISEQ"): {
        // The fields take 14 bytes and the two strings follow, so at least 2 bytes must be left
        // for them.
        if (head.length < 16) ThrowException("LWO: ISEQ chunk is too small");
        const uint8_t* data = mCursor;
        const unsigned int digits = data[0];
        // Two bytes, high one first, read as a signed number.
        const int16_t offset = static_cast<int16_t>((data[2] << 8) | data[3]);
        const int16_t number = static_cast<int16_t>((data[8] << 8) | data[9]);
        mCursor = data + 14;
        std::string prefix, suffix;
        GetS0(prefix, subEnd);
        GetS0(suffix, subEnd);
        // Added as int, because the sum of two 16-bit numbers may not fit in 16 bits.
        std::string num = std::to_string(int(offset) + int(number));
        if (num.size() < digits) num.insert(0, digits - num.size(), ' ');
        clip.mPath = prefix + num + suffix;
        clip.mKind = Clip::Sequence;
        break;
    }
    case MakeId("XREF"):
        if (head.length < 4) ThrowException("LWO: XREF chunk is too small");
        clip.mKind = Clip::Reference;
        clip.mReference = GetU4(subEnd);
        break;
    case MakeId("NEGA"):
        if (head.length < 2) ThrowException("LWO: NEGA chunk is too small");
        clip.mNegate = GetU2(subEnd) != 0;
        break;
    case MakeId("STCC"): LogWarn("LWO2: Color shifted images are not supported"); break;
    case MakeId("ANIM"): LogWarn("LWO2: Animated textures are not supported"); break;
    default: LogWarn("LWO2: Encountered unknown CLIP subchunk"); break;
    }
}

void LWOImporter::LoadLWO2Envelope(uint32_t length) {
    const uint8_t* end = mCursor + length;
    if (length < 4) ThrowException("LWO: ENVL chunk is too small");
    mEnvelopes.emplace_back();
    Envelope& envelope = mEnvelopes.back();
    envelope.mIndex = ReadVX(end);
    // A zero here is consumed; anything else already belongs to the first subchunk, so the cursor
    // goes back by four.
    if (mReadingLXOB && Fits(4, end)) {
        if (GetU4(end) != 0) mCursor -= 4;
    }
    // A subchunk header is 6 bytes, so a header with nothing after it is left unread.
    while (end - mCursor > 6) {
        const IFF::SubChunkHeader head = ReadSubChunkHeader(end);
        if (head.length > size_t(end - mCursor)) ThrowException("LWO2: Invalid envelope chunk length");
        const uint8_t* next = mCursor + head.length;
        switch (head.type) {
        case MakeId("TYPE"):
            if (head.length < 2) ThrowException("LWO: TYPE chunk is too small");
            // The type is in the second byte; the first is read to get past it.
            GetU1(next);
            envelope.mType = GetU1(next);
            break;
        case MakeId("PRE "):
            if (head.length < 2) ThrowException("LWO: PRE chunk is too small");
            envelope.mPreBehaviour = GetU2(next);
            break;
        case MakeId("POST"):
            if (head.length < 2) ThrowException("LWO: POST chunk is too small");
            envelope.mPostBehaviour = GetU2(next);
            break;
        case MakeId("KEY "): {
            // Only time and value are used; any further key data is jumped over through next.
            if (head.length < 8) ThrowException("LWO: KEY chunk is too small");
            Key key;
            key.mTime = GetF4(next);
            key.mValue = GetF4(next);
            envelope.mKeys.push_back(key);
            break;
        }
        case MakeId("SPAN"): {
            if (head.length < 4) ThrowException("LWO: SPAN chunk is too small");
            // The mode describes the stretch between two keys and is stored on the later one, so
            // two keys must have been read before it.
            if (envelope.mKeys.size() < 2) {
                LogWarn("LWO2: Unexpected SPAN chunk");
                break;
            }
            const uint32_t span = GetU4(next);
            uint32_t& interpolation = envelope.mKeys.back().mInterpolation;
            switch (span) {
            case MakeId("STEP"): interpolation = Interpolation_Step; break;
            case MakeId("LINE"): interpolation = Interpolation_Linear; break;
            case MakeId("TCB "): interpolation = Interpolation_TCB; break;
            case MakeId("HERM"): interpolation = Interpolation_Hermite; break;
            case MakeId("BEZI"): interpolation = Interpolation_Bezier; break;
            case MakeId("BEZ2"): interpolation = Interpolation_Bezier2; break;
            // The key keeps the interpolation it had.
            default: LogWarn("LWO2: Unknown interval interpolation mode"); break;
            }
            break;
        }
        default: LogWarn("LWO2: Encountered unknown ENVL subchunk"); break;
        }
        mCursor = next;
    }
}

} // namespace Vorlix
