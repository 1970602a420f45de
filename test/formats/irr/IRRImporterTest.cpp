// Irrlicht scene reader: the node tree, generated shapes, lights, cameras,
// loaded mesh files and the animation channels made of animators.
#include "formats/irr/IRRImporter.h"
#include "formats/irr/IrrTestFiles.h"

#include <vorlix/config.h>

#include "common/MemoryAccount.h"
#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Feeds the reader small scene documents and checks the scene, the log and the error text that
// come back. The text is put together from nested helpers: properties go into attribute lists,
// these into nodes, and the nodes into a scene file. The import runs while the fixture object is
// constructed, so a logger or memory meter has to be declared before it to see what happens. Tests
// whose scene names other files pass a map from path to content, the others one string. What the
// tests share is constant: the mesh file map is copied before a scene is added to it, so they can
// run in any order.
VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using namespace IrrTest;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;

namespace {

// Fixes the extension so that one string is enough to build an import. The tests for refused and
// corrupted files hand this type to their helpers as a template argument. Tests that need other
// processing steps or settings use MemoryImport or FileSetImport directly.
struct Import : VorlixTest::MemoryImport<IRRImporter> {
    explicit Import(const std::string& data) : MemoryImport(data, "irr") {}
};

// The warning up to the level number. It can be counted whatever the level is, or extended by the
// number and the bound.
constexpr const char* kLowered = "IRR: Spheres are tessellated at level ";

// The nodes carry no attributes, so each asks for the default detail. One line has 22 bytes: 5600
// nodes make 123,200 bytes, which is how a small file can ask for very many corners.
std::string SphereNodes(int count) {
    std::string nodes;
    for (int i = 0; i < count; ++i) nodes += "<node type=\"sphere\"/>\n";
    return nodes;
}

// Every mesh of the scene a sphere of the tessellation level, one per node.
::testing::AssertionResult AllSpheresAt(const vxScene* scene, unsigned int spheres, unsigned int level) {
    // A failed import ends here as an assertion failure instead of a null dereference, so callers
    // need no check of their own and can append the import error.
    if (!scene) return ::testing::AssertionFailure() << "no scene";
    if (scene->mNumMeshes != spheres) return ::testing::AssertionFailure() << scene->mNumMeshes << " meshes";
    // This counts direct children of the root, so the document must hold nothing but sphere nodes,
    // none of them nested.
    if (scene->mRootNode->mNumChildren != spheres) {
        return ::testing::AssertionFailure() << scene->mRootNode->mNumChildren << " nodes";
    }
    for (unsigned int i = 0; i < spheres; ++i) {
        const vxNode* node = scene->mRootNode->mChildren[i];
        // A sphere starts from 20 triangles and each level splits a triangle into four: level 1
        // has 80 faces, level 2 320, level 4 5120. The mesh count is tested first, because index 0
        // may be read only if the node has a mesh.
        if (node->mNumMeshes != 1 || scene->mMeshes[node->mMeshes[0]]->mNumFaces != 20u << (2 * level)) {
            return ::testing::AssertionFailure() << "node " << i << " holds no sphere of level " << level;
        }
    }
    return ::testing::AssertionSuccess();
}

std::string Name(const char* name) {
    return Prop("string", "Name", name);
}

// A solid material with one texture. The file name is what tests look for afterwards to tell which
// material a mesh ended up with.
std::string Textured(const char* file) {
    return Attributes(Prop("enum", "Type", "solid") + Prop("texture", "Texture1", file) +
                      Prop("float", "Param1", "0"));
}

// A scene of every node kind but terrain: a mesh loaded from quad.irrmesh, a
// cube, a sphere, a sky box, a light, a camera and a node with two animators.
std::string FullScene() {
    std::string skyMaterials;
    // The six files are numbered in the order of the sides, and the reader takes the materials of
    // a sky box in document order.
    for (int i = 0; i < 6; ++i) skyMaterials += Textured(("sky" + std::to_string(i) + ".png").c_str());
    // One degree about y. The expected 1800 keys fit a step of 100, whose common multiple with 360
    // is 1800, or 18 steps, at 100 keys for each.
    const std::string rotation = Attributes(Prop("string", "Type", "rotation") +
                                            Prop("vector3d", "Rotation", "0.000000, 1.000000, 0.000000"));
    // Ten units along x in 1000 ms without looping. At the default rate of 100 keys a second that
    // is a key every 10 ms and 0.1 units.
    const std::string straight =
        Attributes(Prop("string", "Type", "flyStraight") + Prop("vector3d", "Start", "0, 0, 0") +
                   Prop("vector3d", "End", "10, 0, 0") + Prop("int", "TimeForWay", "1000") +
                   Prop("bool", "Loop", "false"));
    // The names differ from node to node, since the test finds its nodes and channels by name. The
    // last node lists the rotation before the flight; this order decides which of its two dummy
    // nodes gets which channel.
    return SceneFile(
        SceneNode("mesh",
                  Name("quad") + Prop("vector3d", "Position", "1, 2, 3") + Prop("string", "Mesh", "quad.irrmesh"),
                  Textured("quad.png")) +
        SceneNode("cube", Name("box") + Prop("float", "Size", "2")) +
        SceneNode("sphere",
                  Name("ball") + Prop("float", "Radius", "4") + Prop("int", "PolyCountX", "10") +
                      Prop("int", "PolyCountY", "10"),
                  Textured("ball.png")) +
        SceneNode("skyBox", Name("sky"), skyMaterials) +
        SceneNode("light",
                  Name("lamp") + Prop("enum", "LightType", "Point") + Prop("float", "Attenuation", "0.5") +
                      Prop("float", "OuterCone", "90") + Prop("float", "InnerCone", "45")) +
        SceneNode("camera",
                  Name("eye") + Prop("float", "Fovy", "1.0") + Prop("float", "Aspect", "1.5") +
                      Prop("vector3d", "Target", "0, 0, 10") + Prop("float", "ZFar", "500")) +
        SceneNode("empty", Name("spinner"), "", rotation) +
        SceneNode("empty", Name("mover"), "", rotation + straight));
}

// The green diffuse material is there to be replaced by the one of the scene node. The two
// triangles share the corners 0 and 2, which the reader gives to each triangle anew, so four
// vertices in the file become six in the mesh.
const std::map<std::string, std::string> kFiles = {
    {"quad.irrmesh", MeshFile(Buffer(Material(Prop("color", "Diffuse", "ff00ff00")), QuadVertices(),
                                     Indices("6", "0 1 2 0 2 3")))},
};

// Looks in the first animation only and compares the whole name. The result is null if the scene
// has no animation or no channel of that name, which lets tests check for absence too. The scene
// itself must not be null.
const vxNodeAnim* Channel(const vxScene* scene, const std::string& node) {
    if (!scene->mNumAnimations) return nullptr;
    const vxAnimation* anim = scene->mAnimations[0];
    for (unsigned int i = 0; i < anim->mNumChannels; ++i) {
        if (node == anim->mChannels[i]->mNodeName.data) return anim->mChannels[i];
    }
    return nullptr;
}

TEST(IRRImporter, Recognition) {
    IRRImporter reader;
    EXPECT_STREQ("Irrlicht Scene Reader", reader.GetInfo()->mName);
    EXPECT_STREQ("irr xml", reader.GetInfo()->mFileExtensions);
    VorlixTest::MapIOSystem io;
    io.files["a.xml"] = "<?xml version=\"1.0\"?>\n<irr_scene>";
    io.files["b.xml"] = "<?xml version=\"1.0\"?>\n<mesh>";
    // The extension decides alone and in any case of letters: no file system is passed, so there
    // is nothing the reader could open.
    EXPECT_TRUE(reader.CanRead("level.IRR", nullptr, false));
    EXPECT_TRUE(reader.CanRead("a.xml", &io, false));
    // An .xml file is told by its content. Both files have the same XML header and differ in the
    // first element, where a mesh root is not a scene.
    EXPECT_FALSE(reader.CanRead("b.xml", &io, false));
    EXPECT_FALSE(reader.CanRead("a.dat", &io, false));
}

TEST(IRRImporter, FullScene) {
    // The scene names quad.irrmesh, so the import needs a set of files and not just the one
    // document.
    VorlixTest::FileSetImport imp(
        [] {
            // A copy is taken because the shared map is constant and another test puts its own
            // scene beside the same mesh.
            auto files = kFiles;
            files["level.irr"] = FullScene();
            return files;
        }(),
        "level.irr");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;
    const vxNode* root = s->mRootNode;
    EXPECT_STREQ("<IRRSceneRoot>", root->mName.data);
    // Eight nodes stand in the document and eight hang below the root, although the node with two
    // animators is not among them: its first dummy node takes its place.
    ASSERT_EQ(8u, root->mNumChildren);

    // The loaded mesh hangs below its node, with the node's material in place of its own.
    const vxNode* quad = root->FindNode("quad");
    ASSERT_NE(nullptr, quad);
    // The node keeps its name and placement but has no mesh itself. The root of the loaded file
    // becomes its child and holds the mesh.
    EXPECT_EQ(0u, quad->mNumMeshes);
    ASSERT_EQ(1u, quad->mNumChildren);
    EXPECT_EQ(1u, quad->mChildren[0]->mNumMeshes);
    // The translation is in the fourth column, so b4 is the y of the position 1, 2, 3.
    EXPECT_FLOAT_EQ(2.f, quad->mTransformation.b4);
    const vxMesh* quadMesh = s->mMeshes[quad->mChildren[0]->mMeshes[0]];
    // Two triangles with three corners each, none of them joined.
    EXPECT_EQ(6u, quadMesh->mNumVertices);
    EXPECT_EQ("quad.png", MaterialString(s->mMaterials[quadMesh->mMaterialIndex],
                                         VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    // The cube: six quads, scaled by its size, with the default material and box mapping.
    const vxNode* box = root->FindNode("box");
    ASSERT_NE(nullptr, box);
    ASSERT_EQ(1u, box->mNumMeshes);
    const vxMesh* cube = s->mMeshes[box->mMeshes[0]];
    EXPECT_EQ(6u, cube->mNumFaces);
    EXPECT_EQ(4u, cube->mFaces[0].mNumIndices);
    // The size is applied as a scale of the node and not to the vertices, so a1 is the 2 given as
    // Size.
    EXPECT_FLOAT_EQ(2.f, box->mTransformation.a1);
    EXPECT_EQ("DefaultMaterial", MaterialName(s->mMaterials[cube->mMaterialIndex]));

    // The sphere: tessellation 3 (100 is not below 100), scaled by half its radius, sphere mapping.
    const vxNode* ball = root->FindNode("ball");
    ASSERT_NE(nullptr, ball);
    const vxMesh* sphere = s->mMeshes[ball->mMeshes[0]];
    EXPECT_EQ(20u * 64u, sphere->mNumFaces);
    // Radius 4 gives a scale of 2. As with the cube, the scale is in the node matrix.
    EXPECT_FLOAT_EQ(2.f, ball->mTransformation.b2);
    const vxMaterial* ballMat = s->mMaterials[sphere->mMaterialIndex];
    EXPECT_EQ(vxTextureMapping_Sphere, MaterialInt(ballMat, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
    vxVector3D axis;
    // Passed by address as the room in the output. The call writes three floats starting at
    // axis.x, which relies on x, y and z lying next to each other.
    unsigned int three = 3;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(ballMat, VX_MATKEY_TEXMAP_AXIS(vxTextureType_Diffuse, 0),
                                                        &axis.x, &three));
    ExpectVector(axis, 0, 0, -1);

    // The sky box: six quads on six materials named by their side.
    const vxNode* sky = root->FindNode("IRR.SkyBox_sky");
    ASSERT_NE(nullptr, sky);
    ASSERT_EQ(6u, sky->mNumMeshes);
    // Taken from the first side and not written as a number, because nodes earlier in the document
    // add materials of their own. The test asks only that the six follow one another.
    const unsigned int firstSide = s->mMeshes[sky->mMeshes[0]]->mMaterialIndex;
    for (unsigned int i = 0; i < 6; ++i) {
        const vxMesh* side = s->mMeshes[sky->mMeshes[i]];
        EXPECT_EQ(firstSide + i, side->mMaterialIndex);
        EXPECT_EQ(1u, side->mNumFaces);
        EXPECT_EQ("SkyboxSide_" + std::to_string(i), MaterialName(s->mMaterials[side->mMaterialIndex]));
        EXPECT_EQ(vxShadingMode_NoShading, MaterialInt(s->mMaterials[side->mMaterialIndex], VX_MATKEY_SHADING_MODEL));
    }
    // Third corner of the last side: its texture coordinates are the far corner of the image.
    ExpectVector(s->mMeshes[sky->mMeshes[5]]->mTextureCoords[0][2], 1, 1, 0);

    ASSERT_EQ(1u, s->mNumLights);
    EXPECT_STREQ("lamp", s->mLights[0]->mName.data);
    EXPECT_EQ(vxLightSource_POINT, s->mLights[0]->mType);
    // A single Attenuation number ends up as the linear term.
    EXPECT_FLOAT_EQ(0.5f, s->mLights[0]->mAttenuationLinear);
    // The cone is converted from degrees to radians as a full angle: 90 degrees are 1.5707963, not
    // half of that.
    EXPECT_NEAR(1.5707963f, s->mLights[0]->mAngleOuterCone, 1e-6f);
    ASSERT_EQ(1u, s->mNumCameras);
    EXPECT_STREQ("eye", s->mCameras[0]->mName.data);
    // Fovy 1 at aspect 1.5: 2 atan(1.5 tan(0.5)).
    EXPECT_NEAR(1.3729819f, s->mCameras[0]->mHorizontalFOV, 1e-6f);
    EXPECT_FLOAT_EQ(500.f, s->mCameras[0]->mClipPlaneFar);
    ExpectVector(s->mCameras[0]->mLookAt, 0, 0, 10);
    // A light or camera gets its placement from the node of the same name, so that node has to be
    // in the tree.
    EXPECT_NE(nullptr, root->FindNode("lamp"));
    EXPECT_NE(nullptr, root->FindNode("eye"));

    // One animator: a channel named after the node; two: a dummy node for each.
    ASSERT_EQ(1u, s->mNumAnimations);
    EXPECT_STREQ("Irr_GlobalAnimChannel", s->mAnimations[0]->mName.data);
    // One channel for the node with a single animator and two for the node with two.
    EXPECT_EQ(3u, s->mAnimations[0]->mNumChannels);
    const vxNodeAnim* spin = Channel(s, "spinner");
    ASSERT_NE(nullptr, spin);
    EXPECT_EQ(1800u, spin->mNumRotationKeys);
    EXPECT_EQ(vxAnimBehaviour_REPEAT, spin->mPostState);
    // With two animators the node itself is not animated. Its channels go to the dummy nodes above
    // it.
    EXPECT_EQ(nullptr, Channel(s, "mover"));
    const vxNode* first = root->FindNode("$INST_DUMMY_1_mover");
    const vxNode* second = root->FindNode("$INST_DUMMY_2_mover");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The chain runs from the root through the first and the second dummy to the node, so the
    // transformations of the animators are combined by the tree.
    EXPECT_EQ(root, first->mParent);
    ASSERT_EQ(1u, first->mNumChildren);
    EXPECT_EQ(second, first->mChildren[0]);
    ASSERT_EQ(1u, second->mNumChildren);
    EXPECT_STREQ("mover", second->mChildren[0]->mName.data);
    // The flight is the second animator in the document, hence the channel of the second dummy.
    const vxNodeAnim* fly = Channel(s, "$INST_DUMMY_2_mover");
    ASSERT_NE(nullptr, fly);
    // 1000 ms at one key per 10 ms. The last key is at 99 times 10 ms and 0.1 units, so it stands
    // at 990 ms and 9.9 and not at the end point.
    ASSERT_EQ(100u, fly->mNumPositionKeys);
    // Loop is false in the document, so the motion holds its end values, unlike the rotation above
    // that repeats.
    EXPECT_EQ(vxAnimBehaviour_CONSTANT, fly->mPreState);
    EXPECT_NEAR(9.9f, fly->mPositionKeys[99].mValue.x, 1e-4f);
    EXPECT_DOUBLE_EQ(990.0, fly->mPositionKeys[99].mTime);
    EXPECT_EQ(1800u, Channel(s, "$INST_DUMMY_1_mover")->mNumRotationKeys);
}

// A scene laid out as the engine's own scene writer does: scene attributes,
// user data, every node attribute it writes, and a mesh from another format.
TEST(IRRImporter, SceneAsTheEngineWritesIt) {
    const char* scene = R"(<?xml version="1.0"?>
<irr_scene>
	<attributes>
		<string name="Name" value="root" />
		<int name="Id" value="-1" />
		<colorf name="AmbientLight" value="0.000000, 0.000000, 0.000000, 0.000000" />
	</attributes>
	<node type="animatedMesh">
		<attributes>
			<string name="Name" value="walker" />
			<int name="Id" value="-1" />
			<vector3d name="Position" value="-82.500000, 0.000000, 163.000000" />
			<vector3d name="Rotation" value="0.000000, 0.000000, 0.000000" />
			<vector3d name="Scale" value="1.000000, 1.000000, 1.000000" />
			<bool name="Visible" value="true" />
			<enum name="AutomaticCulling" value="box" />
			<bool name="IsDebugObject" value="false" />
			<string name="Mesh" value="../media/box.obj" />
			<bool name="Looping" value="true" />
			<float name="FramesPerSecond" value="25.000000" />
		</attributes>
		<materials>
			<attributes>
				<enum name="Type" value="solid" />
				<color name="Ambient" value="ffffffff" />
				<color name="Diffuse" value="ffffffff" />
				<color name="Emissive" value="00000000" />
				<color name="Specular" value="ffffffff" />
				<float name="Shininess" value="0.000000" />
				<float name="Param1" value="0.000000" />
				<texture name="Texture1" value="../media/wall.bmp" />
				<texture name="Texture2" value="" />
				<bool name="Wireframe" value="false" />
				<bool name="GouraudShading" value="true" />
				<bool name="Lighting" value="true" />
				<bool name="BackfaceCulling" value="true" />
				<enum name="TextureWrap1" value="texture_clamp_repeat" />
			</attributes>
		</materials>
		<animators>
			<attributes>
				<string name="Type" value="flyCircle" />
				<vector3d name="Center" value="0.000000, 0.000000, 0.000000" />
				<float name="Radius" value="30.000000" />
				<float name="Speed" value="0.001000" />
				<vector3d name="Direction" value="0.000000, 1.000000, 0.000000" />
			</attributes>
		</animators>
		<userData>
			<attributes>
				<int name="Weight" value="3" />
			</attributes>
		</userData>
		<node type="light">
			<attributes>
				<string name="Name" value="lamp" />
				<vector3d name="Position" value="0.000000, 10.000000, 0.000000" />
				<colorf name="AmbientColor" value="0.000000, 0.000000, 0.000000, 1.000000" />
				<float name="Radius" value="100.000000" />
				<float name="OuterCone" value="45.000000" />
				<float name="InnerCone" value="0.000000" />
				<vector3d name="Attenuation" value="1.000000, 0.000000, 0.000000" />
				<enum name="LightType" value="Spot" />
			</attributes>
		</node>
	</node>
	<node type="camera">
		<attributes>
			<string name="Name" value="cam" />
			<vector3d name="Target" value="0.000000, 0.000000, 100.000000" />
			<vector3d name="UpVector" value="0.000000, 1.000000, 0.000000" />
			<float name="Fovy" value="1.256637" />
			<float name="Aspect" value="1.333333" />
			<float name="ZNear" value="1.000000" />
			<float name="ZFar" value="3000.000000" />
		</attributes>
	</node>
</irr_scene>
)";
    // The key of the second file is the folder of the scene followed by the Mesh value, with the
    // ".." left in. The map is searched by exact text, so a tidied path would not be found.
    const std::map<std::string, std::string> files = {
        {"scenes/level.irr", scene},
        {"scenes/../media/box.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl wall\nf 1 2 3\n"},
    };
    VorlixTest::FileSetImport imp(files, "scenes/level.irr");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* walker = imp.scene->mRootNode->FindNode("walker");
    ASSERT_NE(nullptr, walker);
    EXPECT_FLOAT_EQ(163.f, walker->mTransformation.c4);
    // One child is the root of the loaded OBJ file, the other the light that the document nests in
    // this node. Loading a mesh must not push nested nodes out.
    ASSERT_EQ(2u, walker->mNumChildren);
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMaterial* mat = imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex];
    // The texture path stays as the scene file has it and is not joined with a folder. It also
    // shows that the scene's material took the place of the one named by usemtl.
    EXPECT_EQ("../media/wall.bmp", MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(vxShadingMode_Gouraud, MaterialInt(mat, VX_MATKEY_SHADING_MODEL));
    ASSERT_EQ(1u, imp.scene->mNumLights);
    EXPECT_EQ(vxLightSource_SPOT, imp.scene->mLights[0]->mType);
    EXPECT_NE(nullptr, imp.scene->mRootNode->FindNode("lamp"));
    ASSERT_EQ(1u, imp.scene->mNumCameras);
    // 72 degrees high at 4:3 are 88.2 degrees wide.
    EXPECT_NEAR(1.5390252f, imp.scene->mCameras[0]->mHorizontalFOV, 1e-5f);
    ASSERT_NE(nullptr, Channel(imp.scene, "walker"));
    // The speed of 0.001 gives 99 keys and not 100; AnimatorKeyCounts has the same count for the
    // default speed.
    EXPECT_EQ(99u, Channel(imp.scene, "walker")->mNumPositionKeys);
}

// The four rows cover a square picture, where both angles agree, two wide ones and an upright one,
// where the horizontal angle is the smaller. For the second row, tan(45 degrees) times 2 is 2, and
// 2 atan(2) is 2.2142975.
TEST(IRRImporter, HorizontalFieldOfViewFromVerticalAndAspect) {
    const struct {
        const char* fovy;
        const char* aspect;
        float horizontal;
    } cases[] = {
        {"1.570796", "1.000000", 1.5707963f},
        {"1.570796", "2.000000", 2.2142975f},
        {"1.256637", "1.777778", 1.8239540f},
        {"0.500000", "0.500000", 0.2539680f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fovy) + " at " + c.aspect);
        Import imp(SceneFile(
            SceneNode("camera", Name("cam") + Prop("float", "Fovy", c.fovy) + Prop("float", "Aspect", c.aspect))));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumCameras);
        EXPECT_NEAR(c.horizontal, imp.scene->mCameras[0]->mHorizontalFOV, 1e-5f);
    }
}

TEST(IRRImporter, SphereDetailOfOlderFiles) {
    // Older scene files give one PolyCount; 8 x 8 is below 100: tessellation 2.
    const struct {
        std::string props;
        // The factors 16, 64 and 256 are 4 to the power of the tessellation level, here 2, 3 and
        // 4. A PolyCount counts for both directions: 16 means 16 x 16 = 256, which is past the
        // bound of 100 but not enough for level 4. Without a count the level is 4.
        unsigned int faces;
    } cases[] = {
        {Prop("int", "PolyCount", "8"), 20u * 16u},
        {Prop("int", "PolyCount", "16"), 20u * 64u},
        {Prop("int", "PolyCountX", "8") + Prop("int", "PolyCountY", "8"), 20u * 16u},
        {"", 20u * 256u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        Import imp(SceneFile(SceneNode("sphere", Name("ball") + Prop("float", "Radius", "5") + c.props)));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* ball = imp.scene->mRootNode->FindNode("ball");
        ASSERT_NE(nullptr, ball);
        ASSERT_EQ(1u, ball->mNumMeshes);
        EXPECT_EQ(c.faces, imp.scene->mMeshes[ball->mMeshes[0]]->mNumFaces);
    }
}

TEST(IRRImporter, InnerConeWiderThanOuterIsNarrowed) {
    VorlixTest::ScopedTestLogger log;
    // The cube gives the scene geometry, since a scene without meshes is flagged as incomplete, as
    // NodeTransformation shows. The inner cone of 60 degrees is twice the outer one.
    const std::string doc = SceneFile(SceneNode("cube", Name("box")) +
                                      SceneNode("light", Name("lamp") + Prop("enum", "LightType", "Spot") +
                                                             Prop("float", "OuterCone", "30") +
                                                             Prop("float", "InnerCone", "60")));
    // The last argument switches the processing steps off, so the validation below looks at the
    // scene as the reader made it.
    VorlixTest::MemoryImport<IRRImporter> imp(doc, "irr", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumLights);
    EXPECT_NEAR(0.5235988f, imp.scene->mLights[0]->mAngleOuterCone, 1e-6f);
    // Compared exactly, because the inner angle is meant to take over the value of the outer one
    // and not to be a second conversion that comes close to it.
    EXPECT_EQ(imp.scene->mLights[0]->mAngleOuterCone, imp.scene->mLights[0]->mAngleInnerCone);
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    // Counted instead of searched for, so a warning given twice for one light would fail too.
    EXPECT_EQ(1u, log.record().count("IRR: The inner cone of light lamp is wider than its outer cone; "
                                     "it is narrowed to the outer one"));
}

TEST(IRRImporter, CameraWhoseFarPlaneIsNotBeyondItsNearKeepsTheDefaults) {
    // A camera made by the default constructor supplies the expected planes, so the test holds if
    // those defaults change.
    const vxCamera defaults;
    // One range is reversed, one is empty. Equal planes are refused as well, because they enclose
    // nothing.
    const char* const ranges[][2] = {{"100", "10"}, {"5", "5"}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(std::string(range[0]) + " " + range[1]);
        VorlixTest::ScopedTestLogger log;
        const std::string doc = SceneFile(SceneNode("cube", Name("box")) +
                                          SceneNode("camera", Name("eye") + Prop("float", "ZNear", range[0]) +
                                                                  Prop("float", "ZFar", range[1])));
        VorlixTest::MemoryImport<IRRImporter> imp(doc, "irr", 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumCameras);
        // Near falls back together with far. Keeping the given near of 100 beside a default far
        // plane could again make a reversed range.
        EXPECT_EQ(defaults.mClipPlaneNear, imp.scene->mCameras[0]->mClipPlaneNear);
        EXPECT_EQ(defaults.mClipPlaneFar, imp.scene->mCameras[0]->mClipPlaneFar);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
        EXPECT_EQ(1u, log.record().count("IRR: The far plane of camera eye is not beyond its near plane; "
                                         "both are left at their defaults"));
    }
}

// Cameras and lights that share a name, with each other or with another node,
// and one whose name is too long for a node: each gets the name its node has,
// numbered until one node is left with the shared name.
TEST(IRRImporter, CamerasAndLightsOfOneNameAreNumberedWithTheirNodes) {
    // Long enough that a node cannot hold it. The camera and its node both end up with an empty
    // name.
    const std::string tooLong(2000, 'c');
    // Four nodes want the name "eye", and the cube, which is neither camera nor light, keeps it.
    // The nested light has a type the reader does not know, so only its node remains, yet its name
    // still counts as taken.
    const std::string doc =
        SceneFile(SceneNode("cube", Name("eye")) + SceneNode("camera", Name("eye")) +
                  SceneNode("camera", Name("eye") + Prop("vector3d", "Position", "1, 0, 0")) +
                  SceneNode("light", Name("eye") + Prop("enum", "LightType", "Point")) +
                  SceneNode("camera", Prop("string", "Name", tooLong)) +
                  SceneNode("light", Name("lamp") + Prop("enum", "LightType", "Spot"), "", "",
                            SceneNode("light", Name("lamp") + Prop("enum", "LightType", "Area"))));
    VorlixTest::ScopedTestLogger log;
    VorlixTest::MemoryImport<IRRImporter> imp(doc, "irr", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    const vxScene& s = *imp.scene;
    ASSERT_EQ(3u, s.mNumCameras);
    ASSERT_EQ(2u, s.mNumLights);
    // The numbers go on in document order across cameras and lights: the cameras take 1 and 2, the
    // light that follows takes 3.
    const char* const cameras[] = {"eye_1", "eye_2", ""};
    for (unsigned int i = 0; i < 3; ++i) EXPECT_STREQ(cameras[i], s.mCameras[i]->mName.data) << i;
    EXPECT_STREQ("eye_3", s.mLights[0]->mName.data);
    // The node left of the light of an unknown type keeps the name.
    EXPECT_STREQ("lamp_1", s.mLights[1]->mName.data);
    EXPECT_EQ(vxLightSource_SPOT, s.mLights[1]->mType);
    // The camera keeps its node's placement.
    ASSERT_NE(nullptr, s.mRootNode->FindNode("eye_2"));
    EXPECT_FLOAT_EQ(1.f, s.mRootNode->FindNode("eye_2")->mTransformation.a4);
    EXPECT_STREQ("eye", s.mRootNode->FindNode("eye")->mName.data);
    // The four are eye_1, eye_2, eye_3 and lamp_1. The camera without a usable name is not
    // counted.
    EXPECT_TRUE(log.record().contains("IRR: Cameras and lights whose name another node has are numbered: 4"));
}

TEST(IRRImporter, NodeTransformation) {
    Import imp(SceneFile(SceneNode(
        "empty", Name("turned") + Prop("vector3d", "Position", "1, 2, 3") + Prop("vector3d", "Rotation", "0, 90, 0"))));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMatrix4x4& m = imp.scene->mRootNode->FindNode("turned")->mTransformation;
    // A turn by +90 degrees about y takes the x axis to +z (c1 is 1) and the z axis to -x (a3 is
    // -1). The sign is easy to lose when the order or the direction of the rotations is changed.
    // The tolerance is for the cosine of 90 degrees, which is not exactly 0 in floating point.
    EXPECT_NEAR(-1.f, m.a3, 1e-6f);
    EXPECT_NEAR(1.f, m.c1, 1e-6f);
    EXPECT_NEAR(0.f, m.a1, 1e-6f);
    EXPECT_NEAR(0.f, m.c3, 1e-6f);
    // The translation is the position as given: it is not turned by the rotation of the same node.
    ExpectVector(vxVector3D(m.a4, m.b4, m.c4), 1, 2, 3);
    // The one node is empty, so the scene has no meshes and has to be marked as incomplete.
    EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

TEST(IRRImporter, DocumentDetails) {
    VorlixTest::ScopedTestLogger log;
    // Points are told by the number in their name, and the numbers may have gaps. "Point" without
    // a number must not join the path, which is why its values lie far from the others.
    const std::string spline = Attributes(Prop("string", "Type", "followSpline") + Prop("vector3d", "Point1", "1, 0, 0") +
                                          Prop("vector3d", "Point2", "2, 0, 0") + Prop("vector3d", "Point12", "3, 0, 0") +
                                          Prop("vector3d", "Point", "9, 9, 9"));
    // The nodes are chosen so that an error in one would show in the next: a nested node inside a
    // mesh that cannot be loaded, a node closed in its own tag, and then kinds the reader does not
    // build but must step over.
    const std::string doc = SceneFile(
        SceneNode("light", Name("odd") + Prop("enum", "LightType", "Area")) +
        SceneNode("camera", Name("flat") + Prop("float", "Fovy", "1.0")) +
        SceneNode("mesh", Name("outer") + Prop("string", "Mesh", "other.irr"), "", "",
                  SceneNode("mesh", Name("inner"))) +
        SceneNode("empty", Name("after"), "", spline) + "<node type=\"empty\"/>" +
        SceneNode("billBoard", Name("board")) + SceneNode("water", Name("sea")) + SceneNode("terrain", Name("land")));
    Import imp(doc);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    // Only the light is dropped. Its node stays and is one of the eight counted below.
    EXPECT_EQ(0u, imp.scene->mNumLights);
    EXPECT_TRUE(log.record().contains("Ignoring light of unknown type: Area"));
    ASSERT_EQ(1u, imp.scene->mNumCameras);
    // Without an aspect there is nothing to convert with, so the vertical angle of 1.0 is kept as
    // it is.
    EXPECT_FLOAT_EQ(1.f, imp.scene->mCameras[0]->mHorizontalFOV);
    EXPECT_TRUE(log.record().contains("IRR: Camera aspect is not given, can't compute horizontal FOV"));
    EXPECT_TRUE(log.record().contains("IRR: Can't load another IRR file recursively"));
    ASSERT_NE(nullptr, root->FindNode("inner"));
    // The mesh of the outer node was refused, but the node it contains is still read and put below
    // it.
    EXPECT_STREQ("outer", root->FindNode("inner")->mParent->mName.data);
    // Shows that the reader came back to the top level after the nested node was closed.
    EXPECT_EQ(root, root->FindNode("after")->mParent);
    EXPECT_TRUE(log.record().contains("IRR: Billboards are not supported by Vorlix"));
    EXPECT_TRUE(log.record().contains("IRR: Found unknown node: water"));
    EXPECT_TRUE(log.record().contains("IRR: Unsupported node - TERRAIN"));
    // Default names count on, one per node ever made.
    EXPECT_EQ(8u, root->mNumChildren);
    // Index 4 is the node without attributes. Only the 8 characters of the prefix are compared,
    // because the number behind it depends on how many nodes were made before.
    EXPECT_EQ(0, std::string(root->mChildren[4]->mName.data).compare(0, 8, "IrrNode_"));

    const vxNodeAnim* path = Channel(imp.scene, "after");
    ASSERT_NE(nullptr, path);
    ASSERT_EQ(1500u, path->mNumPositionKeys);
    // Three points at times 1, 2 and 12; with speed 0.001 and fps 100 u stays small: near the first point.
    ExpectVector(path->mPositionKeys[0].mValue, 1, 0, 0);
}

// The counts fit a key every 10 ms over 1/Speed ms. With 1/1024 that is 1024 ms and 102 whole
// keys. The float nearest to 0.001 is slightly larger than 0.001, so the quotient falls just short
// of 1000 and leaves 99. The odd-looking speed of the first row is exact in binary and free of
// this effect.
TEST(IRRImporter, AnimatorKeyCounts) {
    const struct {
        const char* what;
        std::string animator;
        // What the reader itself makes; 0 means that the animator has no keys of that sort.
        unsigned int positions, rotations;
        double step; // time between keys
    } cases[] = {
        {"fly circle, speed 2^-10", Prop("string", "Type", "flyCircle") + Prop("float", "Speed", "0.0009765625"), 102,
         0, 10.0},
        {"fly circle, default speed", Prop("string", "Type", "flyCircle"), 99, 0, 10.0},
        {"spline of two points",
         Prop("string", "Type", "followSpline") + Prop("vector3d", "Point1", "0, 0, 0") +
             Prop("vector3d", "Point2", "1, 0, 0"),
         1500, 0, 1.0},
        {"spline of one point", Prop("string", "Type", "followSpline") + Prop("vector3d", "Point1", "4, 5, 6"), 1, 0,
         0.0},
        // Steps 40, 50 and 70: their common multiple with 360 is 12600, 315 times the smallest.
        {"rotation about all axes", Prop("string", "Type", "rotation") + Prop("vector3d", "Rotation", "0.4, 0.5, 0.7"),
         0, 31500, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(SceneFile(SceneNode("empty", Name("n"), "", Attributes(c.animator))));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNodeAnim* channel = Channel(imp.scene, "n");
        ASSERT_NE(nullptr, channel);
        // The preprocessor adds one key where a track has none.
        EXPECT_EQ(c.positions ? c.positions : 1u, channel->mNumPositionKeys);
        EXPECT_EQ(c.rotations ? c.rotations : 1u, channel->mNumRotationKeys);
        // A spline of one point has one key and therefore no time between keys.
        if (channel->mNumPositionKeys > 1) {
            EXPECT_DOUBLE_EQ(c.step, channel->mPositionKeys[1].mTime - channel->mPositionKeys[0].mTime);
        }
    }
    {
        // The circle keeps its radius around the centre.
        Import imp(SceneFile(SceneNode(
            "empty", Name("n"), "",
            Attributes(Prop("string", "Type", "flyCircle") + Prop("vector3d", "Center", "1, 2, 3") +
                       Prop("float", "Radius", "5") + Prop("vector3d", "Direction", "0, 0, 0")))));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNodeAnim* channel = Channel(imp.scene, "n");
        ASSERT_NE(nullptr, channel);
        // Every 17th of the 99 keys, six in all, spread round the circle.
        for (unsigned int i = 0; i < channel->mNumPositionKeys; i += 17) {
            // The offset from the centre, so that the checks do not depend on where the circle
            // lies.
            const vxVector3D d = channel->mPositionKeys[i].mValue - vxVector3D(1, 2, 3);
            EXPECT_NEAR(5.f, d.Length(), 1e-4f);
            EXPECT_NEAR(0.f, d.y, 1e-4f) << "the circle lies across the axis (0, 1, 0)";
        }
    }
}

TEST(IRRImporter, AnimatorsWithoutKeys) {
    VorlixTest::ScopedTestLogger log;
    // Three animators that bring no channel, each for its own reason: no points, a step that is a
    // whole turn, and an unknown type. By the same measure that makes 0.4 a step of 40, 3.6 is a
    // step of 360, after which the node stands as before.
    const std::string animators = Attributes(Prop("string", "Type", "followSpline")) +
                                  Attributes(Prop("string", "Type", "rotation") +
                                             Prop("vector3d", "Rotation", "0, 3.6, 0")) +
                                  Attributes(Prop("string", "Type", "spinning"));
    Import imp(SceneFile(SceneNode("empty", Name("n"), "", animators)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("IRR: Spline animators with no points defined"));
    EXPECT_TRUE(log.record().contains("IRR: Ignoring unknown animator: spinning"));
    EXPECT_TRUE(log.record().contains("IRR: Skipping unknown or unsupported animator"));
    // A rotation of whole turns makes no keys: no channel at all.
    EXPECT_EQ(0u, imp.scene->mNumAnimations);
    // The dummy node is made even though its animator has no keys, so the tree can be deeper than
    // the channels suggest.
    EXPECT_NE(nullptr, imp.scene->mRootNode->FindNode("$INST_DUMMY_1_n"));
}

// The keys an animator samples are booked before they are made: a count past any memory is
// refused as such, one past the allowance with its message, and a flight of some seconds
// imports under a small allowance that a flight of days passes.
TEST(IRRImporter, HugeKeyCountsAreRefused) {
    // The flights make a key per 10 ms: 2,000,000,000 ms are 200 million keys, 2,000,000 ms are
    // 200,000 and 20,000 ms are 2,000. With a double and three floats a key has at least 20 bytes,
    // so the last two need about 4 MB and 40 kB against an allowance of 1 MB. A speed of 0 has no
    // finite count. For the rotation the steps 359, 358 and 357 have a common multiple with 360 of
    // 2,752,941,240, or some 771 million keys.
    const struct {
        const char* animator;
        int mb; // -1: the default allowance
        const char* exceeds; // null: past any memory; "": imports
    } cases[] = {
        {"<string name=\"Type\" value=\"flyCircle\"/><float name=\"Speed\" value=\"0\"/>", -1, nullptr},
        {"<string name=\"Type\" value=\"flyStraight\"/><int name=\"TimeForWay\" value=\"2000000000\"/>", -1,
         "Animation keys"},
        {"<string name=\"Type\" value=\"rotation\"/><vector3d name=\"Rotation\" value=\"3.59, 3.58, 3.57\"/>", -1,
         "Animation keys"},
        {"<string name=\"Type\" value=\"flyStraight\"/><int name=\"TimeForWay\" value=\"20000\"/>", 1, ""},
        {"<string name=\"Type\" value=\"flyStraight\"/><int name=\"TimeForWay\" value=\"2000000\"/>", 1,
         "Animation keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.animator);
        const std::string file = SceneFile(SceneNode("empty", Name("n"), "", Attributes(c.animator)));
        const VorlixTest::MemoryImport<IRRImporter> imp(file, "irr", vxProcess_ValidateDataStructure,
                                                        VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.mb}}));
        // Null has to be tested before the next branch reads the first character of the text.
        if (!c.exceeds) {
            EXPECT_EQ(nullptr, imp.scene);
            EXPECT_NE(std::string::npos, imp.error.find("IRR: animators would make more keys than any memory holds"))
                << imp.error;
        } else if (!*c.exceeds) {
            ASSERT_NE(nullptr, imp.scene) << imp.error;
            EXPECT_EQ(1u, imp.scene->mNumAnimations);
        } else {
            // The default allowance is worked out from the size of the file, a set one from the
            // megabytes alone; the message has to name the one in force.
            const std::string allowance =
                c.mb < 0 ? VorlixTest::DefaultAllowance(file.size()) : VorlixTest::SetAllowance(c.mb);
            EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, c.exceeds, allowance));
        }
    }
}

TEST(IRRImporter, FramesPerSecond) {
    const std::string doc = SceneFile(SceneNode(
        "empty", Name("n"), "", Attributes(Prop("string", "Type", "flyStraight") + Prop("int", "TimeForWay", "1000"))));
    const struct {
        int fps;
        unsigned int keys;
    } cases[] = {{5, 100}, {10, 10}, {25, 25}};
    // The flight lasts one second, so the number of keys is the rate itself. Rates below 10 are
    // not accepted: 5 is answered with a warning and the default of 100, while 10 is the lowest
    // that counts.
    for (const auto& c : cases) {
        VorlixTest::ScopedTestLogger log;
        VorlixTest::FileSetImport imp({{"a.irr", doc}}, "a.irr", {{VX_CONFIG_IMPORT_IRR_ANIM_FPS, c.fps}});
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.keys, Channel(imp.scene, "n")->mNumPositionKeys) << c.fps;
        // Compares two truth values, so a missing warning fails as much as one given for a valid
        // rate.
        EXPECT_EQ(c.fps < 10, log.record().contains("IRR: Invalid FPS configuration"));
    }
}

TEST(IRRImporter, LoadedMeshMaterials) {
    // A material type that takes its transparency from the vertex colours. It makes the reader
    // look at the alpha of the loaded mesh.
    const std::string alpha = Attributes(Prop("enum", "Type", "trans_vertex_alpha"));
    std::map<std::string, std::string> files = {
        // Colours differ in red only: the mesh keeps them, with one alpha.
        {"tinted.irrmesh", MeshFile(Buffer(Material(""), QuadVertices("80ff0000", "80000000"), Indices("3", "0 1 2")))},
        {"two.irrmesh", TwoBufferMesh()},
    };
    // Each node tries one case: an alpha that can be moved, a file with two meshes for a single
    // material, and a file that does not exist.
    files["a.irr"] = SceneFile(SceneNode("mesh", Name("tinted") + Prop("string", "Mesh", "tinted.irrmesh"), alpha) +
                               SceneNode("mesh", Name("two") + Prop("string", "Mesh", "two.irrmesh"), alpha) +
                               SceneNode("mesh", Name("gone") + Prop("string", "Mesh", "missing.irrmesh")));
    VorlixTest::ScopedTestLogger log;
    VorlixTest::FileSetImport imp(files, "a.irr");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* tinted = imp.scene->mRootNode->FindNode("tinted");
    ASSERT_NE(nullptr, tinted);
    const vxMesh* mesh = imp.scene->mMeshes[tinted->mChildren[0]->mMeshes[0]];
    ASSERT_NE(nullptr, mesh->mColors[0]);
    // The common alpha 0x80 is moved to the opacity of the material, 128/255, and the vertices
    // become opaque. If it stayed in both places it would be applied twice.
    EXPECT_FLOAT_EQ(1.f, mesh->mColors[0][0].a);
    EXPECT_FLOAT_EQ(128.f / 255.f, MaterialFloat(imp.scene->mMaterials[mesh->mMaterialIndex], VX_MATKEY_OPACITY));
    EXPECT_TRUE(log.record().contains("IRR: Replacing mesh vertex alpha with common opacity"));
    EXPECT_TRUE(log.record().contains(
        "IRR: Failed to match imported materials with the materials found in the IRR scene file"));
    EXPECT_TRUE(log.record().contains("IRR: Unable to load external file: missing.irrmesh"));
    // One mesh from the first file, two from the second and none from the missing one, which does
    // not end the import.
    EXPECT_EQ(3u, imp.scene->mNumMeshes);
}

TEST(IRRImporter, NodesShareAMeshFile) {
    auto files = kFiles;
    // The first and third node name the file once, the second names it twice. Either way a node
    // gets one child: the file is neither handed to the first node alone nor added twice to the
    // second.
    files["a.irr"] = SceneFile(SceneNode("mesh", Name("one") + Prop("string", "Mesh", "quad.irrmesh")) +
                               SceneNode("mesh", Name("two") + Prop("string", "Mesh", "quad.irrmesh") +
                                                     Prop("string", "Mesh", "quad.irrmesh")) +
                               SceneNode("animatedMesh", Name("three") + Prop("string", "Mesh", "quad.irrmesh")));
    VorlixTest::FileSetImport imp(files, "a.irr");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    for (const char* name : {"one", "two", "three"}) {
        const vxNode* node = imp.scene->mRootNode->FindNode(name);
        ASSERT_NE(nullptr, node) << name;
        ASSERT_EQ(1u, node->mNumChildren) << name;
        EXPECT_EQ(1u, node->mChildren[0]->mNumMeshes) << name;
    }
}

TEST(IRRImporter, SkyboxNeedsSixMaterials) {
    VorlixTest::ScopedTestLogger log;
    std::string five, eight;
    // The first five go to one string and the last three to the other. Only joined, as for the
    // second sky box, do they make eight.
    for (int i = 0; i < 8; ++i) (i < 5 ? five : eight) += Textured("s.png");
    Import imp(SceneFile(SceneNode("skyBox", Name("few"), five) + SceneNode("skyBox", Name("many"), five + eight)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("IRR: There should be six materials for a skybox"));
    // One box of the two is built. Five materials are too few; of the eight, six are used, and the
    // surplus ones do not reach the scene.
    EXPECT_EQ(6u, imp.scene->mNumMeshes);
    EXPECT_EQ(6u, imp.scene->mNumMaterials);
}

TEST(IRRImporter, SelfReferenceEnds) {
    // An .xml scene that names itself is loaded to a bounded depth only.
    const std::string doc = SceneFile(SceneNode("mesh", Name("again") + Prop("string", "Mesh", "self.xml")) +
                                      SceneNode("cube", Name("box")));
    VorlixTest::ScopedTestLogger log;
    VorlixTest::FileSetImport imp({{"self.xml", doc}}, "self.xml");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Files nest too deeply or load themselves, not loading self.xml"));
}

TEST(IRRImporter, DeepNestingIsRefused) {
    std::string doc = "<irr_scene>";
    // Every level has an attribute of its own, so none is an empty element, and 2000 levels are
    // well past the limit of 1024.
    for (int i = 0; i < 2000; ++i) doc += "<node type=\"empty\"><attributes><int name=\"a\" value=\"1\"/></attributes>";
    // The nodes are closed properly, so the refusal comes from the depth and not from broken XML.
    for (int i = 0; i < 2000; ++i) doc += "</node>";
    Import imp(doc + "</irr_scene>");
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("IRR: nodes nested deeper than 1024")) << imp.error;
}

TEST(IRRImporter, RefusedFiles) {
    // Each row has a label, the document and a part of the expected error. The second one is
    // well-formed XML and fails only when the number is read.
    VorlixTest::ExpectAllRefused<Import>({
        {"not XML", "<irr_scene><node></irr_scene>", "mismatch"},
        {"a number that is none", SceneFile(SceneNode("cube", Prop("float", "Size", "big"))),
         "IRR(MESH): <float> attribute \"value\": The string \"big\" cannot be converted"},
    });
    {
        // No tessellation is coarse enough for a rate of 0.
        VorlixTest::FileSetImport imp({{"a.irr", SceneFile(SphereNodes(400))}}, "a.irr",
                                      {{VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, 0}});
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_NE(std::string::npos, imp.error.find("IRR: The file would generate more than 0 corners")) << imp.error;
    }
    EXPECT_EQ("Failed to open IRR file none.irr", VorlixTest::MissingFileError<IRRImporter>("none.irr"));
}

// Each empty sphere node asks for 15,360 corners: 5,600 of them (120 kB) for 86 million.
// Whatever the rate, every node keeps its sphere, at the finest tessellation that fits the
// allowance (level 1: 80 faces), and the import stays within it.
TEST(IRRImporter, SphereNodesAreBoundedWhateverTheRate) {
    const std::string doc = SceneFile(SphereNodes(5600));
    // Given the same input size as the import, this account yields the default allowance, so the
    // test needs no fixed number of bytes.
    MemoryAccount account;
    account.AddInput(doc.size());
    // -1 leaves the rate at its default. The other value allows so many corners that only memory
    // can be the bound, and the result must be the same.
    for (int rate : {-1, 1 << 20}) {
        SCOPED_TRACE(rate);
        VorlixTest::ScopedTestLogger log;
        // Declared before the import so that the peak covers it from the start.
        VorlixTest::MemoryMeter meter;
        VorlixTest::FileSetImport imp({{"a.irr", doc}}, "a.irr",
                                      VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, rate}}), 0);
        // At level 1 the 5600 spheres have 240 corners each, 1,344,000 in all. Level 2 would take
        // four times as many.
        EXPECT_TRUE(AllSpheresAt(imp.scene, 5600, 1)) << imp.error;
        EXPECT_LE(meter.Peak(), account.Limit());
        // One warning for the whole scene, not one for each of the 5600 nodes.
        EXPECT_EQ(1u, log.record().count(kLowered));
        // The allowance is printed in whole megabytes: adding half a megabyte before the shift by
        // 20 rounds to the nearest one.
        EXPECT_TRUE(log.record().contains(std::string(kLowered) + "1 instead of 4 to fit the import's memory allowance of " +
                                          std::to_string((account.Limit() + (1u << 19)) >> 20) + " MB"));
    }
}

// The detail a node asks for is the finest; a lower allowance or rate lowers it for every
// sphere, each kept, with one warning naming the level and the bound. Without a limit it stays.
TEST(IRRImporter, SphereDetailFollowsTheAllowance) {
    std::string nodes;
    for (int i = 0; i < 20; ++i) {
        // 32 x 32 is enough for level 4, or 15,360 corners a sphere and 307,200 for the twenty.
        nodes += SceneNode("sphere", Name(("ball" + std::to_string(i)).c_str()) + Prop("int", "PolyCount", "32"));
    }
    const std::string doc = SceneFile(nodes);
    const struct {
        // In both columns -1 leaves the setting out. A memory limit of 0 means no limit, which is
        // not the same as leaving it at its default.
        int limitMB, rate; // -1: not set
        unsigned int level;
        const char* bound;
    } cases[] = {
        {-1, -1, 4, nullptr},
        {0, -1, 4, nullptr},
        {8, -1, 3, "the import's memory allowance of 8 MB (IMPORT_MEMORY_LIMIT_MB = 8); raise it"},
        {1, -1, 2, "the import's memory allowance of 1 MB"},
        {0, 2, 1, "IMPORT_MAX_GENERATED_CORNERS_PER_BYTE sets for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        VorlixTest::ScopedTestLogger log;
        VorlixTest::MemoryMeter meter;
        VorlixTest::FileSetImport imp({{"a.irr", doc}}, "a.irr",
                                      VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.limitMB},
                                                             {VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, c.rate}}));
        EXPECT_TRUE(AllSpheresAt(imp.scene, 20, c.level)) << imp.error;
        // The peak has a bound to be compared with only where a limit is set. The value is widened
        // before the shift, which would overflow an int from 2048 MB on.
        if (c.limitMB > 0) EXPECT_LE(meter.Peak(), uint64_t(c.limitMB) << 20);
        // Where the asked detail fits there must be no warning, and the checks of its wording are
        // passed over.
        if (!c.bound) {
            EXPECT_FALSE(log.record().contains(kLowered));
            continue;
        }
        EXPECT_EQ(1u, log.record().count(kLowered));
        EXPECT_TRUE(log.record().contains(std::string(kLowered) + std::to_string(c.level) + " instead of 4 to fit "));
        // Tells which of the two limits was at work, so that a user is pointed to the setting that
        // helps.
        EXPECT_TRUE(log.record().contains(c.bound));
    }
}

TEST(IRRImporter, EveryPrefixAndFlippedByteEndCleanly) {
    // The full scene is used because damage to it reaches the shapes, the materials, the light,
    // the camera and the animators in one document.
    const std::string file = FullScene();
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(file, VorlixTest::Corruptions::Text().Prefixes(7).Bytes(11));
}

} // namespace
