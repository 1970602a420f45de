// The C interface: export, scene copies, matrix helpers and version queries.
#include <vorlix/cexport.h>
#include <vorlix/cimport.h>
#include <vorlix/version.h>

#include <vorlix/Exporter.h>
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include "common/SceneCombiner.h"
#include "common/ProjectInfo.h"
#include "core/CIOSystem.h"

#include <memory>
#include <new>
#include <vector>

using namespace Vorlix;

namespace {

/** The descriptions of the built-in formats. Their texts are static, so
 *  the copies stay valid after the exporter that listed them is gone. */
const std::vector<vxExportFormatDesc>& BuiltInFormatDescriptions() {
    // Built on the first call and then kept until the program ends, so pointers to its rows stay
    // valid. Initialization of a local static is thread-safe, and if it throws, the next call
    // tries again.
    static const std::vector<vxExportFormatDesc> table = [] {
        std::vector<vxExportFormatDesc> rows;
        Exporter exporter;
        for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
            rows.push_back(*exporter.GetExportFormatDescription(i));
        }
        return rows;
    }();
    return table;
}

// The compiler joins these adjacent literals into one text, which requires VX_PROJECT_WEB_ADDRESS
// to be a string literal too.
const char* const kLegalString =
    "Vorlix 3-D Model Library (vorlix)\n"
    "Reads 3-D model and scene files of many formats into one in-memory scene,\n"
    "post-processes it and writes scenes back out.\n"
    "\n"
    "Copyright (c) 2026, the vorlix developers. All rights reserved.\n"
    "Distributed under the BSD 3-Clause License; see the LICENSE file.\n"
    VX_PROJECT_WEB_ADDRESS "\n";

} // namespace

// ---------------------------------------------------------------------------
// Export

size_t vxGetExportFormatCount() {
    // An exception must not cross into C callers, so a failure to build the table reads as no
    // formats.
    try {
        return BuiltInFormatDescriptions().size();
    } catch (...) {
        return 0;
    }
}

// The row belongs to the library and must not be freed. An index equal to the count or above it
// gives null, as does a failure to build the table.
const vxExportFormatDesc* vxGetExportFormatDescription(size_t index) {
    try {
        const std::vector<vxExportFormatDesc>& table = BuiltInFormatDescriptions();
        return index < table.size() ? &table[index] : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// With a null argument nothing is written, so *out keeps its old value; a copy that throws sets it
// to null.
void vxCopyScene(const vxScene* in, vxScene** out) {
    if (!in || !out) return;
    try {
        vxScene* copy = nullptr;
        SceneCombiner::CopyScene(&copy, in);
        if (copy) {
            if (!copy->mPrivate) copy->mPrivate = new ScenePrivateData();
            copy->mPrivate->mIsCopy = true;
            // The copy belongs to no importer. With this pointer null, vxFreeScene deletes the
            // copy itself and leaves the importer of the source scene alone.
            copy->mPrivate->mOrigImporter = nullptr;
        }
        *out = copy;
    } catch (...) {
        *out = nullptr;
    }
}

void vxFreeScene(const vxScene* scene) {
    if (!scene) return;
    // A scene of a C import goes with its importer, which would otherwise
    // keep a dangling pointer to it.
    Importer* importer = scene->mPrivate ? scene->mPrivate->mOrigImporter : nullptr;
    // The importer is deleted only while it still holds this very scene. If it has since moved on
    // to another one, deleting it would destroy that scene and leave this one behind.
    if (importer && importer->GetScene() == scene) {
        delete importer;
    } else {
        delete scene;
    }
}

// Passes a null io, which leaves the exporter's file handler as it is.
vxReturn vxExportScene(const vxScene* scene, const char* formatId, const char* fileName, unsigned int flags) {
    return vxExportSceneEx(scene, formatId, fileName, nullptr, flags);
}

vxReturn vxExportSceneEx(const vxScene* scene, const char* formatId, const char* fileName, vxFileIO* io,
                         unsigned int flags) {
    if (!scene || !formatId || !fileName) return vxReturn_FAILURE;
    try {
        Exporter exporter;
        if (io) exporter.SetIOHandler(new CIOSystemWrapper(io));
        return exporter.Export(scene, formatId, fileName, flags);
    } catch (const std::bad_alloc&) {
        return vxReturn_OUTOFMEMORY;
    } catch (...) {
        return vxReturn_FAILURE;
    }
}

const vxExportDataBlob* vxExportSceneToBlob(const vxScene* scene, const char* formatId, unsigned int flags) {
    if (!scene || !formatId) return nullptr;
    try {
        Exporter exporter;
        if (!exporter.ExportToBlob(scene, formatId, flags)) return nullptr;
        // The exporter is local and about to be destroyed, so the blob is detached from it first.
        // The caller then owns the blob and gives it back through vxReleaseExportBlob.
        return exporter.GetOrphanedBlob();
    } catch (...) {
        return nullptr;
    }
}

void vxReleaseExportBlob(const vxExportDataBlob* blob) {
    // Deleting a null pointer does nothing, so the null result of a failed export may be passed
    // in.
    delete blob;
}

// ---------------------------------------------------------------------------
// Matrices and quaternions; null arguments leave everything unchanged.

void vxCreateQuaternionFromMatrix(vxQuaternion* quat, const vxMatrix3x3* mat) {
    if (!quat || !mat) return;
    *quat = vxQuaternion(*mat);
}

void vxFromToMatrix(const vxVector3D* from, const vxVector3D* to, vxMatrix3x3* mat) {
    if (!from || !to || !mat) return;
    vxMatrix3x3::FromToMatrix(*from, *to, *mat);
}

void vxDecomposeMatrix(const vxMatrix4x4* mat, vxVector3D* scaling, vxQuaternion* rotation, vxVector3D* position) {
    // The three outputs are written together or not at all: one null pointer among them skips the
    // whole decomposition.
    if (!mat || !scaling || !rotation || !position) return;
    mat->Decompose(*scaling, *rotation, *position);
}

void vxTransposeMatrix3(vxMatrix3x3* mat) {
    if (mat) mat->Transpose();
}

void vxTransposeMatrix4(vxMatrix4x4* mat) {
    if (mat) mat->Transpose();
}

// The matrix stands on the left, so the vector is treated as a column, and the result replaces the
// input vector.
void vxTransformVecByMatrix3(vxVector3D* vec, const vxMatrix3x3* mat) {
    if (!vec || !mat) return;
    *vec = *mat * *vec;
}

void vxTransformVecByMatrix4(vxVector3D* vec, const vxMatrix4x4* mat) {
    if (!vec || !mat) return;
    *vec = *mat * *vec;
}

// The order matters: dst becomes dst * src. As vectors are multiplied from the right, with dst = A
// and src = B the result applies B to a vector first and A second.
void vxMultiplyMatrix4(vxMatrix4x4* dst, const vxMatrix4x4* src) {
    if (!dst || !src) return;
    *dst = *dst * *src;
}

void vxMultiplyMatrix3(vxMatrix3x3* dst, const vxMatrix3x3* src) {
    if (!dst || !src) return;
    *dst = *dst * *src;
}

void vxIdentityMatrix3(vxMatrix3x3* mat) {
    // Relies on the default constructor of the matrix producing the identity.
    if (mat) *mat = vxMatrix3x3();
}

void vxIdentityMatrix4(vxMatrix4x4* mat) {
    if (mat) *mat = vxMatrix4x4();
}

// ---------------------------------------------------------------------------
// Version and build

const char* vxGetLegalString() {
    // Points at static text, so the caller must not free it.
    return kLegalString;
}

// The version numbers are macros fixed when the library is compiled, so a program can compare them
// with those in the headers it was built against.
unsigned int vxGetVersionMajor() {
    return VX_VERSION_MAJOR;
}

unsigned int vxGetVersionMinor() {
    return VX_VERSION_MINOR;
}

unsigned int vxGetVersionRevision() {
    return VX_VERSION_REVISION;
}

// The result is a bit mask to be tested flag by flag; the two builds differ only in
// VX_CFLAGS_SHARED.
unsigned int vxGetCompileFlags() {
#ifdef VORLIX_STATIC
    return VX_CFLAGS_NOBOOST | VX_CFLAGS_SINGLETHREADED;
#else
    return VX_CFLAGS_SHARED | VX_CFLAGS_NOBOOST | VX_CFLAGS_SINGLETHREADED;
#endif
}
