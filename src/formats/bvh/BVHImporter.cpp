// BVH reader: recognition, loading, the tokenizer and the parser of the
// HIERARCHY and MOTION sections. The animation is made in BVHAnimation.cpp.
//
// The text is tokenized in place: tokens are runs of non-whitespace bytes, and
// a brace that begins a token is a token of its own. Joint blocks are read
// with an explicit stack, so the nesting depth of a file costs no call depth.
#include "formats/bvh/BVHImporter.h"

#include "common/ScopedStream.h"
#include "common/SkeletonMeshBuilder.h"
#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

template <>
const std::string LogFunctions<BVHImporter>::log_prefix = "BVH: ";

namespace {

const vxImporterDesc kDescription = {
    "BVH Importer (MoCap)",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour,
    0,
    0,
    0,
    0,
    "bvh",
};

// Longest piece of a token quoted in an error message; longer ones are cut
// and marked, so the message stays short enough to be logged.
constexpr size_t kMaxQuotedToken = 128;

// Whitespace as the C library's isspace() in the C locale.
bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Quote(const std::string& token) {
    if (token.size() <= kMaxQuotedToken) return token;
    return token.substr(0, kMaxQuotedToken) + "...";
}

// The value truncated toward zero, its low 32 bits; 0 outside the 64-bit range.
uint32_t TruncatedLowBits(float value) {
    if (!(value >= -9223372036854775808.0f && value < 9223372036854775808.0f)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

bool ChannelFromName(const std::string& name, BVHImporter::ChannelType& type) {
    static const struct {
        const char* name;
        BVHImporter::ChannelType type;
    } kChannels[] = {
        {"Xposition", BVHImporter::ChannelType_Xposition}, {"Yposition", BVHImporter::ChannelType_Yposition},
        {"Zposition", BVHImporter::ChannelType_Zposition}, {"Xrotation", BVHImporter::ChannelType_Xrotation},
        {"Yrotation", BVHImporter::ChannelType_Yrotation}, {"Zrotation", BVHImporter::ChannelType_Zrotation},
    };
    for (const auto& c : kChannels) {
        if (name == c.name) {
            type = c.type;
            return true;
        }
    }
    return false;
}

} // namespace

BVHImporter::BVHImporter()
    : mCursor(0), mLineNumber(1), mFrameTime(0.f), mFrameCount(0), mSkipSkeletonMesh(false) {}

BVHImporter::~BVHImporter() = default;

bool BVHImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "bvh") return true;
    if ((extension.empty() || checkSignature) && io) {
        const char* tokens[] = {"hierarchy"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200, false);
    }
    return false;
}

void BVHImporter::SetupProperties(const Importer* importer) {
    mSkipSkeletonMesh = importer->GetPropertyInteger(VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 0) != 0;
}

const vxImporterDesc* BVHImporter::GetInfo() const {
    return &kDescription;
}

void BVHImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    mPath = file;

    ScopedStream stream = OpenScoped(io, file);
    if (!stream) {
        throw DeadlyImportError("Failed to open file " + file + ".");
    }
    const size_t size = stream->FileSize();
    if (size == 0) {
        throw DeadlyImportError("File is too small.");
    }

    // The records point into the scene; drop them (and the samples) on every
    // way out, so nothing of this import outlives it.
    struct ClearRecords {
        std::vector<Node>& records;
        ~ClearRecords() { std::vector<Node>().swap(records); }
    } clearRecords{mNodeRecords};

    mText.resize(size);
    if (stream->Read(mText.data(), 1, size) != size) {
        throw DeadlyImportError("File read error");
    }
    mCursor = 0;
    mLineNumber = 1;
    mNodeRecords.clear();
    mFrameTime = 0.f;
    mFrameCount = 0;
    mObjects = ObjectBudget(size);

    ReadStructure(scene);
    if (mObjects.Exhausted()) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    if (!mSkipSkeletonMesh) {
        SkeletonMeshBuilder skeleton(scene);
    } else {
        // Without the skeleton mesh the scene has no mesh at all.
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    }

    CreateAnimation(scene);
}

std::string BVHImporter::GetNextToken() {
    const size_t end = mText.size();
    while (mCursor < end && IsWhitespace(mText[mCursor])) {
        if (mText[mCursor] == '\n') ++mLineNumber;
        ++mCursor;
    }

    std::string token;
    while (mCursor < end && !IsWhitespace(mText[mCursor])) {
        token.push_back(mText[mCursor++]);
        if (token.size() == 1 && (token[0] == '{' || token[0] == '}')) break;
    }
    return token;
}

float BVHImporter::GetNextTokenAsFloat() {
    const std::string token = GetNextToken();
    if (token.empty()) {
        ThrowAtLine("Unexpected end of file while trying to read a float");
    }

    float value = 0.f;
    const char* end = fast_atoreal_move<float>(token.c_str(), value, true);
    if (end != token.c_str() + token.size()) {
        ThrowAtLine("Expected a floating point number, but found \"" + Quote(token) + "\".");
    }
    return value;
}

void BVHImporter::ThrowAtLine(const std::string& text) const {
    throw DeadlyImportError(mPath + ":" + std::to_string(mLineNumber) + " - " + text);
}

void BVHImporter::ReadStructure(vxScene* scene) {
    if (GetNextToken() != "HIERARCHY") {
        ThrowAtLine("Expected header string \"HIERARCHY\".");
    }
    ReadHierarchy(scene);

    if (GetNextToken() != "MOTION") {
        ThrowAtLine("Expected beginning of motion data \"MOTION\".");
    }
    ReadMotion(scene);
}

void BVHImporter::ReadHierarchy(vxScene* scene) {
    if (GetNextToken() != "ROOT") {
        ThrowAtLine("Expected root node \"ROOT\".");
    }
    scene->mRootNode = ReadNode();
}

bool BVHImporter::TakeJoint(bool endSite) {
    // A joint makes a node, an animation channel and a bone of the skeleton mesh, an end site
    // a node and a bone. Once the budget refused one, the rest of the hierarchy is left out.
    if (!mObjects.Exhausted() && mObjects.TryTake({{ObjectBudget::Node, 1},
                                                   {ObjectBudget::Bone, mSkipSkeletonMesh ? 0 : 1},
                                                   {ObjectBudget::Channel, endSite ? 0 : 1}})) {
        return true;
    }
    if (mObjects.FirstRefusal()) {
        LogWarn(mObjects.Message(), "; the joints and end sites past it are left out, their motion values are "
                                    "read and dropped");
    }
    return false;
}

vxNode* BVHImporter::OpenJoint(size_t& record, bool leftOut) {
    const std::string name = GetNextToken();
    if (name.empty() || name == "{") {
        ThrowAtLine("Expected node name, but found \"" + Quote(name) + "\".");
    }
    const std::string brace = GetNextToken();
    if (brace != "{") {
        ThrowAtLine("Expected opening brace \"{\", but found \"" + Quote(brace) + "\".");
    }

    std::unique_ptr<vxNode> node(leftOut ? nullptr : new vxNode(name));
    record = mNodeRecords.size();
    mNodeRecords.emplace_back(node.get());
    return node.release();
}

vxNode* BVHImporter::ReadNode() {
    // One open joint block: its node, its record and the children read so far.
    struct OpenBlock {
        std::unique_ptr<vxNode> node;
        size_t record;
        std::vector<std::unique_ptr<vxNode>> children;
    };

    // The root always fits the budget's allowance. A joint left out has no node, and neither
    // have the joints and end sites in it.
    std::vector<OpenBlock> open;
    {
        mObjects.Take(ObjectBudget::Node, 1, log_prefix);
        mObjects.Take(ObjectBudget::Channel, 1, log_prefix);
        mObjects.Take(ObjectBudget::Bone, mSkipSkeletonMesh ? 0 : 1, log_prefix);
        OpenBlock root;
        root.node.reset(OpenJoint(root.record, false));
        open.push_back(std::move(root));
    }

    for (;;) {
        const std::string token = GetNextToken();
        OpenBlock& block = open.back();

        if (token == "OFFSET") {
            ReadNodeOffset(block.node.get());
        } else if (token == "CHANNELS") {
            ReadNodeChannels(mNodeRecords[block.record]);
        } else if (token == "JOINT") {
            const bool leftOut = !block.node || !TakeJoint(false);
            OpenBlock child;
            child.node.reset(OpenJoint(child.record, leftOut));
            open.push_back(std::move(child));
        } else if (token == "End") {
            const std::string site = GetNextToken();
            if (site != "Site") {
                ThrowAtLine("Expected \"End Site\" keyword, but found \"End " + Quote(site) + "\".");
            }
            const bool leftOut = !block.node || !TakeJoint(true);
            std::unique_ptr<vxNode> endSite(ReadEndSite(leftOut ? std::string() : block.node->mName.data, leftOut));
            if (endSite) {
                endSite->mParent = block.node.get();
                block.children.push_back(std::move(endSite));
            }
        } else if (token == "}") {
            std::unique_ptr<vxNode> node = std::move(block.node);
            if (!node) {
                open.pop_back();
                continue;
            }
            if (!block.children.empty()) {
                const size_t count = block.children.size();
                node->mChildren = new vxNode*[count];
                for (size_t i = 0; i < count; ++i) node->mChildren[i] = block.children[i].release();
                node->mNumChildren = static_cast<unsigned int>(count);
            }
            open.pop_back();
            if (open.empty()) return node.release();
            node->mParent = open.back().node.get();
            open.back().children.push_back(std::move(node));
        } else {
            ThrowAtLine("Unknown keyword \"" + Quote(token) + "\".");
        }
    }
}

vxNode* BVHImporter::ReadEndSite(const std::string& parentName, bool leftOut) {
    const std::string brace = GetNextToken();
    if (brace != "{") {
        ThrowAtLine("Expected opening brace \"{\", but found \"" + Quote(brace) + "\".");
    }

    std::unique_ptr<vxNode> node(leftOut ? nullptr : new vxNode("EndSite_" + parentName));
    std::string token = GetNextToken();
    while (token == "OFFSET") {
        ReadNodeOffset(node.get());
        token = GetNextToken();
    }
    if (token != "}") {
        ThrowAtLine("Unknown keyword \"" + Quote(token) + "\".");
    }
    return node.release();
}

void BVHImporter::ReadNodeOffset(vxNode* node) {
    const float x = GetNextTokenAsFloat();
    const float y = GetNextTokenAsFloat();
    const float z = GetNextTokenAsFloat();
    if (!node) return;
    node->mTransformation = vxMatrix4x4(1.f, 0.f, 0.f, x, 0.f, 1.f, 0.f, y, 0.f, 0.f, 1.f, z, 0.f, 0.f, 0.f, 1.f);
}

void BVHImporter::ReadNodeChannels(Node& record) {
    // A negative count reads names until one is not a channel name; the
    // names come from the text, so that ends at the latest at its end.
    const uint32_t count = TruncatedLowBits(GetNextTokenAsFloat());
    for (uint32_t i = 0; i != count; ++i) {
        const std::string token = GetNextToken();
        ChannelType type;
        if (!ChannelFromName(token, type)) {
            ThrowAtLine("Invalid channel specifier \"" + Quote(token) + "\".");
        }
        record.mChannelList.push_back(type);
    }
}

void BVHImporter::ReadMotion(vxScene* /*scene*/) {
    const std::string frames = GetNextToken();
    if (frames != "Frames:") {
        ThrowAtLine("Expected frame count \"Frames:\", but found \"" + Quote(frames) + "\".");
    }
    mFrameCount = TruncatedLowBits(GetNextTokenAsFloat());

    const std::string frame = GetNextToken();
    const std::string time = GetNextToken();
    if (frame != "Frame" || time != "Time:") {
        ThrowAtLine("Expected frame duration \"Frame Time:\", but found \"" + Quote(frame) + " " + Quote(time) +
                       "\".");
    }
    mFrameTime = GetNextTokenAsFloat();

    uint64_t channelsPerFrame = 0;
    for (const Node& record : mNodeRecords) channelsPerFrame += record.mChannelList.size();
    if (channelsPerFrame == 0) return;  // no value to read, however many frames

    // Reserve only for as many values as the rest of the text can hold (each
    // takes a byte and a separator); a larger count fails while reading.
    const uint64_t values = static_cast<uint64_t>(mFrameCount) * channelsPerFrame;
    const uint64_t remaining = mText.size() - mCursor;
    if (values <= (remaining + 1) / 2) {
        for (Node& record : mNodeRecords) {
            if (record.mSceneNode) {
                record.mSamples.reserve(static_cast<size_t>(mFrameCount) * record.mChannelList.size());
            }
        }
    }

    for (uint32_t f = 0; f < mFrameCount; ++f) {
        for (Node& record : mNodeRecords) {
            for (size_t c = 0; c < record.mChannelList.size(); ++c) {
                const float value = GetNextTokenAsFloat();
                if (record.mSceneNode) record.mSamples.push_back(value);
            }
        }
    }
}

} // namespace Vorlix
