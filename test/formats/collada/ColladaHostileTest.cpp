// Hostile Collada documents: a flood of tiny elements ends within the import's
// object budget, with what fits kept; what a document makes beyond its text
// (corners of many streams from one index, copies of a mesh, weights, textures
// and animation keys repeated by reference) ends at the import's data budget;
// lookups by name stay linear in the counts of a file.
#include "formats/collada/ColladaTestDocs.h"

#include "support/FailAllocation.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using namespace ColladaTest;

namespace {

constexpr size_t kMB = size_t(1) << 20;

using Unseeded = VorlixTest::UnseededImport<ColladaImporter>;

// Every empty <node/> (7 bytes) would become a scene node of more than a kilobyte. The nodes past
// the allowance are left out, with one warning, and the scene is marked incomplete.
TEST(ColladaHostile, EmptyNodesPastTheObjectBudgetAreLeftOut) {
    const int allowanceMB = 4;
    std::string nodes;
    for (int i = 0; i < 5000; ++i) nodes += "<node/>";
    const std::string doc = Doc(VisualScene(nodes));
    VorlixTest::ScopedTestLogger log;
    const Import imp(doc, vxProcess_ValidateDataStructure, VorlixTest::AllowanceKeys(allowanceMB));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(), "the nodes past it are left out",
                                                 VorlixTest::SetAllowance(allowanceMB)));

    // All that fits is kept: the nodes and the reader's records of them fill the allowance.
    const uint64_t node = ObjectBudget::kRecordFactor * ObjectBudget::BytesOf(ObjectBudget::Node);
    const uint64_t nodeBytes = VorlixTest::CountNodes(imp.scene->mRootNode) * node;
    const uint64_t allowance = allowanceMB * VorlixTest::kAllowanceMB;
    EXPECT_LE(nodeBytes, allowance);
    EXPECT_GT(nodeBytes, allowance - 2 * node);
}

// ---------------------------------------------------------------------------
// The fixture writer of the documents below.

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A source of one element with the given params.
std::string OneElementSource(const std::string& id, const std::string& params) {
    std::string values;
    for (size_t i = 0; i < params.size(); ++i) values += i ? " 0.5" : "0.5";
    return FloatSource(id, values, 1, params);
}

// A geometry whose sources hold one element each, and whose <vertices> gives
// the positions, around the given primitive elements.
std::string OneValueGeometry(const std::string& id, const std::string& primitives) {
    return "<geometry id=\"" + id + "\" name=\"" + id + "\"><mesh>" + OneElementSource(id + "-pos", "XYZ") +
           OneElementSource(id + "-nrm", "XYZ") + OneElementSource(id + "-tan", "XYZ") +
           OneElementSource(id + "-bin", "XYZ") + OneElementSource(id + "-uv", "ST") +
           OneElementSource(id + "-col", "RGBA") + "<vertices id=\"" + id +
           "-vtx\"><input semantic=\"POSITION\" source=\"#" + id + "-pos\"/></vertices>" + primitives +
           "</mesh></geometry>";
}

// Inputs of every stream a primitive element can feed (twenty with the
// positions), all at offset 0: each index of a <p> feeds all of them.
std::string AllStreamsAtOneOffset(const std::string& id) {
    std::string s = "<input semantic=\"VERTEX\" source=\"#" + id + "-vtx\" offset=\"0\"/>"
                    "<input semantic=\"NORMAL\" source=\"#" + id + "-nrm\" offset=\"0\"/>"
                    "<input semantic=\"TEXTANGENT\" source=\"#" + id + "-tan\" offset=\"0\" set=\"0\"/>"
                    "<input semantic=\"TEXBINORMAL\" source=\"#" + id + "-bin\" offset=\"0\" set=\"0\"/>";
    for (int set = 0; set < 8; ++set) {
        s += "<input semantic=\"TEXCOORD\" source=\"#" + id + "-uv\" offset=\"0\" set=\"" + std::to_string(set) + "\"/>";
    }
    for (int set = 0; set < 8; ++set) {
        s += "<input semantic=\"COLOR\" source=\"#" + id + "-col\" offset=\"0\" set=\"" + std::to_string(set) + "\"/>";
    }
    return s;
}

std::string Geometries(const std::string& geometries) {
    return "<library_geometries>" + geometries + "</library_geometries>";
}

// The materials m0 .. m<count-1> of one effect.
std::string Materials(size_t count, const std::string& effect = "<phong/>") {
    std::string s = "<library_effects><effect id=\"fx\"><profile_COMMON>" + effect +
                    "</profile_COMMON></effect></library_effects><library_materials>";
    for (size_t i = 0; i < count; ++i) {
        s += "<material id=\"m" + std::to_string(i) + "\" name=\"m" + std::to_string(i) +
             "\"><instance_effect url=\"#fx\"/></material>";
    }
    return s + "</library_materials>";
}

std::string BindMaterial(const std::string& symbol, const std::string& material) {
    return "<bind_material><technique_common><instance_material symbol=\"" + symbol + "\" target=\"#" + material +
           "\"/></technique_common></bind_material>";
}

// A skin of geometry g with joint names, one inverse bind matrix per joint,
// one weight, and the influences (joint, weight index) of each position.
std::string Skin(const std::string& id, const std::string& joints, size_t numJoints, const std::string& vcount,
                 const std::string& v, size_t positions) {
    const std::string n = std::to_string(numJoints);
    return "<controller id=\"" + id + "\"><skin source=\"#g\">"
           "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>"
           "<source id=\"" + id + "-joints\"><Name_array id=\"" + id + "-joints-array\" count=\"" + n + "\">" +
           joints + "</Name_array><technique_common><accessor source=\"#" + id + "-joints-array\" count=\"" + n +
           "\" stride=\"1\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>"
           "<source id=\"" + id + "-binds\"><float_array id=\"" + id + "-binds-array\" count=\"" +
           std::to_string(16 * numJoints) + "\">" + Repeat("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ", numJoints) +
           "</float_array><technique_common><accessor source=\"#" + id + "-binds-array\" count=\"" + n +
           "\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>"
           "<source id=\"" + id + "-weights\"><float_array id=\"" + id + "-weights-array\" count=\"1\">0.5"
           "</float_array><technique_common><accessor source=\"#" + id + "-weights-array\" count=\"1\" "
           "stride=\"1\"><param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>"
           "<joints><input semantic=\"JOINT\" source=\"#" + id + "-joints\"/><input semantic=\"INV_BIND_MATRIX\" "
           "source=\"#" + id + "-binds\"/></joints><vertex_weights count=\"" + std::to_string(positions) +
           "\"><input semantic=\"JOINT\" source=\"#" + id + "-joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
           "source=\"#" + id + "-weights\" offset=\"1\"/><vcount>" + vcount + "</vcount><v>" + v +
           "</v></vertex_weights></skin></controller>";
}

// A source of key times or values 0 .. count-1.
std::string KeySource(const std::string& id, size_t count, const char* param) {
    std::string values;
    for (size_t i = 0; i < count; ++i) values += (i ? " " : "") + std::to_string(i);
    const std::string n = std::to_string(count);
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + n + "\">" + values +
           "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" + n +
           "\" stride=\"1\"><param name=\"" + param + "\" type=\"float\"/></accessor></technique_common></source>";
}

// An animation of one channel over keys 0 .. count-1 of the target.
std::string Animation(const std::string& target, size_t count) {
    return "<library_animations><animation id=\"anim\">" + KeySource("anim-input", count, "TIME") +
           KeySource("anim-output", count, "X") +
           "<sampler id=\"anim-sampler\"><input semantic=\"INPUT\" source=\"#anim-input\"/><input semantic=\"OUTPUT\" "
           "source=\"#anim-output\"/></sampler><channel source=\"#anim-sampler\" target=\"" + target +
           "\"/></animation></library_animations>";
}

// What a file of `bytes` may make an import hold at most.
size_t MemoryBound(size_t bytes) {
    return 256 * kMB + 64 * bytes;
}

// What the document holds besides what the import makes: its text and its parsed tree, which
// no allowance counts.
size_t DocumentBytes(size_t bytes) {
    return 4 * bytes;
}

// The import is refused at the data budget of its allowance (the default one, or mb MB), holding
// no more than the allowance and its document.
void ExpectRefusedAtTheDataBudget(const std::string& doc, int mb = -1) {
    VorlixTest::MemoryMeter meter;
    const Unseeded imp(doc, "dae", 0, mb < 0 ? VorlixTest::IntegerKeys() : VorlixTest::AllowanceKeys(mb));
    EXPECT_EQ(0u, imp.error.find("Collada: ")) << imp.error;
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(
        imp.scene, imp.error, "", mb < 0 ? VorlixTest::DefaultAllowance(doc.size()) : VorlixTest::SetAllowance(mb)));
    const size_t allowance = mb < 0 ? MemoryBound(doc.size()) : size_t(mb) * kMB;
    EXPECT_LT(meter.Peak(), allowance + DocumentBytes(doc.size()));
}

// ---------------------------------------------------------------------------
// What a document makes beyond its text

// A fan repeats its first point in every triangle, and every input at the
// offset of an index feeds its stream from it: two bytes of "0 " made three
// corners of twenty streams, 880 bytes, so that 1 MB held 900 MB. The room of
// a <p> is booked before it is taken.
TEST(ColladaHostile, PrimitivesThatExpandPastTheDataBudgetAreRefused) {
    const std::string scene = VisualScene("<node id=\"n\"><instance_geometry url=\"#g\"/></node>");
    const std::string inputs = AllStreamsAtOneOffset("g");
    const struct {
        const char* what;
        std::string doc;
    } cases[] = {
        {"one long fan", Doc(Geometries(OneValueGeometry("g", "<trifans count=\"1\">" + inputs + "<p>" +
                                                                  Repeat("0 ", 480000) + "</p></trifans>")) +
                             scene)},
        {"many fans", Doc(Geometries(OneValueGeometry("g", "<trifans count=\"5000\">" + inputs +
                                                               Repeat("<p>" + Repeat("0 ", 96) + "</p>", 5000) +
                                                               "</trifans>")) +
                          scene)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.doc.size(), 1 * kMB);
        ExpectRefusedAtTheDataBudget(c.doc);
    }

    // A fan of plain positions of the same size stays inside.
    const std::string plain =
        Doc(Geometries(OneValueGeometry("g", "<trifans count=\"1\"><input semantic=\"VERTEX\" source=\"#g-vtx\" "
                                             "offset=\"0\"/><p>" + Repeat("0 ", 480000) + "</p></trifans>")) +
            scene);
    VorlixTest::MemoryMeter meter;
    const Unseeded imp(plain, "dae", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_EQ(3u * 479998u, imp.scene->mMeshes[0]->mNumVertices);
    EXPECT_LT(meter.Peak(), MemoryBound(plain.size()));
}

// Each instance of a mesh under another material, and each controller of it,
// gets a copy of the mesh: a few kB of instances multiplied a mesh of twenty
// streams into gigabytes.
TEST(ColladaHostile, CopiesOfAMeshPastTheDataBudgetAreRefused) {
    const size_t copies = 40;
    const std::string mesh =
        Geometries(OneValueGeometry("g", "<triangles count=\"20000\" material=\"mat\">" +
                                             AllStreamsAtOneOffset("g") + "<p>" + Repeat("0 ", 60000) +
                                             "</p></triangles>"));
    std::string materialInstances, controllers, controllerInstances, materialControllerInstances;
    for (size_t i = 0; i < copies; ++i) {
        const std::string k = std::to_string(i);
        materialInstances += "<node id=\"n" + k + "\"><instance_geometry url=\"#g\">" + BindMaterial("mat", "m" + k) +
                             "</instance_geometry></node>";
        controllers += Skin("skin" + k, "root", 1, "1", "0 0", 1);
        controllerInstances += "<node id=\"n" + k + "\"><instance_controller url=\"#skin" + k +
                               "\"><skeleton>#root</skeleton>" + BindMaterial("mat", "m0") +
                               "</instance_controller></node>";
        materialControllerInstances += "<node id=\"n" + k + "\"><instance_controller url=\"#skin0\"><skeleton>#root"
                                       "</skeleton>" + BindMaterial("mat", "m" + k) + "</instance_controller></node>";
    }
    const std::string root = "<node id=\"root\" sid=\"root\" name=\"root\" type=\"JOINT\"/>";
    const struct {
        const char* what;
        std::string doc;
    } cases[] = {
        {"instances of a geometry under other materials",
         Doc(Materials(copies) + mesh + VisualScene(materialInstances))},
        {"instances of many controllers of one geometry",
         Doc(Materials(1) + mesh + "<library_controllers>" + controllers + "</library_controllers>" +
             VisualScene(root + controllerInstances))},
        {"instances of a controller under other materials",
         Doc(Materials(copies) + mesh + "<library_controllers>" + Skin("skin0", "root", 1, "1", "0 0", 1) +
             "</library_controllers>" + VisualScene(root + materialControllerInstances))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefusedAtTheDataBudget(c.doc);
    }
}

// Every corner that uses a position carries the position's influences: one
// position of 700 influences under 60,000 corners weighed 340 MB.
TEST(ColladaHostile, InfluencesRepeatedOnCornersPastTheDataBudgetAreRefused) {
    const size_t joints = 700;
    std::string names, v;
    for (size_t j = 0; j < joints; ++j) {
        names += (j ? " j" : "j") + std::to_string(j);
        v += std::to_string(j) + " 0 ";
    }
    const std::string doc =
        Doc(Geometries(OneValueGeometry("g", "<triangles count=\"20000\"><input semantic=\"VERTEX\" source=\"#g-vtx\" "
                                             "offset=\"0\"/><p>" + Repeat("0 ", 60000) + "</p></triangles>")) +
            "<library_controllers>" + Skin("skin", names, joints, std::to_string(joints), v, 1) +
            "</library_controllers>" +
            VisualScene("<node id=\"n\"><instance_controller url=\"#skin\"/></node>"));
    ExpectRefusedAtTheDataBudget(doc);
}

// Every texture slot of every material names the embedded image and gets a
// copy of it: 2,000 materials of one effect with six textures made 12,000
// copies of 100 kB. The materials count too: those made stay within the
// allowance.
TEST(ColladaHostile, CopiesOfAnEmbeddedImagePastTheDataBudgetAreRefused) {
    std::string slots;
    for (const char* slot : {"emission", "ambient", "diffuse", "specular", "reflective", "transparent"}) {
        slots += std::string("<") + slot + "><texture texture=\"img-sampler\" texcoord=\"UVMap\"/></" + slot + ">";
    }
    const std::string effect = "<newparam sid=\"img-surface\"><surface type=\"2D\"><init_from>img</init_from>"
                               "</surface></newparam><newparam sid=\"img-sampler\"><sampler2D><source>img-surface"
                               "</source></sampler2D></newparam><technique sid=\"common\"><phong>" +
                               slots + "</phong></technique>";
    const std::string doc =
        Doc("<library_images><image id=\"img\"><init_from><hex format=\"png\">" + Repeat("89504e47", 25000) +
                "</hex></init_from></image></library_images>" + Materials(2000, effect) +
                VisualScene("<node id=\"n\"/>"),
            "1.5.0");
    ExpectRefusedAtTheDataBudget(doc, 32);
    ExpectRefusedAtTheDataBudget(doc);
}

// Every <material> of an effect (some 100 bytes) is made into a material of twenty properties
// of a kilobyte, used or not: the materials past the allowance refuse the import.
TEST(ColladaHostile, MaterialsPastTheAllowanceAreRefused) {
    const std::string doc = Doc(Materials(1000) + VisualScene("<node id=\"n\"/>"));
    const Unseeded within(doc, "dae", 0);
    ASSERT_NE(nullptr, within.scene) << within.error;
    const Unseeded past(doc, "dae", 0, VorlixTest::AllowanceKeys(16));
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(past.scene, past.error, "Collada: Nodes, meshes and materials",
                                                  VorlixTest::SetAllowance(16)));
}

// An animated node instanced 400 times got 400 channels of 20,000 keys, 580 MB.
// Each instance gets the keys of the node.
TEST(ColladaHostile, AnimationKeysRepeatedByInstancesPastTheDataBudgetAreRefused) {
    auto instanced = [](size_t keys, size_t copies) {
        return Doc(Animation("a/t.X", keys) +
                   VisualScene("<node id=\"a\" name=\"a\"><translate sid=\"t\">0 0 0</translate></node>"
                               "<node id=\"copies\">" + Repeat("<instance_node url=\"#a\"/>", copies) + "</node>"));
    };
    ExpectRefusedAtTheDataBudget(instanced(20000, 400), 32);
    ExpectRefusedAtTheDataBudget(instanced(20000, 400));

    const Unseeded imp(instanced(3, 2), "dae", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    ASSERT_EQ(3u, anim->mNumChannels);
    for (unsigned int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const vxNodeAnim* channel = anim->mChannels[c];
        EXPECT_STREQ("a", channel->mNodeName.data);
        ASSERT_EQ(3u, channel->mNumPositionKeys);
        ASSERT_EQ(3u, channel->mNumRotationKeys);
        ASSERT_EQ(3u, channel->mNumScalingKeys);
        for (unsigned int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(k, channel->mPositionKeys[k].mTime);
            VorlixTest::ExpectVector(channel->mPositionKeys[k].mValue, static_cast<float>(k), 0, 0);
            EXPECT_EQ(vxQuaternion(), channel->mRotationKeys[k].mValue);
            VorlixTest::ExpectVector(channel->mScalingKeys[k].mValue, 1, 1, 1);
        }
    }
}

// A node of 4,000 steps is rebuilt at each of 20,000 keys: more work than a
// file of this size may make, refused before it is done.
TEST(ColladaHostile, SamplingWorkPastWhatTheFileSizeAllowsIsRefused) {
    const std::string doc = Doc(Animation("a/t.X", 20000) +
                                VisualScene("<node id=\"a\" name=\"a\"><translate sid=\"t\">0 0 0</translate>" +
                                            Repeat("<rotate>0 0 1 1</rotate>", 4000) + "</node>"));
    const Unseeded imp(doc, "dae", 0);
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("needs more work to sample than")) << imp.error;
}

// ---------------------------------------------------------------------------
// Lookups by name and per instance

// 5,000 instances of a mesh of two submeshes share its two scene meshes; an
// instance under another material copies the second from the corners after
// the first submesh's.
TEST(ColladaHostile, ManyInstancesOfAMeshShareItsSceneMeshes) {
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    const std::string primitives = "<triangles count=\"2\" material=\"a\">" + v + "<p>0 1 2 0 2 3</p></triangles>" +
                                   "<triangles count=\"20000\" material=\"b\">" + v + "<p>" +
                                   Repeat("3 2 1 ", 20000) + "</p></triangles>";
    const std::string both = "<bind_material><technique_common><instance_material symbol=\"a\" target=\"#m0\"/>"
                             "<instance_material symbol=\"b\" target=\"#m1\"/></technique_common></bind_material>";
    std::string nodes;
    for (int i = 0; i < 5000; ++i) {
        nodes += "<node id=\"n" + std::to_string(i) + "\"><instance_geometry url=\"#g\">" + both +
                 "</instance_geometry></node>";
    }
    nodes += "<node id=\"other\"><instance_geometry url=\"#g\">" + BindMaterial("b", "m0") +
             "</instance_geometry></node>";
    const Unseeded imp(Doc(Materials(2) + Geometries(Geometry("g", primitives)) + VisualScene(nodes)), "dae");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(3u, imp.scene->mNumMeshes);
    const vxNode* root = imp.scene->mRootNode;
    ASSERT_EQ(5001u, root->mNumChildren);
    for (unsigned int i = 0; i < 5000; ++i) {
        const vxNode* node = root->mChildren[i];
        ASSERT_EQ(2u, node->mNumMeshes) << i;
        EXPECT_EQ(0u, node->mMeshes[0]) << i;
        EXPECT_EQ(1u, node->mMeshes[1]) << i;
    }
    const vxNode* other = root->mChildren[5000];
    ASSERT_EQ(2u, other->mNumMeshes);
    EXPECT_EQ(0u, other->mMeshes[0]) << "the unbound submesh takes the instance's first material";
    ASSERT_EQ(2u, other->mMeshes[1]);
    const vxMesh* copy = imp.scene->mMeshes[2];
    const vxMesh* shared = imp.scene->mMeshes[1];
    EXPECT_EQ(0u, copy->mMaterialIndex);
    EXPECT_EQ(1u, shared->mMaterialIndex);
    ASSERT_EQ(60000u, copy->mNumVertices);
    ASSERT_EQ(60000u, shared->mNumVertices);
    VorlixTest::ExpectVector(copy->mVertices[0], 0, 1, 0); // position 3
    VorlixTest::ExpectVector(copy->mVertices[59999], 1, 0, 0);
    VorlixTest::ExpectVector(shared->mVertices[1], 1, 1, 0);
}

// A node that instances itself 20,000 times keeps only its other instance,
// the others skipped with an error.
TEST(ColladaHostile, ManyRecursiveInstancesAreEachSkippedOnce) {
    VorlixTest::ScopedTestLogger log;
    const Unseeded imp(Doc("<library_nodes><node id=\"lamp\" name=\"lamp\"/></library_nodes>" +
                           VisualScene("<node id=\"self\" name=\"self\">" +
                                       Repeat("<instance_node url=\"#self\"/>", 10000) +
                                       "<instance_node url=\"#lamp\"/>" +
                                       Repeat("<instance_node url=\"#self\"/>", 10000) + "</node>")),
                       "dae", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* self = imp.scene->mRootNode->mChildren[0];
    ASSERT_EQ(1u, self->mNumChildren);
    EXPECT_STREQ("lamp", self->mChildren[0]->mName.data);
    EXPECT_TRUE(log.record().contains("Collada: Skipping recursive instance of node \"self\" in node \"self\"."));
}

// 1,500 channels on a node of 3,001 steps, each animating the last step of
// its sid: the second of each pair, after the scaling, so the node moves by
// twice their sum.
TEST(ColladaHostile, ChannelsOfANodeOfManyStepsFindTheLastStepOfTheirSid) {
    const size_t channels = 1500;
    std::string steps, anims;
    for (size_t i = 0; i < channels; ++i) steps += "<translate sid=\"t" + std::to_string(i) + "\">0 0 0</translate>";
    steps = steps + "<scale sid=\"s\">2 2 2</scale>" + steps;
    anims = "<library_animations><animation id=\"move\">" + KeySource("times", 2, "TIME") +
            FloatSource("moves", "0 1", 2, "X");
    for (size_t i = 0; i < channels; ++i) {
        const std::string k = std::to_string(i);
        anims += "<sampler id=\"s" + k + "\"><input semantic=\"INPUT\" source=\"#times\"/><input semantic=\"OUTPUT\" "
                 "source=\"#moves\"/></sampler><channel source=\"#s" + k + "\" target=\"a/t" + k + ".X\"/>";
    }
    anims += "</animation></library_animations>";
    const Unseeded imp(Doc(anims + VisualScene("<node id=\"a\" name=\"a\">" + steps + "</node>")), "dae", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    ASSERT_EQ(1u, imp.scene->mAnimations[0]->mNumChannels);
    const vxNodeAnim* channel = imp.scene->mAnimations[0]->mChannels[0];
    ASSERT_EQ(2u, channel->mNumPositionKeys);
    VorlixTest::ExpectVector(channel->mPositionKeys[0].mValue, 0, 0, 0);
    VorlixTest::ExpectVector(channel->mPositionKeys[1].mValue, 2.0f * channels, 0, 0);
}

// 2,000 joints among 5,000 nodes: each bone is named after the first node in
// the tree's order whose name or id is the joint's name, or else the first
// whose sid is.
TEST(ColladaHostile, JointsAmongManyNodesFindTheFirstNodeOfTheirName) {
    const size_t joints = 2000;
    std::string names, v, early, late;
    for (size_t j = 0; j < joints; ++j) {
        const std::string k = std::to_string(j);
        names += (j ? " j" : "j") + k;
        v += k + " 0 ";
        // Every joint has a node of its sid; even ones an earlier one too,
        // every third one a later node of its name.
        late += "<node sid=\"j" + k + "\" name=\"bone" + k + "\"/>";
        if (j % 2 == 0) early += "<node sid=\"j" + k + "\" name=\"early" + k + "\"/>";
        if (j % 3 == 0) late += "<node id=\"j" + k + "\"/>";
    }
    const std::string doc =
        Doc(Geometries(Geometry("g", TwoTriangles("g"))) + "<library_controllers>" +
            Skin("skin", names, joints, std::to_string(joints) + " 0 0 0", v, 4) + "</library_controllers>" +
            VisualScene("<node name=\"skeleton\"><node name=\"a\">" + early + "</node><node name=\"b\">" + late +
                        "</node></node><node name=\"skinned\"><instance_controller url=\"#skin\"/></node>"));
    const Unseeded imp(doc, "dae", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.scene->mMeshes[0];
    ASSERT_EQ(joints, mesh->mNumBones);
    for (size_t j = 0; j < joints; ++j) {
        const std::string k = std::to_string(j);
        const std::string expected = j % 3 == 0 ? "j" + k : j % 2 == 0 ? "early" + k : "bone" + k;
        EXPECT_EQ(expected, std::string(mesh->mBones[j]->mName.data)) << j;
        EXPECT_EQ(2u, mesh->mBones[j]->mNumWeights) << j; // the two corners on position 0
    }
}

} // namespace
