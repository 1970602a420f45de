// Imports on several threads at once, each with its own Importer: the same
// results as one thread gives, also for the readers and lookups that keep
// state per thread (inflaters, the FBX array budget, the STEP reader's type
// name, nested file loads, the material index), a logger shared by all of
// them, and the C interface's error text kept per thread. Built under
// ThreadSanitizer by ./test.sh.
#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/cimport.h>
#include <vorlix/material.h>
#include <vorlix/metadata.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/Inflate.h"
#include "formats/3ds/3DSTestWriter.h"
#include "formats/blend/BlendTypicalScene.h"
#include "formats/collada/ColladaTestDocs.h"
#include "formats/fbx/FbxTestScene.h"
#include "formats/ifc/IfcImportFixture.h"
#include "formats/irr/IrrTestFiles.h"
#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace Vorlix;

constexpr unsigned int kThreads = 8;
constexpr unsigned int kRounds = 6;

const unsigned int kFlags = vxProcess_ValidateDataStructure | vxProcess_Triangulate | vxProcess_JoinVertices |
                            vxProcess_GenSmoothNormals | vxProcess_FindInvalidData | vxProcess_SortByPType |
                            vxProcess_ImproveCacheLocality | vxProcess_FindDegenerates;

struct Model {
    Model(const char* hint, std::string data, std::map<std::string, std::string> sideFiles = {})
        : hint(hint), data(std::move(data)), sideFiles(std::move(sideFiles)) {}

    const char* hint; // the extension; with side files the name of the file read
    std::string data;
    std::map<std::string, std::string> sideFiles; // files it names, read through a file system
    // A stream in it claims more than its deflated bytes are trusted with.
    size_t packed = 0;
    uint64_t claimed = 0;
};

// An FBX binary geometry whose arrays are deflated: positions and normals as
// doubles (inflated and converted), polygons as ints (inflated in place).
std::string FbxCompressedArrays() {
    using namespace FbxTest;
    MeshSpec m;
    m.compress = true;
    std::vector<double> normals; // the axes in turns, one per corner
    for (int corner = 0; corner < 15; ++corner) {
        for (int axis = 0; axis < 3; ++axis) normals.push_back(corner % 3 == axis ? 1. : 0.);
    }
    m.channels = {LayerChannel("LayerElementNormal", 0, "ByPolygonVertex", "Direct", "Normals",
                               Value::Doubles(normals, true))};
    m.layers = {{LayerRef("LayerElementNormal", 0)}};
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "M", "Mesh"), MeshNode(5, "G", m)};
    spec.connections = {Link(1, 0), Link(5, 1)};
    return SceneFile(spec, true);
}

// An FBX binary geometry of 1,333 triangles whose deflated positions claim far
// more than their stored bytes are trusted with: counted through before they
// are inflated.
Model FbxLargeClaim() {
    using namespace FbxTest;
    MeshSpec m;
    m.compress = true;
    m.points.clear();
    m.polygons.clear();
    for (size_t i = 0; i < 3999; ++i) {
        m.points.insert(m.points.end(), {double(i % 4 == 1 || i % 4 == 2), double(i % 4 >= 2), double(i % 5) * 0.25});
        const int64_t v = static_cast<int64_t>(i);
        m.polygons.push_back(i % 3 == 2 ? -v - 1 : v);
    }
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "M", "Mesh"), MeshNode(5, "G", m)};
    spec.connections = {Link(1, 0), Link(5, 1)};
    Model model("fbx", SceneFile(spec, true));
    BinaryWriter positions{BinaryLayout()};
    positions.WriteValue(Value::Doubles(m.points, true));
    model.packed = positions.out.size() - 13; // behind code, count, encoding and length
    model.claimed = m.points.size() * sizeof(double);
    return model;
}

// Two materials of every texture slot the Collada reader knows, more than 40
// properties each, on two nodes.
std::string ColladaLongMaterials() {
    using namespace ColladaTest;
    const std::string params =
        "<newparam sid=\"s\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
        "<newparam sid=\"smp\"><sampler2D><source>s</source></sampler2D></newparam>";
    std::string effects;
    for (const char* id : {"fx-a", "fx-b"}) {
        const std::string uv = id[3] == 'a' ? "UV0" : "CHANNEL1";
        std::string slots;
        for (const char* slot : {"emission", "ambient", "diffuse", "specular", "reflective", "transparent"}) {
            slots += std::string("<") + slot + "><texture texture=\"smp\" texcoord=\"" + uv + "\"/></" + slot + ">";
        }
        effects += PhongEffect(id,
                               "<blinn>" + slots + "<shininess><float>" + (id[3] == 'a' ? "12" : "40") +
                                   "</float></shininess><transparency><float>0.5</float></transparency></blinn>"
                                   "<extra><technique profile=\"x\"><bump><texture texture=\"img\" texcoord=\"" +
                                   uv + "\"/></bump><double_sided>1</double_sided></technique></extra>",
                               params);
    }
    return Doc("<library_images><image id=\"img\"><init_from>file:///maps/stone.png</init_from></image>"
               "</library_images>" +
               Effects(effects, Material("m-a", "fx-a") + Material("m-b", "fx-b")) + "<library_geometries>" +
               Geometry("ga", TwoTriangles("ga", "sa")) + Geometry("gb", TwoTriangles("gb", "sb")) +
               "</library_geometries>" +
               VisualScene(GeometryNode("na", "ga", "<instance_material symbol=\"sa\" target=\"#m-a\"/>") +
                           GeometryNode("nb", "gb", "<instance_material symbol=\"sb\" target=\"#m-b\"/>")));
}

std::vector<Model> Models() {
    std::vector<Model> models;
    models.push_back({"obj",
                      "o box\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 2 0.\nv 0 0 1\n"
                      "f 1 2 3 4\nf 4 3 5\ng side\nf 1 2 6\nl 1 5\n"});
    models.push_back({"ply",
                      "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\n"
                      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                      "0 0 0\n2 0 0\n2 1 0\n1 0.5 0\n0 1 0\n5 0 1 2 3 4\n"});
    models.push_back({"ply",
                      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                      "property float z\nend_header\n0 0 0\n1 1. 0\n2 0 0\n"});
    models.push_back({"stl",
                      "solid s\nfacet normal nan nan nan\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                      "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\n"
                      "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n"});
    models.push_back({"raw", "box 0 0 0 1 0 0 0 1 0\nbox 1 0 0 1 1 0 0 1 0\n0 0 1 1 0 1 0 1 1\n"});
    models.push_back({"nff", "p 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\np 3\n0 0 1\n1. 0 1\n0 1 1\n"});
    models.push_back({"off", "OFF\n5 1 0\n0. 0. 0.\n1. 0 0\n1 1 0\n0.5 1.5 0\n0 1 0\n5 0 1 2 3 4\n"});
    // Unnamed 3DS objects and materials take names from the reader's counters.
    VorlixTest::ChunkWriter w;
    w.BeginEditor();
    w.Begin(0xAFFF).Begin(0xA000).Str("").End().ColorF(0xA020, 1.f, 0.f, 0.f).End();
    w.SimpleObject("", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    w.SimpleObject("named", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    models.push_back({"3ds", w.Finish()});
    return models;
}

// Files of the readers that keep state per thread while they read: inflaters,
// the FBX array budget, the STEP reader's type name, nested file loads.
std::vector<Model> StatefulModels() {
    std::vector<Model> models;
    models.push_back({"fbx", FbxCompressedArrays()});
    models.push_back(FbxLargeClaim());
    models.push_back({"dae", ColladaTest::FullDocument()});
    models.push_back({"dae", ColladaLongMaterials()});
    // gzip members: one whose size is trusted, one padded far past what its bytes make plausible.
    models.push_back({"blend", BlendTest::TypicalScene(true, true, true)});
    const std::string blend = BlendTest::TypicalScene() + std::string(256 * 1024, '\0');
    models.push_back({"blend", VorlixTest::BlendFileWriter::Gzip(blend)});
    models.back().packed = models.back().data.size();
    models.back().claimed = blend.size();
    // A deflated member read through minizip, and a ZIP64 member inflated past it, padded so that
    // it is counted through first. The building's properties hold typed values.
    const std::string building = IfcTest::StepFile(IfcTest::Building());
    models.push_back(
        {"ifczip", VorlixTest::WriteZip({{"readme.txt", "not a model", false}, {"house.ifc", building, true}})});
    VorlixTest::ZipEntry padded{"house.ifc", building + std::string(256 * 1024, ' '), true};
    padded.zip64 = true;
    models.push_back({"ifczip", VorlixTest::WriteZip({padded})});
    models.back().packed = models.back().data.size();
    models.back().claimed = padded.data.size();
    // A scene that loads its mesh from another file.
    using IrrTest::Prop;
    models.push_back({"level.irr",
                      IrrTest::SceneFile(IrrTest::SceneNode(
                          "mesh", Prop("string", "Name", "quad") + Prop("string", "Mesh", "quad.irrmesh"))),
                      {{"quad.irrmesh", IrrTest::TwoBufferMesh()}}});
    return models;
}

const vxScene* Read(Importer& importer, const Model& m, unsigned int flags) {
    if (m.sideFiles.empty()) return importer.ReadFileFromMemory(m.data.data(), m.data.size(), flags, m.hint);
    VorlixTest::MapIOSystem* io = new VorlixTest::MapIOSystem();
    io->files = m.sideFiles;
    io->files[m.hint] = m.data;
    importer.SetIOHandler(io);
    return importer.ReadFile(m.hint, flags);
}

uint64_t Checksum(const void* data, size_t size, uint64_t hash = 14695981039346656037ull) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    return hash;
}

// Every property of the material looked up by its key, semantic and index
// through the C getters, with the value the getter of its type gives, then
// every texture.
void SummarizeMaterial(std::ostream& out, const vxMaterial* mat) {
    out << std::hexfloat;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        const vxMaterialProperty* listed = mat->mProperties[i];
        const char* key = listed->mKey.data;
        const unsigned int semantic = listed->mSemantic, index = listed->mIndex;
        out << "\n  " << key << "," << semantic << "," << index << ":";
        const vxMaterialProperty* found = nullptr;
        if (vxGetMaterialProperty(mat, key, semantic, index, &found) != vxReturn_SUCCESS) {
            out << " not found";
            continue;
        }
        if (found != listed) out << " another property";
        if (found->mType == vxPropertyTypeInfo_String) {
            vxString text;
            if (vxGetMaterialString(mat, key, semantic, index, &text) == vxReturn_SUCCESS) out << " " << text.data;
        } else if (found->mType == vxPropertyTypeInfo_Integer) {
            int values[16];
            unsigned int n = 16;
            if (vxGetMaterialIntegerArray(mat, key, semantic, index, values, &n) == vxReturn_SUCCESS) {
                for (unsigned int k = 0; k < n; ++k) out << " " << values[k];
            }
        } else if (found->mType == vxPropertyTypeInfo_Float) {
            float values[16];
            unsigned int n = 16;
            if (vxGetMaterialFloatArray(mat, key, semantic, index, values, &n) == vxReturn_SUCCESS) {
                for (unsigned int k = 0; k < n; ++k) out << " " << values[k];
            }
        } else {
            out << " " << std::hex << Checksum(found->mData, found->mDataLength) << std::dec;
        }
    }
    for (unsigned int type = 0; type <= VX_TEXTURE_TYPE_MAX; ++type) {
        const unsigned int count = vxGetMaterialTextureCount(mat, static_cast<vxTextureType>(type));
        for (unsigned int k = 0; k < count; ++k) {
            vxString path;
            vxTextureMapping mapping = vxTextureMapping_UV;
            unsigned int uv = 0, flags = 0;
            float blend = 0.f;
            vxTextureOp op = vxTextureOp_Multiply;
            vxTextureMapMode modes[2] = {vxTextureMapMode_Wrap, vxTextureMapMode_Wrap};
            out << "\n  texture " << type << "," << k << ":";
            if (vxGetMaterialTexture(mat, static_cast<vxTextureType>(type), k, &path, &mapping, &uv, &blend, &op, modes,
                                     &flags) == vxReturn_SUCCESS) {
                out << " " << path.data << " " << mapping << " " << uv << " " << blend << " " << op << " " << modes[0]
                    << " " << modes[1] << " " << flags;
            }
        }
    }
    out << std::defaultfloat;
}

std::string MaterialsSummary(const vxScene* scene) {
    std::ostringstream out;
    for (unsigned int i = 0; i < scene->mNumMaterials; ++i) {
        out << "material " << i << ":";
        SummarizeMaterial(out, scene->mMaterials[i]);
        out << "\n";
    }
    return out.str();
}

void SummarizeNode(std::ostream& out, const vxNode* node, unsigned int depth) {
    out << std::string(depth, ' ') << "node " << node->mName.data << " meshes";
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) out << " " << node->mMeshes[i];
    if (const vxMetadata* meta = node->mMetaData) {
        for (unsigned int i = 0; i < meta->mNumProperties; ++i) {
            out << " " << meta->mKeys[i].data << "=";
            const vxMetadataEntry& e = meta->mValues[i];
            if (e.mType == vxMetadataType_String) {
                out << static_cast<const vxString*>(e.mData)->data;
            } else {
                out << "(type " << e.mType << ")";
            }
        }
    }
    out << "\n";
    for (unsigned int i = 0; i < node->mNumChildren; ++i) SummarizeNode(out, node->mChildren[i], depth + 1);
}

// What the tests compare between threads: counts and a checksum of the
// vertex data and faces of each mesh, the node tree with its metadata, and
// every material property as the getters find it.
std::string Summary(const vxScene* scene) {
    if (!scene) return "(no scene)";
    std::ostringstream out;
    out << "flags " << scene->mFlags << "\n";
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[i];
        uint64_t hash = Checksum(m->mVertices, m->mNumVertices * sizeof(vxVector3D));
        if (m->mNormals) hash = Checksum(m->mNormals, m->mNumVertices * sizeof(vxVector3D), hash);
        if (m->mTextureCoords[0]) hash = Checksum(m->mTextureCoords[0], m->mNumVertices * sizeof(vxVector3D), hash);
        for (unsigned int f = 0; f < m->mNumFaces; ++f) {
            hash = Checksum(m->mFaces[f].mIndices, m->mFaces[f].mNumIndices * sizeof(unsigned int), hash);
        }
        out << "mesh " << m->mNumFaces << "/" << m->mNumVertices << "/" << m->mPrimitiveTypes << " material "
            << m->mMaterialIndex << " " << std::hex << hash << std::dec << "\n";
    }
    SummarizeNode(out, scene->mRootNode, 0);
    out << "materials " << scene->mNumMaterials << "\n" << MaterialsSummary(scene);
    return out.str();
}

// Runs `body(thread)` on kThreads threads started together; returns what
// each reported (empty: all well).
template <typename Body>
std::vector<std::string> RunOnThreads(Body body) {
    std::vector<std::string> problems(kThreads);
    std::atomic<unsigned int> ready{0};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            problems[t] = body(t);
        });
    }
    for (std::thread& th : threads) th.join();
    return problems;
}

// Each model read on this thread alone: what the threads must give.
void ReadAlone(const std::vector<Model>& models, std::vector<std::string>& expected) {
    for (const Model& m : models) {
        Importer importer;
        expected.push_back(Summary(Read(importer, m, kFlags)));
        ASSERT_NE("(no scene)", expected.back()) << m.hint << ": " << importer.GetErrorString();
        // Such a stream is counted through before it is inflated.
        if (m.claimed) {
            EXPECT_FALSE(InflateClaimTrusted(m.packed, m.claimed)) << m.hint;
        }
    }
}

// Every thread reads every model kRounds times, each starting at another one,
// with an importer of its own per file; what each read differently.
std::vector<std::string> ReadOnThreads(const std::vector<Model>& models, const std::vector<std::string>& expected) {
    return RunOnThreads([&](unsigned int t) {
        std::string report;
        for (unsigned int round = 0; round < kRounds; ++round) {
            for (size_t k = 0; k < models.size(); ++k) {
                const Model& m = models[(k + t) % models.size()];
                Importer importer;
                const std::string got = Summary(Read(importer, m, kFlags));
                if (got != expected[(k + t) % models.size()]) report += std::string(m.hint) + ": " + got + "\n";
            }
        }
        return report;
    });
}

TEST(ConcurrentImport, SeparateImportersGiveTheSameScenesWithASharedLogger) {
    const std::vector<Model> models = Models();
    std::vector<std::string> expected;
    ASSERT_NO_FATAL_FAILURE(ReadAlone(models, expected));

    VorlixTest::ScopedTestLogger log;
    const std::vector<std::string> problems = ReadOnThreads(models, expected);
    for (unsigned int t = 0; t < kThreads; ++t) EXPECT_EQ("", problems[t]) << "thread " << t;

    // Every line arrived whole.
    ASSERT_FALSE(log.lines().empty());
    for (const std::string& line : log.lines()) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ('\n', line.back()) << line;
        EXPECT_EQ(1u, std::count(line.begin(), line.end(), '\n')) << line;
    }
    EXPECT_TRUE(log.record().contains("Info,  T"));
}

// Without a logger, whose lock would order the threads' steps and so hide
// races on state they share from ThreadSanitizer.
TEST(ConcurrentImport, ReadersWithPerThreadStateGiveTheSameScenes) {
    const std::vector<Model> models = StatefulModels();
    std::vector<std::string> expected;
    ASSERT_NO_FATAL_FAILURE(ReadAlone(models, expected));
    const std::vector<std::string> problems = ReadOnThreads(models, expected);
    for (unsigned int t = 0; t < kThreads; ++t) EXPECT_EQ("", problems[t]) << "thread " << t;
}

TEST(ConcurrentImport, CInterfaceKeepsTheErrorTextPerThread) {
    const std::vector<Model> models = Models();
    const std::vector<std::string> problems = RunOnThreads([&](unsigned int t) {
        std::string report;
        const std::string word = "bad" + std::to_string(t);
        const std::string broken = "v 1 " + word + " 3\nf 1 1 1\n";
        for (unsigned int round = 0; round < kRounds; ++round) {
            const Model& m = models[(round + t) % models.size()];
            const vxScene* scene = vxImportFileFromMemory(m.data.data(), static_cast<unsigned int>(m.data.size()),
                                                          kFlags, m.hint);
            if (!scene) report += std::string(m.hint) + " failed: " + vxGetErrorString() + "\n";
            vxReleaseImport(scene);

            if (vxImportFileFromMemory(broken.data(), static_cast<unsigned int>(broken.size()), 0, "obj")) {
                report += "the broken file was read\n";
            }
            const std::string error = vxGetErrorString();
            if (error.find("\"" + word + "\"") == std::string::npos) report += "error text: " + error + "\n";
        }
        return report;
    });
    for (unsigned int t = 0; t < kThreads; ++t) EXPECT_EQ("", problems[t]) << "thread " << t;
}

// Materials of more than 40 properties, looked up through the C getters by
// every thread in turns in a scene of its own and in one scene all of them
// share: each answers as one thread alone does.
TEST(ConcurrentImport, LongMaterialsAnswerAlikeOnEveryThread) {
    const Model model{"dae", ColladaLongMaterials()};
    Importer sharedImporter;
    const vxScene* shared = Read(sharedImporter, model, kFlags);
    ASSERT_NE(nullptr, shared) << sharedImporter.GetErrorString();
    ASSERT_EQ(2u, shared->mNumMaterials);
    for (unsigned int i = 0; i < shared->mNumMaterials; ++i) ASSERT_GT(shared->mMaterials[i]->mNumProperties, 40u);
    const std::string expected = MaterialsSummary(shared);
    ASSERT_EQ(std::string::npos, expected.find("not found")) << expected;

    const std::vector<std::string> problems = RunOnThreads([&](unsigned int t) {
        Importer own;
        const vxScene* mine = Read(own, model, kFlags);
        if (!mine) return std::string("import failed: ") + own.GetErrorString();
        std::string report;
        for (unsigned int round = 0; round < 4 * kRounds; ++round) {
            const vxScene* scene = (round + t) % 2 ? mine : shared;
            const std::string got = MaterialsSummary(scene);
            if (got != expected) report += (scene == mine ? "own scene: " : "shared scene: ") + got + "\n";
        }
        return report;
    });
    for (unsigned int t = 0; t < kThreads; ++t) EXPECT_EQ("", problems[t]) << "thread " << t;
}

} // namespace
