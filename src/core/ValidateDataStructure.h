// Consistency check of a whole scene: counts against arrays, indices in
// range, terminated strings, contiguous channel sets, names that must match
// nodes and sane material properties. Errors throw DeadlyImportError with
// "Validation failed: ..."; doubtful data is logged as "Validation warning: ...".
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/material.h>

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define VX_VALIDATE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VX_VALIDATE_PRINTF(fmt, args)
#endif

namespace Vorlix {

/** Number of nodes in the subtree under node (node included) whose name has
 *  the same length and bytes as name. */
unsigned int HasNameMatch(const vxString& name, vxNode* node);

class ValidateDSProcess : public BaseProcess {
public:
    ValidateDSProcess();
    ~ValidateDSProcess() override;

    /** True for vxProcess_ValidateDataStructure (0x400). */
    bool IsActive(unsigned int flags) const override;
    /** Validates the scene; returns normally when no error was found. The
     *  scene is only read. */
    void Execute(vxScene* scene) override;

    /** Throws DeadlyImportError with "Validation failed: " and the message. */
    [[noreturn]] void ReportError(const char* format, ...) VX_VALIDATE_PRINTF(2, 3);
    /** Logs "Validation warning: " and the message. */
    void ReportWarning(const char* format, ...) VX_VALIDATE_PRINTF(2, 3);

    // The checks of single objects, as Execute runs them. Those of meshes,
    // nodes and materials read the scene set by Execute.
    void Validate(const vxString* string);
    /** The node and its whole subtree; the start node needs no parent. */
    void Validate(const vxNode* node);
    void Validate(const vxMesh* mesh);
    /** Adds the bone's weights to weightSums (one per vertex of the mesh). */
    void Validate(const vxMesh* mesh, const vxBone* bone, float* weightSums);
    void Validate(const vxAnimation* animation);
    void Validate(const vxAnimation* animation, const vxNodeAnim* channel);
    void Validate(const vxCamera* camera);
    void Validate(const vxLight* light);
    void Validate(const vxTexture* texture);
    void Validate(const vxMaterial* material);
    void SearchForInvalidTextures(const vxMaterial* material, vxTextureType type);

private:
    void ValidateNodeMeshes(const vxNode* node);
    // The parts of one mesh, in the order Validate(mesh) checks them.
    void ValidateFaces(const vxMesh* mesh);
    /** sharedVertices: faces may reference one vertex more than once. */
    void ValidateFaceIndices(const vxMesh* mesh, bool sharedVertices);
    void ValidateChannelSets(const vxMesh* mesh);
    void ValidateBones(const vxMesh* mesh);
    // The parts of one material before its textures.
    void ValidateProperties(const vxMaterial* material);
    void ValidateShading(const vxMaterial* material);
    template <typename TKey>
    void ValidateKeys(const vxAnimation* animation, const TKey* keys, unsigned int count, const char* arrayName,
                      const char* countName);
    /** One of the scene's arrays; uniqueNames adds the same-name and
     *  node-name checks of cameras and lights. */
    template <typename T>
    void ValidateArray(T* const* array, unsigned int count, const char* arrayName, const char* countName,
                       const char* emptyMessage, bool uniqueNames);
    /** Every element names exactly one node of the scene graph. */
    template <typename T>
    void ValidateNodeNames(T* const* array, unsigned int count, const char* arrayName);
    /** Calls f(meshIndex, mesh) for every mesh of the scene that uses the material. */
    template <typename F>
    void ForMeshesOf(const vxMaterial* material, F f);

    vxScene* mScene;
    // Built on first use during one Execute.
    std::unordered_map<std::string_view, unsigned int> mNodeNames;
    bool mNodeNamesBuilt;
    std::vector<unsigned int> mMeshesByMaterial;
    std::vector<unsigned int> mMaterialMeshStart;
    bool mMeshesByMaterialBuilt;
    // Position of the material under validation in the scene's array.
    unsigned int mCurrentMaterial;
    // Scratch buffers reused across nodes.
    std::vector<std::pair<unsigned int, unsigned int>> mIndexScratch;
    std::vector<const vxNode*> mNodeStack;
};

} // namespace Vorlix
