/*
 * Checks the FBX document layer directly, without converting to a scene. Load writes a SceneSpec
 * as text or binary, parses it and constructs a Document, which indexes objects by id and links by
 * both ends. The objects behind the ids are built later, on the first Get, and building one can
 * follow its links and build others. So the tests look for errors in the file's structure around
 * Load, and for trouble with a single object right after the Get that causes it.
 */
#include "FbxTestDocs.h"
#include "FbxTestScene.h"

#include "formats/fbx/FBXMaterial.h"
#include "formats/fbx/FBXObjects.h"

#include "support/ErrorText.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

using namespace Vorlix::FBX;
using namespace FbxTest;
using VorlixTest::ErrorOf;

namespace {

// Members are destroyed in reverse order, so doc goes before the settings and the parsed input it
// was made from. Keep doc last.
struct LoadedDoc {
    std::unique_ptr<ParsedDoc> parsed;
    ImportSettings settings;
    std::unique_ptr<Document> doc;

    template <typename T>
    const T* Get(uint64_t id) const {
        // The first request builds the object; later ones return the same one. Null means that the
        // id is not in the file or that no object could be built for it. In strict mode a failing
        // build throws from here.
        LazyObject* lazy = doc->GetObject(id);
        return lazy ? lazy->Get<T>() : nullptr;
    }
};

std::unique_ptr<LoadedDoc> Load(const SceneSpec& spec, bool binary, bool strict = false) {
    std::unique_ptr<LoadedDoc> d(new LoadedDoc);
    // Has to be set before the Document is constructed, because the constructor already checks the
    // file version and chooses between an error and a warning.
    d->settings.strictMode = strict;
    d->parsed = ParseDoc(SceneFile(spec, binary));
    d->doc.reset(new Document(*d->parsed->parser, d->settings));
    return d;
}

class FbxDocument : public ::testing::TestWithParam<bool> {};

TEST_P(FbxDocument, FileVersions) {
    struct Case {
        int32_t version;
        bool strict;
        std::string error;
        bool warns;
    };
    const std::string tooNew = "FBX-DOM unsupported, newer format version, supported are versions 7.1 to 7.5 (7100 "
                               "to 7500) (turn off strict mode to try anyhow) ";
    // Below 7100 the file is refused even without strict mode. Above 7500 strict mode decides:
    // 7501 with it is an error, 7700 without it warns and loads.
    const std::vector<Case> cases = {
        {7100, true, "", false},
        {7300, true, "", false},
        {7400, true, "", false},
        {7500, true, "", false},
        {7099, false, "FBX-DOM unsupported, old format version, supported are versions 7.1 to 7.5 (7100 to 7500)", false},
        {7501, true, tooNew, false},
        {7700, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        VorlixTest::ScopedTestLogger logger;
        SceneSpec spec;
        spec.version = c.version;
        std::unique_ptr<LoadedDoc> d;
        // ErrorOf yields the text of the thrown error, or an empty string. When Load throws, d is
        // not assigned, so the checks below run just for the versions that load.
        EXPECT_EQ(ErrorOf([&] { d = Load(spec, GetParam(), c.strict); }), c.error);
        EXPECT_EQ(logger.record().contains("trying to read it nevertheless"), c.warns);
        if (d) {
            EXPECT_EQ(d->doc->FBXVersion(), static_cast<unsigned>(c.version));
            EXPECT_EQ(d->doc->Creator(), "vorlix tests");
        }
    }
}

TEST_P(FbxDocument, ObjectIndexAndConnections) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    // Id 11 occurs twice, and the later B2 is the one kept. The type Geometr is one letter short
    // of Geometry and must not pass a filter for the full name.
    spec.objects = {Obj("Model", 10, "A", "Null"),    Obj("Model", 11, "B", "Null"),
                    Obj("Geometry", 20, "G", "Mesh"), Obj("Geometr", 21, "H", "Mesh"),
                    Obj("Model", 11, "B2", "Null"),   Obj("AnimationStack", 30, "Take 001", "")};
    // Source 99 and destination 77 do not exist, so those two links are dropped. What remains into
    // model 10 comes from 20, 21 and 11, numbered 0, 1 and 2. Geometry 20 also goes to model 11,
    // under a property name.
    spec.connections = {Link(20, 10), Link(99, 10), Link(21, 10), Node("C", {Value::S("OO"), Value::L(11), Value::L(10), Value::S("x")}),
                        Link(10, 0), Link(11, 77), Link(20, 11, "Prop")};
    const auto d = Load(spec, GetParam());
    const Document& doc = *d->doc;

    EXPECT_TRUE(logger.record().contains("encountered duplicate object id, ignoring first occurrence"));
    EXPECT_TRUE(logger.record().contains("source object for connection does not exist"));
    EXPECT_TRUE(logger.record().contains("destination object for connection does not exist"));
    ASSERT_NE(doc.GetObject(0), nullptr);
    EXPECT_EQ(doc.GetObject(0)->Get()->Name(), "Model::RootNode");
    EXPECT_EQ(doc.Objects().size(), 6u); // root plus five ids
    EXPECT_EQ(d->Get<Model>(11)->Name(), "Model::B2");
    EXPECT_EQ(doc.AnimationStackIds(), std::vector<uint64_t>{30});

    const std::vector<const Connection*> all = doc.GetConnectionsByDestinationSequenced(10);
    ASSERT_EQ(all.size(), 3u);
    // Dropped links use up no number: the file order is kept without gaps.
    EXPECT_EQ(all[0]->InsertionOrder(), 0u);
    EXPECT_EQ(all[1]->InsertionOrder(), 1u);
    EXPECT_EQ(all[2]->InsertionOrder(), 2u);
    EXPECT_EQ(all[2]->PropertyName(), ""); // a fourth value of an "OO" link is ignored

    const std::vector<const Connection*> geometry = doc.GetConnectionsByDestinationSequenced(10, "Geometry");
    ASSERT_EQ(geometry.size(), 1u);
    EXPECT_EQ(geometry[0]->src, 20u);
    // Both links out of geometry 20 lead to models, so the filter Model keeps both, while the
    // shortened Mode keeps none.
    EXPECT_EQ(doc.GetConnectionsBySourceSequenced(20).size(), 2u);
    EXPECT_EQ(doc.GetConnectionsBySourceSequenced(20, "Model").size(), 2u);
    EXPECT_EQ(doc.GetConnectionsBySourceSequenced(20, "Mode").size(), 0u);
    EXPECT_EQ(doc.GetConnectionsBySourceSequenced(20)[1]->PropertyName(), "Prop");
}

// Ids that a multiplicative hash sends to one slot: j / 0x9E3779B97F4A7C15
// modulo 2^64 for small j. Every object is found all the same, and ids not
// in the file are not.
TEST_P(FbxDocument, ObjectsWhoseIdsCollideAreFound) {
    const uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    uint64_t inverse = multiplier;
    // Newton's iteration for the inverse modulo 2^64. An odd number is its own inverse modulo 8,
    // so the start has 3 correct bits, and each step doubles them: 6, 12, 24, 48, 96. The fifth
    // step already covers all 64.
    for (int i = 0; i < 6; ++i) inverse *= 2 - multiplier * inverse;
    std::vector<uint64_t> ids, absent;
    // id * multiplier wraps around to j, so the high bits of the product are zero for these small
    // j and a hash that takes them gives one slot. Starting at 1 keeps out id 0, which belongs to
    // the root.
    for (uint64_t j = 1; ids.size() < 40 || absent.size() < 5; ++j) {
        const uint64_t id = inverse * j;
        // Ids from 2^62 up are skipped, so the rest stay positive as int64_t. The first 40 go into
        // the file; later ones serve as ids that must not be found.
        if (id < (uint64_t(1) << 62)) (ids.size() < 40 ? ids : absent).push_back(id);
    }
    SceneSpec spec;
    for (size_t k = 0; k < ids.size(); ++k) {
        spec.objects.push_back(Obj("Model", static_cast<int64_t>(ids[k]), "M" + std::to_string(k), "Null"));
        // Each model hangs under the one before it and the first under the root, so the colliding
        // ids are looked up as both ends of links.
        spec.connections.push_back(Link(static_cast<int64_t>(ids[k]), k ? static_cast<int64_t>(ids[k - 1]) : 0));
    }
    const auto d = Load(spec, GetParam());
    for (size_t k = 0; k < ids.size(); ++k) {
        const Model* model = d->Get<Model>(ids[k]);
        ASSERT_NE(model, nullptr) << k;
        EXPECT_EQ(model->Name(), "Model::M" + std::to_string(k));
        const std::vector<const Connection*> up = d->doc->GetConnectionsBySourceSequenced(ids[k]);
        ASSERT_EQ(up.size(), 1u) << k;
        EXPECT_EQ(up[0]->dest, k ? ids[k - 1] : 0u);
    }
    for (uint64_t id : absent) EXPECT_EQ(d->doc->GetObject(id), nullptr);
}

TEST_P(FbxDocument, StructuralErrors) {
    SceneSpec zero;
    // Id 0 is taken by the implicit root node, so an object in the file may not use it.
    zero.objects = {Obj("Model", 0, "A", "Null")};
    EXPECT_NE(ErrorOf([&] { Load(zero, GetParam()); }).find("encountered object with implicitly defined id 0"),
              std::string::npos);
    SceneSpec noId;
    noId.objects = {Node("Model").WithScope()};
    EXPECT_NE(ErrorOf([&] { Load(noId, GetParam()); }).find("expected ID after object key"), std::string::npos);

    std::vector<Node> nodes = SceneNodes(SceneSpec());
    // The last top-level node is Connections; the error expected below depends on that order.
    nodes.pop_back();
    const std::string noConnections = GetParam() ? WriteBinary(nodes) : WriteText(nodes);
    ImportSettings settings;
    const auto parsed = ParseDoc(noConnections);
    EXPECT_EQ(ErrorOf([&] { Document doc(*parsed->parser, settings); }), "FBX-DOM no Connections dictionary found");
    // This input has neither a header nor connections, and the header is the one reported, since
    // it is checked first.
    const auto empty = ParseDoc(GetParam() ? WriteBinary({Node("X").WithScope()}) : WriteText({Node("X").WithScope()}));
    EXPECT_EQ(ErrorOf([&] { Document doc(*empty->parser, settings); }), "FBX-DOM no FBXHeaderExtension dictionary found");
}

// A template is found later under its object type and template name joined by a dot, such as
// Model.FbxNode. The two FbxSurfacePhong entries therefore share one key.
std::vector<Node> Definitions() {
    auto objectType = [](const std::string& type, const std::string& templ, std::vector<Node> records) {
        Node pt("PropertyTemplate", {Value::S(templ)}, {Props(std::move(records))});
        return Node("ObjectType", {Value::S(type)}, {Node("Count", {Value::I(1)}), pt});
    };
    return {objectType("Model", "FbxNode", {P("RotationOrder", "enum", {Value::I(2)})}),
            objectType("Material", "FbxSurfacePhong", {P("Shininess", "double", {Value::D(5)})}),
            objectType("Material", "FbxSurfacePhong", {P("Shininess", "double", {Value::D(20)})}),
            objectType("NodeAttribute", "FbxCamera", {P("FieldOfView", "double", {Value::D(40)})})};
}

TEST_P(FbxDocument, TemplatesAndPropertyTables) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.definitions = Definitions();
    spec.globals = {P("TimeMode", "enum", {Value::I(17)}), P("CustomFrameRate", "double", {Value::D(24)})};
    spec.objects = {Obj("Model", 1, "Plain", "Null"),
                    Obj("Model", 2, "Own", "Null", {Props({P("RotationOrder", "enum", {Value::I(7)})})}),
                    Obj("Model", 3, "Spheric", "Null", {Props({P("RotationOrder", "enum", {Value::I(6)})})}),
                    Obj("NodeAttribute", 4, "Cam", "Camera"), Obj("NodeAttribute", 5, "N", "Null"),
                    Obj("Material", 6, "M", "", {Node("ShadingModel", {Value::S("phong")})})};
    const auto d = Load(spec, GetParam());
    EXPECT_EQ(d->doc->GlobalSettings().TimeMode(), 0); // out of range
    EXPECT_EQ(d->doc->GlobalSettings().CustomFrameRate(), 24.0f);

    const Model* plain = d->Get<Model>(1);
    ASSERT_NE(plain, nullptr);
    // Without Properties70 the template itself answers.
    EXPECT_EQ(&plain->Props(), d->doc->Templates().at("Model.FbxNode").get());
    EXPECT_EQ(plain->RotationOrder(), Model::RotOrder_EulerYZX);
    // An object's own value beats the template even when it is out of range: 7 is one past
    // SphericXYZ at 6 and reads as EulerXYZ, not as the template's 2.
    EXPECT_EQ(d->Get<Model>(2)->RotationOrder(), Model::RotOrder_EulerXYZ);
    EXPECT_EQ(d->Get<Model>(3)->RotationOrder(), Model::RotOrder_SphericXYZ);
    // Of the three models built so far, model 1 alone has no Properties70. Camera 4 and material 6
    // have not been requested yet and so have logged nothing.
    EXPECT_EQ(logger.record().count("property table (Properties70) not found"), 1u);

    logger.record().clear();
    const Camera* cam = d->Get<Camera>(4);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(PropertyGet<float>(cam->Props(), "FieldOfView", 0.0f), 40.0f);
    EXPECT_TRUE(logger.record().contains("property table (Properties70) not found"));
    logger.record().clear();
    EXPECT_NE(d->Get<Null>(5), nullptr);
    EXPECT_FALSE(logger.record().contains("property table (Properties70) not found"));
    // The later of two templates with one key is kept.
    EXPECT_EQ(PropertyGet<float>(d->Get<Material>(6)->Props(), "Shininess", 0.0f), 20.0f);
}

TEST_P(FbxDocument, ObjectFactoryAndModelLinks) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Cube", "Mesh"),
                    Obj("Material", 3, "Second", "", {Node("ShadingModel", {Value::S("lambert")})}),
                    Obj("Material", 2, "First", "", {Node("ShadingModel", {Value::S("Phong")})}),
                    Obj("Geometry", 4, "Curve", "NurbsCurve"), Obj("NodeAttribute", 5, "Nul", "Null"),
                    Obj("Model", 6, "Effector", "IKEffector"), Obj("Model", 7, "Self", "Null"),
                    Obj("Deform", 8, "X", "Skin")};
    // Model 1 receives materials 3 and then 2, a NurbsCurve geometry that cannot be built, a Null
    // attribute and model 7, which also links to itself.
    spec.connections = {Link(3, 1), Link(2, 1), Link(4, 1), Link(5, 1), Link(7, 1), Link(7, 7)};
    const auto d = Load(spec, GetParam());

    const Model* cube = d->Get<Model>(1);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube, d->Get<Model>(1)); // built once
    EXPECT_EQ(cube->Name(), "Model::Cube"); // binary "Cube\0\x01Model" reads as the text form
    ASSERT_EQ(cube->GetMaterials().size(), 2u);
    EXPECT_EQ(cube->GetMaterials()[0]->Name(), "Material::Second"); // link order, not id order
    // Phong with a capital is not a recognized name. It is reported but kept as written.
    EXPECT_EQ(cube->GetMaterials()[1]->GetShadingModel(), "Phong");
    EXPECT_TRUE(logger.record().contains("shading mode not recognized: Phong"));
    EXPECT_TRUE(cube->GetGeometry().empty());
    EXPECT_TRUE(logger.record().contains("failed to read source object for incoming Model link, ignoring"));
    EXPECT_TRUE(cube->IsNull());
    EXPECT_EQ(cube->Shading(), "Y");

    // The ids stay in the index, so GetObject still returns an entry; the Get on that entry gives
    // null for kinds that are not built.
    EXPECT_EQ(d->doc->GetObject(6)->Get(), nullptr);
    EXPECT_EQ(d->doc->GetObject(8)->Get(), nullptr);
    // A model linked to itself gets none for its own request and is still built.
    EXPECT_NE(d->Get<Model>(7), nullptr);
}

// Attributes of a model in link order, each once, for none, one and several links.
TEST_P(FbxDocument, ModelAttributesInLinkOrderOnce) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "None", "Null"),     Obj("Model", 2, "One", "Null"),
                    Obj("Model", 3, "Several", "Null"),  Obj("NodeAttribute", 5, "A", "Null"),
                    Obj("NodeAttribute", 6, "B", "Null"), Obj("NodeAttribute", 7, "C", "Null")};
    // Model 3 gets 7, 5, 7, 6, 5. Keeping the first of each leaves 7, 5, 6, which are named C, A,
    // B.
    spec.connections = {Link(5, 2), Link(7, 3), Link(5, 3), Link(7, 3), Link(6, 3), Link(5, 3)};
    const auto d = Load(spec, GetParam());
    auto names = [](const Model* m) {
        std::vector<std::string> out;
        for (const NodeAttribute* a : m->GetAttributes()) {
            out.push_back(a->Name());
        }
        return out;
    };
    ASSERT_NE(d->Get<Model>(1), nullptr);
    EXPECT_TRUE(d->Get<Model>(1)->GetAttributes().empty());
    ASSERT_NE(d->Get<Model>(2), nullptr);
    EXPECT_EQ(names(d->Get<Model>(2)), (std::vector<std::string>{"NodeAttribute::A"}));
    // Has to come before model 3 is requested, because building that one logs this message.
    EXPECT_FALSE(logger.record().contains("object linked to the model more than once"));
    ASSERT_NE(d->Get<Model>(3), nullptr);
    EXPECT_EQ(d->Get<Model>(3)->GetAttributes().size(), 3u);
    EXPECT_EQ(names(d->Get<Model>(3)),
              (std::vector<std::string>{"NodeAttribute::C", "NodeAttribute::A", "NodeAttribute::B"}));
    EXPECT_TRUE(logger.record().contains("object linked to the model more than once, using it once"));
}

TEST_P(FbxDocument, FailingConstructorFailsOnlyInStrictMode) {
    SceneSpec spec;
    // A UV scaling needs two numbers. With one given, reading the second fails, which is the
    // missing token at index 1.
    spec.objects = {Obj("Material", 1, "M", "", {Node("ShadingModel", {Value::S("phong")})}),
                    Obj("Texture", 2, "Bad", "", {Node("ModelUVScaling", {Value::D(1)})})};
    spec.connections = {Link(2, 1, "DiffuseColor")};
    {
        VorlixTest::ScopedTestLogger logger;
        const auto d = Load(spec, GetParam());
        // Requesting the material builds the texture linked to it, so the texture's failure shows
        // up here, as a warning and a missing entry; the material itself survives.
        const Material* m = d->Get<Material>(1);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->Textures().empty());
        EXPECT_TRUE(logger.record().contains("failed to read source object for texture link, ignoring"));
        EXPECT_EQ(logger.record().count("missing token at index 1"), 1u);
        EXPECT_EQ(d->doc->GetObject(2)->Get(), nullptr); // failed once, not retried
        EXPECT_EQ(logger.record().count("missing token at index 1"), 1u);
    }
    // Loading succeeds in strict mode too, since neither object is built yet; the texture's error
    // then passes through the material to the caller.
    const auto strict = Load(spec, GetParam(), true);
    EXPECT_NE(ErrorOf([&] { strict->Get<Material>(1); }).find("missing token at index 1"), std::string::npos);
}

TEST_P(FbxDocument, TexturesOfAMaterial) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Material", 1, "M", "", {Node("ShadingModel", {Value::S("phong")})}),
                    Obj("Texture", 2, "T1", "", {Node("RelativeFilename", {Value::S("a.png")})}),
                    Obj("Texture", 3, "T2", "",
                        {Node("RelativeFilename", {Value::S("b.png")}), Node("ModelUVScaling", {Value::D(2), Value::D(3)}),
                         Node("Cropping", {Value::I(1), Value::I(2), Value::I(3), Value::I(4)})}),
                    Obj("LayeredTexture", 4, "L", "", {Node("BlendModes", {Value::I(1)})}),
                    Obj("Material", 5, "Other", "", {Node("ShadingModel", {Value::S("phong")})})};
    // Textures 2 and 3 both claim DiffuseColor, and the later link wins. The third link has no
    // property name and adds no entry to the material's textures.
    spec.connections = {Link(2, 1, "DiffuseColor"), Link(3, 1, "DiffuseColor"), Link(2, 1),
                        Link(4, 1, "NormalMap"), Link(2, 4), Link(5, 4)};
    const auto d = Load(spec, GetParam());
    const Material* m = d->Get<Material>(1);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(logger.record().contains("duplicate texture link: DiffuseColor"));
    ASSERT_EQ(m->Textures().size(), 1u);
    const Texture* t = m->Textures().at("DiffuseColor");
    EXPECT_EQ(t->RelativeFilename(), "b.png");
    EXPECT_EQ(t->UVScaling().y, 3.0f);
    EXPECT_EQ(t->Crop()[3], 4);
    const Texture* t1 = d->Get<Texture>(2);
    EXPECT_EQ(t1->UVScaling().x, 1.0f);
    EXPECT_EQ(t1->Crop()[0], 0);
    ASSERT_EQ(m->LayeredTextures().size(), 1u);
    const LayeredTexture* layered = m->LayeredTextures().at("NormalMap");
    EXPECT_EQ(layered->GetBlendMode(), 1);
    EXPECT_EQ(layered->Alpha(), 1.0f);
    EXPECT_EQ(layered->getTexture(), nullptr); // fed by a texture, then by a material
}

// Materials fed by layered textures fed by materials: building the first
// builds the whole chain through the links, which ends at a depth limit.
TEST(FbxDocumentLimits, LongChainsOfLinkedObjectsEnd) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    // 300 pairs make a chain of 600 objects: material 1000 is fed by layered texture 5000, that
    // one by material 1001, and so on. The id ranges, 1000 to 1299 and 5000 to 5299, must stay
    // apart if pairs is raised.
    const int pairs = 300;
    for (int i = 0; i < pairs; ++i) {
        spec.objects.push_back(Obj("Material", 1000 + i, "M", "", {Node("ShadingModel", {Value::S("phong")})}));
        spec.objects.push_back(Obj("LayeredTexture", 5000 + i, "L", ""));
        spec.connections.push_back(Link(5000 + i, 1000 + i, "DiffuseColor"));
        if (i + 1 < pairs) spec.connections.push_back(Link(1000 + i + 1, 5000 + i));
    }
    const auto d = Load(spec, true);
    // The limit cuts the chain further down; the first material is still built instead of failing
    // along with the part that is too deep.
    EXPECT_NE(d->Get<Material>(1000), nullptr);
    EXPECT_TRUE(logger.record().contains("objects refer to each other too deeply"));
}

INSTANTIATE_TEST_SUITE_P(Encodings, FbxDocument, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

} // namespace
