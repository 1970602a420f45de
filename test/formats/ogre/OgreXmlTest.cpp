// Ogre XML meshes and skeletons: the element walk, attribute errors, the XML
// skeleton's bind pose and key frames.
#include "formats/ogre/OgreImporter.h"

#include "OgreTestWriter.h"

#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace Vorlix;
using namespace OgreFixture;
using VorlixTest::FileSetImport;
using VorlixTest::ScopedTestLogger;

namespace {

// Declares positions and nothing else. The tests edit this text through Replaced, which looks for
// pieces such as vertexcount="3" or x="1", so a change in spelling or spacing here breaks them.
const std::string kTriangle =
    "<sharedgeometry vertexcount=\"3\"><vertexbuffer positions=\"true\">"
    "<vertex><position x=\"0\" y=\"0\" z=\"0\"/></vertex>"
    "<vertex><position x=\"1\" y=\"0\" z=\"0\"/></vertex>"
    "<vertex><position x=\"0\" y=\"1\" z=\"0\"/></vertex>"
    "</vertexbuffer></sharedgeometry>";

// The default content is one valid face over the three vertices of kTriangle. Tests pass their own
// content to replace it, so a faces element has to be repeated if it is still wanted.
std::string SharedSubmesh(const std::string& inside = "<faces count=\"1\"><face v1=\"0\" v2=\"1\" v3=\"2\"/></faces>") {
    return "<submeshes><submesh material=\"m\" usesharedvertices=\"true\">" + inside + "</submesh></submeshes>";
}

std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<mesh>" + body + "</mesh>\n";
}

// Takes the document as its single argument, which is the form ExpectAllRefused uses to run a list
// of broken files. There is no skeleton beside the mesh.
struct XmlImport : FileSetImport {
    explicit XmlImport(const std::string& data) : FileSetImport({{"m.mesh.xml", data}}, "m.mesh.xml") {}
};

// The fixture mesh with the given XML skeleton beside it.
struct XmlSkeletonImport : FileSetImport {
    // The link is changed to the .xml name because the fixture's default names the binary
    // skeleton, which is not in this file set.
    explicit XmlSkeletonImport(const std::string& skeleton)
        : FileSetImport({{"Robot.mesh.xml", XmlMesh("Robot.skeleton.xml")}, {"Robot.skeleton.xml", skeleton}},
                        "Robot.mesh.xml") {}
};

std::string SkeletonDoc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<skeleton>" + body + "</skeleton>\n";
}

// The ids 0 and 1 cover the bone indices used by the fixture mesh. There is no hierarchy, so both
// bones are roots unless a test adds one.
const std::string kTwoBones = "<bones><bone id=\"0\" name=\"Root\"/><bone id=\"1\" name=\"Arm\"/></bones>";

// The length is 1, so a key with a later time counts as past the end. The track names Arm, which
// means the skeleton needs kTwoBones or another bone of that name ahead of this.
std::string Wave(const std::string& keyframes) {
    return "<animations><animation name=\"Wave\" length=\"1\"><tracks><track bone=\"Arm\"><keyframes>" + keyframes +
           "</keyframes></track></tracks></animation></animations>";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // Replaces the first occurrence and no other. If the text is not found the test fails, but the
    // function still returns the unchanged text; EXPECT is used because ASSERT needs a function
    // returning void.
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(OgreXml, MalformedMeshesAreRefused) {
    // The same face as SharedSubmesh has by default, kept by itself so that cases can edit it or
    // put it in a submesh with other attributes.
    const std::string sub = "<faces count=\"1\"><face v1=\"0\" v2=\"1\" v3=\"2\"/></faces>";
    // Each entry is a label, the document and the message text expected, sometimes just a part of
    // it. The cases change one thing in an otherwise usable mesh where they can. The huge UV
    // count, 4000000000, still fits in a uint32_t, and with a vertexcount of 0 no vertex can run
    // out of texcoords, so the count itself has to be refused. The face with index 7 is past the
    // end because three vertices allow 0 to 2.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"root in capitals", "<?xml version=\"1.0\"?><Mesh></Mesh>", "Root node is <Mesh> expecting <mesh>"},
        {"boolean yes",
         Doc(kTriangle + "<submeshes><submesh usesharedvertices=\"yes\">" + sub + "</submesh></submeshes>"),
         "Boolean value is expected to be 'true' or 'false', encountered 'yes' in node 'submesh' and attribute "
         "'usesharedvertices'"},
        {"face without v3", Doc(kTriangle + SharedSubmesh("<faces count=\"1\"><face v1=\"0\" v2=\"1\"/></faces>")),
         "Attribute 'v3' does not exist in node 'face'"},
        {"negative count", Doc(kTriangle + SharedSubmesh("<faces count=\"-1\"/>")),
         "Found a negative number value where expecting a uint32_t value in node 'faces' and attribute 'count'"},
        {"number that is none", Doc(Replaced(kTriangle, "x=\"1\"", "x=\"one\"") + SharedSubmesh()),
         "in node 'position' and attribute 'x'"},
        {"fewer faces than declared", Doc(kTriangle + SharedSubmesh(Replaced(sub, "count=\"1\"", "count=\"2\""))),
         "Read only 1 faces when should have read 2"},
        {"fewer positions than declared",
         Doc(Replaced(kTriangle, "vertexcount=\"3\"", "vertexcount=\"4\"") + SharedSubmesh()),
         "Read only 3 positions when should have read 4"},
        {"first buffer without positions",
         Doc("<sharedgeometry vertexcount=\"1\"><vertexbuffer normals=\"true\"/></sharedgeometry>"),
         "Vertex buffer does not contain positions!"},
        {"more UV sets than texcoords",
         Doc("<sharedgeometry vertexcount=\"1\"><vertexbuffer positions=\"true\" texture_coords=\"2\"><vertex>"
             "<position x=\"0\" y=\"0\" z=\"0\"/><texcoord u=\"0\" v=\"0\"/></vertex></vertexbuffer></sharedgeometry>"),
         "Vertex buffer declared more UVs than can be found in a vertex"},
        {"huge UV set count",
         Doc("<sharedgeometry vertexcount=\"0\"><vertexbuffer positions=\"true\" texture_coords=\"4000000000\"/>"
             "</sharedgeometry>"),
         "in node 'vertexbuffer' and attribute 'texture_coords'"},
        {"geometry in a submesh on shared vertices", Doc(kTriangle + SharedSubmesh("<geometry vertexcount=\"0\"/>")),
         "Found <geometry> in <submesh> when use shared geometry is true. Invalid mesh file."},
        {"assignments in a submesh on shared vertices", Doc(kTriangle + SharedSubmesh("<boneassignments/>")),
         "Cannot read bone assignments, vertex data is null."},
        {"face past the vertices", Doc(kTriangle + SharedSubmesh(Replaced(sub, "v3=\"2\"", "v3=\"7\""))),
         "face 0 uses vertex 7 of 3"},
        {"submesh without geometry", Doc("<submeshes><submesh>" + sub + "</submesh></submeshes>"),
         "has no geometry"},
        {"not XML", "<mesh><submeshes></mesh>", "XML parse error"},
    };
    VorlixTest::ExpectAllRefused<XmlImport>(cases);
}

// Each block has its own logger, so messages counted in one cannot come from another.
TEST(OgreXml, ElementWalkQuirks) {
    // A count of 2.7 reads as 2; quads keep v1 to v3 and warn once per submesh.
    {
        // The logger has to exist before the import, which runs in the constructor on the next
        // line.
        ScopedTestLogger log;
        XmlImport imp(Doc(kTriangle + SharedSubmesh("<faces count=\"2.7\"><face v1=\"0\" v2=\"1\" v3=\"2\" v4=\"0\"/>"
                                                    "<face v1=\"2\" v2=\"1\" v3=\"0\" v4=\"1\"/></faces>")));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // Two faces were read for a count of 2.7, so the count was cut down and not rounded;
        // rounded up to 3 it would have been refused as too few faces.
        EXPECT_EQ(2u, imp.scene->mMeshes[0]->mNumFaces);
        EXPECT_EQ(1u, log.record().count("Submesh <face> has quads with <v4>, only triangles are supported"));
    }
    // Normals not declared: each one warns and none is kept.
    {
        ScopedTestLogger log;
        // The normal is added to the second vertex alone, so one warning is expected below.
        XmlImport imp(Doc(Replaced(kTriangle, "<position x=\"1\" y=\"0\" z=\"0\"/>",
                                   "<position x=\"1\" y=\"0\" z=\"0\"/><normal x=\"0\" y=\"0\" z=\"1\"/>") +
                          SharedSubmesh()));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(nullptr, imp.scene->mMeshes[0]->mNormals);
        EXPECT_EQ(1u, log.record().count("Vertex buffer attribute read not implemented for element: normal"));
    }
    // An element the mesh level does not know ends the mesh: the skeleton link after it is not read.
    {
        XmlSkeletonImport imp(XmlSkeleton());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // The uncut file is imported first to show that the skeleton normally adds a node: Root,
        // with Arm below it. Without this the 0 further down would prove nothing.
        ASSERT_EQ(1u, imp.scene->mRootNode->mNumChildren);
        // The unknown element goes directly before the skeleton link, so the shared bone
        // assignments after the link are cut off too.
        FileSetImport cut({{"Robot.mesh.xml", Replaced(XmlMesh("Robot.skeleton.xml"), "<skeletonlink", "<x/><skeletonlink")},
                           {"Robot.skeleton.xml", XmlSkeleton()}},
                          "Robot.mesh.xml");
        ASSERT_NE(nullptr, cut.scene) << cut.error;
        EXPECT_EQ(0u, cut.scene->mRootNode->mNumChildren);
    }
    // Skipped elements without content do not swallow what follows.
    {
        // The link also shows that the .skeleton.xml ending is recognised in capitals.
        FileSetImport imp({{"m.mesh.xml", Doc(kTriangle + "<extremes></extremes><poses/>" + SharedSubmesh() +
                                               "<skeletonlink name=\"s.SKELETON.XML\"/>")},
                           {"s.SKELETON.XML", SkeletonDoc(kTwoBones)}},
                          "m.mesh.xml");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // kTwoBones has no hierarchy, so Root and Arm are both children of the scene's root node.
        EXPECT_EQ(2u, imp.scene->mRootNode->mNumChildren);
    }
    // A bone index of 65537 reads as 1.
    {
        XmlSkeletonImport reference(XmlSkeleton());
        // 65537 is 65536 + 1, and 16 bits keep the 1. The edited assignment is the one with weight
        // 2 on Hat's vertex 1, which is why mesh 1 is compared with the reference below.
        FileSetImport imp({{"Robot.mesh.xml", Replaced(XmlMesh("Robot.skeleton.xml"), "boneindex=\"1\" weight=\"2\"",
                                                       "boneindex=\"65537\" weight=\"2\"")},
                           {"Robot.skeleton.xml", XmlSkeleton()}},
                          "Robot.mesh.xml");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(reference.scene->mMeshes[1]->mNumBones, imp.scene->mMeshes[1]->mNumBones);
    }
}

TEST(OgreXml, MalformedSkeletonsAreRefused) {
    // Order inside the file matters: hierarchy and animations both need the bones to be read
    // first. Ids 0 and 2 leave index 1 missing. A track without keyframes is reported under the
    // animation's name, not the bone's. In the last case the first link succeeds and the second
    // fails because Arm already has a parent. A key's scale needs x, y and z, although a bone's
    // scale may give fewer.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"root", "<?xml version=\"1.0\"?><skel/>", "Root node is <skel> expecting <skeleton>"},
        {"ids with a gap", SkeletonDoc("<bones><bone id=\"0\" name=\"a\"/><bone id=\"2\" name=\"b\"/></bones>"),
         "Bone ids are not in sequence starting from 0. Missing index 1"},
        {"unknown parent",
         SkeletonDoc(kTwoBones + "<bonehierarchy><boneparent bone=\"Arm\" parent=\"Nobody\"/></bonehierarchy>"),
         "Failed to find bones for parenting: Child Arm for parent Nobody"},
        {"hierarchy without bones", SkeletonDoc("<bonehierarchy/>"),
         "Cannot read <bonehierarchy> for a Skeleton without bones"},
        {"animations before bones", SkeletonDoc(Wave("") + kTwoBones),
         "Cannot read <animations> for a Skeleton without bones"},
        {"animation without tracks",
         SkeletonDoc(kTwoBones + "<animations><animation name=\"Wave\" length=\"1\"><track/></animation></animations>"),
         "No <tracks> found in <animation> Wave"},
        {"track without keyframes",
         SkeletonDoc(kTwoBones + "<animations><animation name=\"Wave\" length=\"1\"><tracks><track bone=\"Arm\">"
                                 "<keyframe time=\"0\"/></track></tracks></animation></animations>"),
         "No <keyframes> found in <track> Wave"},
        {"bone rotation without axis",
         SkeletonDoc("<bones><bone id=\"0\" name=\"a\"><rotation angle=\"1\"/></bone></bones>"),
         "No axis specified for bone rotation in bone 0"},
        {"key rotation without axis",
         SkeletonDoc(kTwoBones + Wave("<keyframe time=\"0\"><rotate angle=\"1\"/></keyframe>")),
         "No axis specified for keyframe rotation in animation Wave"},
        {"key scale without z",
         SkeletonDoc(kTwoBones + Wave("<keyframe time=\"0\"><scale x=\"1\" y=\"1\"/></keyframe>")),
         "Attribute 'z' does not exist in node 'scale'"},
        {"second parent",
         SkeletonDoc(kTwoBones + "<bonehierarchy><boneparent bone=\"Arm\" parent=\"Root\"/>"
                                 "<boneparent bone=\"Arm\" parent=\"Arm\"/></bonehierarchy>"),
         "Attaching child Bone that is already parented: Arm"},
    };
    // The mesh beside each broken skeleton is the intact fixture, so a refusal comes from the
    // skeleton. It also shows that a bad skeleton fails the whole import and is not just left out.
    VorlixTest::ExpectAllRefused<XmlSkeletonImport>(cases);
}

TEST(OgreXml, SkeletonBindPoseAndKeys) {
    const float pi = 3.14159265f;
    // Root scales evenly through factor. Arm gives y alone, which leaves x and z at 1, and its
    // axis has length 2, so it must be normalised. Leg has an angle but no usable axis.
    const std::string bones =
        "<bones>"
        "<bone id=\"0\" name=\"Root\"><position x=\"1\" y=\"2\" z=\"3\"/><scale factor=\"2\"/></bone>"
        "<bone id=\"1\" name=\"Arm\"><rotation angle=\"" + std::to_string(pi) +
        "\"><axis x=\"0\" y=\"0\" z=\"2\"/></rotation><scale y=\"3\"/></bone>"
        "<bone id=\"2\" name=\"Leg\"><rotation angle=\"1\"><axis x=\"0\" y=\"0\" z=\"0\"/></rotation></bone>"
        "</bones>";
    // The first key has a zero axis with angle 0 and the second a zero axis with angle 1. Only the
    // second may warn, so the count below is exactly one.
    const std::string keys = Wave("<keyframe time=\"0\"><rotate angle=\"0\"><axis x=\"0\" y=\"0\" z=\"0\"/></rotate>"
                                  "</keyframe><keyframe time=\"1\"><rotate angle=\"1\"><axis x=\"0\" y=\"0\" z=\"0\"/>"
                                  "</rotate></keyframe>");
    ScopedTestLogger log;
    // No bonehierarchy: every bone is a root and keeps its bind pose.
    XmlSkeletonImport imp(SkeletonDoc(bones + keys));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    // The children come in the order of the bone ids: Root, Arm, Leg.
    ASSERT_EQ(3u, root->mNumChildren);
    const vxMatrix4x4& r = root->mChildren[0]->mTransformation;
    EXPECT_FLOAT_EQ(2.f, r.a1);
    EXPECT_FLOAT_EQ(2.f, r.c3);
    // The translation is not multiplied by the scale of 2, so z stays 3.
    EXPECT_FLOAT_EQ(3.f, r.c4);
    const vxMatrix4x4& a = root->mChildren[1]->mTransformation;
    // Half a turn about z with scale (1, 3, 1): rows scaled.
    EXPECT_NEAR(-1.f, a.a1, 1e-5f);
    // The half turn makes y into -1 and the scale of 3 makes that -3. The tolerance allows for the
    // angle having been written with six decimals.
    EXPECT_NEAR(-3.f, a.b2, 1e-5f);
    EXPECT_NEAR(1.f, a.c3, 1e-5f);
    // A zero bone axis turns about x, with a warning.
    const vxMatrix4x4& l = root->mChildren[2]->mTransformation;
    // Turning by 1 radian about x leaves cos(1), about 0.54, in b2; about z this element would be
    // the same, but the warning below identifies the case.
    EXPECT_NEAR(std::cos(1.f), l.b2, 1e-5f);
    EXPECT_TRUE(log.record().contains("Found a zero rotation axis in bone 2"));
    // Key frames: a zero axis is x; the warning only with an angle.
    EXPECT_EQ(1u, log.record().count("Found invalid a key frame with a zero rotation axis in animation: Wave"));
    // Bone offsets are the inverse bind pose: Root's translation (1, 2, 3) scaled by 1/2.
    const vxMesh* body = imp.scene->mMeshes[0];
    ASSERT_GT(body->mNumBones, 0u);
    EXPECT_STREQ("Root", body->mBones[0]->mName.data);
    // Undoing the bind pose gives -1 / 2 = -0.5 for x and -3 / 2 = -1.5 for z.
    EXPECT_NEAR(-0.5f, body->mBones[0]->mOffsetMatrix.a4, 1e-5f);
    EXPECT_NEAR(-1.5f, body->mBones[0]->mOffsetMatrix.c4, 1e-5f);
}

// Keys past the animation's length are dropped, and a track or animation left without keys with them, so a
// scene read with no flags still validates.
TEST(OgreXml, KeysPastTheAnimationLengthAreDropped) {
    // Wave has a length of 1, so the key at 0 stays and the key at 3 is too late.
    const std::string key0 = "<keyframe time=\"0\"><translate x=\"1\" y=\"0\" z=\"0\"/></keyframe>";
    const std::string key3 = "<keyframe time=\"3\"><translate x=\"2\" y=\"0\" z=\"0\"/></keyframe>";
    // The part both blocks share; each copies it and adds its own skeleton.
    const std::map<std::string, std::string> files = {{"Robot.mesh.xml", XmlMesh("Robot.skeleton.xml")}};
    {
        ScopedTestLogger log;
        std::map<std::string, std::string> set = files;
        set["Robot.skeleton.xml"] = SkeletonDoc(kTwoBones + Wave(key0 + key3));
        // The last argument is the post-processing flags. With 0 no later step can tidy the scene,
        // so ValidationError sees what the importer itself produced.
        FileSetImport imp(set, "Robot.mesh.xml", {}, 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumAnimations);
        ASSERT_EQ(1u, imp.scene->mAnimations[0]->mNumChannels);
        // Two keys went in and one is left, while the channel and the animation remain.
        EXPECT_EQ(1u, imp.scene->mAnimations[0]->mChannels[0]->mNumPositionKeys);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
        EXPECT_TRUE(log.record().contains("Track of bone Arm: 1 keys past the animation's length are dropped"));
    }
    {
        ScopedTestLogger log;
        std::map<std::string, std::string> set = files;
        // The only key is dropped, which empties the track, and without a channel the animation
        // goes as well.
        set["Robot.skeleton.xml"] = SkeletonDoc(kTwoBones + Wave(key3));
        FileSetImport imp(set, "Robot.mesh.xml", {}, 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mNumAnimations);
        // The array is null along with the zero count, so no empty allocation stays in the scene.
        EXPECT_EQ(nullptr, imp.scene->mAnimations);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
        EXPECT_TRUE(log.record().contains("Animation Wave has no keys; it is skipped"));
    }
}

TEST(OgreXml, EveryPrefixAndFlippedByteOfMeshAndSkeleton) {
    // The counterpart of XmlSkeletonImport: here the mesh text varies and the skeleton is intact.
    // Damaging one file at a time lets the reader of each be reached with a usable partner.
    struct MeshSide : FileSetImport {
        explicit MeshSide(const std::string& mesh)
            : FileSetImport({{"Robot.mesh.xml", mesh}, {"Robot.skeleton.xml", XmlSkeleton()}}, "Robot.mesh.xml") {}
    };
    // The link has to name the .xml skeleton of the file set, or the damaged meshes would never
    // get as far as reading it.
    const std::string mesh = XmlMesh("Robot.skeleton.xml");
    VorlixTest::ExpectCorruptionsEndCleanly<MeshSide>(mesh, VorlixTest::Corruptions::Text().Prefixes(7).Bytes(5));
    VorlixTest::ExpectCorruptionsEndCleanly<XmlSkeletonImport>(XmlSkeleton(),
                                                               VorlixTest::Corruptions::Text().Prefixes(3).Bytes(3));
}
