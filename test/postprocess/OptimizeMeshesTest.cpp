// Mesh optimisation: joining the compatible meshes of one node's list.
// Every vertex of input mesh k sits at x = k, so the source meshes of an
// output mesh can be read off its positions.
#include "postprocess/OptimizeMeshesProcess.h"


#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AddChild;
using VorlixTest::ExpectValid;
using VorlixTest::MeshRefs;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetMeshRefs;

// Scenes with tagged meshes are run through OptimizeMeshesProcess, and the output meshes and the
// nodes' mesh lists are checked. MakeMesh writes the mesh's tag into the x of its vertices, and
// Sources reads the tags back to show which inputs an output was built from and in what order.
// IsActive has to come before SetupProperties, and that before Execute, because the step takes the
// sorting and splitting flags from the first call and the limits from the second. Hand-written
// cases cover single rules, and Model applies all the rules together to random scenes.
typedef std::vector<unsigned int> Indices;

// numFaces faces of `corners` corners each; every vertex used once.
vxMesh* MakeMesh(unsigned int tag, unsigned int numFaces, unsigned int corners = 3, unsigned int material = 0) {
    auto* mesh = new vxMesh();
    mesh->mMaterialIndex = material;
    // Faces share no vertices, so the vertex count is faces times corners. The size tests and
    // Model rely on this.
    mesh->mNumVertices = numFaces * corners;
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    // x holds the tag and y makes the vertices of one mesh distinct. Tags here stay below 10000,
    // which a float holds exactly.
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) mesh->mVertices[i] = vxVector3D(float(tag), float(i), 0.f);
    VorlixTest::SetFaces(mesh, VorlixTest::SeparateFaces(numFaces, corners));
    // One corner gives points, two give lines and three give triangles; the sorting rule compares
    // this value.
    mesh->mPrimitiveTypes = VX_PRIMITIVE_TYPE_FOR_N_INDICES(corners);
    return mesh;
}

// The array is sized by mNumVertices, so the vertices must be set first. Having normals changes
// the vertex format, which is enough to keep a mesh from joining one without them.
void AddNormals(vxMesh* mesh) {
    mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) mesh->mNormals[i] = vxVector3D(0.f, 0.f, 1.f);
}

// One bone weighing every vertex fully.
void AddBone(vxMesh* mesh) {
    // Each vertex gets a single weight of 1, so its weights sum to 1.
    VorlixTest::WeightList weights;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) weights.emplace_back(i, 1.f);
    VorlixTest::AddBone(mesh, "bone", weights);
}

// A morph target that moves every vertex up by one.
void AddMorphTarget(vxMesh* mesh) {
    vxAnimMesh* target = new vxAnimMesh();
    // The target has as many vertices as the mesh, so entry i of one belongs to entry i of the
    // other.
    target->mNumVertices = mesh->mNumVertices;
    target->mVertices = new vxVector3D[mesh->mNumVertices];
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) target->mVertices[i] = mesh->mVertices[i] + vxVector3D(0, 1, 0);
    VorlixTest::Append(mesh->mAnimMeshes, mesh->mNumAnimMeshes, target);
}

// A scene of the meshes, numMaterials materials and a root with one child
// per entry of childMeshes; the root lists rootMeshes.
std::unique_ptr<vxScene> MakeScene(const std::vector<vxMesh*>& meshes, const Indices& rootMeshes,
                                   const std::vector<Indices>& childMeshes = {}, unsigned int numMaterials = 3) {
    std::unique_ptr<vxScene> scene(new vxScene());
    // A null entry is allowed here; BrokenReferencesAreDroppedSafely uses one as an empty slot.
    VorlixTest::SetMeshes(*scene, meshes);
    scene->mNumMaterials = numMaterials;
    scene->mMaterials = new vxMaterial*[numMaterials];
    for (unsigned int i = 0; i < numMaterials; ++i) {
        // Material indices in the tests must stay below numMaterials. The default of 3 covers the
        // random scenes, and the test with many materials passes its own number.
        scene->mMaterials[i] = new vxMaterial();
        const vxString name(std::string("material") + std::to_string(i));
        scene->mMaterials[i]->AddProperty(&name, VX_MATKEY_NAME);
    }
    scene->mRootNode = new vxNode("root");
    SetMeshRefs(scene->mRootNode, rootMeshes);
    for (size_t i = 0; i < childMeshes.size(); ++i) {
        // The children hang directly below the root in the order given, so a pre-order walk visits
        // the root's list first and then childMeshes in turn.
        AddChild(scene->mRootNode, ("child" + std::to_string(i)).c_str(), childMeshes[i]);
    }
    return scene;
}

// The input meshes an output mesh was made of, in vertex order.
Indices Sources(const vxMesh* mesh) {
    Indices out;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        const unsigned int tag = static_cast<unsigned int>(mesh->mVertices[i].x);
        // Runs of the same tag are reduced to one entry, so x values 1, 1, 1, 0, 0 give {1, 0}. A
        // mesh whose vertices were torn apart would be listed twice.
        if (out.empty() || out.back() != tag) out.push_back(tag);
    }
    return out;
}

std::vector<Indices> AllSources(const vxScene& scene) {
    std::vector<Indices> out;
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) out.push_back(Sources(scene.mMeshes[i]));
    return out;
}

// IsActive is not just a question: it also tells the step which other flags are set, so it must
// come first. Without an importer SetupProperties is left out and no size limits apply.
void RunStep(vxScene* scene, unsigned int flags, const Importer* importer = nullptr) {
    OptimizeMeshesProcess step;
    ASSERT_TRUE(step.IsActive(flags));
    if (importer) step.SetupProperties(importer);
    step.Execute(scene);
}

TEST(OptimizeMeshesProcess, ActiveForItsFlagAndLearnsTheOtherFlags) {
    OptimizeMeshesProcess step;
    // The step's own flag is missing, so it refuses, and it must not remember the other two flags
    // from this call either.
    EXPECT_FALSE(step.IsActive(vxProcess_SortByPType | vxProcess_SplitLargeMeshes));
    EXPECT_FALSE(step.IsSortByPTypeActive());
    EXPECT_TRUE(step.IsActive(vxProcess_OptimizeMeshes | vxProcess_SortByPType));
    EXPECT_TRUE(step.IsSortByPTypeActive());
    // The sorting flag is taken afresh from each call that includes the step's own flag.
    EXPECT_TRUE(step.IsActive(vxProcess_OptimizeMeshes));
    EXPECT_FALSE(step.IsSortByPTypeActive());
    EXPECT_EQ(OptimizeMeshesProcess::kNoLimit, step.GetMaxVertices());
    EXPECT_EQ(OptimizeMeshesProcess::kNoLimit, step.GetMaxFaces());

    // The limits are read only after a run with vxProcess_SplitLargeMeshes.
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, 100);
    step.SetupProperties(&importer);
    // The importer has a limit of 100, but no accepted call has asked for splitting yet, so the
    // value must not be read.
    EXPECT_EQ(OptimizeMeshesProcess::kNoLimit, step.GetMaxVertices());
    step.IsActive(vxProcess_OptimizeMeshes | vxProcess_SplitLargeMeshes);
    step.SetupProperties(&importer);
    EXPECT_EQ(100u, step.GetMaxVertices());
    // The face limit was not set on the importer, so the default for it is expected.
    EXPECT_EQ(1000000u, step.GetMaxFaces());
}

TEST(OptimizeMeshesProcess, ASceneOfOneMeshIsLeftAlone) {
    ScopedTestLogger log;
    // The root lists the mesh twice, yet the list stays as it is, since the step stops before it
    // looks at any node.
    std::unique_ptr<vxScene> scene = MakeScene({MakeMesh(0, 1)}, {0, 0});
    // The address is kept to show that the mesh is not replaced by a copy.
    vxMesh* mesh = scene->mMeshes[0];
    RunStep(scene.get(), vxProcess_OptimizeMeshes);
    EXPECT_TRUE(log.record().contains("Skipping OptimizeMeshesProcess"));
    EXPECT_FALSE(log.record().contains("OptimizeMeshesProcess begin"));
    EXPECT_EQ(mesh, scene->mMeshes[0]);
    EXPECT_EQ((Indices{0, 0}), MeshRefs(scene->mRootNode));
}

TEST(OptimizeMeshesProcess, OneNodesCompatibleMeshesBecomeOne) {
    ScopedTestLogger log;
    std::unique_ptr<vxScene> scene = MakeScene({MakeMesh(0, 1), MakeMesh(1, 2), MakeMesh(2, 1)}, {0, 1, 2});
    RunStep(scene.get(), vxProcess_OptimizeMeshes);
    ASSERT_EQ(1u, scene->mNumMeshes);
    // The joined meshes first, the one they joined last.
    EXPECT_EQ((Indices{1, 2, 0}), Sources(scene->mMeshes[0]));
    // The inputs have 1, 2 and 1 triangles, which makes 4 faces and, with 3 vertices each, 12
    // vertices.
    EXPECT_EQ(12u, scene->mMeshes[0]->mNumVertices);
    EXPECT_EQ(4u, scene->mMeshes[0]->mNumFaces);
    EXPECT_EQ((Indices{0}), MeshRefs(scene->mRootNode));
    EXPECT_TRUE(log.record().contains("OptimizeMeshesProcess begin"));
    EXPECT_TRUE(log.record().contains("OptimizeMeshesProcess finished. Input meshes: 3, Output meshes: 1"));
    ExpectValid(scene.get());
}

TEST(OptimizeMeshesProcess, OnlyMeshesOfOneListAreJoined) {
    ScopedTestLogger log;
    std::unique_ptr<vxScene> scene =
        MakeScene({MakeMesh(0, 1), MakeMesh(1, 1), MakeMesh(2, 1)}, {0}, {{1}, {2}});
    RunStep(scene.get(), vxProcess_OptimizeMeshes);
    // The three meshes would fit together, but each is in the list of another node and so in
    // another frame.
    EXPECT_EQ((std::vector<Indices>{{0}, {1}, {2}}), AllSources(*scene));
    EXPECT_TRUE(log.record().contains("OptimizeMeshesProcess finished"));
    // The number of meshes did not change, so the closing message is expected without counts.
    EXPECT_FALSE(log.record().contains("Input meshes"));
    ExpectValid(scene.get());
}

TEST(OptimizeMeshesProcess, InstancedMeshesStayOnceAndHeadTheOutput) {
    // Mesh 2 is listed by the root and by child 0; mesh 4 by no node.
    std::unique_ptr<vxScene> scene = MakeScene(
        {MakeMesh(0, 1), MakeMesh(1, 1), MakeMesh(2, 1), MakeMesh(3, 1), MakeMesh(4, 1)}, {0, 2, 1}, {{3, 2}});
    // An instanced mesh is passed on as the same object, which the comparison of addresses below
    // checks.
    vxMesh* instanced = scene->mMeshes[2];
    RunStep(scene.get(), vxProcess_OptimizeMeshes);
    ASSERT_EQ(3u, scene->mNumMeshes);
    EXPECT_EQ(instanced, scene->mMeshes[0]);
    // Mesh 2 is listed twice and goes first. In the root's list 0 then takes in 1, which lies
    // behind the instanced entry. Mesh 3 has no partner, and mesh 4 is dropped because no node
    // lists it.
    EXPECT_EQ((std::vector<Indices>{{2}, {1, 0}, {3}}), AllSources(*scene));
    // The list {0, 2, 1} shrinks to two entries: the joined mesh, now index 1, and the instanced
    // one, now index 0.
    EXPECT_EQ((Indices{1, 0}), MeshRefs(scene->mRootNode));
    EXPECT_EQ((Indices{2, 0}), MeshRefs(scene->mRootNode->mChildren[0]));
    ExpectValid(scene.get());
}

TEST(OptimizeMeshesProcess, IncompatibleMeshesStayApart) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(vxMesh*);
        bool both; // the change applies to both meshes
    };
    const Case cases[] = {
        {"other material", [](vxMesh* m) { m->mMaterialIndex = 1; }, false},
        {"normals", [](vxMesh* m) { AddNormals(m); }, false},
        {"bones", [](vxMesh* m) { AddBone(m); }, false},
        {"bones on both", [](vxMesh* m) { AddBone(m); }, true},
        {"morph target", [](vxMesh* m) { AddMorphTarget(m); }, false},
        {"morph targets on both", [](vxMesh* m) { AddMorphTarget(m); }, true},
        {"three UV components", [](vxMesh* m) {
             // The parentheses set the coordinates to zero. Only the channel and its component
             // count matter to the comparison.
             m->mTextureCoords[0] = new vxVector3D[m->mNumVertices]();
             m->mNumUVComponents[0] = 3;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<vxMesh*> meshes{MakeMesh(0, 1), MakeMesh(1, 1)};
        c.change(meshes[1]);
        // With the same change on both sides the formats match, so it is the bones or morph
        // targets themselves that must prevent the join.
        if (c.both) c.change(meshes[0]);
        std::unique_ptr<vxScene> scene = MakeScene(meshes, {0, 1});
        RunStep(scene.get(), vxProcess_OptimizeMeshes);
        EXPECT_EQ((std::vector<Indices>{{0}, {1}}), AllSources(*scene));
        ExpectValid(scene.get());

        // Either way round.
        std::vector<vxMesh*> swapped{MakeMesh(0, 1), MakeMesh(1, 1)};
        // The changed mesh is now the one that would take in the other, so a check that looks only
        // at the candidate would show here.
        c.change(swapped[0]);
        if (c.both) c.change(swapped[1]);
        // The assignment frees the first scene; the meshes in swapped are new ones and belong to
        // the new scene.
        scene = MakeScene(swapped, {0, 1});
        RunStep(scene.get(), vxProcess_OptimizeMeshes);
        EXPECT_EQ((std::vector<Indices>{{0}, {1}}), AllSources(*scene));
    }
}

TEST(OptimizeMeshesProcess, PrimitiveTypesMatterOnlyWhenSortingRuns) {
    for (bool sorting : {false, true}) {
        SCOPED_TRACE(sorting ? "with sorting" : "without sorting");
        // A triangle mesh and a line mesh agree in everything but their primitive type.
        std::unique_ptr<vxScene> scene = MakeScene({MakeMesh(0, 1, 3), MakeMesh(1, 2, 2)}, {0, 1});
        RunStep(scene.get(), vxProcess_OptimizeMeshes | (sorting ? vxProcess_SortByPType : 0));
        if (sorting) {
            EXPECT_EQ((std::vector<Indices>{{0}, {1}}), AllSources(*scene));
        } else {
            EXPECT_EQ((std::vector<Indices>{{1, 0}}), AllSources(*scene));
            // The joined mesh has to carry both type bits, as it now holds faces of both kinds.
            EXPECT_EQ(unsigned(vxPrimitiveType_LINE | vxPrimitiveType_TRIANGLE), scene->mMeshes[0]->mPrimitiveTypes);
        }
        ExpectValid(scene.get());
    }
}

TEST(OptimizeMeshesProcess, SizeLimitsOfMeshSplittingApply) {
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, 100);
    // A function rather than a list, because each scene takes ownership of its meshes and the next
    // one needs new ones.
    auto points = [] { return std::vector<vxMesh*>{MakeMesh(0, 80, 1), MakeMesh(1, 60, 1), MakeMesh(2, 50, 1)}; };
    const unsigned int flags = vxProcess_OptimizeMeshes | vxProcess_SplitLargeMeshes;

    OptimizeMeshesProcess step;
    std::unique_ptr<vxScene> scene = MakeScene(points(), {0, 1, 2});
    // The result is not needed here; the call is made so that the step learns that splitting is on
    // and the limits count.
    step.IsActive(flags);
    step.SetupProperties(&importer);
    step.Execute(scene.get());
    // B joins A (60 so far), C would make it 110.
    EXPECT_EQ((std::vector<Indices>{{1, 0}, {2}}), AllSources(*scene));
    // The limit is compared with the vertices taken in so far, not counting the 80 of the mesh
    // that takes them in: 60 fits, and 60 + 80 gives 140.
    EXPECT_EQ(140u, scene->mMeshes[0]->mNumVertices);
    ExpectValid(scene.get());

    // A later run without the flag keeps the limits.
    scene = MakeScene(points(), {0, 1, 2});
    step.IsActive(vxProcess_OptimizeMeshes);
    // The splitting flag is off in this call, so the earlier value of 100 stays in force.
    step.SetupProperties(&importer);
    step.Execute(scene.get());
    EXPECT_EQ((std::vector<Indices>{{1, 0}, {2}}), AllSources(*scene));

    // The face limit likewise (a point is one face).
    importer.SetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, -1);
    importer.SetPropertyInteger(VX_CONFIG_PP_SLM_TRIANGLE_LIMIT, 110);
    scene = MakeScene(points(), {2, 1, 0});
    step.IsActive(flags);
    step.SetupProperties(&importer);
    step.Execute(scene.get());
    // The list is now {2, 1, 0}: mesh 2 takes in the 60 faces of mesh 1, and the 80 of mesh 0
    // would make 140, above 110.
    EXPECT_EQ((std::vector<Indices>{{1, 2}, {0}}), AllSources(*scene));

    // Driven without SetupProperties, as the exporter does: no limits.
    OptimizeMeshesProcess direct;
    scene = MakeScene(points(), {0, 1, 2});
    direct.IsActive(flags);
    // The flag alone does not set a limit. Without SetupProperties there is no value to read, and
    // 60 + 50 goes through.
    direct.Execute(scene.get());
    EXPECT_EQ((std::vector<Indices>{{1, 2, 0}}), AllSources(*scene));
    EXPECT_EQ(OptimizeMeshesProcess::kNoLimit, direct.GetMaxVertices());
}

TEST(OptimizeMeshesProcess, NoReferencedMeshIsAnError) {
    // Two meshes are needed here, because a scene with one is skipped before its references are
    // counted.
    std::unique_ptr<vxScene> scene = MakeScene({MakeMesh(0, 1), MakeMesh(1, 1)}, {});
    OptimizeMeshesProcess step;
    step.IsActive(vxProcess_OptimizeMeshes);
    try {
        step.Execute(scene.get());
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("OptimizeMeshes: No meshes remaining; there's definitely something wrong", e.what());
    }
    // The throw must come before the mesh array is changed, so that the scene can still be
    // destroyed normally.
    EXPECT_EQ(2u, scene->mNumMeshes);
}

TEST(OptimizeMeshesProcess, BrokenReferencesAreDroppedSafely) {
    // Index 7 is out of range and slot 2 is empty.
    std::unique_ptr<vxScene> scene = MakeScene({MakeMesh(0, 1), MakeMesh(1, 1), nullptr}, {7, 0, 2, 1}, {{2, 7}});
    RunStep(scene.get(), vxProcess_OptimizeMeshes);
    // Once the entries 7 and 2 are gone from the root's list, 0 and 1 remain and can be joined.
    EXPECT_EQ((std::vector<Indices>{{1, 0}}), AllSources(*scene));
    EXPECT_EQ((Indices{0}), MeshRefs(scene->mRootNode));
    // A list that loses all its entries ends with a count of zero and a null array, not an array
    // of length zero.
    EXPECT_EQ(0u, scene->mRootNode->mChildren[0]->mNumMeshes);
    EXPECT_EQ(nullptr, scene->mRootNode->mChildren[0]->mMeshes);
    ExpectValid(scene.get());
}

TEST(OptimizeMeshesProcess, DeepTreesNeedNoDeepStack) {
    std::unique_ptr<vxScene> scene = MakeScene({MakeMesh(0, 1), MakeMesh(1, 1)}, {});
    vxNode* node = scene->mRootNode;
    // The chain is linked by hand, one child per node. A walk that called itself for each level
    // would need 200000 stack frames.
    for (int depth = 0; depth < 200000; ++depth) {
        vxNode* child = new vxNode("n");
        child->mParent = node;
        node->mNumChildren = 1;
        node->mChildren = new vxNode*[1]{child};
        node = child;
    }
    // Only the deepest node lists meshes, so a walk that stopped early would find none and throw.
    // Mesh 1 is first in the list and takes in mesh 0, which gives {0, 1}.
    SetMeshRefs(node, {1, 0});
    RunStep(scene.get(), vxProcess_OptimizeMeshes);
    EXPECT_EQ((std::vector<Indices>{{0, 1}}), AllSources(*scene));
    EXPECT_EQ((Indices{0}), MeshRefs(node));
}

// ---------------------------------------------------------------------------
// Random scenes against a direct model of the joining rules.

struct ModelMesh {
    // format is 1 for a mesh with normals and 0 for one without; nothing else differs in the
    // vertex layout of these scenes.
    unsigned int verts, faces, material, format, ptype;
    bool bones;
};

// Works out on plain numbers what the step should produce, so that sources and node lists can be
// compared exactly. The lists must be in the order in which the step visits the nodes, because
// output indices are given out in that order.
struct Model {
    std::vector<ModelMesh> meshes;
    std::vector<Indices> nodes; // pre-order
    bool sorting;
    // ~0u means no limit.
    unsigned int maxVerts, maxFaces;

    // The expected sources per output mesh and the expected node lists.
    void Run(std::vector<Indices>& outSources, std::vector<Indices>& outNodes) const {
        // count holds how often a mesh is listed over all nodes. outIndex is filled in only for
        // meshes listed more than once.
        std::vector<unsigned int> count(meshes.size(), 0), outIndex(meshes.size(), ~0u);
        for (const Indices& n : nodes)
            for (unsigned int m : n) ++count[m];
        // Instanced meshes get the first output indices, in input order, before any node is
        // handled.
        for (unsigned int m = 0; m < meshes.size(); ++m) {
            if (count[m] > 1) {
                outIndex[m] = static_cast<unsigned int>(outSources.size());
                outSources.push_back({m});
            }
        }
        // a is the mesh that takes others in and b the candidate. v and f are the totals joined so
        // far, without a's own. A total equal to the limit is still allowed: with 100 and v = 60,
        // 40 vertices fit and 41 do not.
        auto canJoin = [&](unsigned int a, unsigned int b, unsigned int v, unsigned int f) {
            const ModelMesh &ma = meshes[a], &mb = meshes[b];
            return ma.format == mb.format && (maxVerts == ~0u || v + mb.verts <= maxVerts) &&
                   (maxFaces == ~0u || f + mb.faces <= maxFaces) && ma.material == mb.material && !ma.bones &&
                   !mb.bones && (!sorting || ma.ptype == mb.ptype);
        };
        // The list is copied, since entries are replaced and erased on the way and Run must leave
        // the model unchanged.
        for (Indices list : nodes) {
            for (size_t i = 0; i < list.size(); ++i) {
                const unsigned int im = list[i];
                if (count[im] > 1) {
                    list[i] = outIndex[im];
                    continue;
                }
                Indices joined;
                unsigned int v = 0, f = 0;
                // There is no step in the loop header: after an erase the next candidate already
                // stands at a, and stepping on would skip it.
                for (size_t a = i + 1; a < list.size();) {
                    const unsigned int am = list[a];
                    if (count[am] == 1 && canJoin(im, am, v, f)) {
                        joined.push_back(am);
                        v += meshes[am].verts;
                        f += meshes[am].faces;
                        list.erase(list.begin() + a);
                    } else {
                        // A refused mesh does not end the search. With a limit of 100 and 60
                        // joined, one of 50 is passed over and a later one of 30 still fits.
                        ++a;
                    }
                }
                // The mesh that took in the others goes last, matching the vertex order the step
                // produces.
                joined.push_back(im);
                outSources.push_back(joined);
                list[i] = static_cast<unsigned int>(outSources.size() - 1);
            }
            outNodes.push_back(list);
        }
    }
};

TEST(OptimizeMeshesProcess, RandomScenesFollowTheJoiningRules) {
    // The fixed seed gives the same numbers in each run. The result of std::shuffle may still
    // differ between standard libraries.
    std::mt19937 rng(12345);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Model model;
        // At least 20 meshes, so the shortcut for a scene with a single mesh is not taken.
        const unsigned int numMeshes = 20 + rng() % 120;
        std::vector<vxMesh*> meshes;
        for (unsigned int m = 0; m < numMeshes; ++m) {
            ModelMesh mm;
            mm.ptype = rng() % 2 ? vxPrimitiveType_POINT : vxPrimitiveType_LINE;
            const unsigned int corners = mm.ptype == vxPrimitiveType_POINT ? 1 : 2;
            mm.faces = 1 + rng() % 40;
            mm.verts = mm.faces * corners;
            mm.material = rng() % 3;
            mm.format = rng() % 5 == 0;
            mm.bones = rng() % 10 == 0;
            vxMesh* mesh = MakeMesh(m, mm.faces, corners, mm.material);
            if (mm.format) AddNormals(mesh);
            if (mm.bones) AddBone(mesh);
            // The mesh and its model entry are added together, so index m means the same mesh in
            // both.
            meshes.push_back(mesh);
            model.meshes.push_back(mm);
        }
        // Each mesh goes to one of four nodes, a few to two (instances) and
        // a few to none.
        model.nodes.assign(4, Indices());
        for (unsigned int m = 0; m < numMeshes; ++m) {
            const unsigned int r = rng() % 20;
            // One mesh in twenty on average is left unlisted and should be missing from the
            // output.
            if (r == 0) continue;
            const unsigned int first = rng() % 4;
            model.nodes[first].push_back(m);
            // The added offset is 1 to 3, so the second node differs from the first: with first =
            // 3 the choice is 0, 1 or 2.
            if (r == 1) model.nodes[(first + 1 + rng() % 3) % 4].push_back(m);
        }
        // The meshes were handed out in ascending order; shuffling makes list order and mesh index
        // independent of each other.
        for (Indices& n : model.nodes) std::shuffle(n.begin(), n.end(), rng);
        model.sorting = rng() % 2;
        const bool limited = rng() % 3 != 0;
        // A limit lies between 20 and 119. With meshes of up to 40 faces and 80 vertices, it can
        // be reached after a few joins, and one mesh alone may exceed it.
        model.maxVerts = limited && rng() % 2 ? 20 + rng() % 100 : ~0u;
        model.maxFaces = limited && rng() % 2 ? 20 + rng() % 100 : ~0u;

        std::vector<Indices> expectedSources, expectedNodes;
        model.Run(expectedSources, expectedNodes);
        if (expectedSources.empty()) {
            // With nothing listed the step would throw, so the round is skipped. No scene owns the
            // meshes yet, so they are deleted here.
            for (vxMesh* m : meshes) delete m;
            continue;
        }

        // The root takes list 0 and its children lists 1 to 3, which is the pre-order the model
        // assumes.
        std::unique_ptr<vxScene> scene = MakeScene(meshes, model.nodes[0], {model.nodes[1], model.nodes[2], model.nodes[3]});
        Importer importer;
        // ~0u turns into -1 on the way into the property and back into no limit when it is read.
        importer.SetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, static_cast<int>(model.maxVerts));
        importer.SetPropertyInteger(VX_CONFIG_PP_SLM_TRIANGLE_LIMIT, static_cast<int>(model.maxFaces));
        const unsigned int flags = vxProcess_OptimizeMeshes | (model.sorting ? vxProcess_SortByPType : 0) |
                                   (limited ? vxProcess_SplitLargeMeshes : 0);
        RunStep(scene.get(), flags, &importer);

        EXPECT_EQ(expectedSources, AllSources(*scene));
        // Collected in the same pre-order, so that entry i belongs to model.nodes[i].
        std::vector<Indices> nodes{MeshRefs(scene->mRootNode)};
        for (unsigned int c = 0; c < 3; ++c) nodes.push_back(MeshRefs(scene->mRootNode->mChildren[c]));
        EXPECT_EQ(expectedNodes, nodes);
        ExpectValid(scene.get());
    }
}

TEST(OptimizeMeshesProcess, ManyMeshesOfManyMaterialsInOneNode) {
    // Every material holds two meshes, far apart in the list.
    const unsigned int half = 5000;
    std::vector<vxMesh*> meshes;
    Indices list;
    for (unsigned int m = 0; m < 2 * half; ++m) {
        // Meshes m and m + half share a material, so a mesh has exactly one partner, 5000 places
        // further on, and all meshes between them must be passed over.
        meshes.push_back(MakeMesh(m, 1, 1, m % half));
        list.push_back(m);
    }
    std::unique_ptr<vxScene> scene = MakeScene(meshes, list, {}, half);
    RunStep(scene.get(), vxProcess_OptimizeMeshes);
    ASSERT_EQ(half, scene->mNumMeshes);
    // Outputs follow the first mesh of each pair, so output m has material m and holds the
    // partner's vertex before its own.
    for (unsigned int m = 0; m < half; ++m) EXPECT_EQ((Indices{m + half, m}), Sources(scene->mMeshes[m]));
}

} // namespace
