// Helpers of the Collada writer tests: an export into memory files, the
// document parsed, and material builders.
#pragma once

#include "formats/export/ExportTestUtil.h"

#include <vorlix/Exporter.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ColladaExportTest {

using namespace ExportTest;

/** The files of one "collada" export through a RecordingIOSystem. */
struct DaeExport {
    bool ok = false;
    std::string error;
    std::shared_ptr<RecordingIOSystem::Files> files;
    std::string text;  // the document
    pugi::xml_document doc;
    bool parsed = false;

    pugi::xml_node root() const { return doc.child("COLLADA"); }
    pugi::xml_node Select(const char* xpath) const { return doc.select_node(xpath).node(); }
    pugi::xpath_node_set SelectAll(const char* xpath) const { return doc.select_nodes(xpath); }
    bool Has(const std::string& file) const { return files->content.count(file) != 0; }
    const std::string& File(const std::string& file) const { return files->content.at(file); }
};

/** The rules of the COLLADA 1.4.1 schema that the writer's output could
 *  break, checked one by one: ids are valid xs:ID values and unique; every
 *  "#id" reference, surface image and sampler source names something that is
 *  there; every library holds an entry; a visual scene holds a node;
 *  <vertices> inputs carry only semantic and source; the elements of a
 *  common-profile effect and of each shading model come in the schema's order
 *  and only where the schema allows them; image paths hold no '\'; numbers
 *  are finite. */
inline void ExpectSchemaRules(const pugi::xml_document& doc) {
    const std::regex ncName("[A-Za-z_][A-Za-z0-9_.-]*");
    std::set<std::string> ids;
    for (const pugi::xpath_node& n : doc.select_nodes("//*[@id]")) {
        const std::string id = n.node().attribute("id").value();
        EXPECT_TRUE(std::regex_match(id, ncName)) << "id \"" << id << "\" of <" << n.node().name() << ">";
        EXPECT_TRUE(ids.insert(id).second) << "id \"" << id << "\" given twice";
    }
    // Names are xs:NCName too, though not unique; beyond ASCII, UTF-8 letters.
    const std::regex ncNameUtf8("([A-Za-z_]|[\\x80-\\xff])([A-Za-z0-9_.-]|[\\x80-\\xff])*");
    for (const pugi::xpath_node& n : doc.select_nodes("//@name")) {
        const std::string name = n.attribute().value();
        EXPECT_TRUE(std::regex_match(name, ncNameUtf8)) << "name \"" << name << "\" of <" << n.parent().name() << ">";
    }
    const char* const referring[] = {"//@url", "//input/@source", "//accessor/@source", "//instance_material/@target"};
    for (const char* xpath : referring) {
        for (const pugi::xpath_node& n : doc.select_nodes(xpath)) {
            const std::string ref = n.attribute().value();
            EXPECT_TRUE(ref.size() > 1 && ref[0] == '#' && ids.count(ref.substr(1))) << xpath << " = " << ref;
        }
    }
    for (const pugi::xpath_node& n : doc.select_nodes("//surface/init_from")) {
        EXPECT_TRUE(ids.count(n.node().text().get())) << "surface image " << n.node().text().get();
    }
    for (const pugi::xpath_node& n : doc.select_nodes("//profile_COMMON//sampler2D/source")) {
        const pugi::xml_node profile = n.node().parent().parent().parent();
        const std::string sid = n.node().text().get();
        EXPECT_TRUE(profile.find_child_by_attribute("newparam", "sid", sid.c_str())) << "sampler source " << sid;
    }
    for (const pugi::xml_node& child : doc.child("COLLADA").children()) {
        const std::string name = child.name();
        if (name.compare(0, 8, "library_") == 0) {
            EXPECT_TRUE(child.first_child()) << "<" << name << "> without entry";
        }
    }
    for (const pugi::xpath_node& n : doc.select_nodes("//visual_scene")) {
        EXPECT_TRUE(n.node().child("node")) << "visual scene without node";
    }
    for (const pugi::xpath_node& n : doc.select_nodes("//vertices/input")) {
        for (const pugi::xml_attribute& a : n.node().attributes()) {
            EXPECT_TRUE(std::string(a.name()) == "semantic" || std::string(a.name()) == "source")
                << "<vertices> input with " << a.name();
        }
    }

    const std::map<std::string, std::vector<std::string>> shading = {
        {"constant", {"emission", "reflective", "reflectivity", "transparent", "transparency", "index_of_refraction"}},
        {"lambert",
         {"emission", "ambient", "diffuse", "reflective", "reflectivity", "transparent", "transparency",
          "index_of_refraction"}},
        {"phong",
         {"emission", "ambient", "diffuse", "specular", "shininess", "reflective", "reflectivity", "transparent",
          "transparency", "index_of_refraction"}},
        {"blinn",
         {"emission", "ambient", "diffuse", "specular", "shininess", "reflective", "reflectivity", "transparent",
          "transparency", "index_of_refraction"}},
    };
    // The children's names (a shading model's as "shading") in the order
    // given, each at most once unless repeatable, and those that must be
    // there.
    const auto expectOrder = [&shading](const pugi::xml_node& parent, const std::vector<std::string>& order,
                                        const std::set<std::string>& repeatable,
                                        const std::set<std::string>& required) {
        size_t at = 0;
        std::set<std::string> seen;
        for (const pugi::xml_node& child : parent.children()) {
            const std::string name = shading.count(child.name()) ? "shading" : child.name();
            seen.insert(name);
            size_t i = at;
            while (i < order.size() && order[i] != name) ++i;
            EXPECT_LT(i, order.size()) << "<" << child.name() << "> out of place in <" << parent.name() << ">";
            if (i == order.size()) return;
            at = repeatable.count(name) ? i : i + 1;
        }
        for (const std::string& name : required) {
            EXPECT_TRUE(seen.count(name)) << "no " << name << " in <" << parent.name() << ">";
        }
    };
    for (const pugi::xpath_node& n : doc.select_nodes("//effect/profile_COMMON")) {
        expectOrder(n.node(), {"asset", "image", "newparam", "technique", "extra"}, {"image", "newparam", "extra"},
                    {"technique"});
    }
    for (const pugi::xpath_node& n : doc.select_nodes("//effect/profile_COMMON/technique")) {
        expectOrder(n.node(), {"asset", "image", "shading", "extra"}, {"image", "extra"}, {"shading"});
        for (const pugi::xml_node& model : n.node().children()) {
            const auto found = shading.find(model.name());
            if (found != shading.end()) expectOrder(model, found->second, {}, {});
        }
    }

    for (const pugi::xpath_node& n : doc.select_nodes("//image/init_from")) {
        EXPECT_EQ(std::string::npos, std::string(n.node().text().get()).find('\\')) << n.node().text().get();
    }
    const char* const numbers[] = {"//float_array", "//matrix", "//color", "//float", "//asset/unit/@meter"};
    for (const char* xpath : numbers) {
        for (const pugi::xpath_node& n : doc.select_nodes(xpath)) {
            std::istringstream in(n.attribute() ? n.attribute().value() : n.node().text().get());
            std::string word;
            while (in >> word) {
                char* end = nullptr;
                const double value = std::strtod(word.c_str(), &end);
                EXPECT_TRUE(*end == '\0' && std::isfinite(value)) << xpath << ": " << word;
            }
        }
    }
}

/** Exports the scene as "collada" to path; configure may set up the file
 *  system (refusals, failing writes). The document is parsed when written
 *  and held to the schema's rules. */
inline std::unique_ptr<DaeExport> ExportDae(const vxScene* scene, const std::string& path = "out/model.dae",
                                            const std::function<void(RecordingIOSystem&)>& configure = nullptr) {
    std::unique_ptr<DaeExport> r(new DaeExport());
    Vorlix::Exporter exporter;
    auto* io = new RecordingIOSystem();
    if (configure) configure(*io);
    r->files = io->files();
    exporter.SetIOHandler(io);
    r->ok = exporter.Export(scene, "collada", path.c_str()) == vxReturn_SUCCESS;
    r->error = exporter.GetErrorString();
    auto found = r->files->content.find(path);
    if (found != r->files->content.end()) {
        r->text = found->second;
        const pugi::xml_parse_result parse = r->doc.load_string(r->text.c_str());
        r->parsed = static_cast<bool>(parse);
        EXPECT_TRUE(r->parsed || !r->ok) << parse.description() << " at " << parse.offset;
        if (r->ok && r->parsed) ExpectSchemaRules(r->doc);
    }
    return r;
}

inline vxVector3D V(float x, float y, float z) {
    return vxVector3D(x, y, z);
}

inline void AddColor(vxMaterial* m, const char* key, float r, float g, float b, float a) {
    vxColor4D c(r, g, b, a);
    m->AddProperty(&c, 1, key, 0, 0);
}

inline void AddFloat(vxMaterial* m, const char* key, float v) {
    m->AddProperty(&v, 1, key, 0, 0);
}

inline void AddInt(vxMaterial* m, const char* key, int v) {
    m->AddProperty(&v, 1, key, 0, 0);
}

inline void AddTexture(vxMaterial* m, vxTextureType type, const std::string& path, int uvSet = -1) {
    vxString s(path);
    m->AddProperty(&s, _VX_MATKEY_TEXTURE_BASE, type, 0);
    if (uvSet >= 0) m->AddProperty(&uvSet, 1, _VX_MATKEY_UVWSRC_BASE, type, 0);
}

/** A compressed texture holding the bytes, with the format hint. */
inline vxTexture* CompressedTexture(const std::string& bytes, const char* hint) {
    vxTexture* t = new vxTexture();
    t->mWidth = static_cast<unsigned int>(bytes.size());
    t->mHeight = 0;
    std::strncpy(t->achFormatHint, hint, sizeof t->achFormatHint);
    t->pcData = new vxTexel[(bytes.size() + sizeof(vxTexel) - 1) / sizeof(vxTexel) + 1]();
    std::memcpy(t->pcData, bytes.data(), bytes.size());
    return t;
}

/** Gives the scene the textures (owned by it from now on). */
inline void SetTextures(vxScene& scene, const std::vector<vxTexture*>& textures) {
    scene.mNumTextures = static_cast<unsigned int>(textures.size());
    scene.mTextures = CopyArray(textures);
}

/** A root with one child "child" that holds one triangle mesh. */
inline std::unique_ptr<vxScene> OneChildScene(vxMaterial* material = nullptr) {
    SceneBuilder b;
    if (material) b.AddMaterial(material);
    const unsigned int mesh = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    b.AddNode("child", vxMatrix4x4(), {mesh});
    return b.Build(false);
}

/** The texts of the elements at xpath, in document order. */
inline std::vector<std::string> Texts(const DaeExport& e, const char* xpath) {
    std::vector<std::string> out;
    for (const pugi::xpath_node& n : e.SelectAll(xpath)) out.push_back(n.node().text().get());
    return out;
}

/** The values of an attribute at xpath, in document order. */
inline std::vector<std::string> Attributes(const DaeExport& e, const char* xpath, const char* attribute) {
    std::vector<std::string> out;
    for (const pugi::xpath_node& n : e.SelectAll(xpath)) out.push_back(n.node().attribute(attribute).value());
    return out;
}

} // namespace ColladaExportTest
