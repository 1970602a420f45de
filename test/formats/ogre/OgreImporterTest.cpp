// Ogre reader end to end: one model as binary mesh (1.8 and 1.41) and as XML, with
// its skeleton and materials beside it, and the links between the skeleton forms.
#include "formats/ogre/OgreImporter.h"

#include "OgreTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/anim.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace Vorlix;
using namespace OgreFixture;
using VorlixTest::ExpectVector;
using VorlixTest::FileSetImport;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

using Files = std::map<std::string, std::string>;

// The option set shapes the mesh file alone: the skeleton stays under "Robot.skeleton" whatever
// link the options write into the mesh. Tests copy this map and then replace, add or erase entries
// by file name.
Files BinaryFiles(const MeshOptions& o = MeshOptions()) {
    return {{"Robot.mesh", BinaryMesh(o)},
            {"Robot.skeleton", BinarySkeleton()},
            {"Rock.material", RockMaterial()},
            {"Robot.material", MetalMaterial()}};
}

// The link is only written into the mesh; the skeleton file keeps its ".xml" name. Passing
// "Robot.skeleton" therefore gives a link that matches no file exactly, which the test of the
// appended ending relies on.
Files XmlFiles(const std::string& link = "Robot.skeleton.xml") {
    return {{"Robot.mesh.xml", XmlMesh(link)},
            {"Robot.skeleton.xml", XmlSkeleton()},
            {"Rock.material", RockMaterial()},
            {"Robot.material", MetalMaterial()}};
}

// Returns null when the mesh has no bone of that name, which ExpectWeights reports as a failure.
// Bones are looked up by name so that the tests don't depend on their order in the mesh.
const vxBone* FindBone(const vxMesh* mesh, const std::string& name) {
    for (unsigned int i = 0; i < mesh->mNumBones; ++i) {
        if (name == mesh->mBones[i]->mName.data) return mesh->mBones[i];
    }
    return nullptr;
}

// (output vertex, weight) pairs of a bone.
std::vector<std::pair<unsigned int, float>> Weights(const vxBone* bone) {
    std::vector<std::pair<unsigned int, float>> out;
    // A null bone ends the loop before its first pass and gives an empty list.
    for (unsigned int i = 0; bone && i < bone->mNumWeights; ++i) {
        out.emplace_back(bone->mWeights[i].mVertexId, bone->mWeights[i].mWeight);
    }
    return out;
}

// The pairs are compared position by position, so the expected list has to follow the stored order
// of the weights, which in these tests is by rising output vertex. A failed ASSERT leaves this
// helper only; the calling test goes on.
void ExpectWeights(const vxBone* bone, const std::vector<std::pair<unsigned int, float>>& expected) {
    ASSERT_NE(nullptr, bone);
    const auto actual = Weights(bone);
    // Must come before the loop, which indexes both lists with one counter.
    ASSERT_EQ(expected.size(), actual.size()) << bone->mName.data;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, actual[i].first) << bone->mName.data << " " << i;
        EXPECT_NEAR(expected[i].second, actual[i].second, 1e-5f) << bone->mName.data << " " << i;
    }
}

void ExpectMatrixNear(const vxMatrix4x4& a, const vxMatrix4x4& b, float eps = 1e-5f) {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], eps) << r << "," << c;
    }
}

void ExpectVectorNear(const vxVector3D& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(x, v.x, eps);
    EXPECT_NEAR(y, v.y, eps);
    EXPECT_NEAR(z, v.z, eps);
}

// Walks both trees in step, so the order of the children counts as well as their names. The counts
// are asserted before the recursion, because a differing number of children would index past the
// shorter array. For meshes only the number per node is compared, not which ones they are.
void ExpectSameNodes(const vxNode* a, const vxNode* b) {
    ASSERT_EQ(std::string(a->mName.data), std::string(b->mName.data));
    ExpectMatrixNear(a->mTransformation, b->mTransformation);
    ASSERT_EQ(a->mNumMeshes, b->mNumMeshes);
    ASSERT_EQ(a->mNumChildren, b->mNumChildren) << a->mName.data;
    for (unsigned int i = 0; i < a->mNumChildren; ++i) ExpectSameNodes(a->mChildren[i], b->mChildren[i]);
}

// Everything the model puts into the scene, compared with a small tolerance.
void ExpectSameScene(const vxScene* a, const vxScene* b) {
    // The null checks let callers pass a failed import directly: it is reported here instead of
    // crashing the test.
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(a->mNumMeshes, b->mNumMeshes);
    for (unsigned int m = 0; m < a->mNumMeshes; ++m) {
        SCOPED_TRACE(m);
        const vxMesh* x = a->mMeshes[m];
        const vxMesh* y = b->mMeshes[m];
        // XML meshes pass their submesh names over.
        if (y->mName.length) {
            // The condition looks at b's name only, so the scene that may lack mesh names has to
            // be the second argument. The callers pass the binary import first for this reason.
            EXPECT_EQ(std::string(x->mName.data), std::string(y->mName.data));
        }
        EXPECT_EQ(x->mMaterialIndex, y->mMaterialIndex);
        // This count and the ones after it are fatal on a mismatch because the vertex loop reads
        // both meshes with the same indices.
        ASSERT_EQ(x->mNumVertices, y->mNumVertices);
        ASSERT_EQ(x->mNumFaces, y->mNumFaces);
        ASSERT_EQ(x->HasNormals(), y->HasNormals());
        ASSERT_EQ(x->GetNumUVChannels(), y->GetNumUVChannels());
        for (unsigned int v = 0; v < x->mNumVertices; ++v) {
            ExpectVectorNear(x->mVertices[v], y->mVertices[v].x, y->mVertices[v].y, y->mVertices[v].z);
            if (x->HasNormals()) ExpectVectorNear(x->mNormals[v], y->mNormals[v].x, y->mNormals[v].y, y->mNormals[v].z);
            for (unsigned int s = 0; s < x->GetNumUVChannels(); ++s) {
                const vxVector3D& t = y->mTextureCoords[s][v];
                ExpectVectorNear(x->mTextureCoords[s][v], t.x, t.y, t.z);
            }
        }
        ASSERT_EQ(x->mNumBones, y->mNumBones);
        for (unsigned int i = 0; i < x->mNumBones; ++i) {
            EXPECT_EQ(std::string(x->mBones[i]->mName.data), std::string(y->mBones[i]->mName.data));
            // The bone of b supplies the expected list and the bone of a is the one measured, so
            // both the order and the values of the weights have to agree.
            ExpectWeights(x->mBones[i], Weights(y->mBones[i]));
            ExpectMatrixNear(x->mBones[i]->mOffsetMatrix, y->mBones[i]->mOffsetMatrix);
        }
    }
    ExpectSameNodes(a->mRootNode, b->mRootNode);
    // Materials are compared by count, order and name. Their colours and textures are not looked
    // at here; the material tests below cover those.
    ASSERT_EQ(a->mNumMaterials, b->mNumMaterials);
    for (unsigned int i = 0; i < a->mNumMaterials; ++i) {
        EXPECT_EQ(MaterialName(a->mMaterials[i]), MaterialName(b->mMaterials[i]));
    }
    ASSERT_EQ(a->mNumAnimations, b->mNumAnimations);
    for (unsigned int i = 0; i < a->mNumAnimations; ++i) {
        const vxAnimation* x = a->mAnimations[i];
        const vxAnimation* y = b->mAnimations[i];
        EXPECT_EQ(std::string(x->mName.data), std::string(y->mName.data));
        // Durations and key times must agree to double precision, while positions, scalings and
        // rotations get the float tolerance.
        EXPECT_DOUBLE_EQ(x->mDuration, y->mDuration);
        ASSERT_EQ(x->mNumChannels, y->mNumChannels);
        for (unsigned int c = 0; c < x->mNumChannels; ++c) {
            const vxNodeAnim* p = x->mChannels[c];
            const vxNodeAnim* q = y->mChannels[c];
            EXPECT_EQ(std::string(p->mNodeName.data), std::string(q->mNodeName.data));
            ASSERT_EQ(p->mNumPositionKeys, q->mNumPositionKeys);
            // One counter serves all three key arrays, so this presumes channels with as many
            // scaling and rotation keys as position keys. Only the position key's time is
            // compared.
            for (unsigned int k = 0; k < p->mNumPositionKeys; ++k) {
                EXPECT_DOUBLE_EQ(p->mPositionKeys[k].mTime, q->mPositionKeys[k].mTime);
                const vxVector3D& v = q->mPositionKeys[k].mValue;
                ExpectVectorNear(p->mPositionKeys[k].mValue, v.x, v.y, v.z);
                const vxVector3D& s = q->mScalingKeys[k].mValue;
                ExpectVectorNear(p->mScalingKeys[k].mValue, s.x, s.y, s.z);
                const vxQuaternion& r1 = p->mRotationKeys[k].mValue;
                const vxQuaternion& r2 = q->mRotationKeys[k].mValue;
                // A quaternion and its negation describe the same rotation, so the components
                // can't be compared one by one. For unit quaternions the dot product is 1 or -1
                // when the rotations agree, and the absolute value takes both to 1.
                EXPECT_NEAR(std::fabs(r1.w * r2.w + r1.x * r2.x + r1.y * r2.y + r1.z * r2.z), 1.f, 1e-5f);
            }
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The whole model

TEST(OgreImporter, BinaryMeshWithSkeletonAndMaterials) {
    FileSetImport imp(BinaryFiles(), "Robot.mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* scene = imp.scene;
    ASSERT_EQ(2u, scene->mNumMeshes);

    // Body: two triangles on the shared quad, one vertex per corner.
    const vxMesh* body = scene->mMeshes[0];
    EXPECT_STREQ("Body", body->mName.data);
    ASSERT_EQ(6u, body->mNumVertices);
    ASSERT_EQ(2u, body->mNumFaces);
    // With no vertex shared between faces, the second triangle uses output vertices 3, 4 and 5, so
    // its first index is 3.
    EXPECT_EQ(3u, body->mFaces[1].mIndices[0]);
    // Maps each output vertex to the quad vertex it was copied from: the triangles are 0 1 2 and 2
    // 1 3. Quad vertex 1 thus appears as outputs 1 and 4, and quad vertex 2 as outputs 2 and 3.
    const unsigned int corners[6] = {0, 1, 2, 2, 1, 3};
    for (unsigned int v = 0; v < 6; ++v) {
        const float* p = kQuadPositions[corners[v]];
        ExpectVector(body->mVertices[v], p[0], p[1], p[2]);
        ExpectVector(body->mNormals[v], 0.f, 0.f, 1.f);
        // v flipped: 1 - v.
        ExpectVector(body->mTextureCoords[0][v], kQuadUVs[corners[v]][0], 1.f - kQuadUVs[corners[v]][1], 0.f);
    }
    EXPECT_EQ(2u, body->mNumUVComponents[0]);

    // Shared assignments: vertex 0 had 0.3 + 0.3 (rescaled), vertex 3 0.5 + 0.48 (kept).
    ASSERT_EQ(2u, body->mNumBones);
    // The weights follow the corner copies. Quad vertex 0 is output 0, where 0.3 and 0.3 sum to
    // 0.6 and become 0.5 each. Quad vertex 2 is outputs 2 and 3, so its full weight on Root is
    // listed twice, as is that of quad vertex 1 on Arm at outputs 1 and 4. Quad vertex 3 is output
    // 5, where the sum of 0.98 is close enough to 1 to leave 0.5 and 0.48 as they are.
    ExpectWeights(FindBone(body, "Root"), {{0, 0.5f}, {2, 1.f}, {3, 1.f}, {5, 0.5f}});
    ExpectWeights(FindBone(body, "Arm"), {{0, 0.5f}, {1, 1.f}, {4, 1.f}, {5, 0.48f}});
    // Offset of Root: the inverse of its bind translation.
    const vxMatrix4x4& rootOffset = FindBone(body, "Root")->mOffsetMatrix;
    // Row b, column 4 holds the y translation. The root bone sits at y = 1, as its node below
    // shows, so the inverse holds -1.
    EXPECT_FLOAT_EQ(-1.f, rootOffset.b4);

    // Hat: own vertices, 32-bit indices, a weight of 2 rescaled to 1.
    const vxMesh* hat = scene->mMeshes[1];
    EXPECT_STREQ("Hat", hat->mName.data);
    ASSERT_EQ(3u, hat->mNumVertices);
    ExpectVector(hat->mVertices[2], 0.f, 1.f, 1.f);
    ExpectWeights(FindBone(hat, "Arm"), {{0, 1.f}, {1, 1.f}});
    ExpectWeights(FindBone(hat, "Root"), {{2, 1.f}});

    // Materials by the search order: Rock.material, then the file named after the mesh.
    ASSERT_EQ(2u, scene->mNumMaterials);
    // Material indices follow the order in which the submeshes name their materials: Body's comes
    // first and Hat's second.
    EXPECT_EQ(0u, body->mMaterialIndex);
    EXPECT_EQ(1u, hat->mMaterialIndex);
    const vxMaterial* rock = scene->mMaterials[0];
    EXPECT_EQ("Rock", MaterialName(rock));
    VorlixTest::ExpectColor(MaterialColor(rock, VX_MATKEY_COLOR_DIFFUSE), 1.f, 0.5f, 0.f, 1.f);
    VorlixTest::ExpectColor(MaterialColor(rock, VX_MATKEY_COLOR_AMBIENT), 0.1f, 0.2f, 0.3f, 1.f);
    EXPECT_EQ("rock.png", MaterialString(rock, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(1, MaterialInt(rock, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("rock_n.png", MaterialString(rock, VX_MATKEY_TEXTURE(vxTextureType_Normals, 0)));
    const vxMaterial* metal = scene->mMaterials[1];
    EXPECT_EQ("Metal", MaterialName(metal));
    // The commented line inside the pass is passed over; the alpha value is not read.
    VorlixTest::ExpectColor(MaterialColor(metal, VX_MATKEY_COLOR_SPECULAR), 0.5f, 0.5f, 0.5f, 1.f);
    VorlixTest::ExpectColor(MaterialColor(metal, VX_MATKEY_COLOR_EMISSIVE), 0.f, 0.25f, 0.f, 1.f);
    EXPECT_FALSE(VorlixTest::HasProperty(metal, VX_MATKEY_COLOR_DIFFUSE));

    // The unnamed root holds both meshes; the bones hang below it.
    const vxNode* root = scene->mRootNode;
    EXPECT_EQ(0u, root->mName.length);
    EXPECT_EQ(2u, root->mNumMeshes);
    ASSERT_EQ(1u, root->mNumChildren);
    const vxNode* rootBone = root->mChildren[0];
    EXPECT_STREQ("Root", rootBone->mName.data);
    // The node carries the bind translation itself, the opposite sign of the offset matrix checked
    // above.
    EXPECT_FLOAT_EQ(1.f, rootBone->mTransformation.b4);
    ASSERT_EQ(1u, rootBone->mNumChildren);
    const vxNode* arm = rootBone->mChildren[0];
    EXPECT_STREQ("Arm", arm->mName.data);
    // Row a, column 2 of a rotation about z is minus the sine of the angle, here -sin 90 = -1. It
    // gets a tolerance because the matrix is computed from a rotation in floats.
    EXPECT_NEAR(-1.f, arm->mTransformation.a2, 1e-6f); // 90 degrees about z
    EXPECT_EQ(rootBone, arm->mParent);

    // Keys are the bind pose times the key frame's transform, one tick per second.
    ASSERT_EQ(1u, scene->mNumAnimations);
    const vxAnimation* wave = scene->mAnimations[0];
    EXPECT_STREQ("Wave", wave->mName.data);
    EXPECT_DOUBLE_EQ(2.5, wave->mDuration);
    EXPECT_DOUBLE_EQ(1.0, wave->mTicksPerSecond);
    ASSERT_EQ(1u, wave->mNumChannels);
    const vxNodeAnim* channel = wave->mChannels[0];
    EXPECT_STREQ("Arm", channel->mNodeName.data);
    ASSERT_EQ(2u, channel->mNumPositionKeys);
    ExpectVectorNear(channel->mPositionKeys[0].mValue, 0.f, 1.f, 0.f);
    ExpectVectorNear(channel->mScalingKeys[0].mValue, 1.f, 1.f, 1.f);
    EXPECT_DOUBLE_EQ(2.5, channel->mPositionKeys[1].mTime);
    ExpectVectorNear(channel->mPositionKeys[1].mValue, 0.f, 2.f, 0.f);
    ExpectVectorNear(channel->mScalingKeys[1].mValue, 2.f, 2.f, 2.f);
    // A turn of 90 degrees about z has z = sin 45, the square root of 0.5, in its quaternion. The
    // absolute value accepts either sign, since both stand for the same turn.
    EXPECT_NEAR(std::sqrt(0.5f), std::fabs(channel->mRotationKeys[1].mValue.z), 1e-5f);
}

TEST(OgreImporter, OneModelInEveryEncoding) {
    // The 1.8 binary import is the reference for each comparison. It goes first because it carries
    // the submesh names, which the XML import lacks.
    FileSetImport binary18(BinaryFiles(), "Robot.mesh");
    MeshOptions v141;
    v141.v141 = true;
    FileSetImport binary141(BinaryFiles(v141), "Robot.mesh");
    FileSetImport xml(XmlFiles(), "Robot.mesh.xml");
    ASSERT_NE(nullptr, binary18.scene) << binary18.error;
    ASSERT_NE(nullptr, binary141.scene) << binary141.error;
    ASSERT_NE(nullptr, xml.scene) << xml.error;
    ExpectSameScene(binary18.scene, binary141.scene);
    ExpectSameScene(binary18.scene, xml.scene);
    // Both skeleton versions read alike.
    Files old = BinaryFiles();
    // Only the skeleton is swapped, so a difference in the comparison can come from nothing but
    // the skeleton reader's handling of the older version string.
    old["Robot.skeleton"] = BinarySkeleton("[Serializer_v1.10]");
    FileSetImport binary10(old, "Robot.mesh");
    ExpectSameScene(binary18.scene, binary10.scene);
}

TEST(OgreImporter, EachSkeletonReaderFollowsTheOtherLink) {
    FileSetImport reference(BinaryFiles(), "Robot.mesh");
    ASSERT_NE(nullptr, reference.scene) << reference.error;

    // Binary mesh, XML skeleton.
    MeshOptions toXml;
    toXml.skeletonLink = "Robot.skeleton.xml";
    Files a = BinaryFiles(toXml);
    // With the binary skeleton gone, bones can only come from the XML file that the link names. If
    // it stayed in the set, an import that ignored the link could still pass.
    a.erase("Robot.skeleton");
    a["Robot.skeleton.xml"] = XmlSkeleton();
    FileSetImport binaryToXml(a, "Robot.mesh");
    ExpectSameScene(reference.scene, binaryToXml.scene);

    // XML mesh, binary skeleton.
    Files b = XmlFiles("Robot.skeleton");
    // The mirror of the case above: the XML skeleton is removed so that only the binary reader can
    // supply the bones.
    b.erase("Robot.skeleton.xml");
    b["Robot.skeleton"] = BinarySkeleton();
    FileSetImport xmlToBinary(b, "Robot.mesh.xml");
    ExpectSameScene(reference.scene, xmlToBinary.scene);

    // XML mesh naming "Robot.skeleton" when only the XML form exists: ".xml" is appended.
    ScopedTestLogger log;
    FileSetImport appended(XmlFiles("Robot.skeleton"), "Robot.mesh.xml");
    ExpectSameScene(reference.scene, appended.scene);
    // The name as linked is tried first and its failure is logged, even though the import then
    // finds the skeleton under the longer name and yields the full scene.
    EXPECT_TRUE(log.record().contains("Failed to find skeleton file 'Robot.skeleton'"));
}

TEST(OgreImporter, SkeletonsThatAreNotReadLeaveTheMeshWithoutBones) {
    // Three kinds of link that end without bones: an ending no skeleton reader takes, a file that
    // isn't there, and paths leading out of the mesh's folder, both relative and absolute. Each
    // has its own log message, which tells the reasons apart.
    const struct {
        const char* link;
        const char* logged;
    } cases[] = {
        {"Hero.skel", "Imported Mesh is referencing to unsupported 'Hero.skel' skeleton file."},
        {"Missing.skeleton", "Failed to find skeleton file 'Missing.skeleton'"},
        {"../Robot.skeleton", "lies outside the folder of the mesh"},
        {"/abs/Robot.skeleton", "lies outside the folder of the mesh"},
        {"../Robot.skeleton.xml", "lies outside the folder of the mesh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        MeshOptions o;
        o.skeletonLink = c.link;
        Files files = BinaryFiles(o);
        // The skeletons do exist at the outside paths. Without them the import would end up
        // boneless merely because nothing was found, and the test would not show that such links
        // are refused.
        files["../Robot.skeleton"] = BinarySkeleton();
        files["/abs/Robot.skeleton"] = BinarySkeleton();
        files["../Robot.skeleton.xml"] = XmlSkeleton();
        ScopedTestLogger log;
        FileSetImport imp(files, "Robot.mesh");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // The whole skeleton is left out, not just the weights: no bone nodes, no bones on the
        // mesh and no animations, while the import itself succeeds.
        EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
        EXPECT_EQ(0u, imp.scene->mMeshes[0]->mNumBones);
        EXPECT_EQ(0u, imp.scene->mNumAnimations);
        EXPECT_TRUE(log.record().contains(c.logged));
    }
}

TEST(OgreImporter, BrokenSkeletonFailsTheImport) {
    Files files = BinaryFiles();
    // A skeleton that is found but cut short is treated differently from one that is missing: it
    // fails the whole import instead of leaving a mesh without bones.
    files["Robot.skeleton"] = BinarySkeleton().substr(0, 60);
    FileSetImport imp(files, "Robot.mesh");
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("has a length of 41")) << imp.error;
}

// ---------------------------------------------------------------------------
// Recognition and the frame

TEST(OgreImporter, RecognisesMeshNamesInAnyCase) {
    OgreImporter reader;
    VorlixTest::MapIOSystem io;
    io.files["a.mesh.xml"] = "<?xml version=\"1.0\"?><mesh></mesh>";
    io.files["b.mesh.xml"] = "<?xml version=\"1.0\"?><skeleton></skeleton>";
    io.files["c.mesh"] = "anything";
    // None of these names exists in the file map, so with the signature check off the name alone
    // has to decide.
    for (const char* name : {"model.MESH", "model.mesh", "model.mesh.xml", "model.MESH.XML"}) {
        EXPECT_TRUE(reader.CanRead(name, &io, false)) << name;
    }
    // Names with the wrong ending are refused with the signature check on as well. "mesh" has no
    // dot and so no extension, and "model.meshx" merely begins with the right one.
    for (const char* name : {"model.xml", "model.meshx", "mesh", ".skeleton"}) {
        EXPECT_FALSE(reader.CanRead(name, &io, false)) << name;
        EXPECT_FALSE(reader.CanRead(name, &io, true)) << name;
    }
    // For XML the contents decide once the check is on: a root element "mesh" is accepted,
    // "skeleton" is not. The binary name is accepted whatever the file holds, here the word
    // "anything".
    EXPECT_TRUE(reader.CanRead("a.mesh.xml", &io, true));
    EXPECT_FALSE(reader.CanRead("b.mesh.xml", &io, true));
    EXPECT_TRUE(reader.CanRead("c.mesh", &io, true));

    Importer importer;
    // The registry also has to ignore case, or a file ending in ".MESH" would never reach this
    // reader.
    EXPECT_EQ(importer.GetImporterIndex("mesh"), importer.GetImporterIndex("MESH"));
    EXPECT_STREQ("Ogre3D Mesh Importer", importer.GetImporterInfo(importer.GetImporterIndex("mesh"))->mName);
}

TEST(OgreImporter, FrameErrors) {
    EXPECT_NE(std::string::npos,
              VorlixTest::MissingFileError<OgreImporter>("nothing.mesh").find("Failed to open file nothing.mesh"));
    FileSetImport empty({{"e.mesh", ""}}, "e.mesh");
    EXPECT_NE(std::string::npos, empty.error.find("StreamReader: File is empty or EOF is already reached"))
        << empty.error;
    // Well-formed XML with a foreign root element. Only the failure and some error text are
    // required, not a certain wording.
    FileSetImport tiny({{"t.mesh.xml", "<m/>"}}, "t.mesh.xml");
    EXPECT_EQ(nullptr, tiny.scene);
    EXPECT_FALSE(tiny.error.empty());
}

// ---------------------------------------------------------------------------
// Materials

TEST(OgreImporter, MaterialSearchOrder) {
    // Defines Rock with a diffuse of 0.25, while RockMaterial gives it a red of 1. The colour
    // therefore tells which script was read in the cases that supply both.
    const std::string rockOnly = "material Rock\n{\n technique\n {\n  pass\n  {\n   diffuse 0.25 0.25 0.25\n  }\n }\n}\n";
    const struct {
        const char* what;
        Files scripts;
        std::map<std::string, std::string> keys;
        const char* expectDiffuse; // "" when Body gets no material
    } cases[] = {
        {"own file first", {{"Rock.material", rockOnly}, {"Robot.material", RockMaterial()}}, {}, "0.25"},
        {"file of the mesh", {{"Robot.material", rockOnly}, {"Scene.material", RockMaterial()}}, {}, "0.25"},
        {"library last", {{"Scene.material", rockOnly}}, {}, "0.25"},
        {"configured library", {{"Lib.material", rockOnly}}, {{VX_CONFIG_IMPORT_OGRE_MATERIAL_FILE, "Lib.material"}},
         "0.25"},
        {"none found", {}, {}, ""},
        {"empty file", {{"Rock.material", ""}, {"Robot.material", rockOnly}}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the scripts of the case alone. BinaryFiles would bring its own Rock.material
        // and Robot.material and so decide the search beforehand.
        Files files = c.scripts;
        files["Robot.mesh"] = BinaryMesh();
        files["Robot.skeleton"] = BinarySkeleton();
        // The library name is a string property, set through the callback before the file is read;
        // the empty braces are the place for integer settings.
        const FileSetImport imp(files, "Robot.mesh", {}, vxProcess_ValidateDataStructure, [&c](Importer& importer) {
            for (const auto& k : c.keys) importer.SetPropertyString(k.first.c_str(), k.second);
        });
        const vxScene* scene = imp.scene;
        ASSERT_NE(nullptr, scene) << imp.error;
        const vxMaterial* body = scene->mMaterials[scene->mMeshes[0]->mMaterialIndex];
        // The text in the table only says whether a material is expected; the value compared is
        // the fixed 0.25. In the "empty file" case nothing is expected although Robot.material
        // defines Rock: an empty Rock.material still counts as found and ends the search.
        if (*c.expectDiffuse) {
            EXPECT_EQ("Rock", MaterialName(body));
            EXPECT_FLOAT_EQ(0.25f, MaterialColor(body, VX_MATKEY_COLOR_DIFFUSE).r);
        } else {
            // Index -1 becomes 0: the first material there is, here not Rock.
            EXPECT_NE("Rock", MaterialName(body));
        }
    }
}

// Two materials whose names spell one script's path two ways read that script once.
TEST(OgreImporter, AScriptUnderTwoSpellingsIsReadOnce) {
    // Both names lead to the path lib/Stone.material once "./" is resolved, yet they remain two
    // different material names.
    MeshOptions o;
    o.bodyMaterial = "lib/Stone";
    o.hatMaterial = "lib/./Stone";
    const std::string pass = "\n{\n technique\n {\n  pass\n  {\n   diffuse 0.25 0.25 0.25\n  }\n }\n}\n";
    // The pointer is kept beside the import so that the open counts can be read after the run.
    auto* io = new VorlixTest::ResolvingIOSystem();
    const FileSetImport imp(io, {{"Robot.mesh", BinaryMesh(o)}, {"Robot.skeleton", BinarySkeleton()},
                                 {"lib/Stone.material", "material lib/Stone" + pass + "material lib/./Stone" + pass}},
                            "Robot.mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The counts are kept by resolved path, so a second opening through "lib/./Stone.material"
    // would make this 2.
    EXPECT_EQ(1u, io->opens["lib/Stone.material"]);
    // Both submeshes need the colour: reading the script once must not cost the second material
    // its definition. Each is found under its own spelling, as the script declares both.
    for (unsigned int i = 0; i < 2; ++i) {
        const vxMaterial* m = imp.scene->mMaterials[imp.scene->mMeshes[i]->mMaterialIndex];
        EXPECT_FLOAT_EQ(0.25f, MaterialColor(m, VX_MATKEY_COLOR_DIFFUSE).r) << MaterialName(m);
    }
}

TEST(OgreImporter, MaterialScriptLanguage) {
    // Braces on the header lines, as many exporters write them.
    const std::string script =
        "// Exported material\n"
        "material Rock { // opening brace on the same line\n"
        "    receive_shadows on\n"
        "    technique {\n"
        "        pass Main {\n"
        "            diffuse 0.5 0.5 0.5 1.0\n"
        "            texture_unit {\n"
        "                texture rock.png\n"
        "            }\n"
        "            texture_unit Rock_NormalMap\t{\n"
        "                texture rock_n.png\n"
        "            }\n"
        "        }\n"
        "    }\n"
        "}\n";
    // Each case replaces Rock.material and lists the textures expected on Rock. The logged text
    // shows that the parser took the intended path, which the textures alone can't prove where a
    // case expects few or none.
    const struct {
        const char* what;
        std::string script;
        int fromFileName;
        std::vector<std::pair<unsigned int, std::string>> textures; // (type, file) in index order per type
        const char* logged;
    } cases[] = {
        {"block start on the header lines", script, 0,
         {{vxTextureType_Diffuse, "rock.png"}, {vxTextureType_Normals, "rock_n.png"}}, "  pass 'Main'"},
        {"block start against the name", "material Rock{\ntechnique\n{\npass\n{\ntexture_unit\n{\ntexture r.png\n}\n}\n}\n}\n",
         0, {{vxTextureType_Diffuse, "r.png"}}, "material 'Rock'"},
        {"unit names give the type",
         "material Rock\n{\ntechnique\n{\npass\n{\n"
         "texture_unit NormalMap_unit\n{\ntexture n.png\n}\n"
         "texture_unit lightmap\n{\ntexture l.png\n}\n"
         "texture_unit a\n{\ntexture d0.png\n}\ntexture_unit b\n{\ntexture d1.png\n}\n"
         "texture_unit empty\n{\n}\n}\n}\n}\n",
         0,
         {{vxTextureType_Normals, "n.png"}, {vxTextureType_Lightmap, "l.png"}, {vxTextureType_Diffuse, "d0.png"},
          {vxTextureType_Diffuse, "d1.png"}},
         "Texture reference is empty, ignoring texture_unit."},
        {"file postfixes give the type",
         "material Rock\n{\ntechnique\n{\npass\n{\n"
         "texture_unit u\n{\ntexture rock_NRM.png\n}\ntexture_unit u\n{\ntexture rock_spec.dds\n}\n"
         "texture_unit u\n{\ntexture wall_occ.tga\n}\ntexture_unit u\n{\ntexture my_texture.png\n}\n"
         "texture_unit u\n{\ntexture noext\n}\ntexture_unit u\n{\ntexture a.b_n\n}\n"
         "texture_unit u\n{\ntexture h_disp.png\n}\n}\n}\n}\n",
         1,
         {{vxTextureType_Normals, "rock_NRM.png"}, {vxTextureType_Specular, "rock_spec.dds"},
          {vxTextureType_Lightmap, "wall_occ.tga"}, {vxTextureType_Diffuse, "my_texture.png"},
          {vxTextureType_Diffuse, "noext"}, {vxTextureType_Diffuse, "a.b_n"},
          {vxTextureType_Displacement, "h_disp.png"}},
         "Detecting texture type from filename postfix '_nrm'"},
        {"set variables",
         "material Rock\n{\nset $diffuse 1 1 1\nset $diffuse_map \"stone.png\"\nset $specular_map x.png\n"
         "set $normal_map \"n.png\"\nset $light_map l.png\n}\n",
         0,
         {{vxTextureType_Diffuse, "stone.png"}, {vxTextureType_Shininess, "x.png"}, {vxTextureType_Normals, "n.png"},
          {vxTextureType_Lightmap, "l.png"}},
         "material 'Rock'"},
        {"last block without its end",
         "material Rock\n{\ntechnique\n{\npass\n{\ntexture_unit a\n{\ntexture end.png\n", 0,
         {{vxTextureType_Diffuse, "end.png"}}, "Reading material 'Rock'"},
        {"technique without its block", "material Rock\n{\ntechnique\npass\n}\n", 0, {},
         "Invalid material: Technique block start missing near index "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Robot.material stays in the set, so Hat's material is unaffected and Rock remains
        // material 0.
        Files files = BinaryFiles();
        files["Rock.material"] = c.script;
        ScopedTestLogger log;
        // Detection from file names is switched on for the postfix case alone. There
        // "rock_NRM.png" counts as a normal map whatever its case, "_texture" is no known postfix
        // and stays diffuse, and "a.b_n" stays diffuse too because its "_n" follows the last dot
        // and so belongs to the extension.
        FileSetImport imp(files, "Robot.mesh", {{VX_CONFIG_IMPORT_OGRE_TEXTURETYPE_FROM_FILENAME, c.fromFileName}});
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMaterial* rock = imp.scene->mMaterials[0];
        EXPECT_EQ("Rock", MaterialName(rock));
        // Texture slots are numbered per type, so the next free index is kept for each. In the
        // postfix case my_texture.png, noext and a.b_n are diffuse 0, 1 and 2, while each of the
        // others is index 0 of its own type.
        std::map<unsigned int, unsigned int> next;
        for (const auto& t : c.textures) {
            const unsigned int index = next[t.first]++;
            EXPECT_EQ(t.second, MaterialString(rock, VX_MATKEY_TEXTURE(t.first, index))) << t.second;
        }
        // Counts the textures of all types from 1 up. A texture stored additionally, or one made
        // from an empty texture_unit, would pass the lookups above but shows up in this sum.
        unsigned int stored = 0;
        for (unsigned int type = 1; type <= vxTextureType_Unknown; ++type) stored += rock->GetTextureCount(vxTextureType(type));
        EXPECT_EQ(c.textures.size(), stored);
        EXPECT_TRUE(log.record().contains(c.logged)) << c.logged;
    }
}

TEST(OgreImporter, SubmeshesNamingOneMaterialShareIt) {
    // Both submeshes name Rock.
    std::string mesh = BinaryMesh();
    // The newline ends the name in the file, so searching for it too finds the stored string and
    // not just the letters.
    const size_t metal = mesh.find("Metal\n");
    ASSERT_NE(std::string::npos, metal);
    // The length is given because the literal contains a zero byte, at which a plain C string
    // would stop. That byte only keeps the replacement at five characters and becomes the newline
    // in the next step.
    mesh.replace(metal, 5, "Rock\0", 5);
    mesh[metal + 4] = '\n';
    // The line is one byte shorter; fix the lengths of the chunks around it.
    Files files = BinaryFiles();
    mesh = mesh.substr(0, metal + 5) + mesh.substr(metal + 6);
    // The mesh chunk follows the file start: a two-byte id and the version line
    // "[MeshSerializer_v1.8]", 21 characters plus its newline. A chunk begins with a two-byte id,
    // so its 32-bit length lies at offset 2.
    const size_t meshChunk = 2 + 22;
    VorlixTest::SetU32(mesh, meshChunk + 2, VorlixTest::GetU32(mesh, meshChunk + 2) - 1);
    // The material name is the first thing in the submesh chunk, so the chunk starts six bytes
    // before it: two for the id and four for the length. Both lengths must shrink by the one byte
    // removed, or the reader would run past the end of the chunk.
    const size_t hatChunk = metal - 6;
    VorlixTest::SetU32(mesh, hatChunk + 2, VorlixTest::GetU32(mesh, hatChunk + 2) - 1);
    files["Robot.mesh"] = mesh;
    FileSetImport imp(files, "Robot.mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("rock.png", MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(0u, imp.scene->mMeshes[0]->mMaterialIndex);
    EXPECT_EQ(0u, imp.scene->mMeshes[1]->mMaterialIndex);

    // A thousand submeshes naming a material of a thousand texture units make one material.
    std::string units;
    // The unit names give no hint of a type, so all thousand textures land in the diffuse slots.
    for (int i = 0; i < 1000; ++i) units += "texture_unit t" + std::to_string(i) + "\n{\ntexture t" + std::to_string(i) + ".png\n}\n";
    std::string submeshes;
    for (int i = 0; i < 1000; ++i) {
        // A submesh of three 16-bit indices with no geometry of its own; all thousand use the one
        // shared vertex chunk built below. The material name is the same in each.
        submeshes += Chunk(0x4000, Line("Big") + U8(1) + U32(3) + U8(0) + U16(0) + U16(1) + U16(2) + Chunk(0x4010, U16(4)));
    }
    // Despite its name this holds three vertices of position only: 3 times 12 bytes makes the 36
    // zero bytes. The triangles are degenerate, which doesn't matter as only counts are checked.
    const std::string quad = Chunk(0x5000, U32(3) + Chunk(0x5100, VertexElement(0, 2, 1, 0)) +
                                               VertexBuffer(0, 12, std::string(36, '\0')));
    FileSetImport big({{"Big.mesh", FileStart("[MeshSerializer_v1.8]") + Chunk(0x3000, U8(0) + quad + submeshes)},
                       {"Big.material", "material Big\n{\ntechnique\n{\npass\n{\n" + units + "}\n}\n}\n"}},
                      "Big.mesh");
    ASSERT_NE(nullptr, big.scene) << big.error;
    ASSERT_EQ(1000u, big.scene->mNumMeshes);
    ASSERT_EQ(1u, big.scene->mNumMaterials);
    // The material is built once per name, not per submesh; otherwise a thousand submeshes times a
    // thousand units would mean a million textures.
    EXPECT_EQ(1000u, big.scene->mMaterials[0]->GetTextureCount(vxTextureType_Diffuse));
    for (unsigned int m = 0; m < big.scene->mNumMeshes; ++m) EXPECT_EQ(0u, big.scene->mMeshes[m]->mMaterialIndex);
}

// Every material a submesh names is searched for through a whole script: past the bound on the
// bytes searched the materials are not read, which the import says once, marking the scene
// incomplete.
TEST(OgreImporter, MaterialsPastTheBoundOnTheSearchAreSaidOnce) {
    std::string script;
    for (int i = 0; i < 20; ++i) {
        script += "material M" + std::to_string(i) + "\n{\ntechnique\n{\npass\n{\ndiffuse 1 0 0\n}\n}\n}\n";
    }
    // Four mebibytes of comment make each search through the script costly without adding a
    // material. All definitions come before it, so no material is lost for want of being defined.
    script += "// " + std::string(size_t(4) << 20, 'x') + "\n";
    std::string submeshes;
    for (int i = 0; i < 20; ++i) {
        submeshes += Chunk(0x4000, Line("M" + std::to_string(i)) + U8(1) + U32(3) + U8(0) + U16(0) + U16(1) + U16(2) +
                                       Chunk(0x4010, U16(4)));
    }
    const std::string quad = Chunk(0x5000, U32(3) + Chunk(0x5100, VertexElement(0, 2, 1, 0)) +
                                               VertexBuffer(0, 12, std::string(36, '\0')));
    ScopedTestLogger log;
    FileSetImport big({{"Big.mesh", FileStart("[MeshSerializer_v1.8]") + Chunk(0x3000, U8(0) + quad + submeshes)},
                       {"Big.material", script}},
                      "Big.mesh");
    ASSERT_NE(nullptr, big.scene) << big.error;
    EXPECT_EQ(20u, big.scene->mNumMeshes);
    // Each search is charged the full script size, so the number of materials read is how often
    // the script fits into the bound, rounded down. The quotient has to stay below 20, the number
    // of materials named, or the bound is never reached and the two checks below fail; raising the
    // limit may call for more materials or a longer comment here.
    EXPECT_EQ(Limits::kMaxMaterialScriptScan / script.size(), big.scene->mNumMaterials);
    EXPECT_TRUE(big.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    // Several materials lie past the bound, but the message must appear once, not once for each of
    // them.
    EXPECT_EQ(1u, log.record().count("Material scripts searched for more than"));
}

TEST(OgreImporter, MaterialNamesDoNotLeaveTheFolder) {
    Files files = XmlFiles();
    const std::string mesh = files["Robot.mesh.xml"];
    // Swaps the first material attribute, which is Body's, for one with a path leading upwards; 15
    // is the length of the text material="Rock" that is cut out.
    files["Robot.mesh.xml"] = mesh.substr(0, mesh.find("material=\"Rock\"")) + "material=\"../Rock\"" +
                              mesh.substr(mesh.find("material=\"Rock\"") + 15);
    // The outside script exists and does define the material with a diffuse colour. If the import
    // opened it, the colour would appear on Body and the check below would fail.
    files["../Rock.material"] = "material ../Rock\n{\n technique\n {\n  pass\n  {\n   diffuse 1 1 1\n  }\n }\n}\n";
    ScopedTestLogger log;
    FileSetImport imp(files, "Robot.mesh.xml");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Found in the script named after the mesh instead, which does not define it.
    const vxMaterial* body = imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex];
    // The material is still created under the name the submesh gives, so the mesh keeps a valid
    // index; it merely has none of the script's properties.
    EXPECT_EQ("../Rock", MaterialName(body));
    EXPECT_FALSE(VorlixTest::HasProperty(body, VX_MATKEY_COLOR_DIFFUSE));
    EXPECT_TRUE(log.record().contains("names a file outside the folder of the mesh"));
}
