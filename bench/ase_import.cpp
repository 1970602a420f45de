// ASE import throughput on generated grids of 10^5 and 10^6 triangles (with
// texture coordinates, normals and smoothing groups, as exporters write them),
// next to the OBJ reader on a file of the same geometry. Reports MB/s and the
// time per face, whose flatness from 10^5 to 10^6 shows linear growth.
#include "formats/ase/ASEImporter.h"
#include "formats/obj/ObjFileImporter.h"

#include "core/DefaultIOSystem.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// A grid of cx x cy cells, two triangles per cell, in the z = 0 plane.
struct Grid {
    unsigned int cx, cy;
    // A row of cells has one more vertex than cells in each direction: 250 x 200 cells give 251 *
    // 201 = 50451 vertices.
    unsigned int Vertices() const { return (cx + 1) * (cy + 1); }
    unsigned int Faces() const { return 2 * cx * cy; }
    // Vertices are numbered from zero, row by row. With cx = 250, vertex (3, 2) is 2 * 251 + 3 =
    // 505. The vertex loops of both writers follow the same order, so these numbers match the
    // positions in their lists.
    unsigned int Index(unsigned int x, unsigned int y) const { return y * (cx + 1) + x; }
    // Calls f with a running face number and three vertex indices. Both triangles of a cell share
    // the diagonal from (x, y) to (x + 1, y + 1) and run counter-clockwise seen from +z, which
    // agrees with the written normal 0 0 1. With cx = 2, the first cell gives (0, 1, 4) and (0, 4,
    // 3).
    template <typename F>
    void ForEachFace(F f) const {
        unsigned int n = 0;
        for (unsigned int y = 0; y < cy; ++y) {
            for (unsigned int x = 0; x < cx; ++x) {
                f(n++, Index(x, y), Index(x + 1, y), Index(x + 1, y + 1));
                f(n++, Index(x, y), Index(x + 1, y + 1), Index(x, y + 1));
            }
        }
    }
};

// Writes one material and one mesh object that refers to it by index 0. The braces are opened and
// closed across separate calls, so the calls have to stay in this order.
void WriteAse(const Grid& g, std::FILE* out) {
    std::fprintf(out, "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"generated grid\"\n*SCENE {\n"
                      "\t*SCENE_FILENAME \"grid.max\"\n\t*SCENE_FRAMESPEED 30\n\t*SCENE_TICKSPERFRAME 160\n}\n"
                      "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"grid\"\n"
                      "\t\t*MATERIAL_DIFFUSE 0.5882\t0.5882\t0.5882\n\t\t*MATERIAL_SHADING Blinn\n"
                      "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_CLASS \"Bitmap\"\n\t\t\t*BITMAP \"grid.png\"\n\t\t}\n\t}\n}\n"
                      "*GEOMOBJECT {\n\t*NODE_NAME \"grid\"\n\t*NODE_TM {\n\t\t*NODE_NAME \"grid\"\n"
                      "\t\t*TM_ROW0 1.0000\t0.0000\t0.0000\n\t\t*TM_ROW1 0.0000\t1.0000\t0.0000\n"
                      "\t\t*TM_ROW2 0.0000\t0.0000\t1.0000\n\t\t*TM_ROW3 0.0000\t0.0000\t0.0000\n\t}\n");
    // The counts come before the lists they describe and must equal the number of entries the
    // loops below write.
    std::fprintf(out, "\t*MESH {\n\t\t*TIMEVALUE 0\n\t\t*MESH_NUMVERTEX %u\n\t\t*MESH_NUMFACES %u\n", g.Vertices(),
                 g.Faces());
    std::fprintf(out, "\t\t*MESH_VERTEX_LIST {\n");
    for (unsigned int y = 0; y <= g.cy; ++y) {
        for (unsigned int x = 0; x <= g.cx; ++x) {
            std::fprintf(out, "\t\t\t*MESH_VERTEX %5u\t%.4f\t%.4f\t0.0000\n", g.Index(x, y), x * 0.1, y * 0.1);
        }
    }
    std::fprintf(out, "\t\t}\n\t\t*MESH_FACE_LIST {\n");
    g.ForEachFace([&](unsigned int n, unsigned int a, unsigned int b, unsigned int c) {
        std::fprintf(out,
                     "\t\t\t*MESH_FACE %5u:    A: %5u B: %5u C: %5u AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 "
                     "\t*MESH_MTLID 0\n",
                     n, a, b, c);
    });
    std::fprintf(out, "\t\t}\n\t\t*MESH_NUMTVERTEX %u\n\t\t*MESH_TVERTLIST {\n", g.Vertices());
    for (unsigned int y = 0; y <= g.cy; ++y) {
        for (unsigned int x = 0; x <= g.cx; ++x) {
            // The conversion to double avoids an integer division, which would give 0 everywhere
            // but at the last column. The coordinates run from 0 to 1 inclusive: x = 125 of 250
            // gives 0.5.
            std::fprintf(out, "\t\t\t*MESH_TVERT %5u\t%.4f\t%.4f\t0.0000\n", g.Index(x, y), double(x) / g.cx,
                         double(y) / g.cy);
        }
    }
    std::fprintf(out, "\t\t}\n\t\t*MESH_NUMTVFACES %u\n\t\t*MESH_TFACELIST {\n", g.Faces());
    g.ForEachFace([&](unsigned int n, unsigned int a, unsigned int b, unsigned int c) {
        // The corner indices of the faces serve as texture indices too, because there is one
        // texture vertex per vertex in the same order.
        std::fprintf(out, "\t\t\t*MESH_TFACE %5u\t%5u\t%5u\t%5u\n", n, a, b, c);
    });
    std::fprintf(out, "\t\t}\n\t\t*MESH_NORMALS {\n");
    // Each face writes its own normal and then one normal for each corner, named by vertex index,
    // so this section has four lines per face and repeats shared vertices.
    g.ForEachFace([&](unsigned int n, unsigned int a, unsigned int b, unsigned int c) {
        std::fprintf(out,
                     "\t\t\t*MESH_FACENORMAL %5u\t0.0000\t0.0000\t1.0000\n"
                     "\t\t\t\t*MESH_VERTEXNORMAL %5u\t0.0000\t0.0000\t1.0000\n"
                     "\t\t\t\t*MESH_VERTEXNORMAL %5u\t0.0000\t0.0000\t1.0000\n"
                     "\t\t\t\t*MESH_VERTEXNORMAL %5u\t0.0000\t0.0000\t1.0000\n",
                     n, a, b, c);
    });
    std::fprintf(out, "\t\t}\n\t}\n\t*PROP_MOTIONBLUR 0\n\t*MATERIAL_REF 0\n}\n");
}

// Writes the same positions, texture coordinates and triangles as WriteAse(), but with one normal
// that all corners share.
void WriteObj(const Grid& g, std::FILE* out) {
    std::fprintf(out, "# generated grid\no grid\n");
    for (unsigned int y = 0; y <= g.cy; ++y) {
        for (unsigned int x = 0; x <= g.cx; ++x) std::fprintf(out, "v %.4f %.4f 0.0000\n", x * 0.1, y * 0.1);
    }
    for (unsigned int y = 0; y <= g.cy; ++y) {
        for (unsigned int x = 0; x <= g.cx; ++x) {
            std::fprintf(out, "vt %.4f %.4f\n", double(x) / g.cx, double(y) / g.cy);
        }
    }
    std::fprintf(out, "vn 0.0000 0.0000 1.0000\n");
    g.ForEachFace([&](unsigned int, unsigned int a, unsigned int b, unsigned int c) {
        // OBJ counts from 1, hence the + 1. The triangle (0, 1, 4) becomes "f 1/1/1 2/2/1 5/5/1".
        std::fprintf(out, "f %u/%u/1 %u/%u/1 %u/%u/1\n", a + 1, a + 1, b + 1, b + 1, c + 1, c + 1);
    });
}

// The generated files, one per format and size, in a temporary folder.
class Files {
public:
    // The process id in the folder name keeps runs at the same time from writing to or removing
    // each other's files.
    Files() : dir(std::filesystem::temp_directory_path() / ("vorlix-bench-ase-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~Files() {
        // The overload with an error code does not throw, so a failed removal cannot end the
        // program from this destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Generates a file on the first request and returns the stored path afterwards. The reference
    // stays valid while more files are added, because std::map does not move its elements.
    const std::string& Get(bool ase, unsigned int faces) {
        const std::string name = std::to_string(faces) + (ase ? ".ase" : ".obj");
        auto it = paths.find(name);
        if (it != paths.end()) return it->second;
        // There are just two grids: 1000 x 500 cells make 1,000,000 faces and 250 x 200 make
        // 100,000. A new benchmark size needs its own grid here, as the argument otherwise only
        // picks one of these two.
        const Grid g = faces >= 1000000 ? Grid{1000, 500} : Grid{250, 200};
        const std::string path = (dir / name).string();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (ase) {
            WriteAse(g, out);
        } else {
            WriteObj(g, out);
        }
        std::fclose(out);
        return paths[name] = path;
    }

private:
    std::filesystem::path dir;
    std::map<std::string, std::string> paths;
};

// Created on first use and destroyed at normal exit, so the benchmarks share the files and the
// folder goes at the end.
Files& GeneratedFiles() {
    static Files files;
    return files;
}

// Times a format reader called directly on a file. The file is generated before the loop, so
// writing it is not measured.
template <typename Reader>
void Import(benchmark::State& state, bool ase) {
    const unsigned int wanted = static_cast<unsigned int>(state.range(0));
    const std::string& path = GeneratedFiles().Get(ase, wanted);
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    Vorlix::DefaultIOSystem io;
    Vorlix::Importer importer;
    Reader reader;
    size_t faces = 0;
    for (auto _ : state) {
        // The scene is owned by the loop body, so freeing it is part of each timed iteration.
        std::unique_ptr<vxScene> scene(reader.ReadFile(&importer, path, &io));
        if (!scene) {
            state.SkipWithError(reader.GetErrorString().c_str());
            // SkipWithError() does not leave the loop by itself.
            break;
        }
        // Reset in each iteration, so the counter shows the faces of one import and not a sum.
        faces = 0;
        for (unsigned int m = 0; m < scene->mNumMeshes; ++m) faces += scene->mMeshes[m]->mNumFaces;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6 * runs, benchmark::Counter::kIsRate);
    state.counters["faces"] = static_cast<double>(faces);
    // The rate divides all faces by the elapsed time and the inversion turns that into seconds per
    // face: 3 runs of 100,000 faces in 0.3 s are 1,000,000 faces per second, shown as 1e-6 s.
    state.counters["s_per_face"] =
        benchmark::Counter(static_cast<double>(faces) * runs,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AseImport(benchmark::State& state) {
    Import<Vorlix::ASEImporter>(state, true);
}

void BM_ObjImportSameGeometry(benchmark::State& state) {
    Import<Vorlix::ObjFileImporter>(state, false);
}

} // namespace

BENCHMARK(BM_AseImport)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ObjImportSameGeometry)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK_MAIN();
