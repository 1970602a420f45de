// Export throughput: a mesh of 10^6 triangles (a wavy grid with normals and
// texture coordinates) written as OBJ, PLY, text STL and binary STL.
//
// For every format three numbers, all as bytes_per_second of output file:
//   Fwrite/<format>    the same bytes written by a plain loop of buffered
//                      fwrite calls (one per line, one per 50-byte record for
//                      binary STL), the floor set by the machine's file system;
//   Writer/<format>    the format's export function with the default file
//                      system; counter x_fwrite = its throughput / Fwrite's;
//   Exporter/<format>  Exporter::Export, which copies the scene and runs the
//                      format's enforced steps first.
// Rates are of wall-clock time. Files go to $TMPDIR (or /tmp) and are removed
// at the end; TMPDIR=/dev/shm keeps the disk out of the comparison.
#include "formats/obj/ObjExporter.h"
#include "formats/ply/PlyExporter.h"
#include "formats/stl/STLExporter.h"

#include <vorlix/Exporter.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "core/DefaultIOSystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace Vorlix;

// The process id in the name keeps two benchmark runs sharing one directory from writing over each
// other's files. A TMPDIR that is unset or empty falls back to /tmp.
std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vorlix_bench_" + std::to_string(::getpid()) + "_" + name;
}

// 1000 x 500 quads, two triangles each.
std::unique_ptr<vxScene> MakeScene() {
    // A grid of 1000 x 500 quads needs one more line of points each way, so nv is 1001 * 501 =
    // 501,501 vertices, shared between neighbouring quads through the face indices.
    const unsigned int cols = 1000, rows = 500;
    const unsigned int nv = (cols + 1) * (rows + 1);
    vxMesh* mesh = new vxMesh();
    mesh->mName = std::string("surface");
    mesh->mNumVertices = nv;
    mesh->mVertices = new vxVector3D[nv];
    mesh->mNormals = new vxVector3D[nv];
    mesh->mTextureCoords[0] = new vxVector3D[nv];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int r = 0; r <= rows; ++r) {
        for (unsigned int c = 0; c <= cols; ++c) {
            const unsigned int i = r * (cols + 1) + c;
            // The steps centre the surface roughly on the origin: x runs from -6.85 to 6.85 and y
            // from -7.3 to 7.25. The odd factors give coordinates with many digits, which the text
            // formats have to print.
            const float x = 0.0137f * float(c) - 6.85f, y = 0.0291f * float(r) - 7.3f;
            const float z = 0.75f * std::sin(1.3f * x) * std::cos(0.7f * y);
            mesh->mVertices[i] = vxVector3D(x, y, z);
            // The normal of a height field is (-dz/dx, -dz/dy, 1). Differentiating z above gives
            // 0.75 * 1.3 = 0.975 and 0.75 * 0.7 = 0.525; the second sign is positive because the
            // derivative of the cosine is already negative. Changing the formula for z means
            // changing this line too.
            vxVector3D n(-0.975f * std::cos(1.3f * x) * std::cos(0.7f * y), 0.525f * std::sin(1.3f * x) * std::sin(0.7f * y),
                         1.f);
            mesh->mNormals[i] = n.Normalize();
            mesh->mTextureCoords[0][i] = vxVector3D(float(c) / cols, float(r) / rows, 0.f);
        }
    }
    mesh->mNumFaces = 2 * cols * rows;
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    unsigned int f = 0;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned int c = 0; c < cols; ++c) {
            // Corners of one quad: a and b on this row, d and e above them on the next. The first
            // quad has a=0, b=1, d=1001, e=1002 and gives triangles (0, 1, 1002) and (0, 1002,
            // 1001), both counterclockwise seen from +z, the side the normals point to.
            const unsigned int a = r * (cols + 1) + c, b = a + 1, d = a + cols + 1, e = d + 1;
            const unsigned int tris[2][3] = {{a, b, e}, {a, e, d}};
            for (const auto& t : tris) {
                vxFace& face = mesh->mFaces[f++];
                face.mNumIndices = 3;
                face.mIndices = new unsigned int[3]{t[0], t[1], t[2]};
            }
        }
    }
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;

    std::unique_ptr<vxScene> scene(new vxScene());
    scene->mNumMeshes = 1;
    scene->mMeshes = new vxMesh*[1]{mesh};
    vxMaterial* material = new vxMaterial();
    vxString name(std::string("surface material"));
    material->AddProperty(&name, VX_MATKEY_NAME);
    const vxColor4D diffuse(0.8f, 0.6f, 0.4f, 1.f);
    material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    scene->mNumMaterials = 1;
    scene->mMaterials = new vxMaterial*[1]{material};
    scene->mRootNode = new vxNode();
    scene->mRootNode->mName = std::string("root");
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    return scene;
}

// Built on the first call and then shared by all the benchmarks, so that they write the same mesh
// and its construction is paid once. ReferenceOf makes that first call before a timed loop starts.
const vxScene* Scene() {
    static std::unique_ptr<vxScene> scene = MakeScene();
    return scene.get();
}

struct Format {
    // Serves four purposes: the benchmark's name, the extension of the output files, the key of
    // the reference and speed maps, and the format id passed to Exporter::Export. It must
    // therefore match an id the exporter knows.
    const char* id;
    Exporter::fpExportFunc write;
    // Chooses how Fwrite replays the bytes: an 84-byte head and 50-byte records when set, lines of
    // text otherwise.
    bool binary;
    bool sideFile;  // OBJ writes a material library next to the main file
};

const Format kFormats[] = {
    {"obj", &ExportSceneObj, false, true},
    {"ply", &ExportScenePly, false, false},
    {"stl", &ExportSceneSTL, false, false},
    {"stlb", &ExportSceneSTLBinary, true, false},
};

// Output paths, removed at exit.
struct Outputs {
    std::vector<std::string> paths;
    // Runs when static objects are destroyed, after the benchmarks. The result of remove is
    // ignored, so a path that was registered but never written does no harm.
    ~Outputs() {
        for (const std::string& p : paths) std::remove(p.c_str());
    }
    const std::string& Add(const std::string& p) {
        paths.push_back(p);
        return paths.back();
    }
};
Outputs gOutputs;

// Binary mode keeps the bytes exactly as they are on disk, since their count is the basis of the
// reported rates. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the writer produces for a format, captured once: the files and their bytes.
struct Reference {
    std::vector<std::pair<std::string, std::string>> files;  // (path, content)
    // Sum over the files, so for OBJ the material library is counted with the main file. All three
    // benchmarks of a format use this one number.
    size_t bytes = 0;
};

// Runs the format's writer once and reads its output back; an empty file list marks a format not
// captured yet. The returned reference stays valid while other formats are added, because std::map
// does not move its elements. Callers ask for it before their timed loop, so the capture is not
// measured.
const Reference& ReferenceOf(const Format& format) {
    static std::map<std::string, Reference> references;
    Reference& ref = references[format.id];
    if (ref.files.empty()) {
        const std::string path = gOutputs.Add(TempPath(std::string("reference.") + format.id));
        DefaultIOSystem io;
        format.write(path.c_str(), &io, Scene());
        ref.files.emplace_back(path, ReadFile(path));
        if (format.sideFile) ref.files.emplace_back(gOutputs.Add(path + ".mtl"), ReadFile(path + ".mtl"));
        for (const auto& f : ref.files) ref.bytes += f.second.size();
    }
    return ref;
}

// Bytes per second by format id, stored by Fwrite at its end and read by Writer for x_fwrite.
// Fwrite has to run first, which the order of registration provides; when a filter leaves it out,
// the counter is simply missing.
std::map<std::string, double>& FwriteSpeed() {
    static std::map<std::string, double> speeds;
    return speeds;
}

void Fwrite(benchmark::State& state, const Format& format) {
    const Reference& ref = ReferenceOf(format);
    std::vector<std::string> paths;
    for (size_t i = 0; i < ref.files.size(); ++i) {
        paths.push_back(gOutputs.Add(TempPath("fwrite_" + std::to_string(i) + "." + format.id)));
    }
    double seconds = 0;
    for (auto _ : state) {
        // The clock covers opening and closing too: fclose flushes what is still in the stdio
        // buffer, so stopping before it would leave part of the writing out.
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < ref.files.size(); ++i) {
            const std::string& bytes = ref.files[i].second;
            FILE* out = std::fopen(paths[i].c_str(), format.binary ? "wb" : "w");
            if (!out) {
                state.SkipWithError("cannot open the output");
                return;
            }
            const char* p = bytes.data();
            const char* const end = p + bytes.size();
            if (format.binary) {
                // A binary STL file starts with an 80-byte header and a 4-byte triangle count,
                // then has 50 bytes per triangle. The million triangles here make 84 + 50,000,000
                // bytes, and the loop issues one call for each record.
                std::fwrite(p, 1, 84, out);
                for (p += 84; p < end; p += 50) std::fwrite(p, 1, 50, out);
            } else {
                while (p < end) {
                    // Each call writes one line with its newline; a last line without one is
                    // written up to the end. For "ab\ncd" the calls write 3 and then 2 bytes.
                    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
                    const char* stop = nl ? nl + 1 : end;
                    std::fwrite(p, 1, size_t(stop - p), out);
                    p = stop;
                }
            }
            std::fclose(out);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * ref.bytes));
    state.counters["file_MB"] = double(ref.bytes) / 1e6;
    FwriteSpeed()[format.id] = double(state.iterations()) * double(ref.bytes) / seconds;
}

void Writer(benchmark::State& state, const Format& format) {
    const Reference& ref = ReferenceOf(format);
    const std::string& path = gOutputs.Add(TempPath(std::string("writer.") + format.id));
    if (format.sideFile) gOutputs.Add(path + ".mtl");
    DefaultIOSystem io;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        format.write(path.c_str(), &io, Scene());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The size comes from the reference and not from the file just written, which holds as long as
    // the writer produces the same bytes for the same scene.
    state.SetBytesProcessed(int64_t(state.iterations() * ref.bytes));
    state.counters["file_MB"] = double(ref.bytes) / 1e6;
    // Looked up with find, because operator[] would insert a speed of 0 and the division below
    // would then use it.
    const auto fw = FwriteSpeed().find(format.id);
    if (fw != FwriteSpeed().end()) {
        // A ratio of throughputs: if Fwrite reached 500 MB/s and the writer 250 MB/s, the counter
        // shows 0.5.
        state.counters["x_fwrite"] = double(state.iterations()) * double(ref.bytes) / seconds / fw->second;
    }
}

void ThroughExporter(benchmark::State& state, const Format& format) {
    const Reference& ref = ReferenceOf(format);
    const std::string& path = gOutputs.Add(TempPath(std::string("exporter.") + format.id));
    if (format.sideFile) gOutputs.Add(path + ".mtl");
    // One exporter serves all iterations, so its construction is outside the measured time.
    Exporter exporter;
    for (auto _ : state) {
        if (exporter.Export(Scene(), format.id, path.c_str()) != vxReturn_SUCCESS) {
            state.SkipWithError(exporter.GetErrorString());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * ref.bytes));
}

// The lambda registers the benchmarks while this constant is initialised, before main runs them.
// It reads kFormats, which must stay above it, as static objects of one source file are
// initialised in the order of their definitions. Within a format, Fwrite is registered before
// Writer, which needs its speed.
const int kRegistered = [] {
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("Fwrite/") + f.id).c_str(), Fwrite, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark((std::string("Writer/") + f.id).c_str(), Writer, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark((std::string("Exporter/") + f.id).c_str(), ThroughExporter, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
