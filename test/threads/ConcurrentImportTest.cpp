// Imports on several threads at once, each with its own Importer: the same
// results as one thread gives, a logger shared by all of them, and the C
// interface's error text kept per thread. Built under ThreadSanitizer by
// ./test.sh.
#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/cimport.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "formats/3ds/3DSTestWriter.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Vorlix;

constexpr unsigned int kThreads = 8;
constexpr unsigned int kRounds = 6;

const unsigned int kFlags = vxProcess_ValidateDataStructure | vxProcess_Triangulate | vxProcess_JoinVertices |
                            vxProcess_GenSmoothNormals | vxProcess_FindInvalidData | vxProcess_SortByPType |
                            vxProcess_ImproveCacheLocality | vxProcess_FindDegenerates;

struct Model {
    const char* hint;
    std::string data;
};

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

// What the tests compare between threads: mesh, face and vertex counts
// and the node names.
std::string Summary(const vxScene* scene) {
    if (!scene) return "(no scene)";
    std::ostringstream out;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[i];
        out << "mesh " << m->mNumFaces << "/" << m->mNumVertices << "/" << m->mPrimitiveTypes << " ";
    }
    for (unsigned int i = 0; i < scene->mRootNode->mNumChildren; ++i) {
        out << "node " << scene->mRootNode->mChildren[i]->mName.data << " ";
    }
    out << "materials " << scene->mNumMaterials;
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

TEST(ConcurrentImport, SeparateImportersGiveTheSameScenesWithASharedLogger) {
    const std::vector<Model> models = Models();
    std::vector<std::string> expected;
    for (const Model& m : models) {
        Importer importer;
        expected.push_back(Summary(importer.ReadFileFromMemory(m.data.data(), m.data.size(), kFlags, m.hint)));
        ASSERT_NE("(no scene)", expected.back()) << m.hint << ": " << importer.GetErrorString();
    }

    VorlixTest::ScopedTestLogger log;
    const std::vector<std::string> problems = RunOnThreads([&](unsigned int t) {
        std::string report;
        for (unsigned int round = 0; round < kRounds; ++round) {
            for (size_t k = 0; k < models.size(); ++k) {
                const Model& m = models[(k + t) % models.size()];
                Importer importer;
                const std::string got =
                    Summary(importer.ReadFileFromMemory(m.data.data(), m.data.size(), kFlags, m.hint));
                if (got != expected[(k + t) % models.size()]) report += std::string(m.hint) + ": " + got + "\n";
            }
        }
        return report;
    });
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

} // namespace
