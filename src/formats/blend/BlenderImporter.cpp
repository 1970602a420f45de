/*
 * Turns a .blend file into a vxScene. InternReadFile drives the run: a plain or gzip-packed file
 * gets a reader, its blocks and structure dictionary are collected in the FileDatabase, one Scene
 * structure is read with them, and its objects are converted to nodes, meshes, lights and cameras.
 * The order is fixed, since each step uses what the one before left behind. During conversion a
 * ConversionData holds the objects still waiting for their parent and the results so far, which go
 * to the output scene at the end. Unusable input ends in an exception, while skipped content is
 * logged as a warning.
 */
#include "formats/blend/BlenderImporter.h"

#include "common/GeometryBudget.h"
#include "common/Inflate.h"
#include "common/InputLimits.h"
#include "common/ScopedStream.h"
#include "formats/blend/BlenderIntermediate.h"
#include "formats/blend/BlenderModifier.h"
#include "formats/blend/BlenderScene.h"

#include <vorlix/IOSystem.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace Vorlix {

template <>
const std::string LogFunctions<BlenderImporter>::log_prefix = "BLEND: ";

namespace {

// GetInfo hands out the address of this table, so it needs static storage.
const vxImporterDesc kDescription = {
    "Blender 3D Importer \nhttps://www.blender.org",
    "",
    "",
    "No animation support yet",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    2,
    50,
    "blend",
};

// A whole gzip file inflated.
struct Inflated {
    // Allocated one byte longer than size; the extra byte is neither set nor counted.
    std::unique_ptr<int8_t[]> bytes;
    size_t size = 0;
};

// Throws unless the stream of size bytes was inflated (or counted) whole within the bound.
void CheckInflated(InflateResult result, size_t size) {
    // InflateGzip stops at the smaller of the fixed cap and the bound derived from the input size.
    // When the derived bound lies above the cap, it was the cap that was hit, and the message has
    // to say so.
    if (result == InflateResult::TooLarge) {
        if (InflateLimit(size) > Limits::kMaxBlendInflatedSize) {
            BlenderImporter::ThrowException("The decompressed file is larger than the 4 GB a .blend file may have");
        }
        ThrowInflatedTooLarge(size, "BLEND: ");
    }
    if (result != InflateResult::Done) {
        BlenderImporter::ThrowException("Failure decompressing this file using gzip, seemingly it is NOT a compressed .BLEND file");
    }
}

// Inflates a whole gzip file; the output is bounded by the input's size. A gzip member ends
// in the size of its output: storage for it is taken ahead when the compressed size makes it
// plausible, else once the stream has been counted through. Data the size does not fit
// (bytes after the member) is inflated piece by piece.
Inflated InflateGzip(const uint8_t* data, size_t size) {
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(Limits::kMaxBlendInflatedSize, InflateLimit(size)));
    Inflated out;
    // A gzip member has at least a 10-byte header and an 8-byte trailer. Shorter input has no size
    // field to read and goes straight to the piecewise path, which reports the error.
    if (size >= 18) {
        const uint8_t* tail = data + size - 4;
        // The field is little-endian: the bytes 00 10 00 00 give 4096. The casts widen each byte
        // before the shift, as a plain int shifted by 24 could run into its sign bit.
        const size_t claimed = tail[0] | (size_t(tail[1]) << 8) | (size_t(tail[2]) << 16) | (size_t(tail[3]) << 24);
        size_t holds = claimed;
        // An implausible claim is tested by a counting pass before storage of that size is taken.
        // The pass leaves the real size in holds; for a plausible claim holds keeps the claimed
        // value, so the comparison below succeeds.
        if (!InflateClaimTrusted(size, claimed)) {
            CheckInflated(InflatedSize(data, size, kGzipStream, limit, holds), size);
        }
        if (holds == claimed && claimed <= limit) {
            BookInflated(claimed, "BLEND: ");
            out.bytes.reset(new int8_t[claimed + 1]);
            size_t produced = 0;
            // Both conditions are needed: a stream that ends properly but yields fewer bytes than
            // claimed would leave the end of the buffer unset.
            if (InflateInto(data, size, kGzipStream, reinterpret_cast<uint8_t*>(out.bytes.get()), claimed, produced) ==
                    InflateResult::Done &&
                produced == claimed) {
                out.size = claimed;
                return out;
            }
            // Freed before the second attempt, so that this buffer and the pieces are not in
            // memory together.
            out.bytes.reset();
        }
    }
    // Here the size is known only after inflating, so the bytes are booked afterwards and copied
    // into the array that the reader will own.
    std::vector<uint8_t> pieces;
    CheckInflated(InflateAll(data, size, kGzipStream, limit, pieces), size);
    BookInflated(pieces.size(), "BLEND: ");
    out.bytes.reset(new int8_t[pieces.size() + 1]);
    std::copy(pieces.begin(), pieces.end(), out.bytes.get());
    out.size = pieces.size();
    return out;
}

// The version and layout of the 5 bytes after the magic word.
void ReadHeader(const char* header, Blender::FileDatabase& db) {
    // The header "-v279" means 64-bit pointers, little-endian data and version 2 * 100 + 7 * 10 +
    // 9 = 279. Any other character in the first two places selects 32-bit or big-endian.
    db.is_64bit = header[0] == '-';
    db.little_endian = header[1] == 'v';
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // If one of the three is no digit, db.version keeps the value it had. This also covers a
    // header cut short, whose unread bytes are zero.
    if (digit(header[2]) && digit(header[3]) && digit(header[4])) {
        db.version = (header[2] - '0') * 100 + (header[3] - '0') * 10 + (header[4] - '0');
    }
    BlenderImporter::LogInfo(Formatter::format("Blender version is ")
                             << header[2] << "." << header[3] << header[4]
                             << " (64bit: " << (db.is_64bit ? "true" : "false")
                             << ", little endian: " << (db.little_endian ? "true" : "false") << ")");
}

} // namespace

BlenderImporter::BlenderImporter() : modifier_cache(new BlenderModifierShowcase()) {}
BlenderImporter::~BlenderImporter() = default;

bool BlenderImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    // The extension alone is enough here; the file is not opened, and its content is first checked
    // in OpenBlendFile.
    if (extension == "blend") return true;
    if ((extension.empty() || checkSignature) && io) {
        const char* tokens[] = {"BLENDER"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200);
    }
    return false;
}

const vxImporterDesc* BlenderImporter::GetInfo() const {
    return &kDescription;
}

void BlenderImporter::SetupProperties(const Importer* importer) {
    // Has to be set before InternReadFile runs, which builds its GeometryBudget from it.
    mCornersPerByte = GeometryBudget::CornersPerByte(importer);
}

// The stream is taken by value so that the compressed path can let go of it early. A null stream
// is refused here, on behalf of InternReadFile.
void BlenderImporter::OpenBlendFile(std::shared_ptr<IOStream> stream, Blender::FileDatabase& db) {
    if (!stream) ThrowException("Could not open file for reading");

    // Eight zeroed bytes for a read of seven: the text stays terminated for strcmp even if the
    // file is shorter than the magic word.
    char magic[8] = {};
    stream->Read(magic, 1, 7);
    if (std::strcmp(magic, "BLENDER") != 0) {
        // Compared as unsigned bytes, because where char is signed 0xb5 would be read as a
        // negative number and never match.
        const auto* b = reinterpret_cast<const uint8_t*>(magic);
        if (b[0] == 0x28 && b[1] == 0xb5 && b[2] == 0x2f && b[3] == 0xfd) {
            ThrowException("Zstandard-compressed files (saved by Blender 3.0 and later) are not supported");
        }
        if (b[0] != 0x1f || b[1] != 0x8b) {
            ThrowException("BLENDER magic bytes are missing, couldn't find GZIP header either");
        }
        LogDebug("Found no BLENDER magic word but a GZIP header, might be a compressed file");
        // The third byte of a gzip header names the method; 8 is deflate.
        if (b[2] != 8) ThrowException("Unsupported GZIP compression method");

        Inflated inflated;
        {
            // This scope frees the packed bytes before parsing starts, so only the inflated copy
            // stays in memory. The buffer is cut to what Read delivered, so a short read does not
            // add zeros to the end of the gzip data.
            std::vector<uint8_t> packed(stream->FileSize());
            stream->Seek(0, vxOrigin_SET);
            packed.resize(stream->Read(packed.data(), 1, packed.size()));
            stream.reset();
            inflated = InflateGzip(packed.data(), packed.size());
        }
        if (inflated.size < 7 || std::memcmp(inflated.bytes.get(), "BLENDER", 7) != 0) {
            ThrowException("Found no BLENDER magic word in decompressed GZIP file");
        }
        char header[5] = {};
        // The check above guarantees at least 7 bytes, so the subtraction cannot wrap. With 9
        // bytes in all, 2 are copied and the other 3 header bytes stay zero.
        std::memcpy(header, inflated.bytes.get() + 7, std::min<size_t>(5, inflated.size - 7));
        ReadHeader(header, db);
        // The reader takes the inflated bytes over, those behind the 12-byte header at its start.
        const size_t rest = inflated.size > 12 ? inflated.size - 12 : 0;
        // Source and target overlap, which memmove permits and memcpy does not.
        std::memmove(inflated.bytes.get(), inflated.bytes.get() + 12, rest);
        db.reader = std::make_shared<Blender::BlendReader>(std::move(inflated.bytes), rest, db.little_endian);
        ParseBlendFile(db);
        return;
    }

    char header[5] = {};
    stream->Read(header, 1, 5);
    ReadHeader(header, db);
    // The stream now stands behind the 7 magic and 5 header bytes, at the first block. ReadHeader
    // must have run by now, as the reader is given the byte order it found.
    db.reader = std::make_shared<Blender::BlendReader>(stream, db.little_endian);
    ParseBlendFile(db);
}

void BlenderImporter::ParseBlendFile(Blender::FileDatabase& db) {
    db.blocks.reserve(128);

    Blender::SectionParser parser(*db.reader, db.is_64bit);
    Blender::DNAParser dnaParser(db);
    bool haveDNA = false;
    for (;;) {
        parser.Next();
        const Blender::FileBlockHead& head = parser.GetCurrent();
        // Apart from an exception, ENDB is the only way out of this loop.
        if (head.code == "ENDB") break;
        if (head.code == "DNA1") {
            // The parser is told where the block ends: a block starting at 1000 with 500 bytes
            // gives 1500. The DNA block is not added to db.blocks.
            dnaParser.Parse(static_cast<uint32_t>(head.data_start + head.size));
            haveDNA = true;
            continue;
        }
        db.blocks.push_back(head);
    }
    if (!haveDNA) ThrowException("SDNA not found");
    // From here on the blocks follow the order of FileBlockHead's operator<, not that of the file.
    // The dictionary may come after the data it describes, so nothing is converted before this
    // loop has finished.
    std::sort(db.blocks.begin(), db.blocks.end());
}

void BlenderImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    Blender::FileDatabase db;
    std::shared_ptr<IOStream> stream = OpenShared(io, file);
    // Generated geometry (subdivision) is bounded by the size of the file.
    GeometryBudget budget(stream ? stream->FileSize() : 0, mCornersPerByte);
    // The stream is moved away here, which is why its size had to be taken beforehand.
    OpenBlendFile(std::move(stream), db);
    Blender::Scene blendScene;
    ExtractScene(blendScene, db);
    mBudget = &budget;
    // mBudget points at a local variable, so it must be cleared on every way out, exceptions
    // included. Being declared after budget, this guard is destroyed before it.
    struct Reset {
        GeometryBudget*& b;
        ~Reset() { b = nullptr; }
    } reset{mBudget};
    ConvertBlendFile(scene, blendScene, db);
    if (budget.Lowered()) LogWarn(budget.LoweredMessage("Subdivision modifiers are applied"));
}

void BlenderImporter::RefuseLaterFiles(const Blender::FileDatabase& db) {
    // Files since 2.80 keep their objects in collections; their dictionary says so.
    const Blender::Structure* ss = db.dna.Get("Scene");
    // The star is part of the name, as Blender's dictionary stores pointer fields with it. A
    // missing Scene structure is tolerated here, because ExtractScene reports it next.
    if ((ss && ss->Get("*master_collection")) || db.dna.Get("Collection")) {
        ThrowException("Scenes organised in collections (Blender 2.80 and later) are not supported");
    }
}

void BlenderImporter::ReportSkippedPointers(const Blender::FileDatabase& db) {
    for (const auto& lib : db.skipped.linked) {
        std::string names;
        for (const std::string& n : lib.second.names) names += (names.empty() ? "" : ", ") + n;
        // The names can be fewer than the references counted: 7 references with 3 names kept are
        // listed as "a, b, c, ...".
        if (lib.second.count > lib.second.names.size()) names += ", ...";
        LogWarn(Formatter::format() << lib.second.count << " references name data linked from the library `"
                                    << lib.first << "`, which is not loaded; they are read as null (" << names
                                    << ")");
    }
    if (db.skipped.unresolved.empty()) return;
    uint64_t total = 0;
    std::string fields;
    for (const auto& f : db.skipped.unresolved) {
        total += f.second;
        fields += (fields.empty() ? "" : ", ") + f.first + " (" + std::to_string(f.second) + ")";
    }
    LogWarn(Formatter::format() << total << " pointers name no data saved in the file and are read as null: "
                                << fields);
}

void BlenderImporter::ExtractScene(Blender::Scene& out, const Blender::FileDatabase& db) {
    RefuseLaterFiles(db);
    const Blender::Structure* ss = db.dna.Get("Scene");
    if (!ss) ThrowException("There is no `Scene` structure record");
    // Blocks name their structure by its position in the dictionary, so the pointer is turned back
    // into an index. This relies on Get returning a pointer into db.dna.structures.
    const size_t index = static_cast<size_t>(ss - db.dna.structures.data());

    const Blender::FileBlockHead* block = nullptr;
    for (const Blender::FileBlockHead& b : db.blocks) {
        // The loop does not stop at the first match: with several Scene blocks, the last one in
        // sorted order is loaded.
        if (b.sdna_index == index) block = &b;
    }
    if (!block) ThrowException("There is not a single `Scene` record to load");

    // Convert reads from the reader's current position, so that must be the start of the block's
    // data.
    db.reader->SetCurrentPos(block->data_start);
    ss->Convert(out, db);
    // Comes after Convert, so that pointers skipped while reading the scene are included.
    ReportSkippedPointers(db);

    Blender::GlobalLog::LogInfo("(Stats) Fields read: ", db.statistics.fields_read, ", pointers resolved: ",
                                db.statistics.pointers_resolved, ", cache hits: ", db.statistics.cache_hits,
                                ", cached objects: ", db.statistics.cached_objects);
}

namespace {

// Visits each Base of a list once, also when its links run in a circle.
template <typename F>
void WalkBases(const Blender::Base* base, F&& visit) {
    // For links A, B, C and back to B, the second insertion of B fails and the walk ends after
    // three visits.
    std::set<const Blender::Base*> seen;
    for (; base && seen.insert(base).second; base = base->next.get()) visit(*base);
}

} // namespace

void BlenderImporter::ConvertBlendFile(vxScene* out, const Blender::Scene& in, const Blender::FileDatabase& db) {
    Blender::ConversionData conv(db);
    conv.budget = mBudget;

    std::vector<const Blender::Object*> roots;
    // objectSet keeps conv.objects free of duplicates; ConvertNode removes an object from both
    // when it finds its parent.
    auto addWithParent = [&](const Blender::Object* obj) {
        if (conv.objectSet.insert(obj).second) conv.objects.push_back(obj);
    };
    // If the list starts with something other than a Base, the cast gives null and the walk visits
    // nothing.
    const Blender::Base* first = dynamic_cast<const Blender::Base*>(in.base.first.get());
    // An object named by two bases must still become a single root node.
    std::set<const Blender::Object*> rootSet;
    WalkBases(first, [&](const Blender::Base& b) {
        if (!b.object) return;
        if (b.object->parent) {
            addWithParent(b.object.get());
        } else if (rootSet.insert(b.object.get()).second) {
            roots.push_back(b.object.get());
        }
    });
    // A second walk, from the active base, picks up parented objects the first one did not reach;
    // those already known are ignored.
    WalkBases(in.basact.get(), [&](const Blender::Base& b) {
        if (b.object && b.object->parent) addWithParent(b.object.get());
    });

    // Objects with a parent are only reached through that parent, so without a root there is
    // nothing to start from.
    if (roots.empty()) ThrowException("Expected at least one object with no parent");

    vxNode* root = new vxNode("<BlenderRoot>");
    // Attached before any object is converted, so that nodes finished before an exception are
    // reachable from the scene. For the same reason the child count grows one by one.
    out->mRootNode = root;
    root->mChildren = new vxNode*[roots.size()]();
    for (const Blender::Object* obj : roots) {
        vxNode* child = ConvertNode(in, obj, conv, vxMatrix4x4(), 0);
        child->mParent = root;
        root->mChildren[root->mNumChildren++] = child;
    }
    // ConvertNode takes out each object it places under a parent, so those left over had no parent
    // that was converted.
    if (!conv.objects.empty()) {
        LogWarn(Formatter::format() << conv.objects.size()
                                    << " objects are skipped: their parents are not part of the scene");
    }
    if (const unsigned int renamed = MakeObjectNamesUnique(root, conv.namedObjects)) {
        LogWarn(Formatter::format("Lights and cameras whose name another node has are numbered: ") << renamed);
    }

    // Must precede the moves below, which empty the lists in conv.
    BuildMaterials(conv);

    // Copies the pointers into a plain array for the scene, then has the list give them up, so
    // that the elements do not end up with two owners. An empty list leaves the scene's count and
    // array as they were.
    auto move = [](auto& list, unsigned int& count, auto**& target) {
        if (list.empty()) return;
        using Elem = std::remove_pointer_t<std::remove_reference_t<decltype(list[0])>>;
        target = new Elem*[list.size()];
        for (size_t i = 0; i < list.size(); ++i) target[i] = list[i];
        count = static_cast<unsigned int>(list.size());
        list.dismiss();
    };
    move(conv.meshes, out->mNumMeshes, out->mMeshes);
    move(conv.lights, out->mNumLights, out->mLights);
    move(conv.cameras, out->mNumCameras, out->mCameras);
    move(conv.materials, out->mNumMaterials, out->mMaterials);
    move(conv.textures, out->mNumTextures, out->mTextures);

    // A file with only lights or cameras is still accepted, but marked as incomplete.
    if (!out->mNumMeshes) out->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
}

void BlenderImporter::CheckActualType(const Blender::ElemBase* dt, const char* check) {
    if (!dt->structureName || std::strcmp(dt->structureName, check) != 0) {
        ThrowException(Formatter::format("Expected object at ")
                       << static_cast<const void*>(dt) << " to be of type `" << check
                       << "`, but it claims to be a `" << (dt->structureName ? dt->structureName : "") << "`instead");
    }
}

template <typename T>
const T* BlenderImporter::ActualType(const Blender::ElemBase* dt, const char* check) {
    // Two checks: the structure name recorded from the file, then the C++ type itself, since a
    // matching name does not prove the cast will work.
    CheckActualType(dt, check);
    const T* out = dynamic_cast<const T*>(dt);
    if (!out) ThrowException(std::string("The data of an object is no `") + check + "` after all");
    return out;
}

void BlenderImporter::NotSupportedObjectType(const Blender::Object* obj, const char* type) {
    LogWarn(Formatter::format("Object `") << obj->id.name << "` - type is unsupported: `" << type
                                          << "`, skipping");
}

vxNode* BlenderImporter::ConvertNode(const Blender::Scene& in, const Blender::Object* obj,
                                     Blender::ConversionData& conv, const vxMatrix4x4& parentTransform,
                                     unsigned int depth) {
    if (depth > Limits::kMaxNodeDepth) ThrowException("The object hierarchy is nested too deeply");

    // Children are collected and removed before any recursion, because the nested calls erase from
    // conv.objects too and would invalidate this iterator. Removal also ensures that an object is
    // placed only once.
    std::vector<const Blender::Object*> children;
    for (auto it = conv.objects.begin(); it != conv.objects.end();) {
        if ((*it)->parent == obj) {
            children.push_back(*it);
            conv.objectSet.erase(*it);
            it = conv.objects.erase(it);
        } else {
            ++it;
        }
    }

    std::unique_ptr<vxNode> node(new vxNode(obj->id.Name()));
    if (obj->data) {
        switch (obj->type) {
        case Blender::Type_MESH: {
            // ConvertMesh may append several meshes or none. The node refers to the range that was
            // added: growing from 3 to 5 meshes gives it the indices 3 and 4.
            const size_t old = conv.meshes.size();
            ConvertMesh(in, obj, ActualType<Blender::Mesh>(obj->data.get(), "Mesh"), conv, conv.meshes);
            if (conv.meshes.size() > old) {
                node->mNumMeshes = static_cast<unsigned int>(conv.meshes.size() - old);
                node->mMeshes = new unsigned int[node->mNumMeshes];
                for (unsigned int i = 0; i < node->mNumMeshes; ++i) node->mMeshes[i] = static_cast<unsigned int>(old + i);
            }
            break;
        }
        case Blender::Type_LAMP: {
            vxLight* light = ConvertLight(in, obj, ActualType<Blender::Lamp>(obj->data.get(), "Lamp"), conv);
            if (light) {
                conv.lights.push_back(light);
                light->mName = node->mName;
                // The stored pointer leads to the name inside the light object, so it stays valid
                // when conv.lights grows. MakeObjectNamesUnique uses these pairs once the whole
                // tree exists.
                conv.namedObjects.push_back(NamedObject{node.get(), &light->mName});
            }
            break;
        }
        case Blender::Type_CAMERA: {
            vxCamera* cam = ConvertCamera(in, obj, ActualType<Blender::Camera>(obj->data.get(), "Camera"), conv);
            if (cam) {
                conv.cameras.push_back(cam);
                cam->mName = node->mName;
                conv.namedObjects.push_back(NamedObject{node.get(), &cam->mName});
            }
            break;
        }
        case Blender::Type_CURVE: NotSupportedObjectType(obj, "Curve"); break;
        case Blender::Type_SURF: NotSupportedObjectType(obj, "Surface"); break;
        case Blender::Type_FONT: NotSupportedObjectType(obj, "Font"); break;
        case Blender::Type_MBALL: NotSupportedObjectType(obj, "MetaBall"); break;
        case Blender::Type_WAVE: NotSupportedObjectType(obj, "Wave"); break;
        case Blender::Type_LATTICE: NotSupportedObjectType(obj, "Lattice"); break;
        default: break;
        }
    }

    // Blender stores the world matrix by columns.
    vxMatrix4x4 world;
    // The translation, for example, lies in obmat[3][0..2] and ends up in world[0..2][3].
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) world[r][c] = obj->obmat[c][r];
    }
    // A singular parent matrix has no inverse: the child keeps its world matrix.
    vxMatrix4x4 inverse = parentTransform;
    // obmat is relative to the world, a node's matrix to its parent. With the parent at x = 2 and
    // the object at x = 5, the node gets a shift of 3.
    node->mTransformation = inverse.Determinant() != 0.f ? inverse.Inverse() * world : world;

    if (!children.empty()) {
        node->mChildren = new vxNode*[children.size()]();
        for (const Blender::Object* child : children) {
            // The child receives the world matrix, not the node's relative one, because its own
            // obmat is a world matrix as well.
            vxNode* c = ConvertNode(in, child, conv, world, depth + 1);
            c->mParent = node.get();
            node->mChildren[node->mNumChildren++] = c;
        }
    }

    // Runs last, when the node already has its mesh indices and children.
    modifier_cache->ApplyModifiers(*node, conv, in, *obj);
    return node.release();
}

vxCamera* BlenderImporter::ConvertCamera(const Blender::Scene& in, const Blender::Object* obj,
                                         const Blender::Camera* cam, Blender::ConversionData&) {
    std::unique_ptr<vxCamera> out(new vxCamera());
    const std::string name = obj->id.Name();
    if (name.size() < VX_MAXLEN) out->mName = name;
    out->mPosition = vxVector3D(0.f, 0.f, 0.f);
    out->mUp = vxVector3D(0.f, 1.f, 0.f);
    // Blender cameras look along their own negative z axis with y up. Position and direction stay
    // local, as the node's matrix places the camera.
    out->mLookAt = vxVector3D(0.f, 0.f, -1.f);

    // The angle a sensor side spans at the lens, as Blender computes it.
    if (std::isfinite(cam->lens) && cam->lens > 0.f) {
        // Blender's sensor for files that store none.
        const float sensorX = cam->sensor_x > 0.f ? cam->sensor_x : 32.f;
        const float sensorY = cam->sensor_y > 0.f ? cam->sensor_y : 18.f;
        const float width = static_cast<float>(in.r.xsch) * in.r.xasp;
        const float height = static_cast<float>(in.r.ysch) * in.r.yasp;
        // Zero stands for an unknown aspect; the sensor is then taken to span the width. The pixel
        // aspect is included above, so 1920 x 1080 with square pixels gives 1.78.
        const float aspect = width > 0.f && height > 0.f && std::isfinite(width / height) ? width / height : 0.f;
        // Which side of the image the sensor spans: the larger one when it fits itself.
        bool vertical = false;
        float sensor = sensorX;
        if (aspect > 0.f && cam->sensor_fit == Blender::SensorFit_Vertical) {
            vertical = true;
            sensor = sensorY;
        } else if (aspect > 0.f && aspect < 1.f && cam->sensor_fit == Blender::SensorFit_Auto) {
            // For a portrait image in automatic mode the sensor's width is laid along the image
            // height, so sensor stays at sensorX.
            vertical = true;
        }
        // A 32 wide sensor with a lens of 35 gives 2 * atan(16 / 35), about 49.1 degrees.
        const float angle = 2.f * std::atan(0.5f * sensor / cam->lens);
        // A vertical angle is converted through the tangents of the half angles: 49.1 degrees at
        // an aspect of 0.5625 become about 28.8 degrees horizontally.
        out->mHorizontalFOV = vertical ? 2.f * std::atan(std::tan(0.5f * angle) * aspect) : angle;
        out->mAspect = aspect;
    }
    return out.release();
}

vxLight* BlenderImporter::ConvertLight(const Blender::Scene&, const Blender::Object* obj, const Blender::Lamp* lamp,
                                       Blender::ConversionData& conv) {
    std::unique_ptr<vxLight> out(new vxLight());
    const std::string name = obj->id.Name();
    if (name.size() < VX_MAXLEN) out->mName = name;
    switch (lamp->type) {
    case Blender::Lamp_Local: out->mType = vxLightSource_POINT; break;
    case Blender::Lamp_Sun:
        out->mType = vxLightSource_DIRECTIONAL;
        out->mDirection = vxVector3D(0.f, 0.f, -1.f);
        break;
    case Blender::Lamp_Spot: {
        out->mType = vxLightSource_SPOT;
        out->mDirection = vxVector3D(0.f, 0.f, -1.f);
        // The full cone angle: degrees up to 2.4x, radians in later files
        // (whose largest cone, 180 degrees, is pi).
        float size = lamp->spotsize;
        // In a file of version 249, 45 becomes 0.785. In later files a value above pi can only be
        // degrees; the small margin keeps a cone of exactly pi from being converted because of
        // rounding.
        if (conv.database.version < 250 || size > VX_MATH_PI_F + 1e-4f) size *= VX_MATH_PI_F / 180.f;
        if (std::isfinite(size) && size > 0.f) {
            // Clamped to 0..1, with NaN falling to 0. A size of 1.0 with a blend of 0.15 gives an
            // inner cone of 0.85, so the inner cone is never wider than the outer one.
            const float blend = lamp->spotblend > 0.f ? std::min(lamp->spotblend, 1.f) : 0.f;
            out->mAngleOuterCone = size;
            out->mAngleInnerCone = size * (1.f - blend);
        }
        break;
    }
    default: break;
    }
    // The energy is multiplied into the colour, so components may exceed 1.
    const vxColor3D c(lamp->r * lamp->energy, lamp->g * lamp->energy, lamp->b * lamp->energy);
    out->mColorDiffuse = out->mColorSpecular = out->mColorAmbient = c;
    return out.release();
}

} // namespace Vorlix
