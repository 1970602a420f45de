// Imports of small generated files whose records multiply when they are expanded: Ogre
// submeshes sharing a vertex of many bone assignments and naming one material of many
// texture units, LWO2 surfaces copying a surface of many texture blocks, LWO smoothing over
// many distinct points in one plane, a LightWave motion file of many repeated curves, and
// floods of tiny objects near 1 MB that the object budget cuts: BVH joints and end sites,
// ASE lights and empty geometry objects, LWO2 surfaces.
// Reports each import's time, the file's size and the peak resident memory it added, beside
// the bound of 256 MB plus 64 times the file's size.
#include "formats/ogre/OgreTestWriter.h"
#include "support/HostileFiles.h"
#include "support/LWOWriter.h"

#include "ResidentMemory.h"

#include "core/MemoryIOSystem.h"

#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Files served from memory by name.
class FileSet : public Vorlix::IOSystem {
public:
    explicit FileSet(const std::map<std::string, std::string>& files) : mFiles(files) {}
    bool Exists(const char* path) const override { return mFiles.count(path) != 0; }
    char getOsSeparator() const override { return '/'; }
    Vorlix::IOStream* Open(const char* path, const char* = "rb") override {
        const auto it = mFiles.find(path);
        if (it == mFiles.end()) return nullptr;
        uint8_t* copy = new uint8_t[it->second.size() + 1];
        std::memcpy(copy, it->second.data(), it->second.size());
        return new Vorlix::MemoryIOStream(copy, it->second.size(), true);
    }
    void Close(Vorlix::IOStream* stream) override { delete stream; }

private:
    std::map<std::string, std::string> mFiles;
};

struct Case {
    std::map<std::string, std::string> files;
    std::string name;
};

std::string OgreMesh(const std::string& body) {
    using namespace OgreFixture;
    return FileStart("[MeshSerializer_v1.8]") + Chunk(0x3000, U8(0) + body);
}

std::string OgreSubMesh(const std::string& material, const std::string& indices) {
    using namespace OgreFixture;
    return Chunk(0x4000, Line(material) + U8(1) + U32(static_cast<uint32_t>(indices.size() / 2)) + U8(0) + indices +
                             Chunk(0x4010, U16(4)));
}

std::string OgreGeometry(uint32_t vertices) {
    using namespace OgreFixture;
    return Chunk(0x5000, U32(vertices) + Chunk(0x5100, VertexElement(0, 2, 1, 0)) +
                             VertexBuffer(0, 12, std::string(size_t(vertices) * 12, '\0')));
}

// 2,000 submeshes on one shared vertex that 300 bones move, with a skeleton of the bones.
Case OgreSharedBones() {
    using namespace OgreFixture;
    std::string bones, assignments, submeshes;
    for (uint16_t b = 0; b < 300; ++b) {
        bones += Bone("b" + std::to_string(b), b, {0, 0, 0}, {0, 0, 0, 1}, false);
        assignments += BoneAssignment(0x7000, 0, b, 1.f / 300);
    }
    for (int i = 0; i < 2000; ++i) submeshes += OgreSubMesh("m", U16(0) + U16(0) + U16(0));
    const std::string mesh = OgreMesh(OgreGeometry(1) + submeshes + assignments + Chunk(0x6000, Line("s.skeleton")));
    return {{{"m.mesh", mesh}, {"s.skeleton", FileStart("[Serializer_v1.80]") + bones}}, "m.mesh"};
}

// 1,000 submeshes naming one material of 1,000 texture units.
Case OgreSharedMaterial() {
    std::string units, submeshes;
    for (int i = 0; i < 1000; ++i) {
        units += "texture_unit t" + std::to_string(i) + "\n{\ntexture t" + std::to_string(i) + ".png\n}\n";
    }
    using OgreFixture::U16;
    for (int i = 0; i < 1000; ++i) submeshes += OgreSubMesh("Big", U16(0) + U16(1) + U16(2));
    return {{{"m.mesh", OgreMesh(OgreGeometry(3) + submeshes)},
             {"m.material", "material Big\n{\ntechnique\n{\npass\n{\n" + units + "}\n}\n}\n"}},
            "m.mesh"};
}

// 2,500 surfaces copying one surface of 200 texture blocks.
Case LwoCopiedSurfaces() {
    using namespace VorlixTest::Iff;
    std::string blocks;
    for (int i = 0; i < 200; ++i) blocks += ImageBlock("\x80", "COLR", 1, "uv", 0);
    std::string c = Tags({"S"}) + Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)}) +
                    Polygons({{0, 1, 2}}) + StillClip(1, "a.png") + Surface("Base", blocks);
    for (int i = 0; i < 2500; ++i) c += Surface("S" + std::to_string(i), "", "Base");
    c += Surface("S", "");
    return {{{"m.lwo", Form("LWO2", c)}}, "m.lwo"};
}

// 20,000 triangles of distinct points in one plane across the spatial sort's direction.
Case LwoSmoothedPlane() {
    using namespace VorlixTest::Iff;
    std::vector<vxVector3D> points;
    std::vector<std::vector<uint32_t>> faces;
    vxVector3D u, v;
    TrianglesInPlane(SortDirection(), 20000, points, faces, u, v);
    return {{{"m.lwo", Form("LWO2", Tags({"S"}) + Points(points) + Polygons(faces) +
                                        Surface("S", FloatSub("SMAN", {1.f})))}},
            "m.lwo"};
}

// A motion file of 1,000 channels, each a short curve repeated back to frame 0.
Case LwsRepeatedCurves() {
    std::string m = "LWMO\n3\n\nNumChannels 1000\n";
    for (int i = 0; i < 1000; ++i) {
        m += "Channel " + std::to_string(i) + "\n{ Envelope\n  2\n  Key 0 100 3\n  Key 1 100.001 3\n  Behaviors 2 2\n}\n";
    }
    return {{{"m.mot", m}}, "m.mot"};
}

Case BvhJoints() {
    return {{{"m.bvh", VorlixTest::BvhWithElements("JOINT j {\n\t}", 80000, 0)}}, "m.bvh"};
}

Case BvhEndSites() {
    return {{{"m.bvh", VorlixTest::BvhWithElements("End Site {\n\t}", 75000, 2)}}, "m.bvh"};
}

Case AseLights() {
    return {{{"m.ase", VorlixTest::AseWithObjects("LIGHTOBJECT", 65000)}}, "m.ase"};
}

Case AseGeometry() {
    return {{{"m.ase", VorlixTest::AseWithObjects("GEOMOBJECT", 65000)}}, "m.ase"};
}

Case LwsLights() {
    return {{{"m.lws", VorlixTest::LwsWithItems("AddLight", 110000)}}, "m.lws"};
}

Case LwoSurfaces() {
    return {{{"m.lwo", VorlixTest::LwoWithSurfaces(70000)}}, "m.lwo"};
}

void BM_Import(benchmark::State& state, Case (*make)()) {
    static std::map<Case (*)(), Case> made;
    if (!made.count(make)) made[make] = make();
    const Case& c = made[make];
    size_t bytes = 0;
    for (const auto& f : c.files) bytes += f.second.size();
    // Memory freed by the cases before goes back, so that this one's shows.
    malloc_trim(0);
    VorlixBench::ResetPeak();
    const long before = VorlixBench::StatusKb("VmRSS:");
    for (auto _ : state) {
        Vorlix::Importer importer;
        importer.SetIOHandler(new FileSet(c.files));
        // Refused or read, the import ends; only its cost is measured.
        const vxScene* scene = importer.ReadFile(c.name, 0);
        benchmark::DoNotOptimize(scene);
    }
    const double peak = static_cast<double>(VorlixBench::StatusKb("VmHWM:") - before) / 1024.0;
    state.counters["file_KB"] = static_cast<double>(bytes) / 1024.0;
    state.counters["peak_added_MiB"] = peak;
    state.counters["bound_MiB"] = 256.0 + 64.0 * static_cast<double>(bytes) / 1048576.0;
}

#define VORLIX_EXPANDING_CASE(name) \
    BENCHMARK_CAPTURE(BM_Import, name, name)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()
VORLIX_EXPANDING_CASE(OgreSharedBones);
VORLIX_EXPANDING_CASE(OgreSharedMaterial);
VORLIX_EXPANDING_CASE(LwoCopiedSurfaces);
VORLIX_EXPANDING_CASE(LwoSmoothedPlane);
VORLIX_EXPANDING_CASE(LwsRepeatedCurves);
VORLIX_EXPANDING_CASE(BvhJoints);
VORLIX_EXPANDING_CASE(BvhEndSites);
VORLIX_EXPANDING_CASE(AseLights);
VORLIX_EXPANDING_CASE(AseGeometry);
VORLIX_EXPANDING_CASE(LwoSurfaces);
VORLIX_EXPANDING_CASE(LwsLights);

} // namespace

BENCHMARK_MAIN();
