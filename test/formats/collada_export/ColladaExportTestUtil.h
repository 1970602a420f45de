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

#include <cstring>
#include <functional>
#include <memory>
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

/** Exports the scene as "collada" to path; configure may set up the file
 *  system (refusals, failing writes). The document is parsed when written. */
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
