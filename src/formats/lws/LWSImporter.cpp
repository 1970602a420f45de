/*
 * Imports LightWave scene and motion files as one merged scene. The text becomes a tree of lines,
 * and a reader turns its statements into items (objects, lights and cameras), with later
 * statements filling in the item added last. Parent links are set next, then the object files
 * named by the items are loaded as a batch. A node graph with lights, cameras and sampled channels
 * is built from the items, converted, and merged with the loaded scenes. Scenes can be fetched
 * only after the batch has run, and names must be final before the channels move into the
 * animation.
 */
#include "formats/lws/LWSImporter.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/config.h>
#include <vorlix/light.h>

#include "common/Hash.h"
#include "common/InputLimits.h"
#include "common/LeftHanded.h"
#include "common/LightAndCameraLimits.h"
#include "common/ObjectBudget.h"
#include "common/ObjectNames.h"
#include "common/ParsingUtils.h"
#include "common/ProcessHelper.h"
#include "common/SceneCombiner.h"
#include "common/ScopedStream.h"
#include "common/SkeletonMeshBuilder.h"
#include "common/fast_atof.h"
#include "core/BatchLoader.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace Vorlix {

template <>
const std::string LogFunctions<LWSImporter>::log_prefix = "LWS: ";

using namespace LWS;

namespace {

const vxImporterDesc kDesc = {"LightWave Scene Importer", "", "", "LightWave scene and motion files",
                              vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0, "lws mot"};

// Stands for a start or end frame that was not configured. Configuring exactly this frame number
// therefore has the same effect as configuring none.
constexpr int kUnset = 150392;

inline void SkipBlanks(const char*& p) {
    SkipSpaces(&p);
}

/** A real number at p (blanks skipped first); a text that is no number leaves `out` unchanged. */
bool ReadReal(const char*& p, float& out) {
    SkipBlanks(p);
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    // A digit has to follow the optional sign, so ".5" is refused. On refusal `p` stays at the
    // text, and further reads from it fail too: "1 x 3" read into three values sets the first and
    // leaves the other two as they were.
    if (*q < '0' || *q > '9') return false;
    p = fast_atoreal_move<float>(p, out, false);
    return true;
}

unsigned int ReadUInt(const char*& p) {
    SkipBlanks(p);
    return strtoul10(p, &p);
}

unsigned int ReadHex(const char*& p) {
    SkipBlanks(p);
    return strtoul16(p, &p);
}

inline bool StartsWithDigit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

void SetNodeName(vxNode* node, const std::string& name) {
    // Longer names are cut to their first 1023 characters, the same bound BuildGraph checks before
    // it puts "Pivot:" in front of a name.
    node->mName.Set(name.size() > 1023 ? name.substr(0, 1023) : name);
}

// An envelope block: its key count, then "Key" and "Behaviors" lines.
void ReadEnvelope(const Element& block, LWO::Envelope& envelope) {
    if (block.mChildren.empty()) {
        LWSImporter::LogError("Envelope descriptions must not be empty");
        return;
    }
    const size_t count = strtoul10(block.mChildren[0].mKeyword.c_str());
    // The count comes from the file and serves only as a hint. A count of 1000000 in a block of 4
    // lines reserves 4 keys; the keys themselves come from the lines below.
    envelope.mKeys.reserve(std::min(count, block.mChildren.size()));
    for (size_t i = 1; i < block.mChildren.size(); ++i) {
        const Element& child = block.mChildren[i];
        const char* p = child.mArguments.c_str();
        if (child.mKeyword == "Key") {
            envelope.mKeys.emplace_back();
            LWO::Key& key = envelope.mKeys.back();
            float time = 0.f;
            ReadReal(p, key.mValue);
            ReadReal(p, time);
            key.mTime = time;
            const unsigned int span = ReadUInt(p);
            // How many numbers after the span type are kept; mParams has to hold at least 5. The
            // line "Key 2 0.5 3 0 0 0" gives value 2 at time 0.5 with linear interpolation, and
            // the trailing zeros are not read.
            unsigned int params = 0;
            switch (span) {
            case 0: key.mInterpolation = LWO::Interpolation_TCB; params = 5; break;
            case 1:
            case 2: key.mInterpolation = LWO::Interpolation_Hermite; params = 5; break;
            case 3: key.mInterpolation = LWO::Interpolation_Linear; break;
            case 4: key.mInterpolation = LWO::Interpolation_Step; break;
            case 5: key.mInterpolation = LWO::Interpolation_Bezier2; params = 4; break;
            default: LWSImporter::LogError("Unknown span type"); break;
            }
            for (unsigned int k = 0; k < params; ++k) ReadReal(p, key.mParams[k]);
        } else if (child.mKeyword == "Behaviors") {
            envelope.mPreBehaviour = ReadUInt(p);
            envelope.mPostBehaviour = ReadUInt(p);
        }
    }
}

// The motion block of files before version 3: a channel count, then per channel a key count
// and one line per key, all on lines of their own after `it`.
void ReadEnvelope_Old(std::vector<Element>::const_iterator& it, const std::vector<Element>::const_iterator& end,
                      NodeDesc& item) {
    // Moves on by one line but never onto `end`. The loop in ItemReader::Read adds a step of its
    // own after the handler returns, so `it` has to stay on a real line or that step would pass
    // the end.
    const auto next = [&]() {
        if (it + 1 == end) {
            LWSImporter::LogError("Encountered unexpected end of file while parsing object motion");
            return false;
        }
        ++it;
        return true;
    };
    if (!next()) return;
    if (!StartsWithDigit(it->mKeyword)) return;
    const unsigned int channels = strtoul10(it->mKeyword.c_str());
    for (unsigned int i = 0; i < channels; ++i) {
        item.mChannels.emplace_back();
        LWO::Envelope& envelope = item.mChannels.back();
        envelope.mIndex = i;
        // The type is one above the index, as in ItemReader::Channel: the first channel has index
        // 0 and type 1.
        envelope.mType = i + 1;
        if (!next()) return;
        if (!StartsWithDigit(it->mKeyword)) continue;
        const unsigned int keys = strtoul10(it->mKeyword.c_str());
        for (unsigned int k = 0; k < keys; ++k) {
            if (!next()) return;
            LWO::Key key;
            // Element::Parse splits lines at the first blank, so a key line "1.5 10" arrives as
            // keyword "1.5", the value, and arguments "10", the time.
            const char* p = it->mKeyword.c_str();
            ReadReal(p, key.mValue);
            p = it->mArguments.c_str();
            float time = 0.f;
            ReadReal(p, time);
            key.mTime = time;
            envelope.mKeys.push_back(key);
        }
    }
}

// The object file a scene names: as written, else one or two folders up.
std::string FindLWOFile(IOSystem* io, const std::string& path) {
    std::string candidate = path;
    // A drive letter without a separator gets one: "C:Objects\a.lwo" becomes "C:\Objects\a.lwo".
    // The size test makes sure path[2] is there to look at.
    if (path.size() > 3 && path[1] == ':' && path[2] != '\\' && path[2] != '/') {
        candidate = path.substr(0, 1) + ":\\" + path.substr(2);
    }
    if (io->Exists(candidate.c_str())) return candidate;
    const std::string up = std::string("..") + io->getOsSeparator() + candidate;
    if (io->Exists(up.c_str())) return up;
    const std::string upUp = std::string("..") + io->getOsSeparator() + up;
    if (io->Exists(upUp.c_str())) return upUp;
    // If no place has the file, the path is returned without a folder step. The load request is
    // still made, and BuildGraph reports the file when no scene came of it.
    return candidate;
}

void Unexpected(const std::string& keyword) {
    LWSImporter::LogError("Unexpected keyword: '", keyword, "'");
}

// Reads the statements of a scene or motion file into items, one function per keyword.
class ItemReader {
public:
    /** Items are booked in an object budget for `fileSize` bytes, with a bone of the skeleton
     *  stand-in mesh for each node unless `standInBones` is false. */
    ItemReader(IOSystem* io, BatchLoader& loader, uint64_t fileSize, bool standInBones)
        : mIO(io), mLoader(loader), mObjects(fileSize), mStandInBones(standInBones) {}

    /** Reads the lines after the magic tag; throws when the tag is missing. */
    void Read(const std::vector<Element>& lines);

    // A list, because mCurrent, the parent links and the work stack of BuildGraph hold pointers to
    // items; a vector would move them as it grows.
    std::list<NodeDesc> items;
    /** True when items past the object budget were left out. */
    bool Cut() const { return mObjects.Exhausted(); }
    // Camera and light items that were kept. BuildMaster sizes its arrays by these two counts, so
    // they must not fall below the number of such items in the list.
    unsigned int cameraLines = 0;
    unsigned int lightLines = 0;
    // The range and rate that hold if the file has no statement for them.
    double firstFrame = 0.0;
    double lastFrame = 60.0;
    double framesPerSecond = 25.0;

private:
    using Handler = void (ItemReader::*)(const Element& line, const char* args);
    struct Keyword {
        const char* name;
        Handler handler;
    };
    static const Keyword kKeywords[];

    NodeDesc* AddItem(uint32_t kind, const char*& args, bool readId);
    // Whether the object budget holds an item of that kind; past it no further item is kept.
    bool Book(uint32_t kind);
    // An item past the budget is recognised by its address, as AddItem then returns mLeftOut and
    // not an entry of the list.
    bool Kept(const NodeDesc* item) const { return item != &mLeftOut; }
    // The current item, or null after reporting `keyword` as unexpected.
    NodeDesc* Current(const std::string& keyword) const;
    // The current item if it is a light, or null after reporting `keyword` as unexpected.
    NodeDesc* CurrentLight(const std::string& keyword) const;

    // Frame numbers are stored one lower than written: "FirstFrame 1" gives 0, and "LastFrame 60"
    // below gives 59.
    void FirstFrame(const Element&, const char* args) { firstFrame = double(strtoul10(args)) - 1.0; }
    void LastFrame(const Element&, const char* args) { lastFrame = double(strtoul10(args)) - 1.0; }
    void FramesPerSecond(const Element&, const char* args) { framesPerSecond = strtoul10(args); }
    void LoadObject(const Element& line, const char* args);
    void AddNullObject(const Element& line, const char* args);
    void Channel(const Element& line, const char* args);
    void Envelope(const Element& line, const char* args);
    void OldMotion(const Element& line, const char* args);
    void Behaviours(const Element& line, const char* args);
    void ParentItem(const Element& line, const char* args);
    void ParentObject(const Element& line, const char* args);
    void AddCamera(const Element& line, const char* args);
    void CameraName(const Element& line, const char* args);
    void AddLight(const Element& line, const char* args);
    void LightName(const Element& line, const char* args);
    void LightIntensity(const Element& line, const char* args);
    void LightType(const Element& line, const char* args);
    void LightFalloffType(const Element& line, const char* args);
    void LightConeAngle(const Element& line, const char* args);
    void LightEdgeAngle(const Element& line, const char* args);
    void LightColor(const Element& line, const char* args);
    void Pivot(const Element& line, const char* args);

    IOSystem* mIO;
    BatchLoader& mLoader;
    // Decides how statements are read: below 3, motion blocks and parents by number are taken;
    // from 4 on, item lines carry their own ids.
    unsigned int mVersion = 0;
    bool mMotionFile = false;
    // The next number for each kind of item, used where the file gives no id. It is indexed by
    // mItemKind, so the kinds have to stay below 4.
    unsigned int mCounts[4] = {0, 0, 0, 0};
    // The item that statements apply to: null before the first one, and &mLeftOut after an item
    // was refused. The second case ties the pointer to this very reader object.
    NodeDesc* mCurrent = nullptr;
    ObjectBudget mObjects;
    bool mStandInBones;
    // The item a line past the object budget adds: its statements are read into it and dropped.
    NodeDesc mLeftOut;
    // The line being read; the motion blocks of old files read on from it.
    std::vector<Element>::const_iterator mLine;
    std::vector<Element>::const_iterator mEnd;
};

// Statements not listed ("NumChannels", "ShowObject", ...) are skipped.
const ItemReader::Keyword ItemReader::kKeywords[] = {
    {"FirstFrame", &ItemReader::FirstFrame},
    {"LastFrame", &ItemReader::LastFrame},
    {"FramesPerSecond", &ItemReader::FramesPerSecond},
    {"LoadObjectLayer", &ItemReader::LoadObject},
    {"LoadObject", &ItemReader::LoadObject},
    {"AddNullObject", &ItemReader::AddNullObject},
    {"Channel", &ItemReader::Channel},
    {"Envelope", &ItemReader::Envelope},
    {"ObjectMotion", &ItemReader::OldMotion},
    {"CameraMotion", &ItemReader::OldMotion},
    {"LightMotion", &ItemReader::OldMotion},
    {"Pre/PostBehavior", &ItemReader::Behaviours},
    {"ParentItem", &ItemReader::ParentItem},
    {"ParentObject", &ItemReader::ParentObject},
    {"AddCamera", &ItemReader::AddCamera},
    {"CameraName", &ItemReader::CameraName},
    {"AddLight", &ItemReader::AddLight},
    {"LightName", &ItemReader::LightName},
    {"LightIntensity", &ItemReader::LightIntensity},
    {"LgtIntensity", &ItemReader::LightIntensity},
    {"LightType", &ItemReader::LightType},
    {"LightFalloffType", &ItemReader::LightFalloffType},
    {"LightConeAngle", &ItemReader::LightConeAngle},
    {"LightEdgeAngle", &ItemReader::LightEdgeAngle},
    {"LightColor", &ItemReader::LightColor},
    {"PivotPosition", &ItemReader::Pivot},
    {"PivotPoint", &ItemReader::Pivot},
};

void ItemReader::Read(const std::vector<Element>& lines) {
    if (lines.empty() || (lines[0].mKeyword != "LWSC" && lines[0].mKeyword != "LWMO")) {
        LWSImporter::ThrowException("Not a LightWave scene, magic tag LWSC not found");
    }
    mMotionFile = lines[0].mKeyword == "LWMO";
    if (lines.size() > 1) {
        mVersion = strtoul10(lines[1].mKeyword.c_str());
        DefaultLogger::get()->info(("LWS file format version is " + lines[1].mKeyword).c_str());
    }
    mEnd = lines.end();
    // The loop begins with the version line itself. A plain number matches no keyword and is
    // passed over, while a statement standing there is still handled. With the tag line alone the
    // loop starts at the end.
    for (mLine = lines.begin() + (lines.size() > 1 ? 1 : lines.size()); mLine != mEnd; ++mLine) {
        const std::string& key = mLine->mKeyword;
        for (const Keyword& k : kKeywords) {
            if (key == k.name) {
                (this->*k.handler)(*mLine, mLine->mArguments.c_str());
                break;
            }
        }
    }
}

// An item of a few bytes makes nodes (an object also a pivot), a light or camera, perhaps a
// channel and the bones of a stand-in skeleton: some kilobytes.
bool ItemReader::Book(uint32_t kind) {
    // An exhausted budget refuses at once, so the warning below is not repeated for each further
    // item.
    if (mObjects.Exhausted()) return false;
    const uint64_t nodes = kind == NodeDesc::ItemKind_Object ? 2 : 1;
    bool fits = mObjects.TryTake(ObjectBudget::Node, nodes) && mObjects.TryTake(ObjectBudget::Channel) &&
                mObjects.TryTake(ObjectBudget::Bone, mStandInBones ? nodes : 0);
    if (fits && kind == NodeDesc::ItemKind_Light) fits = mObjects.TryTake(ObjectBudget::Light);
    if (fits && kind == NodeDesc::ItemKind_Camera) fits = mObjects.TryTake(ObjectBudget::Camera);
    if (!fits) LWSImporter::LogWarn(mObjects.Message(), "; the items past it are left out");
    return fits;
}

// Makes the new item the current one and returns it, or mLeftOut if the budget refuses. With
// `readId` the id is read from `args`, which is moved on to the text after it; otherwise `args`
// stays put.
NodeDesc* ItemReader::AddItem(uint32_t kind, const char*& args, bool readId) {
    NodeDesc* item = &mLeftOut;
    if (Book(kind)) {
        items.emplace_back();
        item = &items.back();
    } else {
        // Reset for each refused item, so channels and names read for one do not pile up on the
        // next.
        mLeftOut = NodeDesc();
    }
    NodeDesc& d = *item;
    d.mItemKind = kind;
    if (readId) {
        // The top four bits are dropped, since the kind comes from the statement: "10000002"
        // leaves number 2.
        d.mNumber = ReadHex(args) & 0x0FFFFFFFu;
        SkipBlanks(args);
    } else {
        // Numbers count from 0 within each kind, so the first light is light 0 however many
        // objects come before it.
        d.mNumber = mCounts[kind]++;
    }
    // Set for a refused item as well; otherwise its statements would change the item before it.
    mCurrent = &d;
    return &d;
}

NodeDesc* ItemReader::Current(const std::string& keyword) const {
    if (!mCurrent) Unexpected(keyword);
    return mCurrent;
}

NodeDesc* ItemReader::CurrentLight(const std::string& keyword) const {
    if (mCurrent && mCurrent->mItemKind == NodeDesc::ItemKind_Light) return mCurrent;
    Unexpected(keyword);
    return nullptr;
}

void ItemReader::LoadObject(const Element& line, const char* args) {
    BatchLoader::PropertyMap props;
    const bool layered = line.mKeyword == "LoadObjectLayer";
    // The layer number stands before the id and becomes a property of this one request. In "2
    // 10000001 a.lwo" layer 2 is taken here, AddItem reads the id, and "a.lwo" is left as the
    // path.
    if (layered) props.ints[SuperFastHash(VX_CONFIG_IMPORT_LWO_ONE_LAYER_ONLY)] = int(strtoul10(args, &args));
    NodeDesc* d = AddItem(NodeDesc::ItemKind_Object, args, mVersion >= 4);
    SkipBlanks(args);
    // A refused item returns before the request, so its file is not loaded.
    if (!Kept(d)) return;
    d->mPath = FindLWOFile(mIO, args);
    d->mLoadId = mLoader.AddLoadRequest(d->mPath, 0, layered ? &props : nullptr);
}

void ItemReader::AddNullObject(const Element&, const char* args) {
    NodeDesc* d = AddItem(NodeDesc::ItemKind_Object, args, mVersion >= 4);
    // mPath stays empty, which marks the object as having no file: no scene is fetched for it, and
    // its node is named after mName.
    d->mName = args;
}

// A channel of the current item; in a motion file, the first one makes the item.
void ItemReader::Channel(const Element& line, const char* args) {
    if (!mCurrent) {
        if (!mMotionFile) {
            Unexpected(line.mKeyword);
            return;
        }
        // AddItem takes the text pointer by reference, so it needs a variable; with `readId` false
        // it is not read. The arguments of the channel line become the name of the item.
        const char* none = "";
        AddItem(NodeDesc::ItemKind_Object, none, false)->mName = args;
    }
    mCurrent->mChannels.emplace_back();
    mCurrent->mChannels.back().mIndex = strtoul10(args);
    mCurrent->mChannels.back().mType = mCurrent->mChannels.back().mIndex + 1;
}

void ItemReader::Envelope(const Element& line, const char*) {
    if (!mCurrent || mCurrent->mChannels.empty()) {
        Unexpected(line.mKeyword);
    } else {
        // Fills the channel opened last, so a Channel statement has to come before its Envelope.
        ReadEnvelope(line, mCurrent->mChannels.back());
    }
}

void ItemReader::OldMotion(const Element& line, const char*) {
    if (mVersion >= 3) return;
    // mLine is passed by reference: the reader moves it over the lines of the block, and Read goes
    // on behind them.
    if (NodeDesc* item = Current(line.mKeyword)) ReadEnvelope_Old(mLine, mEnd, *item);
}

void ItemReader::Behaviours(const Element& line, const char* args) {
    if (mVersion != 2) return;
    NodeDesc* item = Current(line.mKeyword);
    if (!item) return;
    for (LWO::Envelope& e : item->mChannels) {
        e.mPreBehaviour = ReadUInt(args);
        e.mPostBehaviour = ReadUInt(args);
    }
}

void ItemReader::ParentItem(const Element& line, const char* args) {
    // The id is kept whole, kind bits included, because LinkParents compares it with
    // NodeDesc::Id(). Zero counts as no parent.
    if (NodeDesc* item = Current(line.mKeyword)) item->mParentId = ReadHex(args);
}

// Files before version 3 name the parent by its object number.
void ItemReader::ParentObject(const Element& line, const char* args) {
    if (mVersion >= 3) return;
    // Puts the object kind into the top bits to form a full id: parent 2 becomes 0x10000002.
    if (NodeDesc* item = Current(line.mKeyword)) item->mParentId = ReadUInt(args) | 0x10000000u;
}

void ItemReader::AddCamera(const Element&, const char* args) {
    if (Kept(AddItem(NodeDesc::ItemKind_Camera, args, mVersion >= 4))) ++cameraLines;
}

void ItemReader::CameraName(const Element& line, const char* args) {
    if (!mCurrent || mCurrent->mItemKind != NodeDesc::ItemKind_Camera) {
        Unexpected(line.mKeyword);
    } else {
        mCurrent->mName = args;
    }
}

void ItemReader::AddLight(const Element&, const char* args) {
    if (Kept(AddItem(NodeDesc::ItemKind_Light, args, mVersion >= 4))) ++lightLines;
}

void ItemReader::LightName(const Element& line, const char* args) {
    if (NodeDesc* light = CurrentLight(line.mKeyword)) light->mName = args;
}

void ItemReader::LightIntensity(const Element&, const char* args) {
    if (NodeDesc* light = CurrentLight("LightIntensity")) ReadReal(args, light->mLightIntensity);
}

void ItemReader::LightType(const Element& line, const char* args) {
    if (NodeDesc* light = CurrentLight(line.mKeyword)) light->mLightType = ReadUInt(args);
}

void ItemReader::LightFalloffType(const Element& line, const char* args) {
    if (NodeDesc* light = CurrentLight(line.mKeyword)) light->mLightFalloffType = ReadUInt(args);
}

void ItemReader::LightConeAngle(const Element& line, const char* args) {
    if (NodeDesc* light = CurrentLight(line.mKeyword)) ReadReal(args, light->mLightConeAngle);
}

void ItemReader::LightEdgeAngle(const Element& line, const char* args) {
    if (NodeDesc* light = CurrentLight(line.mKeyword)) ReadReal(args, light->mLightEdgeAngle);
}

void ItemReader::LightColor(const Element& line, const char* args) {
    NodeDesc* light = CurrentLight(line.mKeyword);
    if (!light) return;
    ReadReal(args, light->mLightColor.r);
    ReadReal(args, light->mLightColor.g);
    ReadReal(args, light->mLightColor.b);
}

void ItemReader::Pivot(const Element&, const char* args) {
    NodeDesc* item = Current("PivotPosition");
    if (!item) return;
    ReadReal(args, item->mPivot.x);
    ReadReal(args, item->mPivot.y);
    ReadReal(args, item->mPivot.z);
    // Makes BuildGraph keep this pivot in place of the one taken from the loaded object file.
    item->mPivotSet = true;
}

// Parent links: the first item with the named id is the parent. Returns the number of items
// without a parent; throws when there is none.
size_t LinkParents(std::list<NodeDesc>& items) {
    std::unordered_map<uint32_t, std::vector<NodeDesc*>> byId;
    for (NodeDesc& d : items) {
        std::vector<NodeDesc*>& slot = byId[d.Id()];
        // Two entries are enough: if one is the item itself, the other can still be its parent.
        // The cap also keeps the search below short when a great many items share one id.
        if (slot.size() < 2) slot.push_back(&d);
    }
    for (NodeDesc& b : items) {
        if (!b.mParentId) continue;
        const auto found = byId.find(b.mParentId);
        if (found == byId.end()) continue;
        NodeDesc* parent = nullptr;
        bool more = false;
        for (NodeDesc* a : found->second) {
            // An item that names its own id is not linked to itself; it takes another item of that
            // id or stays without a parent.
            if (a == &b) continue;
            if (!parent) {
                parent = a;
            } else {
                more = true;
            }
        }
        if (!parent) continue;
        b.mParentDesc = parent;
        // Each item is added to one parent at most, so BuildGraph reaches it no more than once.
        parent->mChildren.push_back(&b);
        if (more) LWSImporter::LogError("Found cross reference in scenegraph");
    }
    size_t roots = 0;
    for (const NodeDesc& d : items) roots += d.mParentDesc ? 0 : 1;
    // Reached with an empty list, or when each item has a parent and the links therefore run in
    // loops. A loop beside a real root does not stop the import, but BuildGraph does not reach its
    // items and they get no nodes.
    if (!roots) LWSImporter::ThrowException("Unable to find scene root node");
    return roots;
}

// Every item fetches its scene from the loader, which hands each one over with its last
// fetch; nothing allocates until then, so no scene is owned twice or by no one.
std::vector<std::unique_ptr<vxScene>> TakeLoadedScenes(BatchLoader& loader, std::list<NodeDesc>& items) {
    std::vector<vxScene*> fetched;
    fetched.reserve(items.size());
    std::vector<std::unique_ptr<vxScene>> owned;
    owned.reserve(items.size());
    for (NodeDesc& d : items) {
        // Lights, cameras and null objects have no path and made no request.
        if (d.mPath.empty()) continue;
        d.mScene = loader.GetImport(d.mLoadId);
        if (d.mScene) fetched.push_back(d.mScene);
    }
    std::sort(fetched.begin(), fetched.end());
    // Items naming the same file can hold the same scene pointer. Sorting brings equal pointers
    // together, so each scene ends up with exactly one owner.
    fetched.erase(std::unique(fetched.begin(), fetched.end()), fetched.end());
    for (vxScene* s : fetched) owned.emplace_back(s);
    return owned;
}

} // namespace

// What the BuildGraph calls for the separate top items share: where results go, how many lights
// and cameras exist so far, and which loaded scenes have already been changed.
struct LWSImporter::BuildState {
    std::vector<AttachmentInfo>* attachments;
    vxScene* master;
    // The next free slot in the master's camera array, and at the same time the number made so
    // far; `lights` works the same way.
    unsigned int cameras = 0;
    unsigned int lights = 0;
    std::vector<vxNodeAnim*>* channels;
    // Keys the repeated curves of all items may add.
    LWO::RepeatBudget repeats{Limits::kMaxRepeatedKeysPerImport};
    // Loaded scenes: whether their root was a pivot node, and its pivot.
    std::map<const vxScene*, std::pair<bool, vxVector3D>> pivots;
    // The lights and cameras with their nodes, and the channels of those nodes.
    std::vector<NamedObject> objects;
    // The number is the channel's index in `channels`, by which InternReadFile renames it after
    // its node. It is valid as long as the channels are not reordered or moved out.
    std::vector<std::pair<const vxNode*, size_t>> objectChannels;
};

LWSImporter::LWSImporter() = default;
LWSImporter::~LWSImporter() = default;

bool LWSImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string ext = GetExtension(file);
    // A known extension is enough and the file is not opened. The tag is looked at if there is no
    // extension or the caller asks for the check.
    if (ext == "lws" || ext == "mot") return true;
    if (ext.empty() || checkSignature) {
        static const char tokens[2][4] = {{'L', 'W', 'S', 'C'}, {'L', 'W', 'M', 'O'}};
        // The tags are copied byte by byte, so the integers hold them in file order whatever the
        // byte order of the machine.
        uint32_t stored[2];
        std::memcpy(&stored[0], tokens[0], 4);
        std::memcpy(&stored[1], tokens[1], 4);
        return CheckMagicToken(io, file, stored, 2, 0, 4);
    }
    return false;
}

void LWSImporter::SetupProperties(const Importer* importer) {
    mFavourSpeed = importer->GetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 0) != 0;
    mConfiguredStart = importer->GetPropertyInteger(VX_CONFIG_IMPORT_LWS_ANIM_START, kUnset);
    mConfiguredEnd = importer->GetPropertyInteger(VX_CONFIG_IMPORT_LWS_ANIM_END, kUnset);
    if (mConfiguredStart > mConfiguredEnd) std::swap(mConfiguredStart, mConfiguredEnd);
    // The configured frames keep fields of their own, because InternReadFile overwrites
    // mFirstFrame and mLastFrame with the values of each file.
    mFirstFrame = mConfiguredStart;
    mLastFrame = mConfiguredEnd;
    mNoSkeletonMesh = importer->GetPropertyInteger(VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 0) != 0;
}

const vxImporterDesc* LWSImporter::GetInfo() const {
    return &kDesc;
}

// Builds a name from the item and its id, which tells items of one name apart. An object loaded
// from "Objects/ship.lwo" with id 0x10000001 becomes "ship_(10000001)"; other items use their own
// name as the base.
void LWSImporter::SetupNodeName(vxNode* node, const NodeDesc& item) {
    std::string base;
    if (item.mItemKind == NodeDesc::ItemKind_Object && !item.mPath.empty()) {
        const std::string::size_type slash = item.mPath.find_last_of("\\/");
        base = slash == std::string::npos ? item.mPath : item.mPath.substr(slash + 1);
        // Looked for after the folders are cut off, so a dot in a folder name does not shorten the
        // result.
        const std::string::size_type dot = base.find_last_of('.');
        if (dot != std::string::npos) base.erase(dot);
    } else {
        base = item.mName;
    }
    char id[16];
    // Two characters, eight hex digits, one bracket and the terminator make 12 bytes, within the
    // 16 of the buffer.
    std::snprintf(id, sizeof(id), "_(%08X)", item.Id());
    SetNodeName(node, base + id);
}

// Fills in the node of an item and those of its descendants, using a stack of its own. For each
// item it sets the name, adds the object, light or camera, takes pose and channel from the
// envelopes, then creates empty child nodes and queues them.
void LWSImporter::BuildGraph(vxNode* top, NodeDesc& topItem, BuildState& state) {
    // Items deeper than a node tree may be hang below the scene root.
    struct Work {
        vxNode* node;
        NodeDesc* item;
        unsigned int depth;
    };
    std::vector<Work> work{{top, &topItem, 1}};
    while (!work.empty()) {
        Work w = work.back();
        work.pop_back();
        vxNode* node = w.node;
        NodeDesc& item = *w.item;
        SetupNodeName(node, item);
        // The node that children of this item hang from: its own node, or for an object the pivot
        // node below it.
        vxNode* receiver = node;
        unsigned int depth = w.depth;

        if (item.mItemKind == NodeDesc::ItemKind_Object) {
            vxScene* obj = item.mScene;
            if (!item.mPath.empty() && !obj) LogError("Failed to read external file ", item.mPath);
            if (obj) {
                // Items that load the same file share one scene: its root is taken apart once.
                auto known = state.pivots.find(obj);
                if (known == state.pivots.end()) {
                    known = state.pivots.emplace(obj, std::make_pair(false, vxVector3D())).first;
                    // A root with a single child is taken to hold just the pivot, as its
                    // translation. The translation is noted, the root removed and the child put in
                    // its place.
                    if (obj->mRootNode && obj->mRootNode->mNumChildren == 1) {
                        vxNode* old = obj->mRootNode;
                        known->second = std::make_pair(
                            true, vxVector3D(old->mTransformation.a4, old->mTransformation.b4, -old->mTransformation.c4));
                        vxNode* child = old->mChildren[0];
                        // Detached before the delete, so that the old root does not take its child
                        // with it.
                        old->mChildren[0] = nullptr;
                        old->mNumChildren = 0;
                        delete old;
                        child->mParent = nullptr;
                        // The offset is applied by the pivot node made below, so the child's own
                        // translation is cleared.
                        child->mTransformation.a4 = child->mTransformation.b4 = child->mTransformation.c4 = 0.f;
                        obj->mRootNode = child;
                    }
                }
                // A pivot set in the scene file has priority. Otherwise the one noted for this
                // scene is used, also for later items that share it and no longer find the
                // original root.
                if (known->second.first && !item.mPivotSet) item.mPivot = known->second.second;
            }
            const std::string prefixed = std::string("Pivot:") + node->mName.C_Str();
            // The prefix adds 6 characters, so a name longer than 1017 stays without it.
            if (prefixed.size() <= 1023) node->mName.Set(prefixed);

            // Allocated before the child array: if the array allocation throws, the new node is
            // still owned and freed, and mNumChildren has not yet been raised.
            std::unique_ptr<vxNode> owned(new vxNode());
            node->mChildren = new vxNode*[1];
            node->mNumChildren = 1;
            vxNode* pivot = node->mChildren[0] = owned.release();
            pivot->mParent = node;
            // The negated pivot moves the content so that the pivot point falls on the origin of
            // `node`, which carries the motion. With a pivot of (1, 0, 0) the content shifts by -1
            // along x, and rotations of `node` turn it about that point.
            pivot->mTransformation.a4 = -item.mPivot.x;
            pivot->mTransformation.b4 = -item.mPivot.y;
            pivot->mTransformation.c4 = -item.mPivot.z;
            SetupNodeName(pivot, item);
            // The merge hangs the loaded scene below the pivot node, not below the animated node
            // itself.
            if (obj) state.attachments->emplace_back(obj, pivot);
            receiver = pivot;
            // The pivot is a level of its own and counts toward the depth limit.
            ++depth;
        } else if (item.mItemKind == NodeDesc::ItemKind_Light) {
            vxLight* light = new vxLight();
            // In bounds because the array has a slot for each kept light and an item is visited
            // once at most.
            state.master->mLights[state.lights++] = light;
            light->mName = node->mName;
            // Registers the name with its node, so that MakeObjectNamesUnique can change both
            // together.
            state.objects.push_back(NamedObject{node, &light->mName});
            light->mColorDiffuse = light->mColorSpecular =
                vxColor3D(item.mLightColor.r * item.mLightIntensity, item.mLightColor.g * item.mLightIntensity,
                          item.mLightColor.b * item.mLightIntensity);
            if (item.mLightType == 2) {
                light->mType = vxLightSource_SPOT;
                // Degrees to radians; the edge angle is added outside the cone. A cone of 30 with
                // an edge of 5 gives 30 degrees (0.524) inside and 35 degrees (0.611) outside.
                light->mAngleInnerCone = item.mLightConeAngle * 0.017453292f;
                light->mAngleOuterCone = (item.mLightConeAngle + item.mLightEdgeAngle) * 0.017453292f;
                // A negative edge angle makes the outer cone the smaller one, which is the case
                // handled here.
                if (NarrowInnerCone(*light)) {
                    LogWarn("The inner cone of light ", light->mName.C_Str(), " is wider than its outer cone; "
                            "it is narrowed to the outer one");
                }
            } else if (item.mLightType == 1) {
                light->mType = vxLightSource_DIRECTIONAL;
            } else {
                light->mType = vxLightSource_POINT;
            }
            if (item.mLightFalloffType == 1) {
                light->mAttenuationConstant = 1.f;
            } else {
                light->mAttenuationQuadratic = 1.f;
            }
        } else {
            vxCamera* camera = new vxCamera();
            state.master->mCameras[state.cameras++] = camera;
            camera->mName = node->mName;
            state.objects.push_back(NamedObject{node, &camera->mName});
        }

        LWO::AnimResolver resolver(item.mChannels, mFramesPerSecond, &state.repeats);
        resolver.ExtractBindPose(node->mTransformation);
        // With equal first and last frames there is nothing to sample, and the node keeps just its
        // bind pose.
        if (mFirstFrame != mLastFrame) {
            resolver.SetRange(mFirstFrame, mLastFrame);
            vxNodeAnim* channel = nullptr;
            resolver.ExtractAnimChannel(&channel, LWO::AnimFlag_Sample | LWO::AnimFlag_StartAtZero);
            if (channel) {
                // Copied after the "Pivot:" prefix was added, so the channel carries the final
                // name of the animated node.
                channel->mNodeName = node->mName;
                if (item.mItemKind != NodeDesc::ItemKind_Object) {
                    // The size before push_back is the index this channel is about to get, so the
                    // two statements must keep their order.
                    state.objectChannels.emplace_back(node, state.channels->size());
                }
                state.channels->push_back(channel);
            }
        }

        if (item.mChildren.empty()) continue;
        vxNode* holder = receiver;
        // A child needs up to two levels, as an object brings its pivot node along. If those would
        // pass the limit, the children go below the scene root.
        if (depth + 2 > Limits::kMaxNodeDepth) {
            LogWarn("Items nest too deeply, hanging them below the scene root");
            holder = state.master->mRootNode;
        }
        // Children of the scene root are appended to its list; others get a list of their own.
        std::vector<vxNode*> kids(holder->mChildren, holder->mChildren + holder->mNumChildren);
        const size_t first = kids.size();
        for (size_t i = 0; i < item.mChildren.size(); ++i) {
            vxNode* n = new vxNode();
            n->mParent = holder;
            kids.push_back(n);
        }
        // Only the array of pointers is replaced. The nodes stay where they are, so pointers to
        // them on the work stack and in the attachments remain valid.
        delete[] holder->mChildren;
        holder->mNumChildren = static_cast<unsigned int>(kids.size());
        holder->mChildren = new vxNode*[kids.size()];
        std::copy(kids.begin(), kids.end(), holder->mChildren);
        // Nodes below the scene root start again at depth 1, like the top items.
        const unsigned int childDepth = holder == state.master->mRootNode ? 1 : depth + 1;
        // Pushed in reverse, so the stack hands the children out in their listed order. Lights,
        // cameras and channels are therefore made depth first in that order.
        for (size_t i = item.mChildren.size(); i-- > 0;) {
            work.push_back({kids[first + i], item.mChildren[i], childDepth});
        }
    }
}

// The scene of the items: a node per item below "<LWSRoot>", with the lights and cameras of
// the items and their sampled channels.
std::unique_ptr<vxScene> LWSImporter::BuildMaster(std::list<NodeDesc>& items, size_t roots, unsigned int cameraLines,
                                                  unsigned int lightLines, BuildState& state) {
    std::unique_ptr<vxScene> master(new vxScene());
    master->mRootNode = new vxNode("<LWSRoot>");
    // Zero-filled and sized by the kept items. Fewer may be made, since items caught in a parent
    // loop are not reached; mNumCameras and mNumLights then give the smaller real counts.
    if (cameraLines) master->mCameras = new vxCamera*[cameraLines]();
    if (lightLines) master->mLights = new vxLight*[lightLines]();
    state.master = master.get();

    vxNode* rootNode = master->mRootNode;
    rootNode->mChildren = new vxNode*[roots];
    // The top nodes are all placed before the first BuildGraph call. That call may replace the
    // root's child array with one that has no spare slots, and adding another top node afterwards
    // would write past its end.
    std::vector<std::pair<vxNode*, NodeDesc*>> tops;
    tops.reserve(roots);
    for (NodeDesc& d : items) {
        if (d.mParentDesc) continue;
        vxNode* node = new vxNode();
        rootNode->mChildren[rootNode->mNumChildren++] = node;
        node->mParent = rootNode;
        tops.emplace_back(node, &d);
    }
    for (const auto& top : tops) {
        // Counts cover the lights and cameras made so far, so a failure frees exactly those.
        BuildGraph(top.first, *top.second, state);
        master->mNumCameras = state.cameras;
        master->mNumLights = state.lights;
    }
    // An array can end up without entries when its items all sit in parent loops.
    DropIfEmpty(master->mCameras, master->mNumCameras);
    DropIfEmpty(master->mLights, master->mNumLights);
    return master;
}

// One animation of all channels, which it takes over.
void LWSImporter::AddAnimation(vxScene& master, std::vector<vxNodeAnim*>& channels) const {
    vxAnimation* anim = new vxAnimation();
    master.mNumAnimations = 1;
    master.mAnimations = new vxAnimation*[1];
    master.mAnimations[0] = anim;
    anim->mName.Set("LWSMasterAnim");
    anim->mTicksPerSecond = mFramesPerSecond;
    // Both end frames count: frames 0 to 59 last 59 - (0 - 1) = 60 ticks.
    anim->mDuration = mLastFrame - (mFirstFrame - 1.0);
    // Keys behind the scene's range stay; the animation lasts until its latest
    // one, which need not be the last of a file whose keys are out of order.
    auto latest = [&anim](const auto* keys, unsigned int count) {
        for (unsigned int k = 0; k < count; ++k) anim->mDuration = std::max(anim->mDuration, keys[k].mTime);
    };
    for (const vxNodeAnim* c : channels) {
        latest(c->mPositionKeys, c->mNumPositionKeys);
        latest(c->mRotationKeys, c->mNumRotationKeys);
        latest(c->mScalingKeys, c->mNumScalingKeys);
    }
    anim->mNumChannels = static_cast<unsigned int>(channels.size());
    anim->mChannels = new vxNodeAnim*[channels.size()];
    std::copy(channels.begin(), channels.end(), anim->mChannels);
    // The channels now belong to the animation. Emptying the list keeps the ChannelOwner in
    // InternReadFile from deleting them a second time.
    channels.clear();
}

void LWSImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open LWS file " + file + ".");
    std::vector<char> text;
    TextFileToBuffer(stream.get(), text);
    // The text is in memory, so the file is closed before the loader opens others.
    stream.reset();

    Element root;
    const char* p = text.data();
    root.Parse(p);
    BatchLoader loader(io, file);

    ItemReader reader(io, loader, text.size(), !mNoSkeletonMesh);
    // Besides collecting the items, this queues a load request for each kept object, which LoadAll
    // works through later.
    reader.Read(root.mChildren);
    mFirstFrame = reader.firstFrame;
    mLastFrame = reader.lastFrame;
    mFramesPerSecond = reader.framesPerSecond;
    // A configured start or end replaces the file's.
    if (mConfiguredStart != kUnset) mFirstFrame = mConfiguredStart;
    if (mConfiguredEnd != kUnset) mLastFrame = mConfiguredEnd;

    // Comes before LoadAll, so a file without a root item fails before its object files are
    // loaded.
    const size_t roots = LinkParents(reader.items);
    loader.LoadAll();
    std::vector<std::unique_ptr<vxScene>> loaded = TakeLoadedScenes(loader, reader.items);

    std::vector<AttachmentInfo> attachments;
    std::vector<vxNodeAnim*> channels;
    // Frees the sampled channels if a later step throws. It refers to the list itself, so after
    // AddAnimation has emptied that list there is nothing left to delete.
    struct ChannelOwner {
        std::vector<vxNodeAnim*>& list;
        ~ChannelOwner() {
            for (vxNodeAnim* c : list) delete c;
        }
    } channelOwner{channels};
    BuildState state;
    // These two pointers have no defaults and must be set before BuildMaster, which fills both
    // lists through them.
    state.attachments = &attachments;
    state.channels = &channels;

    std::unique_ptr<vxScene> master = BuildMaster(reader.items, roots, reader.cameraLines, reader.lightLines, state);
    // Lights and cameras of one name (items of one id in a damaged file) are
    // numbered with their nodes and channels.
    if (const unsigned int renamed = MakeObjectNamesUnique(master->mRootNode, state.objects)) {
        // Channels find their nodes by name, so they take over the new ones. This has to happen
        // before AddAnimation, which empties `channels` and would make these indices invalid.
        for (const auto& c : state.objectChannels) channels[c.second]->mNodeName = c.first->mName;
        LogWarn("Lights and cameras whose name another node has are numbered: ", renamed);
    }
    if (state.repeats.cut) {
        LogWarn("Curves repeated before their first key add at most ", Limits::kMaxRepeatedKeysPerImport,
                " keys to a scene; some are repeated less far");
    }
    if (!channels.empty()) AddAnimation(*master, channels);

    // Covers the built graph with its lights, cameras and channels. The loaded scenes join in the
    // merge below and do not pass through this call.
    LeftHanded::ConvertScene(master.get());

    const unsigned int flags = mFavourSpeed ? MergeFlag_GenUniqueNames
                                            : MergeFlag_GenUniqueNames | MergeFlag_GenUniqueMatNames |
                                                  MergeFlag_GenUniqueNamesIfNecessary;
    // The merge takes over the loaded scenes through the attachments. The owners let go first, or
    // the scenes would be freed twice.
    for (std::unique_ptr<vxScene>& s : loaded) s.release();
    // Points at the caller's scene, so the merge fills that one and does not hand back a new
    // scene.
    vxScene* dest = scene;
    SceneCombiner::MergeScenes(&dest, master.release(), attachments, flags);

    if (reader.Cut() || loader.Cut()) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    if (!scene->mNumMeshes || !scene->mNumMaterials) {
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        // An animated scene without meshes gets a mesh made from its nodes; the constructor does
        // the work. The bones of this mesh are the ones booked for each item in ItemReader::Book.
        if (scene->mNumAnimations && !mNoSkeletonMesh) SkeletonMeshBuilder builder(scene);
    }
}

} // namespace Vorlix
