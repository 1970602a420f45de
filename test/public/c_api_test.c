/* The C interface as a C program sees it: import from a file and from
 * memory, material getters, a log stream, export to a blob, release.
 * Usage: c_api_test <directory for temporary files> */
#include <vorlix/cexport.h>
#include <vorlix/cimport.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>
#include <vorlix/version.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Total of failed checks, which decides the exit code at the end of main. */
static int failures = 0;

/* A failed check is counted and the program goes on, so code that needs a non-null pointer still
   has to test it with an if. The do-while makes the macro a single statement. */
#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* What the log callback saw. */
struct LogState {
    unsigned int lines;
    int sawLoad;
    int sawTiming;
    int sawSceneNotFound;
};

/* The stream hands back its user pointer as char*, hence the cast. The flags are set and never
   cleared here, so a later check asks whether the text has appeared at any time so far. */
static void OnLog(const char* message, char* user) {
    struct LogState* state = (struct LogState*)user;
    ++state->lines;
    if (strstr(message, "Load ")) state->sawLoad = 1;
    if (strstr(message, "START `total`")) state->sawTiming = 1;
    if (strstr(message, "Unable to find the Vorlix::Importer")) state->sawSceneNotFound = 1;
}

/* One square. The face takes its corners in the order 1, 2, 4, 3, which walks around the outline:
   (0,0), (1,0), (1,1), (0,1). Triangulation turns it into the two faces checked in main. The
   mtllib name has to match the file that main writes. */
static const char kObj[] =
    "mtllib c_api_test.mtl\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "v 1 1 0\n"
    "vn 0 0 1\n"
    "usemtl red\n"
    "f 1//1 2//1 4//1 3//1\n";

/* Pure red at half opacity; main reads both values back through the material getters. */
static const char kMtl[] =
    "newmtl red\n"
    "Kd 1 0 0\n"
    "d 0.5\n";

static int WriteFile(const char* path, const char* text) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    const size_t len = strlen(text);
    const int ok = fwrite(text, 1, len, f) == len;
    /* fclose comes first in the condition so that the file is closed even after a short write. Its
       result counts too, since buffered data may fail to reach the disk only then. */
    return fclose(f) == 0 && ok;
}

/* The material of the scene whose name is name, or null. */
static const vxMaterial* FindMaterial(const vxScene* scene, const char* name) {
    unsigned int i;
    for (i = 0; i < scene->mNumMaterials; ++i) {
        vxString s;
        /* The name is compared only after the getter has succeeded, because s holds nothing usable
           before that. The material returned still belongs to the scene and must not be used after
           its release. */
        if (vxGetMaterialString(scene->mMaterials[i], VX_MATKEY_NAME, &s) == vxReturn_SUCCESS &&
            strcmp(s.data, name) == 0)
            return scene->mMaterials[i];
    }
    return NULL;
}

static void CheckVersion(void) {
    CHECK(vxGetVersionMajor() == 3);
    CHECK(vxGetVersionMinor() == 1);
    CHECK(vxGetVersionRevision() == 0);
#ifdef VORLIX_STATIC
    /* Compared as a whole, so an additional flag fails the check just as a missing one does. */
    CHECK(vxGetCompileFlags() == (VX_CFLAGS_NOBOOST | VX_CFLAGS_SINGLETHREADED));
#else
    CHECK(vxGetCompileFlags() == (VX_CFLAGS_SHARED | VX_CFLAGS_NOBOOST | VX_CFLAGS_SINGLETHREADED));
#endif
    CHECK(vxGetLegalString() != NULL && strchr(vxGetLegalString(), '\n') != NULL);
}

static void CheckMath(void) {
    vxMatrix4x4 a, b;
    vxVector3D v;
    vxIdentityMatrix4(&a);
    vxIdentityMatrix4(&b);
    a.a4 = 5.f;  /* translation by x */
    b.a1 = 2.f;  /* scaling of x */
    vxMultiplyMatrix4(&a, &b); /* a = a * b: scale first, then translate */
    v.x = 1.f;
    v.y = 2.f;
    v.z = 3.f;
    vxTransformVecByMatrix4(&v, &a);
    /* x is 1 * 2 + 5 = 7. The opposite order would give (1 + 5) * 2 = 12, so this check pins down
       the order of multiplication. y and z pass through unchanged. */
    CHECK(v.x == 7.f && v.y == 2.f && v.z == 3.f);
}

int main(int argc, char** argv) {
    char objPath[1024], mtlPath[1024], missing[1024];
    struct LogState log;
    vxLogStream stream;
    const vxScene* scene;
    const vxScene* fromMemory;
    const vxScene* timed;
    vxScene* copy = NULL;
    vxPropertyStore* props;
    const vxExportDataBlob* blob;
    const vxMaterial* mat;
    vxColor4D diffuse;
    float opacity = 0.f;
    vxMemoryInfo mem;

    if (argc < 2) {
        fprintf(stderr, "usage: c_api_test <directory>\n");
        /* Exit code 2 means that the test could not be set up, as opposed to EXIT_FAILURE for
           failed checks. */
        return 2;
    }
    snprintf(objPath, sizeof objPath, "%s/c_api_test.obj", argv[1]);
    snprintf(mtlPath, sizeof mtlPath, "%s/c_api_test.mtl", argv[1]);
    snprintf(missing, sizeof missing, "%s/c_api_test_missing.obj", argv[1]);
    if (!WriteFile(objPath, kObj) || !WriteFile(mtlPath, kMtl)) {
        fprintf(stderr, "cannot write the test files in %s\n", argv[1]);
        return 2;
    }

    CheckVersion();
    CheckMath();

    /* A C log stream; verbose, so debug lines arrive too. */
    memset(&log, 0, sizeof log);
    /* The stream points at log, a local of main, which stays alive until the stream is detached
       near the end. */
    stream.callback = &OnLog;
    stream.user = (char*)&log;
    vxEnableVerboseLogging(VX_TRUE);
    vxAttachLogStream(&stream);

    /* A missing file: no scene, the importer's text. */
    CHECK(vxImportFile(missing, 0) == NULL);
    CHECK(strstr(vxGetErrorString(), "Unable to open file") != NULL);

    /* From a file, with the material library beside it. */
    scene = vxImportFile(objPath, vxProcess_Triangulate | vxProcess_ValidateDataStructure);
    CHECK(scene != NULL);
    if (scene) {
        CHECK(log.sawLoad);
        CHECK(scene->mNumMeshes == 1);
        /* The mesh count is tested again because the check above does not stop the program, and
           mMeshes[0] may be read only if there is a mesh. */
        CHECK(scene->mNumMeshes == 1 && scene->mMeshes[0]->mNumFaces == 2);
        /* Looked up by name, so the test does not depend on the material's position or on how many
           others there are. */
        mat = FindMaterial(scene, "red");
        CHECK(mat != NULL);
        if (mat) {
            CHECK(vxGetMaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE, &diffuse) == vxReturn_SUCCESS);
            CHECK(diffuse.r == 1.f && diffuse.g == 0.f && diffuse.b == 0.f);
            CHECK(vxGetMaterialFloatArray(mat, VX_MATKEY_OPACITY, &opacity, NULL) == vxReturn_SUCCESS);
            /* The opacity may be off by 0.0001, while the colour above has to match exactly. */
            CHECK(opacity > 0.4999f && opacity < 0.5001f);
        }

        vxGetMemoryRequirements(scene, &mem);
        CHECK(mem.total > 0 && mem.meshes > 0);

        /* Further steps on the imported scene. */
        scene = vxApplyPostProcessing(scene, vxProcess_JoinVertices);
        /* The result has replaced scene, so after a failure the blocks below are skipped. */
        CHECK(scene != NULL);
    }

    /* To a blob: the OBJ text, then the material library. */
    if (scene) {
        blob = vxExportSceneToBlob(scene, "obj", 0);
        CHECK(blob != NULL);
        if (blob) {
            CHECK(blob->size > 0 && blob->data != NULL && blob->name.length == 0);
            /* The blobs form a chain: the unnamed head is the main file, and the next one carries
               its extension as its name. Both are read before the release. */
            CHECK(blob->next != NULL && strcmp(blob->next->name.data, "mtl") == 0);
            vxReleaseExportBlob(blob);
        }
        /* An unknown format yields null, so there is nothing to release. */
        CHECK(vxExportSceneToBlob(scene, "no-such-format", 0) == NULL);
    }

    /* A copy has no importer: post-processing refuses it. */
    if (scene) {
        vxCopyScene(scene, &copy);
        CHECK(copy != NULL);
        if (copy) {
            CHECK(copy->mNumMeshes == scene->mNumMeshes);
            CHECK(vxApplyPostProcessing(copy, vxProcess_Triangulate) == NULL);
            /* The refusal has to reach the log as well, not just show as a null result. */
            CHECK(log.sawSceneNotFound);
            /* The copy is freed by its own function, the imported scene by vxReleaseImport. */
            vxFreeScene(copy);
        }
    }
    vxReleaseImport(scene);

    /* From memory; the material library cannot be reached from there. */
    fromMemory = vxImportFileFromMemory(kObj, (unsigned int)strlen(kObj), vxProcess_Triangulate, "obj");
    CHECK(fromMemory != NULL);
    if (fromMemory) {
        /* At least 4, not exactly 4: vertices are not joined in this import, so corners of the two
           triangles may have vertices of their own. */
        CHECK(fromMemory->mNumMeshes == 1 && fromMemory->mMeshes[0]->mNumVertices >= 4);
        CHECK(fromMemory->mNumMaterials >= 1);
    }
    vxReleaseImport(fromMemory);
    CHECK(vxImportFileFromMemory(NULL, 0, 0, "obj") == NULL);
    CHECK(strlen(vxGetErrorString()) > 0);

    /* Properties: measured stages are logged. */
    props = vxCreatePropertyStore();
    CHECK(props != NULL);
    vxSetImportPropertyInteger(props, VX_CONFIG_GLOB_MEASURE_TIME, 0);
    /* Sets the same property a second time; the later 1 has to replace the 0 for the timing line
       to appear. */
    vxSetImportPropertyInteger(props, VX_CONFIG_GLOB_MEASURE_TIME, 1);
    timed = vxImportFileExWithProperties(objPath, 0, NULL, props);
    CHECK(timed != NULL);
    CHECK(log.sawTiming);
    vxReleaseImport(timed);
    /* Released only after the import that reads the properties is over. */
    vxReleasePropertyStore(props);

    /* The last detach kills the logger; a second one finds nothing. */
    CHECK(vxDetachLogStream(&stream) == vxReturn_SUCCESS);
    CHECK(vxDetachLogStream(&stream) == vxReturn_FAILURE);
    vxEnableVerboseLogging(VX_FALSE);

    /* The files can go only now, as the timed import above still read the OBJ file. */
    remove(objPath);
    remove(mtlPath);

    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return EXIT_FAILURE;
    }
    printf("C interface: all checks passed\n");
    return EXIT_SUCCESS;
}
