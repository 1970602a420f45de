// vorlix-info: imports a model file and prints a summary of the scene.
//
//   vorlix-info [-q|-v] [--memory-limit MB] FILE [-- step,step,...]
//
// Steps are given by name (triangulate, join-vertices, gen-normals, ...); see --help.
// Warnings and errors of the import go to stderr unless -q is given (then
// only the error that ends a failed import); -v adds every message.
// --memory-limit sets the memory allowance of the import in MB (0: none).
#include <vorlix/BaseImporter.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/config.h>
#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>
#include <vorlix/version.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

using namespace Vorlix;

namespace {

// Ties a name on the command line to the flag bit it sets for ReadFile().
struct StepName {
    const char* name;
    unsigned int flag;
};

// Both the help text and parseSteps() go through this table, so a new row is listed and accepted
// at once.
const StepName kSteps[] = {
    {"calc-tangents", vxProcess_CalcTangents},
    {"join-vertices", vxProcess_JoinVertices},
    {"make-left-handed", vxProcess_MakeLeftHanded},
    {"triangulate", vxProcess_Triangulate},
    {"remove-components", vxProcess_RemoveVC},
    {"gen-normals", vxProcess_GenNormals},
    {"gen-smooth-normals", vxProcess_GenSmoothNormals},
    {"split-large-meshes", vxProcess_SplitLargeMeshes},
    {"pretransform-vertices", vxProcess_PreTransformVertices},
    {"limit-bone-weights", vxProcess_LimitBoneWeights},
    {"validate", vxProcess_ValidateDataStructure},
    {"improve-cache-locality", vxProcess_ImproveCacheLocality},
    {"remove-redundant-materials", vxProcess_RemoveRedundantMats},
    {"fix-infacing-normals", vxProcess_FixInfacingNormals},
    {"sort-by-ptype", vxProcess_SortByPType},
    {"find-degenerates", vxProcess_FindDegenerates},
    {"find-invalid-data", vxProcess_FindInvalidData},
    {"gen-uv-coords", vxProcess_ComputeUVMapping},
    {"transform-uv-coords", vxProcess_TextureTransform},
    {"find-instances", vxProcess_FindInstances},
    {"optimize-meshes", vxProcess_OptimizeMeshes},
    {"optimize-graph", vxProcess_OptimizeGraph},
    {"flip-uvs", vxProcess_FlipUVs},
    {"flip-winding-order", vxProcess_FlipWindingOrder},
    {"split-by-bone-count", vxProcess_SplitByBoneCount},
    {"debone", vxProcess_Debone},
};

// The caller picks the stream: stdout when help was asked for, stderr after a mistake, so that
// stdout stays empty on errors. The exit code is the caller's business too.
void usage(FILE* out) {
    std::fprintf(out,
                 "usage: vorlix-info [-q|-v] [--memory-limit MB] FILE [-- step,step,...]\n"
                 "       vorlix-info --version | --help\n\n"
                 "  -q  no warnings on stderr\n"
                 "  -v  every log message on stderr\n"
                 "  --memory-limit MB  memory the import may use, in MB; 0: no limit\n"
                 "                     (default: 256 MB + 64 x the bytes of the files it reads)\n\nsteps:");
    for (const StepName& s : kSteps) std::fprintf(out, " %s", s.name);
    std::fprintf(out, "\n");
}

/** The name of the reader the importer picks for the file: the first that
 *  accepts it by extension, else the first that accepts its contents. */
const char* readerName(const Importer& importer, const char* file) {
    // The first pass asks every reader about the extension before the second looks at contents, so
    // an extension match late in the list beats a contents match early in it. PLY data in
    // model.dat finds no reader in the first pass and is found in the second.
    for (bool signature : {false, true}) {
        for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
            if (importer.GetImporter(i)->CanRead(file, importer.GetIOHandler(), signature)) {
                const vxImporterDesc* desc = importer.GetImporterInfo(i);
                // A missing description or name must not reach the %s of the caller.
                return desc && desc->mName ? desc->mName : "<unnamed reader>";
            }
        }
    }
    return "<unknown>";
}

/** A whole number of MB from 0 to INT_MAX. */
bool parseMegabytes(const char* text, int& mb) {
    char* end = nullptr;
    // strtoll() sets errno on overflow but does not clear it on success, so an old error would
    // make a good number fail.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // An empty text fails the first test, "lots" and "12x" leave characters unread, and a number
    // too long for long long sets errno. -5 and 99999999999 parse well and fail the range tests.
    // On failure mb keeps its old value.
    if (!*text || *end || errno || value < 0 || value > std::numeric_limits<int>::max()) {
        std::fprintf(stderr, "vorlix-info: --memory-limit takes a whole number of MB: %s\n", text);
        return false;
    }
    mb = static_cast<int>(value);
    return true;
}

// Adds the bits of a comma-separated list to flags and leaves those already set, so main() can
// call it once per argument. Empty names are skipped, which allows "a,,b" and a trailing comma.
// Names ahead of an unknown one have already set their bits when it returns false.
bool parseSteps(const std::string& list, unsigned int& flags) {
    size_t start = 0;
    // The end of the list serves as the last comma, and start then moves one past it to end the
    // loop. For "a,b" start takes the values 0 and 2, then 4, which is beyond the size of 3.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(start, end - start);
        if (!name.empty()) {
            bool found = false;
            for (const StepName& s : kSteps) {
                if (name == s.name) {
                    flags |= s.flag;
                    found = true;
                }
            }
            if (!found) {
                std::fprintf(stderr, "unknown step: %s\n", name.c_str());
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

// Bit i of types selects names[i], so 5 (bits 0 and 2) gives "points,triangles". Higher bits are
// ignored; if no others are set the result is "none".
std::string primitiveNames(unsigned int types) {
    std::string s;
    const char* names[] = {"points", "lines", "triangles", "polygons"};
    for (unsigned int i = 0; i < 4; ++i) {
        if (types & (1u << i)) {
            if (!s.empty()) s += ",";
            s += names[i];
        }
    }
    return s.empty() ? "none" : s;
}

// Levels of the node tree that indent their nodes; deeper nodes show their level instead, so
// that the listing of a deep tree grows with its nodes, not with their depth.
constexpr unsigned int kIndentedLevels = 64;

// Prints each node ahead of its children, and a child's whole subtree ahead of the next child. The
// root must not be null; printScene() checks that.
void printNodes(const vxNode* root) {
    // Without recursion: files may nest their nodes deeper than the call stack goes.
    std::vector<std::pair<const vxNode*, unsigned int>> pending(1, std::make_pair(root, 0u));
    while (!pending.empty()) {
        const vxNode* node = pending.back().first;
        const unsigned int depth = pending.back().second;
        // The node and its depth were copied out first, since this destroys the entry and the
        // pushes below may move the others.
        pending.pop_back();
        const unsigned int indent = std::min(depth, kIndentedLevels);
        // An empty string padded to the given width makes the indentation; a width of 0 prints
        // nothing.
        std::printf("  %*s", int(indent * 2), "");
        // Level 64 is still shown by its 128 spaces alone; level 65 is the first to carry the tag.
        if (depth > indent) std::printf("[level %u] ", depth);
        std::printf("%s", node->mName.length ? node->mName.data : "<unnamed>");
        if (node->mNumMeshes) {
            std::printf(" [meshes:");
            for (unsigned int i = 0; i < node->mNumMeshes; ++i) std::printf(" %u", node->mMeshes[i]);
            std::printf("]");
        }
        std::printf("\n");
        // Pushed last to first, so that the first child ends up on top and is printed next.
        // Counting down to 1 and using i - 1 keeps the unsigned index from wrapping below zero.
        for (unsigned int i = node->mNumChildren; i > 0; --i) pending.emplace_back(node->mChildren[i - 1], depth + 1);
    }
}

// Writes the whole summary to stdout and expects a scene that is not null. An incomplete scene is
// printed like any other, with the first line telling the two apart.
void printScene(const vxScene* scene) {
    std::printf("Incomplete: %s\n", (scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE) ? "yes" : "no");
    std::printf("Nodes:\n");
    if (scene->mRootNode) printNodes(scene->mRootNode);

    std::printf("Meshes: %u\n", scene->mNumMeshes);
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[i];
        // Collects what the mesh carries per vertex into one text, such as "positions, normals,
        // uv0(2d), bones(4)".
        std::string channels = "positions";
        if (m->HasNormals()) channels += ", normals";
        if (m->HasTangentsAndBitangents()) channels += ", tangents";
        for (unsigned int c = 0; c < m->GetNumColorChannels(); ++c) channels += ", colors" + std::to_string(c);
        for (unsigned int c = 0; c < m->GetNumUVChannels(); ++c) {
            channels += ", uv" + std::to_string(c) + "(" + std::to_string(m->mNumUVComponents[c]) + "d)";
        }
        if (m->HasBones()) channels += ", bones(" + std::to_string(m->mNumBones) + ")";
        std::printf("  [%u] '%s': %u vertices, %u faces (%s), material %u; %s\n", i, m->mName.data, m->mNumVertices,
                    m->mNumFaces, primitiveNames(m->mPrimitiveTypes).c_str(), m->mMaterialIndex, channels.c_str());
    }

    std::printf("Materials: %u\n", scene->mNumMaterials);
    for (unsigned int i = 0; i < scene->mNumMaterials; ++i) {
        vxString name;
        // When the lookup fails, a placeholder takes the place of the name.
        if (vxGetMaterialString(scene->mMaterials[i], VX_MATKEY_NAME, &name) != vxReturn_SUCCESS) name.Set("<unnamed>");
        std::printf("  [%u] '%s'", i, name.data);
        unsigned int textures = 0;
        // Adds up the textures of every type in the range, Unknown included. The loop relies on
        // the types having consecutive values.
        for (unsigned int t = vxTextureType_Diffuse; t <= vxTextureType_Unknown; ++t) {
            textures += vxGetMaterialTextureCount(scene->mMaterials[i], static_cast<vxTextureType>(t));
        }
        if (textures) std::printf(", %u texture(s)", textures);
        std::printf("\n");
    }

    std::printf("Textures: %u embedded\n", scene->mNumTextures);
    std::printf("Lights: %u\n", scene->mNumLights);
    for (unsigned int i = 0; i < scene->mNumLights; ++i) std::printf("  '%s'\n", scene->mLights[i]->mName.data);
    std::printf("Cameras: %u\n", scene->mNumCameras);
    for (unsigned int i = 0; i < scene->mNumCameras; ++i) std::printf("  '%s'\n", scene->mCameras[i]->mName.data);
    std::printf("Animations: %u\n", scene->mNumAnimations);
    for (unsigned int i = 0; i < scene->mNumAnimations; ++i) {
        const vxAnimation* a = scene->mAnimations[i];
        std::printf("  '%s': %g ticks, %g ticks/s, %u channels\n", a->mName.data, a->mDuration, a->mTicksPerSecond,
                    a->mNumChannels);
    }
}

} // namespace

// Returns 0 for success, help and version, 1 when the file cannot be imported and 2 for a bad
// command line. The whole command line is checked before the file is touched.
int main(int argc, char** argv) {
    const char* file = nullptr;
    bool verbose = false;
    bool quiet = false;
    unsigned int flags = 0;
    // -1 means the option was not given. 0 cannot serve for that, as it is a value the user may
    // pass to lift the limit.
    int memoryLimit = -1;
    // Arguments count from left to right: --help ends the run at once, but not if an unknown
    // option comes before it.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--version")) {
            std::printf("vorlix-info %u.%u.%u\n", vxGetVersionMajor(), vxGetVersionMinor(), vxGetVersionRevision());
            return 0;
        } else if (!std::strcmp(argv[i], "-v")) {
            verbose = true;
        } else if (!std::strcmp(argv[i], "-q")) {
            quiet = true;
        } else if (!std::strcmp(argv[i], "--memory-limit")) {
            // Takes the next argument whatever it looks like, so "-5" reaches parseMegabytes() and
            // is not treated as an option.
            if (++i == argc) {
                usage(stderr);
                return 2;
            }
            if (!parseMegabytes(argv[i], memoryLimit)) return 2;
        } else if (!std::strcmp(argv[i], "--")) {
            // Uses up all that is left, so options have to come before "--"; a -q after it would
            // be an unknown step. Steps may be split over several arguments as well as by commas.
            for (++i; i < argc; ++i) {
                if (!parseSteps(argv[i], flags)) return 2;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            // Needs at least one character after the dash; a lone "-" is taken as a file name.
            std::fprintf(stderr, "vorlix-info: unknown option: %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else if (!file) {
            file = argv[i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    // Tested after the loop because -q and -v exclude each other in either order.
    if (!file || (quiet && verbose)) {
        usage(stderr);
        return 2;
    }
    // With an error code the test does not throw. For a missing file it is simply false, and the
    // import goes on to report that the file cannot be opened.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        std::fprintf(stderr, "error: %s: is a directory\n", file);
        return 1;
    }

    // The logger is set up ahead of the import so that its messages are caught. With -q none is
    // created, and the error text is fetched from the importer further down.
    if (verbose) {
        DefaultLogger::create(nullptr, Logger::VERBOSE_LOGGING, vxDefaultLogStream_STDERR);
    } else if (!quiet) {
        DefaultLogger::create(nullptr, Logger::NORMAL_LOGGING, 0);
        // The mask limits this stream to warnings and errors, so a clean import leaves stderr
        // empty.
        DefaultLogger::get()->attachStream(LogStream::createDefaultStream(vxDefaultLogStream_STDERR),
                                           Logger::WARN_MSG | Logger::ERROR_MSG);
    }

    Importer importer;
    // Has to happen before ReadFile() to affect this import. Without the option the property is
    // left alone and the default allowance applies.
    if (memoryLimit >= 0) importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, memoryLimit);
    // A steady clock is not moved by changes to the system time. The span covers reading and the
    // requested steps, which run in the same call, but not the printing.
    const auto start = std::chrono::steady_clock::now();
    const vxScene* scene = importer.ReadFile(file, flags);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!scene) {
        // Without -q the logger has printed the error already.
        if (quiet) std::fprintf(stderr, "error: %s\n", importer.GetErrorString());
        DefaultLogger::kill();
        return 1;
    }
    // Nothing is written to stdout before this point in an import run, so a failed one leaves it
    // empty.
    std::printf("File: %s\n", file);
    std::printf("Reader: %s\n", readerName(importer, file));
    printScene(scene);
    std::printf("Import time: %.3f ms\n", ms);
    DefaultLogger::kill();
    return 0;
}
