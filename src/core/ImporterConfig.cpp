// Importer properties, reader and step registration and queries.
#include <vorlix/Importer.h>

#include <vorlix/BaseImporter.h>
#include <vorlix/BaseProcess.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/scene.h>

#include "common/AsciiCase.h"
#include "common/Hash.h"
#include "common/ProcessHelper.h"
#include "core/GenericProperty.h"
#include "core/GuardedReturn.h"
#include "core/ImporterState.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <set>

namespace Vorlix {

namespace {

// Puts a caller's reader or step into the list the pipeline walks and into
// the list of what a caller registered, or into neither.
template <typename T>
void AddCallers(std::vector<T*>& list, std::vector<const T*>& registered, T* part) {
    // If this push fails, neither list has changed, and a failure of the second push is undone
    // below. Registering the same part twice gives it two entries in both lists.
    registered.push_back(part);
    try {
        list.push_back(part);
    } catch (...) {
        // pop_back allocates nothing, so the undo cannot fail itself. The rethrow lets
        // GuardedReturn in the calling method turn the exception into a return code.
        registered.pop_back();
        throw;
    }
}

// Takes one entry of the part out of the list of what a caller registered.
template <typename T>
void Forget(std::vector<const T*>& registered, const T* part) {
    // Removes the first match only, so a part registered twice keeps one entry here for the one
    // still in the pipeline list. A built-in part is not in this list, and then nothing happens.
    const auto it = std::find(registered.begin(), registered.end(), part);
    if (it != registered.end()) registered.erase(it);
}

} // namespace

// The four setters each write to a map of their own type, so one name can hold an integer and a
// float at the same time. They let no exception out: a failed allocation for a new entry ends in
// the catch.
void Importer::SetPropertyInteger(const char* name, int value, bool* existing) {
    try {
        SetGenericProperty(pimpl->mIntProperties, name, value, existing);
    } catch (...) {
    }
}

void Importer::SetPropertyFloat(const char* name, float value, bool* existing) {
    try {
        SetGenericProperty(pimpl->mFloatProperties, name, value, existing);
    } catch (...) {
    }
}

void Importer::SetPropertyString(const char* name, const std::string& value, bool* existing) {
    try {
        SetGenericProperty(pimpl->mStringProperties, name, value, existing);
    } catch (...) {
    }
}

void Importer::SetPropertyMatrix(const char* name, const vxMatrix4x4& value, bool* existing) {
    try {
        SetGenericProperty(pimpl->mMatrixProperties, name, value, existing);
    } catch (...) {
    }
}

int Importer::GetPropertyInteger(const char* name, int fallback) const {
    return GetGenericProperty(pimpl->mIntProperties, name, fallback);
}

float Importer::GetPropertyFloat(const char* name, float fallback) const {
    return GetGenericProperty(pimpl->mFloatProperties, name, fallback);
}

// Unlike the numeric getters, this one returns a string that may need memory, whether it is the
// stored value or the fallback. An empty string needs none, so it is the answer when the copy
// throws.
std::string Importer::GetPropertyString(const char* name, const std::string& fallback) const {
    try {
        return GetGenericProperty(pimpl->mStringProperties, name, fallback);
    } catch (...) {
        return std::string();
    }
}

vxMatrix4x4 Importer::GetPropertyMatrix(const char* name, const vxMatrix4x4& fallback) const {
    return GetGenericProperty(pimpl->mMatrixProperties, name, fallback);
}

// The extensions are gathered before the lists are touched, so a reader that throws while naming
// them is not registered. The new reader goes to the end of the list, behind those already there.
vxReturn Importer::RegisterLoader(BaseImporter* reader) {
    return GuardedReturn([&] {
        std::set<std::string> ext;
        reader->GetExtensionList(ext);
        std::string all;
        for (const std::string& e : ext) all += e;
        AddCallers(pimpl->mImporter, pimpl->mCallerReaders, reader);
        DefaultLogger::get()->info(("Registering custom importer for these file extensions: " + all).c_str());
        return vxReturn_SUCCESS;
    });
}

// Takes the reader out of the lists without deleting it. A null reader counts as success, while
// one that is not in the list gives a failure and a warning.
vxReturn Importer::UnregisterLoader(BaseImporter* reader) {
    if (!reader) return vxReturn_SUCCESS;
    return GuardedReturn([&] {
        auto& list = pimpl->mImporter;
        const auto it = std::find(list.begin(), list.end(), reader);
        if (it != list.end()) {
            list.erase(it);
            // Erased from both lists together, so that IsCallers no longer finds an entry for a
            // reader the pipeline has dropped.
            Forget(pimpl->mCallerReaders, reader);
            DefaultLogger::get()->info("Unregistering custom importer: ");
            return vxReturn_SUCCESS;
        }
        DefaultLogger::get()->warn("Unable to remove custom importer: I can't find you ...");
        return vxReturn_FAILURE;
    });
}

// Null is refused here, although UnregisterPPStep accepts it. The step is appended, so it stands
// behind those already in the list.
vxReturn Importer::RegisterPPStep(BaseProcess* step) {
    if (!step) return vxReturn_FAILURE;
    return GuardedReturn([&] {
        AddCallers(pimpl->mPostProcessingSteps, pimpl->mCallerSteps, step);
        DefaultLogger::get()->info("Registering custom post-processing step");
        return vxReturn_SUCCESS;
    });
}

// Works as UnregisterLoader does: the first matching entry leaves both lists, and the step object
// itself is not deleted.
vxReturn Importer::UnregisterPPStep(BaseProcess* step) {
    if (!step) return vxReturn_SUCCESS;
    return GuardedReturn([&] {
        auto& list = pimpl->mPostProcessingSteps;
        const auto it = std::find(list.begin(), list.end(), step);
        if (it != list.end()) {
            list.erase(it);
            Forget(pimpl->mCallerSteps, step);
            DefaultLogger::get()->info("Unregistering custom post-processing step");
            return vxReturn_SUCCESS;
        }
        DefaultLogger::get()->warn("Unable to remove custom post-processing step: I can't find you ..");
        return vxReturn_FAILURE;
    });
}

size_t Importer::GetImporterCount() const {
    return pimpl->mImporter.size();
}

// The index is a position in the current reader list, so unregistering a reader shifts the ones
// behind it. An index past the end gives null.
const vxImporterDesc* Importer::GetImporterInfo(size_t index) const {
    if (index >= pimpl->mImporter.size()) return nullptr;
    return pimpl->mImporter[index]->GetInfo();
}

BaseImporter* Importer::GetImporter(size_t index) const {
    if (index >= pimpl->mImporter.size()) return nullptr;
    return pimpl->mImporter[index];
}

BaseImporter* Importer::GetImporter(const char* extension) const {
    // A lookup that finds nothing yields SIZE_MAX, which is never below the list size, so the
    // bounds check in the index overload turns it into null.
    return GetImporter(GetImporterIndex(extension));
}

// Finds the first reader in list order that names the extension, so an earlier reader wins where
// two share one. Null, an empty extension and one no reader names give SIZE_MAX.
size_t Importer::GetImporterIndex(const char* extension) const {
    if (!extension) return SIZE_MAX;
    try {
        while (*extension == '*' || *extension == '.') ++extension;
        // Leading stars and dots are gone by now, so "*.OBJ" is looked up as "obj". Input such as
        // "*." leaves nothing and is answered as not found.
        const std::string ext = Ascii::ToLower(extension);
        if (ext.empty()) return SIZE_MAX;

        std::set<std::string> set;
        for (size_t i = 0; i < pimpl->mImporter.size(); ++i) {
            // Emptied for each reader, since names left from an earlier one would make the match
            // point at the wrong index.
            set.clear();
            pimpl->mImporter[i]->GetExtensionList(set);
            if (set.count(ext)) return i;
        }
    } catch (...) {
        return 0;
    }
    return SIZE_MAX;
}

bool Importer::IsExtensionSupported(const char* extension) const {
    return GetImporter(extension) != nullptr;
}

// Appends a pattern list such as "*.3ds;*.obj" to out. The set shared by the readers sorts the
// extensions and drops those named by more than one.
void Importer::GetExtensionList(vxString& out) const {
    try {
        std::set<std::string> set;
        for (BaseImporter* r : pimpl->mImporter) r->GetExtensionList(set);

        bool first = true;
        for (const std::string& e : set) {
            std::string item;
            // The separator is part of the item, so both are appended in one call and an item that
            // is left out leaves no stray ';' behind.
            if (!first) item += ';';
            item += "*.";
            item += e;
            const size_t before = out.length;
            out.Append(item.c_str());
            // Only an item that really lengthened out ends the first state. If the first one was
            // not taken, the next still starts without a ';'.
            if (out.length != before) first = false;
        }
    } catch (...) {
    }
}

// Rejects two contradictory pairs of flags with a logged error, then requires an active step for
// each requested bit it checks. Flags of 0 pass.
bool Importer::ValidateFlags(unsigned int flags) const {
    if ((flags & vxProcess_GenSmoothNormals) && (flags & vxProcess_GenNormals)) {
        DefaultLogger::get()->error("#vxProcess_GenSmoothNormals and #vxProcess_GenNormals are incompatible");
        return false;
    }
    if ((flags & vxProcess_OptimizeGraph) && (flags & vxProcess_PreTransformVertices)) {
        DefaultLogger::get()->error("#vxProcess_OptimizeGraph and #vxProcess_PreTransformVertices are incompatible");
        return false;
    }
    // Tests bits 0 to 30 one at a time; the next shift gives 0x80000000, which is over the limit
    // and ends the loop.
    for (unsigned int bit = 1; bit <= 0x40000000u && bit != 0; bit <<= 1) {
        // Data validation is accepted without looking for a step in the list.
        if (!(flags & bit) || bit == vxProcess_ValidateDataStructure) continue;
        bool found = false;
        // Steps registered by a caller are in this list too, so registering one can make a flag
        // valid.
        for (const BaseProcess* step : pimpl->mPostProcessingSteps) {
            if (step->IsActive(bit)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

void Importer::GetMemoryRequirements(vxMemoryInfo& in) const {
    in = vxMemoryInfo();
    const vxScene* scene = pimpl->mScene;
    // With no scene the caller gets the zeroed structure, total included.
    if (!scene) return;

    // Counts fit in 32 bits for any scene a reader can produce; sizes are estimates.
    auto add = [](unsigned int& field, size_t bytes) { field += static_cast<unsigned int>(bytes); };

    // The total starts with the scene object, and each group is added once its own sum is
    // complete.
    in.total = sizeof(vxScene);

    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[i];
        add(in.meshes, sizeof(vxMesh));
        if (m->HasPositions()) add(in.meshes, sizeof(vxVector3D) * m->mNumVertices);
        if (m->HasNormals()) add(in.meshes, sizeof(vxVector3D) * m->mNumVertices);
        if (m->HasTangentsAndBitangents()) add(in.meshes, sizeof(vxVector3D) * m->mNumVertices * 2);
        // Colour sets are counted from slot 0 up to the first missing one; texture coordinates
        // below work the same way.
        for (unsigned int a = 0; a < VX_MAX_NUMBER_OF_COLOR_SETS && m->HasVertexColors(a); ++a) {
            add(in.meshes, sizeof(vxColor4D) * m->mNumVertices);
        }
        for (unsigned int a = 0; a < VX_MAX_NUMBER_OF_TEXTURECOORDS && m->HasTextureCoords(a); ++a) {
            add(in.meshes, sizeof(vxVector3D) * m->mNumVertices);
        }
        if (m->mBones) {
            add(in.meshes, sizeof(void*) * m->mNumBones);
            for (unsigned int p = 0; p < m->mNumBones; ++p) {
                add(in.meshes, sizeof(vxBone));
                add(in.meshes, m->mBones[p]->mNumWeights * sizeof(vxVertexWeight));
            }
        }
        // Every face is taken as a triangle: with 4-byte indices that is 12 bytes on top of the
        // vxFace, whatever its real index count.
        add(in.meshes, (sizeof(vxFace) + 3 * sizeof(unsigned int)) * m->mNumFaces);
    }
    in.total += in.meshes;

    for (unsigned int i = 0; i < scene->mNumTextures; ++i) {
        const vxTexture* t = scene->mTextures[i];
        add(in.textures, sizeof(vxTexture));
        // A height of 0 marks compressed data, whose byte count is in mWidth. Otherwise a texel
        // takes 4 bytes, so 256 x 256 adds 262144.
        if (t->mHeight) {
            add(in.textures, size_t(4) * t->mHeight * t->mWidth);
        } else {
            add(in.textures, t->mWidth);
        }
    }
    in.total += in.textures;

    for (unsigned int i = 0; i < scene->mNumAnimations; ++i) {
        const vxAnimation* a = scene->mAnimations[i];
        add(in.animations, sizeof(vxAnimation));
        for (unsigned int c = 0; c < a->mNumChannels; ++c) {
            const vxNodeAnim* ch = a->mChannels[c];
            add(in.animations, sizeof(vxNodeAnim));
            add(in.animations, ch->mNumPositionKeys * sizeof(vxVectorKey));
            add(in.animations, ch->mNumScalingKeys * sizeof(vxVectorKey));
            add(in.animations, ch->mNumRotationKeys * sizeof(vxQuatKey));
        }
    }
    in.total += in.animations;

    in.cameras = static_cast<unsigned int>(sizeof(vxCamera) * scene->mNumCameras);
    in.total += in.cameras;
    in.lights = static_cast<unsigned int>(sizeof(vxLight) * scene->mNumLights);
    in.total += in.lights;

    ForEachNode(scene->mRootNode, [&](const vxNode* n) {
        // Besides the node itself, counts 4 bytes per mesh index and one pointer per child.
        add(in.nodes, sizeof(vxNode) + 4 * n->mNumMeshes + sizeof(void*) * n->mNumChildren);
    });
    in.total += in.nodes;

    for (unsigned int i = 0; i < scene->mNumMaterials; ++i) {
        const vxMaterial* mat = scene->mMaterials[i];
        // Uses the allocated slots, not the used ones: a vxMaterial starts with 5 and doubles when
        // full, so with 6 properties added one by one it holds 10 pointers.
        add(in.materials, sizeof(vxMaterial) + sizeof(void*) * mat->mNumAllocated);
        for (unsigned int p = 0; p < mat->mNumProperties; ++p) {
            add(in.materials, mat->mProperties[p]->mDataLength);
        }
    }
    in.total += in.materials;
}

} // namespace Vorlix
