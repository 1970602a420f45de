/*
 * Checks a scene for broken structure. Execute walks the node tree, then meshes, animations,
 * cameras, lights, textures and materials, and the order matters: later checks use names, counts
 * and pointers that earlier ones have tested. A hard fault goes to ReportError, which throws, so a
 * run ends at the first one; a doubtful value goes to ReportWarning, which logs and lets the run
 * go on. Node names and the grouping of meshes by material are gathered at most once per run and
 * then shared, so the scene must not change during a run.
 */
#include "core/ValidateDataStructure.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_set>

namespace Vorlix {

namespace {

// Stands for "no position" in the duplicate searches and for "no current material". It is the
// largest unsigned value, so it also works as the start of a minimum search.
const unsigned int kNone = 0xFFFFFFFFu;

// Formats into a stack buffer first and allocates a larger one only if the text does not fit. If
// formatting fails, the bare format string is returned, so a message still comes out.
std::string FormatV(const char* format, va_list args) {
    char small[3072];
    va_list copy;
    // A va_list cannot be read twice. The first attempt uses up the copy, which leaves args intact
    // for the second.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return format;
    // The result of vsnprintf leaves out the terminating zero: 3071 characters just fit the
    // buffer, while 3072 need the second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    // One extra character gives vsnprintf room for its terminating zero; the resize afterwards
    // removes it from the string.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The text of a name up to its first NUL inside the buffer; safe to print
// whatever the name holds.
std::string Printable(const vxString& s) {
    // The length field is not consulted, because this also prints names whose length has not been
    // checked. Without a NUL the whole VX_MAXLEN bytes are taken.
    const void* nul = std::memchr(s.data, '\0', VX_MAXLEN);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - s.data) : VX_MAXLEN;
    return std::string(s.data, n);
}

// The compared part of a name: its length and bytes. A length beyond the
// buffer gives false; such a name equals no other.
bool NameView(const vxString& s, std::string_view& out) {
    if (s.length > VX_MAXLEN) return false;
    // The view points into the name itself and copies nothing, so it is valid only as long as the
    // vxString lives unchanged.
    out = std::string_view(s.data, s.length);
    return true;
}

inline bool ReadInt(const vxMaterialProperty* prop, int& out) {
    // The size is tested before reading, and the bytes are copied because a property's data need
    // not be aligned for an int. On false, out keeps its old value.
    if (!prop->mData || prop->mDataLength < 4) return false;
    std::memcpy(&out, prop->mData, 4);
    return true;
}

// For each element, the position of the first later element with the same
// name, or kNone. Null elements are skipped.
template <typename T>
std::vector<unsigned int> NextWithSameName(const T* const* array, unsigned int count) {
    std::vector<unsigned int> next(count, kNone);
    std::unordered_map<std::string_view, unsigned int> later;
    later.reserve(count);
    // Going backwards, the map holds the nearest later position of each name. For the names A, B,
    // A, A the result is 2, kNone, 3, kNone: each A points to the next A, not to the last. One
    // pass with a hash map replaces comparing every pair.
    for (unsigned int i = count; i-- > 0;) {
        std::string_view name;
        if (!array[i] || !NameView(array[i]->mName, name)) continue;
        auto it = later.find(name);
        if (it != later.end()) {
            next[i] = it->second;
            it->second = i;
        } else {
            later.emplace(name, i);
        }
    }
    return next;
}

} // namespace

// Counts the nodes in the tree under node, itself included, whose name has the same length and
// bytes. A null node or a name with an overlong length gives 0.
unsigned int HasNameMatch(const vxString& name, vxNode* node) {
    std::string_view wanted;
    if (!node || !NameView(name, wanted)) return 0;
    unsigned int matches = 0;
    ForEachNode(node, [&](const vxNode* n) {
        std::string_view have;
        if (NameView(n->mName, have) && have == wanted) ++matches;
    });
    return matches;
}

ValidateDSProcess::ValidateDSProcess()
    : mScene(nullptr), mNodeNamesBuilt(false), mMeshesByMaterialBuilt(false), mCurrentMaterial(kNone) {}

ValidateDSProcess::~ValidateDSProcess() = default;

bool ValidateDSProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_ValidateDataStructure) != 0;
}

// Does not return. The checks in this class depend on that: after reporting a null pointer or an
// index out of range they go straight on to use the value, with no return of their own.
void ValidateDSProcess::ReportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = FormatV(format, args);
    // The argument list has to be closed before the throw, since nothing after the throw is
    // executed.
    va_end(args);
    throw DeadlyImportError("Validation failed: " + message);
}

void ValidateDSProcess::ReportWarning(const char* format, ...) {
    // Without a real logger the text would be thrown away, so the cost of formatting is saved.
    // This matters for warnings raised per vertex or per key.
    if (DefaultLogger::isNullLogger()) return;
    va_list args;
    va_start(args, format);
    const std::string message = FormatV(format, args);
    va_end(args);
    DefaultLogger::get()->warn("Validation warning: " + message);
}

void ValidateDSProcess::Execute(vxScene* scene) {
    mScene = scene;
    // The caches hold views and indices into the scene of the previous run, and a run that ended
    // in an exception leaves them filled. They are emptied before anything can look at them.
    mNodeNames.clear();
    mNodeNamesBuilt = false;
    mMeshesByMaterial.clear();
    mMaterialMeshStart.clear();
    mMeshesByMaterialBuilt = false;
    mCurrentMaterial = kNone;

    DefaultLogger::get()->debug("ValidateDataStructureProcess begin");
    if (!scene) ReportError("vxScene is NULL");

    // The tree comes first because the camera and light checks below look up its names. A null
    // root is caught inside, as the first entry taken from the stack.
    Validate(scene->mRootNode);

    // Only a scene flagged as incomplete may come without meshes.
    if (!scene->mNumMeshes && !(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE)) {
        ReportError("vxScene::mNumMeshes is 0. At least one mesh must be there");
    }
    ValidateArray(scene->mMeshes, scene->mNumMeshes, "mMeshes", "mNumMeshes",
                  "vxScene::mMeshes is non-null although there are no meshes", false);
    ValidateArray(scene->mAnimations, scene->mNumAnimations, "mAnimations", "mNumAnimations",
                  "vxScene::mAnimations is non-null although there are no animations", false);
    ValidateArray(scene->mCameras, scene->mNumCameras, "mCameras", "mNumCameras",
                  "vxScene::mCameras is non-null although there are no cameras", true);
    ValidateArray(scene->mLights, scene->mNumLights, "mLights", "mNumLights",
                  "vxScene::mLights is non-null although there are no lights", true);
    ValidateArray(scene->mTextures, scene->mNumTextures, "mTextures", "mNumTextures",
                  "vxScene::mTextures is non-null although there are no textures", false);
    // Materials come last: their texture checks read the meshes' UV channels, and by now each mesh
    // pointer has been tested for null.
    ValidateArray(scene->mMaterials, scene->mNumMaterials, "mMaterials", "mNumMaterials",
                  "vxScene::mMaterials is non-null although there are no materials", false);

    DefaultLogger::get()->debug("ValidateDataStructureProcess end");
}

// Checks one pointer array of the scene and every element in it. Count and pointer have to agree:
// a count of 0 requires a null array, any other count a non-null one. The name checks are compiled
// only for cameras and lights, so uniqueNames has no effect on other types.
template <typename T>
void ValidateDSProcess::ValidateArray(T* const* array, unsigned int count, const char* arrayName,
                                      const char* countName, const char* emptyMessage, bool uniqueNames) {
    if (!count) {
        if (array) ReportError("%s", emptyMessage);
        return;
    }
    if (!array) ReportError("vxScene::%s is NULL (vxScene::%s is %i)", arrayName, countName, count);

    std::vector<unsigned int> next;
    if constexpr (std::is_same<T, vxCamera>::value || std::is_same<T, vxLight>::value) {
        // Built before the elements are tested, which works because the search skips null entries;
        // the loop below then reports those by position.
        if (uniqueNames) next = NextWithSameName(array, count);
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (!array[i]) ReportError("vxScene::%s[%i] is NULL (vxScene::%s is %i)", arrayName, i, countName, count);
        // Tells ForMeshesOf which slot is being checked, so that it can use the grouped meshes
        // instead of scanning all of them.
        if constexpr (std::is_same<T, vxMaterial>::value) mCurrentMaterial = i;
        Validate(array[i]);
        // Comes after the element's own check, so a fault inside the element is reported before a
        // clash of names. The earlier of two equal names is the one that reports.
        if (!next.empty() && next[i] != kNone) {
            ReportError("vxScene::%s[%i] has the same name as vxScene::%s[%i]", arrayName, i, arrayName, next[i]);
        }
    }
    // Outside this loop no slot is current, and ForMeshesOf then falls back to its full scan.
    mCurrentMaterial = kNone;

    if constexpr (std::is_same<T, vxCamera>::value || std::is_same<T, vxLight>::value) {
        if (uniqueNames) ValidateNodeNames(array, count, arrayName);
    }
}

// Requires each camera or light to share its name with exactly one node. The table of node names
// is built on the first call and used again by the second kind of element.
template <typename T>
void ValidateDSProcess::ValidateNodeNames(T* const* array, unsigned int count, const char* arrayName) {
    if (!mNodeNamesBuilt) {
        // Node names were validated with the tree, so every length is in range.
        mNodeNamesBuilt = true;
        ForEachNode(mScene->mRootNode, [this](const vxNode* n) {
            std::string_view name;
            if (NameView(n->mName, name)) {
                unsigned int& c = mNodeNames[name];
                // Only none, one or several matter, so counting stops at 2.
                if (c < 2) ++c;
            }
        });
    }
    for (unsigned int i = 0; i < count; ++i) {
        std::string_view name;
        unsigned int matches = 0;
        // A name whose length is beyond the buffer gets no view and keeps 0 matches, so it is
        // reported as having no node.
        if (NameView(array[i]->mName, name)) {
            auto it = mNodeNames.find(name);
            if (it != mNodeNames.end()) matches = it->second;
        }
        if (!matches) {
            ReportError("vxScene::%s[%i] has no corresponding node in the scene graph (%s)", arrayName, i,
                        Printable(array[i]->mName).c_str());
        }
        if (matches > 1) {
            ReportError("vxScene::%s[%i]: there are more than one nodes with %s as name", arrayName, i,
                        Printable(array[i]->mName).c_str());
        }
    }
}

// A name is valid if its first NUL lies inside the buffer exactly at the offset given by length.
// An empty name needs length 0 and a NUL at the start.
void ValidateDSProcess::Validate(const vxString* string) {
    if (string->length > VX_MAXLEN) {
        ReportError("vxString::length is too large (%i, maximum is %i)", static_cast<int>(string->length), VX_MAXLEN);
    }
    const void* nul = std::memchr(string->data, '\0', VX_MAXLEN);
    if (!nul) ReportError("vxString::data is invalid. There is no terminal character");
    // Catches a length that is too short or too long as well as a NUL inside the text: bytes "ab",
    // NUL, "c" with length 4 have their first NUL at 2 and fail.
    if (static_cast<const char*>(nul) - string->data != static_cast<std::ptrdiff_t>(string->length)) {
        ReportError("vxString::data is invalid: the terminal zero is at a wrong offset");
    }
}

// Checks the tree below start, depth first: each node is non-null, reached once, named correctly
// and has usable mesh and child lists.
void ValidateDSProcess::Validate(const vxNode* start) {
    // An explicit stack, so that the depth of the tree costs no call depth.
    // Children are pushed in reverse to visit them in order.
    std::unordered_set<const vxNode*> visited;
    // The stack is a member so that its memory is kept between runs; an earlier run that threw may
    // have left entries in it.
    mNodeStack.clear();
    mNodeStack.push_back(start);
    while (!mNodeStack.empty()) {
        const vxNode* node = mNodeStack.back();
        mNodeStack.pop_back();
        if (!node) ReportError("A node of the scenegraph is NULL");
        // A node reached twice would be visited forever (a cycle) or freed twice.
        if (!visited.insert(node).second) {
            ReportError("A node of the scenegraph is referenced more than once (%s)", Printable(node->mName).c_str());
        }
        // The start node may be without a parent. For the others only a null parent is an error;
        // which node it points to is not compared.
        if (node != start && !node->mParent) ReportError("A node has no valid parent (vxNode::mParent is NULL)");
        Validate(&node->mName);
        ValidateNodeMeshes(node);
        if (node->mNumChildren) {
            if (!node->mChildren) {
                ReportError("vxNode::mChildren is NULL (vxNode::mNumChildren is %i)", node->mNumChildren);
            }
            // Null children are pushed like the others and reported when they are taken off the
            // stack.
            for (unsigned int i = node->mNumChildren; i-- > 0;) mNodeStack.push_back(node->mChildren[i]);
        }
    }
}

// Each mesh index of a node must be below the scene's mesh count and appear once. Both faults are
// located first and reported afterwards, so that the error is the one a plain scan from the front
// would meet first.
void ValidateDSProcess::ValidateNodeMeshes(const vxNode* node) {
    const unsigned int n = node->mNumMeshes;
    if (!n) return;
    if (!node->mMeshes) ReportError("vxNode::mMeshes is NULL (vxNode::mNumMeshes is %i)", n);
    const unsigned int numMeshes = mScene ? mScene->mNumMeshes : 0;

    // Starts at n, meaning that nothing is out of range. With 3 meshes, the list 0, 0, 5 gives
    // firstOut 2 and the repeat at 1 is reported; the list 0, 5, 0 gives firstOut 1 and the range
    // error wins.
    unsigned int firstOut = n;
    for (unsigned int i = 0; i < n; ++i) {
        if (node->mMeshes[i] >= numMeshes) {
            firstOut = i;
            break;
        }
    }
    // The first entry that repeats an earlier one, among those before firstOut.
    unsigned int firstRepeat = kNone;
    // Short lists are compared pair by pair, at most 120 comparisons, which needs no extra memory.
    // Longer ones are sorted to avoid quadratic time.
    if (firstOut <= 16) {
        for (unsigned int i = 1; i < firstOut && firstRepeat == kNone; ++i) {
            for (unsigned int j = 0; j < i; ++j) {
                if (node->mMeshes[j] == node->mMeshes[i]) {
                    firstRepeat = i;
                    break;
                }
            }
        }
    } else {
        mIndexScratch.clear();
        // Each value keeps its position, because sorting destroys the order that the error message
        // needs.
        for (unsigned int i = 0; i < firstOut; ++i) mIndexScratch.emplace_back(node->mMeshes[i], i);
        std::sort(mIndexScratch.begin(), mIndexScratch.end());
        for (size_t k = 1; k < mIndexScratch.size(); ++k) {
            if (mIndexScratch[k].first == mIndexScratch[k - 1].first) {
                // Equal values are now neighbours with rising positions, so the second of a pair
                // is a repeat. The values 7, 3, 3, 7 give repeats at positions 2 and 3, and the
                // smaller position, 2, is kept.
                firstRepeat = std::min(firstRepeat, mIndexScratch[k].second);
            }
        }
    }
    if (firstRepeat != kNone) {
        ReportError("vxNode::mMeshes[%i] is already referenced by this node (value: %i)", firstRepeat,
                    node->mMeshes[firstRepeat]);
    }
    if (firstOut < n) {
        ReportError("vxNode::mMeshes[%i] is out of range (maximum is %i)", node->mMeshes[firstOut],
                    static_cast<int>(numMeshes) - 1);
    }
}

// Runs the mesh checks in an order that lets each use the ones before: face arrays before their
// indices, and the vertex limit before any table is allocated with one entry per vertex.
void ValidateDSProcess::Validate(const vxMesh* mesh) {
    const unsigned int sceneFlags = mScene ? mScene->mFlags : 0;

    // A scene without materials has nothing to compare with, so any index passes there.
    if (mScene && mScene->mNumMaterials && mesh->mMaterialIndex >= mScene->mNumMaterials) {
        ReportError("vxMesh::mMaterialIndex is invalid (value: %i maximum: %i)", mesh->mMaterialIndex,
                    static_cast<int>(mScene->mNumMaterials) - 1);
    }

    Validate(&mesh->mName);
    ValidateFaces(mesh);

    // The count must be non-zero in every case. A null array is let through only if the scene has
    // some flag set; the same holds for the faces further down.
    if (!mesh->mNumVertices || (!mesh->mVertices && !sceneFlags)) ReportError("The mesh contains no vertices");
    if (mesh->mNumVertices > VX_MAX_VERTICES) {
        ReportError("Mesh has too many vertices: %u, but the limit is %u", mesh->mNumVertices, static_cast<unsigned int>(VX_MAX_VERTICES));
    }
    // Either both arrays are present or neither is.
    if ((mesh->mTangents != nullptr) != (mesh->mBitangents != nullptr)) {
        ReportError("If there are tangents, bitangent vectors must be present as well");
    }
    if (!mesh->mNumFaces || (!mesh->mFaces && !sceneFlags)) ReportError("Mesh contains no faces");

    // In the non-verbose format several faces may use the same vertex; otherwise each vertex
    // belongs to one face corner only.
    ValidateFaceIndices(mesh, (sceneFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT) != 0);
    ValidateChannelSets(mesh);
    ValidateBones(mesh);
}

void ValidateDSProcess::ValidateFaces(const vxMesh* mesh) {
    // No real face array is that long: stop before reading past a smaller one.
    if (mesh->mNumFaces > VX_MAX_FACES) {
        ReportError("Mesh has too many faces: %u, but the limit is %u", mesh->mNumFaces, static_cast<unsigned int>(VX_MAX_FACES));
    }
    if (!mesh->mFaces) return;
    for (unsigned int i = 0; i < mesh->mNumFaces; ++i) {
        const vxFace& face = mesh->mFaces[i];
        // A mask of 0 means that no types were declared, and then the index counts are not
        // compared with it. The test goes one way: a declared type for which no face exists is not
        // reported.
        if (mesh->mPrimitiveTypes) {
            switch (face.mNumIndices) {
            case 0:
                // This throws, so control does not reach the next case.
                ReportError("vxMesh::mFaces[%i].mNumIndices is 0", i);
            case 1:
                if (!(mesh->mPrimitiveTypes & vxPrimitiveType_POINT)) {
                    ReportError("vxMesh::mFaces[%i] is a POINT but vxMesh::mPrimtiveTypes "
                                "does not report the POINT flag", i);
                }
                break;
            case 2:
                if (!(mesh->mPrimitiveTypes & vxPrimitiveType_LINE)) {
                    ReportError("vxMesh::mFaces[%i] is a LINE but vxMesh::mPrimtiveTypes "
                                "does not report the LINE flag", i);
                }
                break;
            case 3:
                if (!(mesh->mPrimitiveTypes & vxPrimitiveType_TRIANGLE)) {
                    ReportError("vxMesh::mFaces[%i] is a TRIANGLE but vxMesh::mPrimtiveTypes "
                                "does not report the TRIANGLE flag", i);
                }
                break;
            default:
                if (!(mesh->mPrimitiveTypes & vxPrimitiveType_POLYGON)) {
                    ReportError("vxMesh::mFaces[%i] is a POLYGON but vxMesh::mPrimtiveTypes "
                                "does not report the POLYGON flag", i);
                }
                break;
            }
        }
        // Tested for every face regardless of the mask, because ValidateFaceIndices reads through
        // this pointer without asking again.
        if (!face.mIndices) ReportError("vxMesh::mFaces[%i].mIndices is NULL", i);
    }
}

// Checks every index against the vertex count and, unless vertices may be shared, that no vertex
// is used twice. Expects ValidateFaces to have run on the same mesh.
void ValidateDSProcess::ValidateFaceIndices(const vxMesh* mesh, bool sharedVertices) {
    if (!mesh->mFaces) return;
    std::vector<bool> used(mesh->mNumVertices, false);
    for (unsigned int k = 0; k < mesh->mNumFaces; ++k) {
        const vxFace& face = mesh->mFaces[k];
        // An absurd count is stopped here, before the loop reads along it.
        if (face.mNumIndices > VX_MAX_FACE_INDICES) {
            ReportError("Face %u has too many indices: %u, but the limit is %u", k, face.mNumIndices,
                        static_cast<unsigned int>(VX_MAX_FACE_INDICES));
        }
        for (unsigned int l = 0; l < face.mNumIndices; ++l) {
            const unsigned int v = face.mIndices[l];
            if (v >= mesh->mNumVertices) ReportError("vxMesh::mFaces[%i]::mIndices[%i] is out of range", k, l);
            // With the faces 0, 1, 2 and 2, 3, 4 the second use of vertex 2 is found at face 1,
            // index 0. The range test above has to come first, since v is the position in the
            // table.
            if (!sharedVertices && used[v]) {
                ReportError("vxMesh::mVertices[%i] is referenced twice - second time by "
                            "vxMesh::mFaces[%i]::mIndices[%i]", v, k, l);
            }
            used[v] = true;
        }
    }
    // A vertex that no face uses is harmless to the structure, so one warning covers all of them.
    if (std::find(used.begin(), used.end(), false) != used.end()) ReportWarning("There are unreferenced vertices");
}

// Channels must be filled from 0 without a gap. If channels 0 and 2 are set and 1 is null, the
// loop remembers the gap at 1 and reports channel 2.
void ValidateDSProcess::ValidateChannelSets(const vxMesh* mesh) {
    bool absent = false;
    for (unsigned int j = 0; j < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++j) {
        if (!mesh->mTextureCoords[j]) {
            absent = true;
        } else if (absent) {
            ReportError("Texture coordinate channel %i exists although the previous channel was NULL.", j);
        }
    }
    // Colour sets are judged on their own; a gap among the UV channels says nothing about them.
    absent = false;
    for (unsigned int j = 0; j < VX_MAX_NUMBER_OF_COLOR_SETS; ++j) {
        if (!mesh->mColors[j]) {
            absent = true;
        } else if (absent) {
            ReportError("Vertex color channel %i is exists although the previous channel was NULL.", j);
        }
    }
}

// Checks the bones one by one while adding up their weights per vertex, then judges the sums. A
// mesh without bones must have a null array.
void ValidateDSProcess::ValidateBones(const vxMesh* mesh) {
    if (!mesh->mNumBones) {
        if (mesh->mBones) ReportError("vxMesh::mBones is non-null although there are no bones");
        return;
    }
    if (!mesh->mBones) ReportError("vxMesh::mBones is NULL (vxMesh::mNumBones is %i)", mesh->mNumBones);
    // One total per vertex, filled by the bone check below. Its size is the reason why vertex ids
    // must be tested before they are used as positions in it.
    std::vector<float> sums(mesh->mNumVertices, 0.f);
    const std::vector<unsigned int> next = NextWithSameName(mesh->mBones, mesh->mNumBones);
    for (unsigned int i = 0; i < mesh->mNumBones; ++i) {
        const vxBone* bone = mesh->mBones[i];
        if (!bone) ReportError("vxMesh::mBones[%i] is NULL (vxMesh::mNumBones is %i)", i, mesh->mNumBones);
        // Stops an absurd count before the bone check reads along the array.
        if (bone->mNumWeights > VX_MAX_BONE_WEIGHTS) {
            ReportError("Bone %u has too many weights: %u, but the limit is %u", i, bone->mNumWeights,
                        static_cast<unsigned int>(VX_MAX_BONE_WEIGHTS));
        }
        Validate(mesh, bone, sums.data());
        if (next[i] != kNone) ReportError("vxMesh::mBones[%i] has the same name as vxMesh::mBones[%i]", i, next[i]);
    }
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        const double sum = sums[v];
        // A sum of exactly 0 belongs to a vertex that no bone moves and is accepted. Otherwise the
        // sum must lie between 0.94 and 1.05, which allows for rounding: 0.5 + 0.49 passes, 0.5 +
        // 0.3 gives a warning.
        if (sum != 0.0 && (sum <= 0.94 || sum >= 1.05)) {
            ReportWarning("vxMesh::mVertices[%i]: bone weight sum != 1.0 (sum is %f)", v, sum);
        }
    }
}

// A bone needs at least one weight, and each must name an existing vertex. A weight of 0 or above
// 1 only gives a warning and is still added to the sum.
void ValidateDSProcess::Validate(const vxMesh* mesh, const vxBone* bone, float* weightSums) {
    Validate(&bone->mName);
    if (!bone->mNumWeights) ReportError("vxBone::mNumWeights is zero");
    if (!bone->mWeights) ReportError("vxBone::mWeights is NULL (vxBone::mNumWeights is %i)", bone->mNumWeights);
    for (unsigned int i = 0; i < bone->mNumWeights; ++i) {
        const vxVertexWeight& w = bone->mWeights[i];
        if (w.mVertexId >= mesh->mNumVertices) ReportError("vxBone::mWeights[%i].mVertexId is out of range", i);
        if (!w.mWeight || w.mWeight > 1.f) ReportWarning("vxBone::mWeights[%i].mWeight has an invalid value", i);
        // The totals are optional: with a null pointer the bone is checked without adding
        // anything.
        if (weightSums) weightSums[w.mVertexId] += w.mWeight;
    }
}

void ValidateDSProcess::Validate(const vxAnimation* animation) {
    Validate(&animation->mName);
    if (!animation->mNumChannels) {
        ReportError("vxAnimation::mNumChannels is 0. At least one node animation channel must be there.");
    }
    if (!animation->mChannels) {
        ReportError("vxAnimation::mChannels is NULL (vxAnimation::mNumChannels is %i)", animation->mNumChannels);
    }
    // The channel check gets the animation as well, because key times are compared with its
    // duration.
    for (unsigned int i = 0; i < animation->mNumChannels; ++i) {
        if (!animation->mChannels[i]) {
            ReportError("vxAnimation::mChannels[%i] is NULL (vxAnimation::mNumChannels is %i)", i,
                        animation->mNumChannels);
        }
        Validate(animation, animation->mChannels[i]);
    }
}

// Shared by the three kinds of key, which need only an mTime. A track without keys returns at
// once, so its pointer may be null.
template <typename TKey>
void ValidateDSProcess::ValidateKeys(const vxAnimation* animation, const TKey* keys, unsigned int count,
                                     const char* arrayName, const char* countName) {
    if (!count) return;
    if (!keys) ReportError("vxNodeAnim::%s is NULL (vxNodeAnim::%s is %i)", arrayName, countName, count);
    for (unsigned int i = 0; i < count; ++i) {
        const double time = keys[i].mTime;
        // Times are compared only if the duration is positive. The margin absorbs rounding: with a
        // duration of 10, a key at 10.0005 passes and one at 10.002 is an error.
        if (animation->mDuration > 0. && time > animation->mDuration + 0.001) {
            ReportError("vxNodeAnim::%s[%i].mTime (%.5f) is larger than vxAnimation::mDuration (which is %.5f)",
                        arrayName, i, static_cast<double>(static_cast<float>(time)),
                        static_cast<double>(static_cast<float>(animation->mDuration)));
        }
        // Times should rise strictly, so a key at the same time as the one before also gives a
        // warning, as does a NaN. The first key has nothing to be compared with.
        if (i > 0 && !(time > keys[i - 1].mTime)) {
            ReportWarning("vxNodeAnim::%s[%i].mTime (%.5f) is smaller than vxAnimation::%s[%i] (which is %.5f)",
                          arrayName, i, static_cast<double>(static_cast<float>(time)), arrayName, i - 1,
                          static_cast<double>(static_cast<float>(keys[i - 1].mTime)));
        }
    }
}

// Checks the three tracks of a channel. Any of them may be without keys, but not all at once.
void ValidateDSProcess::Validate(const vxAnimation* animation, const vxNodeAnim* channel) {
    Validate(&channel->mNodeName);
    ValidateKeys(animation, channel->mPositionKeys, channel->mNumPositionKeys, "mPositionKeys", "mNumPositionKeys");
    if (!channel->mNumPositionKeys && !channel->mScalingKeys && !channel->mNumRotationKeys) {
        ReportError("Empty node animation channel");
    }
    ValidateKeys(animation, channel->mRotationKeys, channel->mNumRotationKeys, "mRotationKeys", "mNumRotationKeys");
    ValidateKeys(animation, channel->mScalingKeys, channel->mNumScalingKeys, "mScalingKeys", "mNumScalingKeys");
    if (!channel->mNumPositionKeys && !channel->mNumRotationKeys && !channel->mNumScalingKeys) {
        ReportError("A node animation channel must have at least one subtrack");
    }
}

void ValidateDSProcess::Validate(const vxCamera* camera) {
    // The negated form rejects equal planes and NaN values along with swapped ones.
    if (!(camera->mClipPlaneNear < camera->mClipPlaneFar)) {
        ReportError("vxCamera::mClipPlaneFar must be >= vxCamera::mClipPlaneNear");
    }
    if (!camera->mHorizontalFOV || camera->mHorizontalFOV >= 3.1415927f) {
        ReportWarning("%f is not a valid value for vxCamera::mHorizontalFOV",
                      static_cast<double>(camera->mHorizontalFOV));
    }
}

void ValidateDSProcess::Validate(const vxLight* light) {
    if (light->mType == vxLightSource_UNDEFINED) ReportWarning("vxLight::mType is vxLightSource_UNDEFINED");
    // Only the case where all three factors are zero gives a warning; a single non-zero one is
    // enough.
    if (!light->mAttenuationConstant && !light->mAttenuationLinear && !light->mAttenuationQuadratic) {
        ReportWarning("vxLight::mAttenuationXXX - all are zero");
    }
    if (light->mAngleInnerCone > light->mAngleOuterCone) {
        ReportError("vxLight::mAngleInnerCone is larger than vxLight::mAngleOuterCone");
    }
    const vxColor3D* colors[3] = {&light->mColorDiffuse, &light->mColorAmbient, &light->mColorSpecular};
    bool black = true;
    for (const vxColor3D* c : colors) {
        // A colour counts as black if all its components are within 0.01 of zero, so 0.005 is
        // still black. One brighter component in any of the three colours prevents the warning.
        if (!(std::fabs(c->r) < 0.01f && std::fabs(c->g) < 0.01f && std::fabs(c->b) < 0.01f)) black = false;
    }
    if (black) ReportWarning("vxLight::mColorXXX - all are black and won't have any influence");
}

void ValidateDSProcess::Validate(const vxTexture* texture) {
    if (!texture->pcData) ReportError("vxTexture::pcData is NULL");
    // The height tells the two kinds apart: non-zero means plain texels, 0 means compressed data,
    // for which the width must still be non-zero.
    if (texture->mHeight) {
        if (!texture->mWidth) {
            ReportError("vxTexture::mWidth is zero (vxTexture::mHeight is %i, uncompressed texture)", texture->mHeight);
        }
    } else {
        if (!texture->mWidth) ReportError("vxTexture::mWidth is zero (compressed texture)");
        if (texture->achFormatHint[3]) {
            ReportWarning("vxTexture::achFormatHint must be zero-terminated");
        } else if (texture->achFormatHint[0] == '.') {
            ReportWarning("vxTexture::achFormatHint should contain a file extension without a leading dot "
                          "(format hint: %s).", texture->achFormatHint);
        }
    }
    // Applies to both kinds of texture and looks at every byte of the hint, including those after
    // a NUL.
    for (char c : texture->achFormatHint) {
        if (c >= 'A' && c <= 'Z') ReportError("vxTexture::achFormatHint contains non-lowercase letters");
    }
}

void ValidateDSProcess::Validate(const vxMaterial* material) {
    // Has to be first: the checks that follow read the properties and rely on each entry having
    // data.
    ValidateProperties(material);
    ValidateShading(material);

    static const vxTextureType kTypes[] = {
        vxTextureType_Diffuse,   vxTextureType_Specular, vxTextureType_Ambient,      vxTextureType_Emissive,
        vxTextureType_Opacity,   vxTextureType_Shininess, vxTextureType_Height,      vxTextureType_Normals,
        vxTextureType_Displacement, vxTextureType_Lightmap, vxTextureType_Reflection,
    };
    // Only the types in this list are examined; textures of other types pass without these checks.
    for (vxTextureType type : kTypes) SearchForInvalidTextures(material, type);
}

// Every property must exist and carry data. Strings, floats and integers are then checked for
// their minimum size, and other types are accepted with whatever data they have.
void ValidateDSProcess::ValidateProperties(const vxMaterial* material) {
    if (material->mNumProperties && !material->mProperties) {
        ReportError("vxMaterial::mProperties is NULL (vxMaterial::mNumProperties is %i)", material->mNumProperties);
    }
    for (unsigned int i = 0; i < material->mNumProperties; ++i) {
        const vxMaterialProperty* prop = material->mProperties[i];
        if (!prop) {
            ReportError("vxMaterial::mProperties[%i] is NULL (vxMaterial::mNumProperties is %i)", i,
                        material->mNumProperties);
        }
        if (!prop->mDataLength || !prop->mData) {
            ReportError("vxMaterial::mProperties[%i].mDataLength or vxMaterial::mProperties[%i].mData is 0", i, i);
        }
        switch (prop->mType) {
        case vxPropertyTypeInfo_String: {
            std::uint32_t stored = 0;
            if (prop->mDataLength > 4) std::memcpy(&stored, prop->mData, 4);
            // A string is stored as a 4-byte length, the text and a NUL, so "abc" needs 3 + 5 = 8
            // bytes. The sum is made in 64 bits because a huge stored length would wrap around in
            // 32 bits and look small enough.
            if (prop->mDataLength <= 4 || prop->mDataLength < std::uint64_t(stored) + 5) {
                ReportError("vxMaterial::mProperties[%i].mDataLength is too small to contain a string "
                            "(%i, needed: %i)", i, prop->mDataLength, static_cast<int>(sizeof(vxString)));
            }
            // The size test above guarantees at least 5 bytes, so there is a last byte to look at.
            if (prop->mData[prop->mDataLength - 1] != '\0') {
                ReportError("Missing null-terminator in string material property");
            }
            break;
        }
        case vxPropertyTypeInfo_Float:
            if (prop->mDataLength < 4) {
                ReportError("vxMaterial::mProperties[%i].mDataLength is too small to contain a float "
                            "(%i, needed: %i)", i, prop->mDataLength, 4);
            }
            break;
        case vxPropertyTypeInfo_Integer:
            if (prop->mDataLength < 4) {
                ReportError("vxMaterial::mProperties[%i].mDataLength is too small to contain an integer "
                            "(%i, needed: %i)", i, prop->mDataLength, 4);
            }
            break;
        default:
            break;
        }
    }
}

// Looks for values that make little sense together; all of them are warnings. Properties that are
// absent are passed over, except for a shininess under one of the three specular models.
void ValidateDSProcess::ValidateShading(const vxMaterial* material) {
    int shading = 0;
    if (vxGetMaterialInteger(material, VX_MATKEY_SHADING_MODEL, &shading) == vxReturn_SUCCESS &&
        (shading == vxShadingMode_Phong || shading == vxShadingMode_Blinn || shading == vxShadingMode_Metal)) {
        float value = 0.f;
        if (vxGetMaterialFloat(material, VX_MATKEY_SHININESS, &value) != vxReturn_SUCCESS) {
            ReportWarning("A specular shading model is specified but there is no VX_MATKEY_SHININESS key");
        }
        value = 1.f;
        // The value is judged only if the key was found, so a missing strength gives no warning.
        if (vxGetMaterialFloat(material, VX_MATKEY_SHININESS_STRENGTH, &value) == vxReturn_SUCCESS && value == 0.f) {
            ReportWarning("A specular shading model is specified but the value of the "
                          "VX_MATKEY_SHININESS_STRENGTH key is 0.0");
        }
    }
    float opacity = 1.f;
    if (vxGetMaterialFloat(material, VX_MATKEY_OPACITY, &opacity) == vxReturn_SUCCESS &&
        (opacity == 0.f || opacity > 1.01f)) {
        ReportWarning("Invalid opacity value (must be 0 < opacity < 1.0)");
    }
}

// Calls f with the index and pointer of each mesh that uses the material, in ascending mesh order.
// The grouped list serves the slot that ValidateArray is checking; any other material is found by
// comparing pointers over all meshes.
template <typename F>
void ValidateDSProcess::ForMeshesOf(const vxMaterial* material, F f) {
    if (!mScene || !mScene->mMeshes || !mScene->mMaterials) return;
    const unsigned int numMaterials = mScene->mNumMaterials;
    // The pointer is compared too, so the slot is used only if it really holds this material. With
    // kNone as the current slot the first test already fails.
    if (mCurrentMaterial < numMaterials && mScene->mMaterials[mCurrentMaterial] == material) {
        // The meshes grouped by material once, so that every material visits
        // only its own meshes.
        if (!mMeshesByMaterialBuilt) {
            mMeshesByMaterialBuilt = true;
            mMaterialMeshStart.assign(static_cast<size_t>(numMaterials) + 1, 0);
            for (unsigned int m = 0; m < mScene->mNumMeshes; ++m) {
                const vxMesh* mesh = mScene->mMeshes[m];
                // Counts are stored one place further on, so that the running sum below turns them
                // into start positions. Null meshes and indices out of range are left out here and
                // must be left out of the second pass in the same way.
                if (mesh && mesh->mMaterialIndex < numMaterials) ++mMaterialMeshStart[mesh->mMaterialIndex + 1];
            }
            // For 3 materials and meshes using 2, 0, 2 the counts 0, 1, 0, 2 become the starts 0,
            // 1, 1, 3. Material 2 then owns positions 1 and 2, and material 1 owns none.
            for (unsigned int k = 0; k < numMaterials; ++k) mMaterialMeshStart[k + 1] += mMaterialMeshStart[k];
            mMeshesByMaterial.assign(mMaterialMeshStart.back(), 0);
            // A moving copy of the starts, without the final total, gives the next free place of
            // each material. In the same example the meshes are laid out as 1, 0, 2.
            std::vector<unsigned int> fill(mMaterialMeshStart.begin(), mMaterialMeshStart.end() - 1);
            for (unsigned int m = 0; m < mScene->mNumMeshes; ++m) {
                const vxMesh* mesh = mScene->mMeshes[m];
                if (mesh && mesh->mMaterialIndex < numMaterials) mMeshesByMaterial[fill[mesh->mMaterialIndex]++] = m;
            }
        }
        for (unsigned int k = mMaterialMeshStart[mCurrentMaterial]; k < mMaterialMeshStart[mCurrentMaterial + 1]; ++k) {
            const unsigned int m = mMeshesByMaterial[k];
            f(m, mScene->mMeshes[m]);
        }
        return;
    }
    for (unsigned int m = 0; m < mScene->mNumMeshes; ++m) {
        const vxMesh* mesh = mScene->mMeshes[m];
        if (mesh && mesh->mMaterialIndex < numMaterials && mScene->mMaterials[mesh->mMaterialIndex] == material) {
            f(m, mesh);
        }
    }
}

// Works in two passes over the properties of one texture type. The first counts the textures and
// finds the highest index; the second checks the settings that go with them, which may be stored
// before or after their texture.
void ValidateDSProcess::SearchForInvalidTextures(const vxMaterial* material, vxTextureType type) {
    if (!material->mProperties) return;
    const char* typeName = TextureTypeToString(type);
    const unsigned int semantic = static_cast<unsigned int>(type);

    // Starts at -1, so that a type without textures satisfies the comparison below as 0 == 0. The
    // 64-bit type holds any unsigned index and still has room for adding 1.
    std::int64_t highest = -1;
    unsigned int count = 0;
    for (unsigned int i = 0; i < material->mNumProperties; ++i) {
        const vxMaterialProperty* prop = material->mProperties[i];
        if (!prop || prop->mSemantic != semantic || !PropertyKeyIs(prop, _VX_MATKEY_TEXTURE_BASE)) continue;
        if (prop->mType != vxPropertyTypeInfo_String) {
            ReportError("Material property %s is expected to be a string", _VX_MATKEY_TEXTURE_BASE);
        }
        ++count;
        highest = std::max<std::int64_t>(highest, prop->mIndex);
    }
    // Indices should run from 0 without gaps: 0 and 1 give 2 == 2, while 0 and 2 give 3 against a
    // count of 2 and are an error.
    if (highest + 1 != static_cast<std::int64_t>(count)) {
        ReportError("%s #%i is set, but there are only %i %s textures", typeName, static_cast<int>(highest), count,
                    typeName);
    }
    if (!count) return;

    // One entry per texture, with UV mapping assumed where no mapping property says otherwise.
    std::vector<vxTextureMapping> mappings(count, vxTextureMapping_UV);
    bool hasUVSource = false;
    for (unsigned int i = 0; i < material->mNumProperties; ++i) {
        const vxMaterialProperty* prop = material->mProperties[i];
        if (!prop || prop->mSemantic != semantic) continue;
        // Applies to every property of this type, whatever its key, and keeps the write to
        // mappings below within its bounds.
        if (prop->mIndex >= count) {
            ReportError("Found texture property with index %i, although there are only %i textures of type %s",
                        prop->mIndex, count, typeName);
        }
        // Used for the messages and the size test; a property without data counts as 0 bytes.
        const unsigned int length = prop->mData ? prop->mDataLength : 0;
        if (PropertyKeyIs(prop, _VX_MATKEY_MAPPING_BASE)) {
            int value = 0;
            if (prop->mType != vxPropertyTypeInfo_Integer || !ReadInt(prop, value)) {
                ReportError("Material property %s%i is expected to be an integer (size is %i)",
                            _VX_MATKEY_MAPPING_BASE, prop->mIndex, length);
            }
            mappings[prop->mIndex] = static_cast<vxTextureMapping>(value);
        } else if (PropertyKeyIs(prop, _VX_MATKEY_UVTRANSFORM_BASE)) {
            // Five floats of 4 bytes make 20.
            if (prop->mType != vxPropertyTypeInfo_Float || length < 20) {
                ReportError("Material property %s%i is expected to be 5 floats large (size is %i)",
                            _VX_MATKEY_UVTRANSFORM_BASE, prop->mIndex, length);
            }
        } else if (PropertyKeyIs(prop, _VX_MATKEY_UVWSRC_BASE)) {
            int source = 0;
            if (prop->mType != vxPropertyTypeInfo_Integer || !ReadInt(prop, source)) {
                ReportError("Material property %s%i is expected to be an integer (size is %i)",
                            _VX_MATKEY_UVWSRC_BASE, prop->mIndex, length);
            }
            hasUVSource = true;
            ForMeshesOf(material, [&](unsigned int index, const vxMesh* mesh) {
                const unsigned int sets = mesh->GetNumUVChannels();
                // Source 1 needs two channels. Both sides are widened, so that adding 1 cannot
                // overflow and the signed source is not converted to unsigned.
                if (static_cast<std::int64_t>(sets) < static_cast<std::int64_t>(source) + 1) {
                    ReportWarning("Invalid UV index: %i (key %s). Mesh %i has only %i UV channels", source,
                                  _VX_MATKEY_UVWSRC_BASE, index, sets);
                }
            });
        }
    }

    // Only the first texture is considered, and only if no property names a UV source. Such a
    // texture is expected to read channel 0, so each mesh lacking that channel gets a warning.
    if (!hasUVSource && mappings[0] == vxTextureMapping_UV) {
        ForMeshesOf(material, [&](unsigned int, const vxMesh* mesh) {
            if (!mesh->mTextureCoords[0]) ReportWarning("UV-mapped texture, but there are no UV coords");
        });
    }
}

} // namespace Vorlix
