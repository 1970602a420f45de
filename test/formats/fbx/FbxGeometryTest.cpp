/*
 * Writes small scenes in text and binary form, loads them into a Document and checks the
 * MeshGeometry, Skin and Cluster objects that come out, together with the warnings logged on the
 * way. The data runs from node lists through LoadObjects, which writes and parses the file, to
 * GetMesh, which fetches one geometry by its id. The tests fall into three groups: polygon and
 * control point tables, layer channels in their mapping and reference modes, and skins with their
 * clusters. Where a test checks messages, its logger must be in place before the load, and the
 * Loaded result must outlive the geometry pointers taken from it.
 */
#include "FbxTestDocs.h"
#include "FbxTestScene.h"

#include "formats/fbx/FBXDeformer.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXObjects.h"

#include "support/ErrorText.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

using namespace Vorlix::FBX;
using namespace FbxTest;
using VorlixTest::ErrorOf;

namespace {

// Keeps the parsed file, the settings and the document built from them together for one test.
// Members are destroyed in reverse order, so doc goes before the settings and the parse result it
// was constructed from.
struct Loaded {
    std::unique_ptr<ParsedDoc> parsed;
    ImportSettings settings;
    std::unique_ptr<Document> doc;
};

// Runs the whole path from nodes to document. Passing readAllLayers as false restricts a mesh to
// its first layer, which LayerChannels uses. The result lives on the heap, so settings keeps its
// address when the pointer is returned.
std::unique_ptr<Loaded> LoadObjects(std::vector<Node> objects, std::vector<Node> connections, bool binary,
                                    bool readAllLayers = true) {
    SceneSpec spec;
    spec.objects = std::move(objects);
    spec.connections = std::move(connections);
    std::unique_ptr<Loaded> d(new Loaded);
    // The outcomes below, such as a bad channel being dropped with a warning while its mesh stays,
    // are therefore those of non-strict mode.
    d->settings.strictMode = false;
    d->settings.readAllLayers = readAllLayers;
    d->parsed = ParseDoc(SceneFile(spec, binary));
    // Must come last: the constructor takes both the finished parser and the settings filled in
    // above.
    d->doc.reset(new Document(*d->parsed->parser, d->settings));
    return d;
}

// Returns null when the object could not be read as a mesh, which IndexOutOfRangeFailsTheGeometry
// relies on. The id itself has to exist, since the result of GetObject is dereferenced unchecked.
const MeshGeometry* GetMesh(const Loaded& d, uint64_t id) {
    return d.doc->GetObject(id)->Get<MeshGeometry>();
}

// The parameter is the encoding, true for binary and false for text, and goes straight to
// LoadObjects. Expectations are shared, so both encodings must give the same geometry and the same
// messages.
class FbxGeometry : public ::testing::TestWithParam<bool> {};

TEST_P(FbxGeometry, PolygonsAndControlPointTables) {
    // The default polygons, kept by most tests here, have 3, 4, 4 and 4 corners over 4 control
    // points. Vertices are stored one per corner, not one per control point, which gives the 15
    // seen throughout. The polygons start at vertices 0, 3, 7 and 11.
    MeshSpec m;
    m.compress = true;
    const auto d = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam());
    const MeshGeometry* g = GetMesh(*d, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetVertices().size(), 15u);
    EXPECT_EQ(g->GetFaceVertexCounts(), (std::vector<unsigned>{3, 4, 4, 4}));
    EXPECT_EQ(g->GetVertices()[6].y, 1.0f); // the quad's last corner is control point 3

    unsigned count = 0;
    // The reverse table: for one control point, the run of vertices made from it. Control point 1
    // is a corner of all four polygons, so its run has one vertex in each: 1, 4, 7 and 13.
    const unsigned* run = g->GetControlPointVertices(1, count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(std::vector<unsigned>(run, run + count), (std::vector<unsigned>{1, 4, 7, 13}));
    // The control points are 0 to 3, so 4 is one past the end. count still holds 4 from the call
    // above, so the next check shows that a refused lookup resets it to zero.
    EXPECT_EQ(g->GetControlPointVertices(4, count), nullptr);
    EXPECT_EQ(count, 0u);

    // The three probes are the first vertex of all, the first vertex after a polygon boundary, and
    // the last vertex, where an error of one in the running corner sums would show.
    EXPECT_EQ(g->GetFaceOfVertex(0), 0u);
    EXPECT_EQ(g->GetFaceOfVertex(3), 1u);
    EXPECT_EQ(g->GetFaceOfVertex(14), 3u);
    // Channels are numbered 0 to 7, so 8 is just outside; the getter must answer with an empty
    // list for it.
    EXPECT_TRUE(g->GetTextureCoords(8).empty());

    MeshSpec open;
    // A negative index closes a polygon, and here there is none. The five corners still become
    // vertices, but no face is ever completed, so the list of counts stays empty.
    open.polygons = {0, 1, 2, 2, 3};
    const auto o = LoadObjects({MeshNode(1, "G", open)}, {}, GetParam());
    EXPECT_EQ(GetMesh(*o, 1)->GetVertices().size(), 5u);
    EXPECT_TRUE(GetMesh(*o, 1)->GetFaceVertexCounts().empty());
}

TEST_P(FbxGeometry, IndexOutOfRangeFailsTheGeometry) {
    // Both values name control point 4, one past the last. 4 does so directly, while -5 also marks
    // the end of a polygon and stands for -(-5) - 1 = 4, so the range check has to follow the
    // decoding.
    for (int64_t bad : {4, -5}) {
        // A fresh logger for each value keeps the message of the first from satisfying the check
        // for the second.
        VorlixTest::ScopedTestLogger logger;
        MeshSpec m;
        m.polygons = {0, 1, bad, -1};
        const auto d = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam());
        EXPECT_EQ(GetMesh(*d, 1), nullptr);
        EXPECT_TRUE(logger.record().contains("polygon vertex index out of range"));
    }
}

// Each value is its own flat position times scale, so the expected result for any component can be
// worked out from where it sits in the array.
std::vector<double> Seq(size_t n, double scale) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) v.push_back(scale * static_cast<double>(i));
    return v;
}

TEST_P(FbxGeometry, LayerChannels) {
    VorlixTest::ScopedTestLogger logger;
    MeshSpec m;
    // Readable channels are mixed with ones that must be refused, to show that a refusal leaves
    // its neighbours alone. With 15 corners and 4 control points, the sizes are chosen to fit
    // exactly, to fall short (UV 1 has two pairs for four points) or to be one too long
    // (binormals).
    m.channels = {
        LayerChannel("LayerElementNormal", 0, "ByPolygonVertex", "Direct", "Normals", Value::Doubles(Seq(45, 1), true)),
        LayerChannel("LayerElementUV", 0, "ByPolygonVertex", "IndexToDirect", "UV", Value::Doubles({0, 0, 1, 0, 1, 1}),
                     "UVIndex", {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}, "map1"),
        LayerChannel("LayerElementUV", 1, "ByVertice", "Direct", "UV", Value::Doubles({0.5, 0.5, 0.25, 0.25})),
        LayerChannel("LayerElementColor", 0, "ByVertice", "IndexToDirect", "Colors", Value::Doubles(Seq(8, 0.125)),
                     "ColorIndex", {1, 0, 1, 0}),
        LayerChannel("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect", "Materials", Value::Ints({0, 1, 0, 2})),
        LayerChannel("LayerElementTangent", 0, "AllSame", "Direct", "Tangents", Value::Doubles({1, 0, 0})),
        LayerChannel("LayerElementBinormal", 0, "ByPolygonVertex", "Direct", "Binormals", Value::Doubles(Seq(48, 1))),
        LayerChannel("LayerElementUV", 8, "ByVertice", "Direct", "UV", Value::Doubles({0, 0})),
    };
    // A channel is only read when a layer refers to it. UV 5 is referred to but does not exist, UV
    // 8 exists but its number is over the limit, and the second layer names the normals again
    // after the first has already supplied them.
    m.layers = {{LayerRef("LayerElementNormal", 0), LayerRef("LayerElementUV", 0), LayerRef("LayerElementMaterial", 0),
                 LayerRef("LayerElementColor", 0), LayerRef("LayerElementTangent", 0),
                 LayerRef("LayerElementBinormal", 0), LayerRef("LayerElementUV", 8), LayerRef("LayerElementUV", 5)},
                {LayerRef("LayerElementUV", 1), LayerRef("LayerElementNormal", 0)}};
    const auto d = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam());
    const MeshGeometry* g = GetMesh(*d, 1);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetNormals().size(), 15u);
    // Normal 14 takes flat values 42, 43 and 44, so its z is the last number of the array.
    EXPECT_EQ(g->GetNormals()[14].z, 44.0f);
    ASSERT_EQ(g->GetTextureCoords(0).size(), 15u);
    EXPECT_EQ(g->GetTextureCoords(0)[2].y, 1.0f);
    EXPECT_EQ(g->GetUVChannelName(0), "map1");
    // UV 1 was written without a name, and the channel is still read; the name just stays empty.
    EXPECT_EQ(g->GetUVChannelName(1), "");
    ASSERT_EQ(g->GetTextureCoords(1).size(), 15u);
    EXPECT_EQ(g->GetTextureCoords(1)[1].x, 0.25f); // control point 1
    EXPECT_EQ(g->GetTextureCoords(1)[2].x, 0.0f);  // control point 2 has no data: zero
    ASSERT_EQ(g->GetVertexColors(0).size(), 15u);
    // Colours have four components, so entry 1 starts at flat value 4, and 4 * 0.125 = 0.5.
    EXPECT_EQ(g->GetVertexColors(0)[0].r, 0.5f); // control point 0 -> entry 1
    EXPECT_EQ(g->GetMaterialIndices(), (std::vector<int>{0, 1, 0, 2}));
    EXPECT_TRUE(g->GetTangents().empty());
    EXPECT_TRUE(g->GetBinormals().empty());

    const auto& log = logger.record();
    EXPECT_TRUE(log.contains("FBX: ignoring vertex channel LayerElementTangent 0: access type not implemented: "
                             "AllSame,Direct"));
    // 48 numbers make 16 vectors for 15 corners. With one value per corner, a wrong length drops
    // the whole channel instead of cutting it to fit.
    EXPECT_TRUE(log.contains("FBX: ignoring vertex channel LayerElementBinormal 0: length of input data unexpected "
                             "for ByPolygonVertex mapping: 16, expected 15"));
    // The number reported is the index of the element, not a count of channels read: at this point
    // only UV 0 has been taken.
    EXPECT_TRUE(log.contains("FBX: ignoring UV layer, maximum number of UV channels exceeded: 8 (limit is 8)"));
    EXPECT_TRUE(log.contains("FBX: failed to resolve vertex layer element: LayerElementUV, index: 5"));
    EXPECT_TRUE(log.contains("FBX: ignoring additional normal layer"));

    // UV 1 is referred to by the second layer alone, so it must vanish when only the first layer
    // is read.
    const auto firstOnly = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam(), false);
    EXPECT_TRUE(GetMesh(*firstOnly, 1)->GetTextureCoords(1).empty());
    EXPECT_TRUE(logger.record().contains("FBX: ignoring additional geometry layers"));
}

TEST_P(FbxGeometry, MaterialLayers) {
    struct Case {
        const char* what;
        std::vector<Node> channels;
        std::vector<int> expected;
        std::string message;
    };
    auto mat = [](int index, const std::string& mapping, const std::string& reference, std::vector<int64_t> values) {
        return LayerChannel("LayerElementMaterial", index, mapping, reference, "Materials", Value::Ints(values));
    };
    // Materials are kept per polygon, so a full list has 4 entries. "AllSame" keeps a single
    // entry, the first. A layer of nothing but -1 does not count as the material layer, which
    // leaves the place free for the next one. A short list is padded with 0, so {3, 1} becomes {3,
    // 1, 0, 0}, whereas a vertex channel given per polygon is dropped when it is short.
    const std::vector<Case> cases = {
        {"all same", {mat(0, "AllSame", "IndexToDirect", {2, 5})}, {2},
         "expected only a single material index, ignoring all except the first one"},
        {"dummy layer, then a real one",
         {mat(0, "ByPolygon", "IndexToDirect", {-1, -1, -1, -1}), mat(1, "ByPolygon", "IndexToDirect", {1, 1, 0, 0})},
         {1, 1, 0, 0}, "ignoring dummy material layer (all entries -1)"},
        {"unsupported mapping", {mat(0, "ByPolygon", "Direct", {1, 1, 0, 0})}, {},
         "ignoring material assignments, access type not implemented: ByPolygon,Direct"},
        {"short list is padded", {mat(0, "ByPolygon", "IndexToDirect", {3, 1})}, {3, 1, 0, 0},
         "length of input data unexpected for ByPolygon mapping: 2, expected 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger logger;
        MeshSpec m;
        m.channels = c.channels;
        m.layers = {{LayerRef("LayerElementMaterial", 0)}};
        // The second element goes into a layer of its own, so the dummy case shows that the search
        // carries on into later layers.
        if (c.channels.size() > 1) m.layers.push_back({LayerRef("LayerElementMaterial", 1)});
        const auto d = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam());
        EXPECT_EQ(GetMesh(*d, 1)->GetMaterialIndices(), c.expected);
        EXPECT_TRUE(logger.record().contains(c.message));
    }
}

// Tangents and binormals as Maya and Blender write them (with their W arrays),
// and under the older singular names.
TEST_P(FbxGeometry, TangentsAndBinormals) {
    for (bool plural : {true, false}) {
        SCOPED_TRACE(plural ? "Tangents" : "Tangent");
        const std::string t = plural ? "Tangents" : "Tangent";
        const std::string b = plural ? "Binormals" : "Binormal";
        std::vector<double> tangents;
        std::vector<double> binormals;
        for (int i = 0; i < 15; ++i) {
            tangents.insert(tangents.end(), {1, 0, 0});
            binormals.insert(binormals.end(), {0, 1, 0});
        }
        // Adds the W array, one number per corner, beside the vectors. The reader has to find the
        // vectors by name and leave this array out of their length, or the 15 expected below would
        // not match.
        auto channel = [](const std::string& key, const std::string& array, Value data, const std::string& w) {
            Node n = LayerChannel(key, 0, "ByPolygonVertex", "Direct", array, data, "", {}, "map1");
            n.children.push_back(Node(w, {Value::Doubles(std::vector<double>(15, 1.0))}));
            return n;
        };
        MeshSpec m;
        // The W name is built from the same singular or plural stem as its array, so each pass
        // uses one naming style throughout.
        m.channels = {channel("LayerElementTangent", t, Value::Doubles(tangents, true), t + "W"),
                      channel("LayerElementBinormal", b, Value::Doubles(binormals), b + "W")};
        m.layers = {{LayerRef("LayerElementTangent", 0), LayerRef("LayerElementBinormal", 0)}};
        const auto d = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam());
        const MeshGeometry* g = GetMesh(*d, 1);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->GetTangents().size(), 15u);
        ASSERT_EQ(g->GetBinormals().size(), 15u);
        EXPECT_EQ(g->GetTangents()[14].x, 1.0f);
        EXPECT_EQ(g->GetBinormals()[14].y, 1.0f);
    }
}

// One value per polygon reaches every corner of that polygon.
TEST_P(FbxGeometry, ByPolygonChannels) {
    MeshSpec m;
    // The four normals are +z, -z, +x and +y, so neighbouring polygons always differ and a value
    // reaching one corner too far shows up. The colours go through an index list as well: polygon
    // number to index, then index to colour.
    m.channels = {
        LayerChannel("LayerElementNormal", 0, "ByPolygon", "Direct", "Normals",
                     Value::Doubles({0, 0, 1, 0, 0, -1, 1, 0, 0, 0, 1, 0})),
        LayerChannel("LayerElementColor", 0, "ByPolygon", "IndexToDirect", "Colors",
                     Value::Doubles({1, 0, 0, 1, 0, 1, 0, 1}), "ColorIndex", {1, 0, 0, 1}),
    };
    m.layers = {{LayerRef("LayerElementNormal", 0), LayerRef("LayerElementColor", 0)}};
    const auto d = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam());
    const MeshGeometry* g = GetMesh(*d, 1);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetNormals().size(), 15u);
    // Polygons of 3, 4, 4 and 4 corners.
    const std::vector<float> z = {1, 1, 1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    // The last polygon has zero in both tables because its normal points along y.
    const std::vector<float> x = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(g->GetNormals()[i].z, z[i]) << i;
        EXPECT_EQ(g->GetNormals()[i].x, x[i]) << i;
    }
    ASSERT_EQ(g->GetVertexColors(0).size(), 15u);
    EXPECT_EQ(g->GetVertexColors(0)[0].g, 1.0f);  // polygon 0 takes colour 1
    EXPECT_EQ(g->GetVertexColors(0)[3].r, 1.0f);  // polygon 1 takes colour 0
    EXPECT_EQ(g->GetVertexColors(0)[14].g, 1.0f); // polygon 3 takes colour 1
}

// A channel that cannot be read is left out with one warning; the geometry
// and its other channels stay.
TEST_P(FbxGeometry, UnreadableChannelsAreLeftOut) {
    struct Case {
        const char* what;
        Node channel;
        std::string warning;
    };
    auto uv = [](const std::string& mapping, const std::string& reference, Value data, const std::string& indexName,
                 std::vector<int64_t> indices) {
        return LayerChannel("LayerElementUV", 0, mapping, reference, "UV", data, indexName, indices, "map1");
    };
    // Built by hand because LayerChannel takes a mapping as an argument, while this channel must
    // lack that child altogether.
    Node noMapping("LayerElementUV", {Value::I(0)},
                   {Node("ReferenceInformationType", {Value::S("Direct")}), Node("UV", {Value::Doubles({0, 0})})});
    // Each row breaks one thing. Index rows fail on a single bad entry: with two UV pairs the
    // valid indices are 0 and 1, so a 2 at the last corner or a -1 at corner 6 discards the
    // channel. Length rows count elements, not numbers: 4 doubles are 2 pairs against 4 polygons.
    // Three doubles cannot be split into pairs at all. The last two rows match only the start of
    // the parser's message.
    const std::vector<Case> cases = {
        {"index out of range", uv("ByVertice", "IndexToDirect", Value::Doubles({0, 0}), "UVIndex", {0, 1, 0, 0}),
         "FBX: ignoring vertex channel LayerElementUV 0: index out of range"},
        {"index past the data, by polygon vertex",
         uv("ByPolygonVertex", "IndexToDirect", Value::Doubles({0, 0, 1, 1}), "UVIndex",
            {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2}),
         "FBX: ignoring vertex channel LayerElementUV 0: index out of range"},
        {"negative index, by polygon vertex",
         uv("ByPolygonVertex", "IndexToDirect", Value::Doubles({0, 0, 1, 1}), "UVIndex",
            {0, 1, 0, 1, 0, 1, -1, 1, 0, 1, 0, 1, 0, 1, 0}),
         "FBX: ignoring vertex channel LayerElementUV 0: index out of range"},
        {"no data array", uv("ByVertice", "Direct", Value::Doubles({0, 0}), "", {}),
         "FBX: ignoring vertex channel LayerElementUV 0: no data array UV"},
        {"no index array", uv("ByPolygonVertex", "IndexToDirect", Value::Doubles({0, 0}), "", {}),
         "FBX: ignoring vertex channel LayerElementUV 0: no index array UVIndex"},
        {"unknown mapping", uv("ByEdge", "Direct", Value::Doubles({0, 0}), "", {}),
         "FBX: ignoring vertex channel LayerElementUV 0: access type not implemented: ByEdge,Direct"},
        {"too few indices", uv("ByPolygonVertex", "IndexToDirect", Value::Doubles({0, 0}), "UVIndex", {0, 0, 0}),
         "FBX: ignoring vertex channel LayerElementUV 0: length of input data unexpected for ByPolygonVertex "
         "mapping: 3, expected 15"},
        {"one value per polygon, too few", uv("ByPolygon", "Direct", Value::Doubles({0, 0, 1, 1}), "", {}),
         "FBX: ignoring vertex channel LayerElementUV 0: length of input data unexpected for ByPolygon mapping: 2, "
         "expected 4"},
        {"odd number of floats", uv("ByVertice", "Direct", Value::Doubles({0, 0, 1}), "", {}),
         "FBX: ignoring vertex channel LayerElementUV 0: FBX-Parser"},
        {"no mapping", noMapping, "FBX: ignoring vertex channel LayerElementUV 0: FBX-Parser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger logger;
        MeshSpec m;
        // A copy, because the cases are const and one of them still has to lose a child.
        Node channel = c.channel;
        // LayerChannel has no way to leave out the data array, so it is removed afterwards. The
        // position depends on the order in which LayerChannel writes its children and must follow
        // any change there.
        if (std::string(c.what) == "no data array") {
            channel.children.erase(channel.children.begin() + 4); // the "UV" array
        }
        // A sound second channel with one normal per control point. It comes after the broken one
        // in the layer, so its 15 values show that reading went on past the failure.
        m.channels = {channel, LayerChannel("LayerElementNormal", 0, "ByVertice", "Direct", "Normals",
                                            Value::Doubles(Seq(12, 1)))};
        m.layers = {{LayerRef("LayerElementUV", 0), LayerRef("LayerElementNormal", 0)}};
        const auto d = LoadObjects({MeshNode(1, "G", m)}, {}, GetParam());
        const MeshGeometry* g = GetMesh(*d, 1);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->GetFaceVertexCounts().size(), 4u);
        EXPECT_TRUE(g->GetTextureCoords(0).empty());
        // The name must go with the data: most of these channels are called "map1", yet none of
        // that may remain.
        EXPECT_EQ(g->GetUVChannelName(0), "");
        EXPECT_EQ(g->GetNormals().size(), 15u);
        EXPECT_TRUE(logger.record().contains(c.warning)) << c.warning;
    }
}

std::vector<double> Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TEST_P(FbxGeometry, SkinsAndClusters) {
    VorlixTest::ScopedTestLogger logger;
    std::vector<double> link = Identity();
    // The matrix is written flat with its translation in elements 12 to 14. After loading, element
    // 12 is found in a4, which is checked below.
    link[12] = 5; // translation x
    // Gives each cluster both matrices, so that the extra children, the index and weight arrays,
    // are all that differs between them.
    auto cluster = [&](int64_t id, std::vector<Node> extra) {
        std::vector<Node> children = {Node("Transform", {Value::Doubles(Identity())}),
                                      Node("TransformLink", {Value::Doubles(link)})};
        children.insert(children.end(), extra.begin(), extra.end());
        return Obj("Deformer", id, "C" + std::to_string(id), "Cluster", children);
    };
    // Cluster 10 is complete and 11 has neither array, which is allowed and means no influence.
    // Cluster 12 has indices without weights and 13 has two indices for one weight, so both are
    // refused. Cluster 14 is well formed but has no usable bone.
    const std::vector<Node> objects = {
        MeshNode(1, "G", MeshSpec()),
        Obj("Deformer", 2, "OldSkin", "Skin"),
        Obj("Deformer", 3, "Skin", "Skin", {Node("Link_DeformAcuracy", {Value::D(50)})}),
        cluster(10, {Node("Indexes", {Value::Ints({0, 1, 2})}), Node("Weights", {Value::Doubles({1, 0.5, 0.25})})}),
        cluster(11, {}),
        cluster(12, {Node("Indexes", {Value::Ints({0})})}),
        cluster(13, {Node("Indexes", {Value::Ints({0, 1})}), Node("Weights", {Value::Doubles({1})})}),
        cluster(14, {}),
        Obj("Model", 20, "BoneA", "LimbNode"),
        Obj("Model", 21, "BoneB", "LimbNode"),
        Obj("Model", 22, "Effector", "IKEffector"),
    };
    // Links run from child to parent. Cluster 10 gets two bones to show which one is kept, and
    // cluster 14 gets only the IKEffector, which is not accepted as a bone. Skin 3 also receives
    // another skin and a bone linked to a property, neither of which may end up among its
    // clusters.
    const std::vector<Node> connections = {Link(2, 1),   Link(3, 1),   Link(10, 3),  Link(11, 3),  Link(12, 3),
                                           Link(13, 3),  Link(14, 3),  Link(2, 3),   Link(20, 10), Link(21, 10),
                                           Link(20, 11), Link(20, 12), Link(20, 13), Link(22, 14), Link(20, 3, "x")};
    const auto d = LoadObjects(objects, connections, GetParam());
    const MeshGeometry* g = GetMesh(*d, 1);
    ASSERT_NE(g, nullptr);
    const Skin* skin = g->GetSkin();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->Name(), "Deformer::Skin"); // the last skin linked wins
    EXPECT_EQ(skin->DeformAccuracy(), 50.0f);
    // Only clusters 10 and 11 survive of the five linked, in the order of their links. The refused
    // ones cost the skin nothing else.
    ASSERT_EQ(skin->Clusters().size(), 2u);
    const Cluster* c = skin->Clusters()[0];
    EXPECT_EQ(c->GetIndices(), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(c->GetWeights(), (std::vector<float>{1, 0.5f, 0.25f}));
    EXPECT_EQ(c->TransformLink().a4, 5.0f);
    EXPECT_EQ(c->TargetNode()->Name(), "Model::BoneB"); // the later link
    EXPECT_TRUE(skin->Clusters()[1]->GetIndices().empty());

    const auto& log = logger.record();
    EXPECT_TRUE(log.contains("either Indexes or Weights are missing from Cluster"));
    EXPECT_TRUE(log.contains("sizes of index and weight array don't match up"));
    EXPECT_TRUE(log.contains("failed to read target Node for Cluster"));
    EXPECT_TRUE(log.contains("failed to read source object for incomingCluster -> Skin link, ignoring"));
}

// Runs each test once per encoding and names the runs "Text" and "Binary" in place of a bare
// number.
INSTANTIATE_TEST_SUITE_P(Encodings, FbxGeometry, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

} // namespace
