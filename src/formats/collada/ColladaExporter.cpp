// The Collada writer's frame: entry, scene checks, the asset element with
// its unit and up axis, the visual scene, and indented XML lines.
#include "formats/collada/ColladaExporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/quaternion.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>
#include <vorlix/vector3.h>

#include "common/ParsingUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>

namespace Vorlix {

// Writes a vxScene as a Collada 1.4.1 document in two phases. The constructor checks the scene,
// then settles what the text depends on: root, unit, up axis, materials and node ids. WriteFile
// only prints those results, so it can run more than once. Node ids lie in mNodeIds in depth-first
// order and are taken by a running counter, so the walk that assigns them and the walk that writes
// must visit the same nodes in the same order. The line helpers print through mOut, which is set
// only while WriteFile runs.
template <> const std::string LogFunctions<ColladaExporter>::log_prefix = "Collada export: ";

namespace {

// Indentation stops growing here: deep node trees would otherwise make the
// document grow with the square of their depth.
const size_t kMaxIndent = 128;

// Belongs to the 1.4 schema, so it has to agree with the version attribute WriteFile puts next to
// it.
const char* const kNamespace = "http://www.collada.org/2005/11/COLLADASchema";

// The local time, to the second, without a time-zone suffix.
std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts;
#if defined(_WIN32)
    // The two calls differ in argument order and result: localtime_s takes the output first and
    // returns 0 on success, localtime_r takes it last and returns null on failure.
    const bool ok = now != static_cast<std::time_t>(-1) && localtime_s(&parts, &now) == 0;
#else
    const bool ok = now != static_cast<std::time_t>(-1) && localtime_r(&now, &parts) != nullptr;
#endif
    char text[32];
    // strftime returns 0 when the text does not fit, leaving the buffer unspecified. The fixed
    // date keeps the asset element well formed in that case and when the clock fails.
    if (!ok || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts) == 0) return "1970-01-01T00:00:00";
    return text;
}

// The tolerance is absolute. A NaN on either side compares false, so a broken scale or rotation
// makes ChooseRoot add a root instead of matching a known case.
bool Near(float a, float b) {
    return std::fabs(a - b) <= 1e-6f;
}

// Compares component by component, so the negated quaternion, though the same rotation, does not
// match. ChooseRoot then adds a root, which keeps the full matrix.
bool SameRotation(const vxQuaternion& q, float w, float x, float y, float z) {
    return Near(q.w, w) && Near(q.x, x) && Near(q.y, y) && Near(q.z, z);
}

} // namespace

// ---------------------------------------------------------------------------
void ExportSceneCollada(const char* path, IOSystem* io, const vxScene* scene) {
    const std::string file = path ? path : "";

    // out/model.dae: folder "out/", base name "model"; model.dae keeps its extension.
    std::string folder, baseName = file;
    const size_t separator = file.find_last_of("/\\");
    if (separator != std::string::npos) {
        // The folder keeps its trailing separator, so a file name can be appended directly.
        folder = file.substr(0, separator + 1);
        baseName = file.substr(separator + 1);
        // Searched after the separator is cut off, so a dot in a folder name does no harm:
        // "v1.2/model" stays "model". Only the last extension goes: "out/a.b.dae" gives "a.b".
        const size_t dot = baseName.rfind('.');
        if (dot != std::string::npos) baseName.erase(dot);
    }

    // Built before the output is opened, so a scene that CheckScene refuses throws before
    // WriteOutputFile is called.
    ColladaExporter exporter(scene, io, folder, baseName);
    WriteOutputFile(io, file, "wt", ".dae", [&](TextOutput& out) { exporter.WriteFile(out); });
}

ColladaExporter::ColladaExporter(const vxScene* scene, IOSystem* io, const std::string& folder,
                                 const std::string& baseName)
    : mScene(scene), mFileSystem(io), mFolder(folder), mBaseName(baseName) {
    // The order matters. The later steps index arrays that only CheckScene has tested, and
    // AssignNodeIds comes last because it reads mAddedRoot and mRootName from ChooseRoot and must
    // keep clear of the material ids.
    CheckScene();
    WriteTextures();
    ChooseRoot();
    ReadMaterials();
    AssignNodeIds();
}

ColladaExporter::~ColladaExporter() = default;

std::string ColladaExporter::GetText() {
    TextOutput out;
    WriteFile(out);
    return out.str();
}

// ---------------------------------------------------------------------------
bool ColladaExporter::IsWritten(const vxMesh* mesh) {
    // The one test for whether a mesh appears in the document. CheckScene, IdTaken, ChooseRoot and
    // WriteNodeStart all rely on it; if they disagreed, a node could refer to a geometry that does
    // not exist.
    return mesh->mNumFaces && mesh->mNumVertices;
}

// Throws at the first defect found. The writing code follows mesh, material and child references
// without testing them again, so a new kind of reference needs its check here.
void ColladaExporter::CheckScene() const {
    if (!mScene) throw DeadlyImportError("Collada export: no scene given");
    if (!mScene->mRootNode) throw DeadlyImportError("Collada export: the scene has no root node");
    if (mScene->mNumMeshes && !mScene->mMeshes) throw DeadlyImportError("Collada export: the scene has no mesh array");
    if (mScene->mNumMaterials && !mScene->mMaterials) {
        throw DeadlyImportError("Collada export: the scene has no material array");
    }
    if (mScene->mNumTextures && !mScene->mTextures) {
        throw DeadlyImportError("Collada export: the scene has no texture array");
    }

    for (unsigned int i = 0; i < mScene->mNumTextures; ++i) {
        const vxTexture* t = mScene->mTextures[i];
        if (!t) throw DeadlyImportError("Collada export: embedded texture " + std::to_string(i) + " is missing");
        if (!t->mHeight && t->mWidth && !t->pcData) {
            throw DeadlyImportError("Collada export: embedded texture " + std::to_string(i) + " has no data");
        }
    }

    for (unsigned int m = 0; m < mScene->mNumMeshes; ++m) {
        const vxMesh* mesh = mScene->mMeshes[m];
        if (!mesh) throw DeadlyImportError("Collada export: mesh " + std::to_string(m) + " is missing");
        // A mesh that is not written may have a bad material index or null arrays, because nothing
        // in the document refers to it.
        if (!IsWritten(mesh)) continue;
        if (!mesh->mFaces) throw DeadlyImportError("Collada export: mesh " + std::to_string(m) + " has no face array");
        if (!mesh->mVertices) throw DeadlyImportError("Collada export: mesh " + std::to_string(m) + " has no positions");
        // WriteNodeStart looks the material up with this index unchecked. In a scene without
        // materials even index 0 is refused.
        if (mesh->mMaterialIndex >= mScene->mNumMaterials) {
            throw DeadlyImportError("Collada export: mesh " + std::to_string(m) + " refers to material " +
                                    std::to_string(mesh->mMaterialIndex) + ", which does not exist");
        }
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const vxFace& face = mesh->mFaces[f];
            if (face.mNumIndices && !face.mIndices) {
                throw DeadlyImportError("Collada export: a face of mesh " + std::to_string(m) + " has no index array");
            }
            for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                // With 8 vertices the last valid index is 7; 8 is refused.
                if (face.mIndices[k] >= mesh->mNumVertices) {
                    throw DeadlyImportError("Collada export: a face of mesh " + std::to_string(m) +
                                            " refers to vertex " + std::to_string(face.mIndices[k]) + " of " +
                                            std::to_string(mesh->mNumVertices));
                }
            }
        }
    }

    // The node tree, without recursion.
    std::vector<const vxNode*> stack(1, mScene->mRootNode);
    // An explicit stack keeps a very deep tree from exhausting the call stack. Null children are
    // refused before they are pushed, so each popped node can be dereferenced.
    while (!stack.empty()) {
        const vxNode* node = stack.back();
        stack.pop_back();
        if (node->mNumMeshes && !node->mMeshes) throw DeadlyImportError("Collada export: a node has no mesh list");
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] >= mScene->mNumMeshes) {
                throw DeadlyImportError("Collada export: a node refers to mesh " + std::to_string(node->mMeshes[i]) +
                                        ", which does not exist");
            }
        }
        if (node->mNumChildren && !node->mChildren) throw DeadlyImportError("Collada export: a node has no child list");
        for (unsigned int i = 0; i < node->mNumChildren; ++i) {
            if (!node->mChildren[i]) throw DeadlyImportError("Collada export: a node has a null child");
            stack.push_back(node->mChildren[i]);
        }
    }
}

// ---------------------------------------------------------------------------
std::string ColladaExporter::IdFromName(const std::string& name, const char* fallback) {
    // Different names can end in the same id: "a b" and "a_b" both give "a_b". UniqueId separates
    // them afterwards.
    std::string id = name.empty() ? std::string(fallback) : name;
    for (char& c : id) {
        if (!IsLetterOrDigit(c) && c != '_' && c != '-' && c != '.') c = '_';
    }
    // An id starts with a letter or '_'.
    const char first = id.empty() ? '0' : id[0];
    // Digits, '-' and '.' are allowed inside an id but not in front: "3box" becomes "_3box". An
    // empty id counts as starting with a digit and becomes "_".
    if (!(IsLetter(first) || first == '_')) id.insert(0, 1, '_');
    return id;
}

// Unlike IdFromName, this keeps bytes from 0x80 up, so UTF-8 letters survive, and it has no
// fallback: an empty name stays empty.
std::string ColladaExporter::NameFromName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // Where char is signed, UTF-8 bytes are negative; without the cast they would never reach
        // 0x80.
        const bool beyondAscii = static_cast<unsigned char>(c) >= 0x80;
        if (!beyondAscii && !IsLetterOrDigit(c) && c != '_' && c != '-' && c != '.') c = '_';
    }
    if (!out.empty()) {
        const char first = out[0];
        const bool startsWell = IsLetter(first) || first == '_' || static_cast<unsigned char>(first) >= 0x80;
        if (!startsWell) out.insert(0, 1, '_');
    }
    return out;
}

void ColladaExporter::AppendNameAttribute(const std::string& name) {
    const std::string value = NameFromName(name);
    // The name attribute is optional, and an empty value would not be a valid XML name, so it is
    // left out.
    if (value.empty()) return;
    mOut->Append(" name=\"");
    AppendEscaped(value);
    mOut->Append("\"");
}

namespace {

// What follows a material's id in the ids of what belongs to it.
const char* const kMaterialIdSuffixes[] = {"-fx", "-ambient-image", "-diffuse-image", "-specular-image",
                                           "-emission-image", "-reflective-image", "-transparent-image",
                                           "-normal-image"};

// What follows "meshId" and the index in the ids of a geometry's parts:
// nothing, "-vertices", or a source ("-positions", "-normals", "-tex3",
// "-color0") with or without "-array".
bool IsGeometryIdRest(const std::string& rest) {
    if (rest.empty() || rest == "-vertices") return true;
    std::string source = rest;
    // "-positions-array" is cut to "-positions" and tested as such. "-vertices" was tested before
    // the cut, so "-vertices-array" is not a reserved form.
    if (source.size() > 6 && source.compare(source.size() - 6, 6, "-array") == 0) source.resize(source.size() - 6);
    if (source == "-positions" || source == "-normals") return true;
    const auto set = [&source](const char* prefix, size_t length) {
        // Exactly one digit from 0 to 7 may follow the prefix: "-tex3" matches, "-tex8" and
        // "-tex12" do not.
        return source.size() == length + 1 && source.compare(0, length, prefix) == 0 && source[length] >= '0' &&
               source[length] <= '7';
    };
    return set("-tex", 4) || set("-color", 6);
}

} // namespace

// Covers the ids already given and also those that are only derived while writing, which mIds need
// not contain.
bool ColladaExporter::IdTaken(const std::string& id) const {
    if (mIds.count(id)) return true;
    // What belongs to a material: its id and a suffix ("m0Steel-fx").
    const size_t dash = id.find('-');
    // "m0Steel-fx" splits at the first dash into "m0Steel" and "-fx". The whole rest must equal a
    // suffix, so "m0Steel-fx2" is not taken by this rule.
    if (dash != std::string::npos && mMaterialIds.count(id.substr(0, dash))) {
        for (const char* suffix : kMaterialIdSuffixes) {
            if (id.compare(dash, std::string::npos, suffix) == 0) return true;
        }
    }
    // A written mesh's geometry and its parts: "meshId", the index, then
    // nothing or the part ("meshId3", "meshId3-positions").
    if (id.compare(0, 6, "meshId") != 0) return false;
    uint64_t index = 0;
    size_t i = 6;
    // Reads at most ten digits, enough for a 32-bit mesh index and too few to overflow 64 bits. An
    // eleventh digit stays in the rest, which IsGeometryIdRest then refuses.
    for (; i < id.size() && IsDigit(id[i]) && i < 16; ++i) index = 10 * index + uint64_t(id[i] - '0');
    // Indices are written without leading zeros, so "meshId0" is a derived form but "meshId03" is
    // not.
    if (i == 6 || (id[6] == '0' && i > 7) || !IsGeometryIdRest(id.substr(i))) return false;
    // Only meshes that are written reserve their ids: in a scene with two meshes "meshId5" is
    // free. The range test must come first, as it guards the array access.
    return index < mScene->mNumMeshes && IsWritten(mScene->mMeshes[index]);
}

std::string ColladaExporter::UniqueId(const std::string& base) {
    if (!IdTaken(base)) {
        mIds.insert(base);
        return base;
    }
    // The second "Box" becomes Box_2, unless that is taken too. A numbered
    // id has none of the derived forms above, so only the given ids can
    // take it, and the loop ends.
    unsigned int& number = mIdNumbers[base];
    // A new map entry starts at 0 and is raised to 2. The counter is kept per base, so many nodes
    // of one name do not try every number again. If "Box_2" is already given, the second "Box"
    // becomes "Box_3".
    if (number < 2) number = 2;
    for (;;) {
        std::string id = base + "_" + std::to_string(number++);
        if (!IdTaken(id)) {
            mIds.insert(id);
            return id;
        }
    }
}

void ColladaExporter::AssignNodeIds() {
    // The scene takes its id before the nodes do, so a node named like the root gets the numbered
    // one.
    mSceneId = UniqueId(IdFromName(mRootName, "Scene"));
    // Depth-first pre-order, as WriteSceneLibrary writes the nodes.
    const vxNode* root = mScene->mRootNode;
    std::vector<const vxNode*> stack;
    // An added root makes the old root an ordinary node that needs an id; otherwise only its
    // children are nodes of the document.
    if (mAddedRoot) {
        stack.push_back(root);
    } else {
        for (unsigned int i = root->mNumChildren; i > 0; --i) stack.push_back(root->mChildren[i - 1]);
    }
    while (!stack.empty()) {
        const vxNode* node = stack.back();
        stack.pop_back();
        const std::string name(node->mName.data, strnlen(node->mName.data, node->mName.length));
        // WriteNodeStart fetches ids by position. Pushing children in reverse makes the first
        // child come off the stack first, which gives the writing order.
        mNodeIds.push_back(UniqueId(IdFromName(name, "node")));
        for (unsigned int i = node->mNumChildren; i > 0; --i) stack.push_back(node->mChildren[i - 1]);
    }
}

// ---------------------------------------------------------------------------
void ColladaExporter::ChooseRoot() {
    // Taken once here, so the created and modified dates agree and repeated writes give the same
    // time.
    mTimeText = LocalTimeText();

    const vxNode* root = mScene->mRootNode;
    vxVector3D scaling, position;
    vxQuaternion rotation;
    root->mTransformation.Decompose(scaling, rotation, position);

    // A uniform scale travels as the unit, one of the three axis rotations as
    // the up axis; anything else needs a new root, under which the old one is
    // written as an ordinary node with its whole matrix.
    bool newRoot = false;
    // All three pairs are compared because closeness within a tolerance does not carry over from
    // two pairs to the third. A scale of 0.01 on each axis gives the unit 0.01; (1, 1, 2) needs a
    // new root.
    if (Near(scaling.x, scaling.y) && Near(scaling.x, scaling.z) && Near(scaling.y, scaling.z)) {
        mUnit = static_cast<float>((static_cast<double>(scaling.x) + scaling.y + scaling.z) / 3.0);
    } else {
        mUnit = 1.f;
        newRoot = true;
    }

    // Sine and cosine of 45 degrees, the half angle of a quarter turn: (h, 0, 0, h) is +90 degrees
    // about z, (h, -h, 0, 0) is -90 degrees about x.
    const float h = 0.70710677f;
    if (SameRotation(rotation, h, 0.f, 0.f, h)) {
        mUpAxis = "X_UP";
    } else if (SameRotation(rotation, 1.f, 0.f, 0.f, 0.f)) {
        mUpAxis = "Y_UP";
    } else if (SameRotation(rotation, h, -h, 0.f, 0.f)) {
        mUpAxis = "Z_UP";
    } else {
        mUpAxis = "Y_UP";
        newRoot = true;
    }

    // Neither unit nor up axis can carry a translation.
    if (std::fabs(position.x) > 1e-6f || std::fabs(position.y) > 1e-6f || std::fabs(position.z) > 1e-6f) newRoot = true;
    // Without children the visual scene would contain no node at all.
    if (!root->mNumChildren) newRoot = true;
    // The root itself is no node of the document: meshes it refers to would
    // be instanced nowhere.
    for (unsigned int i = 0; i < root->mNumMeshes && !newRoot; ++i) {
        if (IsWritten(mScene->mMeshes[root->mMeshes[i]])) newRoot = true;
    }

    mAddedRoot = newRoot;
    // The old root's matrix is now written in full, so unit and axis go back to neutral. Keeping a
    // unit of 0.01 found above would apply that scale twice.
    if (newRoot) {
        mRootName = "Scene";
        mUpAxis = "Y_UP";
        mUnit = 1.f;
    } else {
        mRootName.assign(root->mName.data, strnlen(root->mName.data, root->mName.length));
    }
}

void ColladaExporter::WriteFile(TextOutput& out) {
    mOut = &out;
    mDepth = 0;
    mIndent.clear();
    // Each write must take the ids from the start again, or nodes would get the wrong ones and the
    // index would run past the list.
    mNextNode = 0;
    mNonFinite = 0;

    Line("<?xml version=\"1.0\"?>");
    BeginLine().Append("<COLLADA xmlns=\"").Append(kNamespace).Append("\" version=\"1.4.1\">");
    EndLine();
    PushIndent();

    WriteHeader();
    WriteMaterials();
    WriteGeometryLibrary();
    WriteSceneLibrary();

    Line("<scene>");
    PushIndent();
    BeginLine().Append("<instance_visual_scene url=\"#").Append(mSceneId).Append("\" />");
    EndLine();
    PopIndent();
    Line("</scene>");
    PopIndent();
    Line("</COLLADA>");
    mOut = nullptr;
    if (mNonFinite) LogWarn("wrote ", mNonFinite, " numbers that were NaN or infinite as 0");
}

void ColladaExporter::WriteHeader() {
    Line("<asset>");
    PushIndent();
    Line("<contributor>");
    PushIndent();
    Line("<author>Vorlix</author>");
    Line("<authoring_tool>Vorlix Collada Exporter</authoring_tool>");
    PopIndent();
    Line("</contributor>");
    BeginLine().Append("<created>").Append(mTimeText).Append("</created>");
    EndLine();
    BeginLine().Append("<modified>").Append(mTimeText).Append("</modified>");
    EndLine();
    // Carries the root's uniform scale, since a root that was not added has no matrix in the
    // document.
    BeginLine().Append("<unit name=\"meter\" meter=\"");
    AppendNumber(mUnit).Append("\" />");
    EndLine();
    BeginLine().Append("<up_axis>").Append(mUpAxis).Append("</up_axis>");
    EndLine();
    PopIndent();
    Line("</asset>");
}

// ---------------------------------------------------------------------------
void ColladaExporter::WriteSceneLibrary() {
    Line("<library_visual_scenes>");
    PushIndent();
    BeginLine().Append("<visual_scene id=\"").Append(mSceneId).Append("\"");
    AppendNameAttribute(mRootName);
    mOut->Append(">");
    EndLine();
    PushIndent();

    const vxNode* root = mScene->mRootNode;
    if (mAddedRoot) {
        WriteNode(root);
    } else {
        for (unsigned int i = 0; i < root->mNumChildren; ++i) WriteNode(root->mChildren[i]);
    }

    PopIndent();
    Line("</visual_scene>");
    PopIndent();
    Line("</library_visual_scenes>");
}

// Leaves the node element open and the indentation raised; WriteNode closes both once the children
// are written.
void ColladaExporter::WriteNodeStart(const vxNode* node) {
    BeginLine().Append("<node id=\"").Append(mNodeIds[mNextNode++]).Append("\"");
    AppendNameAttribute(std::string(node->mName.data, strnlen(node->mName.data, node->mName.length)));
    mOut->Append(">");
    EndLine();
    PushIndent();

    const vxMatrix4x4& m = node->mTransformation;
    // Collada lists a matrix row by row, so the translation is the 4th, 8th and 12th number.
    const float values[16] = {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4,
                              m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
    TextOutput& out = BeginLine().Append("<matrix>");
    for (int i = 0; i < 16; ++i) {
        if (i) out.Append(' ');
        AppendNumber(values[i]);
    }
    out.Append("</matrix>");
    EndLine();

    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        const unsigned int index = node->mMeshes[i];
        const vxMesh* mesh = mScene->mMeshes[index];
        if (!IsWritten(mesh)) continue;
        BeginLine().Append("<instance_geometry url=\"#meshId").AppendUInt(index).Append("\">");
        EndLine();
        PushIndent();
        Line("<bind_material>");
        PushIndent();
        Line("<technique_common>");
        PushIndent();
        // Collada matches the symbol with the material attribute of the geometry's primitives. A
        // mesh has a single material, so one fixed name is enough.
        BeginLine()
            .Append("<instance_material symbol=\"theresonlyone\" target=\"#")
            .Append(mMaterialList[mesh->mMaterialIndex].mName)
            .Append("\">");
        EndLine();
        // The effect's texcoord="CHANNELn" names texture-coordinate set n of the geometry.
        PushIndent();
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) {
            // Gaps keep their numbers: sets 0 and 2 are bound as CHANNEL0 and CHANNEL2.
            if (!mesh->mTextureCoords[s]) continue;
            BeginLine().Append("<bind_vertex_input semantic=\"CHANNEL").AppendUInt(s);
            mOut->Append("\" input_semantic=\"TEXCOORD\" input_set=\"").AppendUInt(s).Append("\" />");
            EndLine();
        }
        PopIndent();
        Line("</instance_material>");
        PopIndent();
        Line("</technique_common>");
        PopIndent();
        Line("</bind_material>");
        PopIndent();
        Line("</instance_geometry>");
    }
}

void ColladaExporter::WriteNode(const vxNode* start) {
    // Depth first without recursion; each entry holds the next child to write.
    std::vector<std::pair<const vxNode*, unsigned int>> stack;
    WriteNodeStart(start);
    stack.emplace_back(start, 0u);
    while (!stack.empty()) {
        const vxNode* node = stack.back().first;
        const unsigned int next = stack.back().second;
        if (next < node->mNumChildren) {
            // Advanced before the child is pushed, because afterwards back() is the child's entry.
            // When the child is done, this node resumes with the next sibling.
            ++stack.back().second;
            const vxNode* child = node->mChildren[next];
            WriteNodeStart(child);
            stack.emplace_back(child, 0u);
        } else {
            PopIndent();
            Line("</node>");
            stack.pop_back();
        }
    }
}

// ---------------------------------------------------------------------------
TextOutput& ColladaExporter::BeginLine() {
    return mOut->Append(mIndent);
}

void ColladaExporter::EndLine() {
    mOut->Append(mLineEnd);
}

void ColladaExporter::Line(const char* text) {
    mOut->Append(mIndent).Append(text).Append(mLineEnd);
}

void ColladaExporter::PushIndent() {
    // The depth counts on past the limit, so closing elements shrink the indentation at the right
    // level: depth 70 gets 128 spaces instead of 140, depth 63 gets 126.
    ++mDepth;
    mIndent.assign(std::min(2 * mDepth, kMaxIndent), ' ');
}

void ColladaExporter::PopIndent() {
    // The depth is unsigned; below zero it would wrap to a huge value.
    if (mDepth) --mDepth;
    mIndent.assign(std::min(2 * mDepth, kMaxIndent), ' ');
}

void ColladaExporter::AppendEscaped(const vxString& text) {
    // The copy ends at the stored length or the first null byte, whichever comes first.
    AppendEscaped(std::string(text.data, strnlen(text.data, text.length)));
}

void ColladaExporter::AppendEscaped(const std::string& text) {
    // Attribute text: the markup characters as entities, the white-space
    // controls as character references (kept through attribute
    // normalisation), and the controls XML 1.0 forbids as '_'.
    for (const char c : text) {
        switch (c) {
        case '&': mOut->Append("&amp;"); break;
        case '<': mOut->Append("&lt;"); break;
        case '>': mOut->Append("&gt;"); break;
        case '"': mOut->Append("&quot;"); break;
        case '\'': mOut->Append("&apos;"); break;
        case '\t': mOut->Append("&#9;"); break;
        case '\n': mOut->Append("&#10;"); break;
        case '\r': mOut->Append("&#13;"); break;
        default:
            // The cast keeps UTF-8 bytes, negative where char is signed, from being taken for
            // control characters and replaced.
            mOut->Append(static_cast<unsigned char>(c) < 0x20 ? '_' : c);
            break;
        }
    }
}

} // namespace Vorlix
