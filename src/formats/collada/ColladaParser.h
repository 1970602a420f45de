// Reads one Collada document completely into the records of ColladaHelper.h.
// The loader constructs it on a file, reads its members and destroys it.
#pragma once

#include "formats/collada/ColladaHelper.h"

#include <vorlix/matrix4x4.h>

#include "common/XmlReader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

class IOSystem;

class ColladaParser {
public:
    /** Opens, reads and closes the document; throws DeadlyImportError. */
    ColladaParser(IOSystem* io, const std::string& file);
    ~ColladaParser();

    ColladaParser(const ColladaParser&) = delete;
    ColladaParser& operator=(const ColladaParser&) = delete;

    /** The record stored under id; throws when there is none. */
    template <typename T>
    const T& ResolveLibraryReference(const std::map<std::string, T>& library, const std::string& id) const {
        const auto it = library.find(id);
        if (it == library.end()) ThrowException("Unable to resolve library reference \"" + id + "\".");
        return it->second;
    }

    /** The node matrix of a transformation list, first element outermost. */
    vxMatrix4x4 CalculateResultTransform(const std::vector<Collada::Transform>& transforms) const;

    /** Throws DeadlyImportError "Collada: <file> - <message>". */
    [[noreturn]] void ThrowException(const std::string& message) const;

    std::string mFileName;
    std::unique_ptr<XmlReader> mReader;
    std::map<std::string, Collada::Data> mDataLibrary;
    std::map<std::string, Collada::Accessor> mAccessorLibrary;
    std::map<std::string, Collada::Mesh*> mMeshLibrary;         // owned
    std::map<std::string, Collada::Node*> mNodeLibrary;         // owned
    std::map<std::string, Collada::Image> mImageLibrary;
    std::map<std::string, Collada::Effect> mEffectLibrary;
    std::map<std::string, Collada::Material> mMaterialLibrary;
    std::map<std::string, Collada::Light> mLightLibrary;
    std::map<std::string, Collada::Camera> mCameraLibrary;
    std::map<std::string, Collada::Controller> mControllerLibrary;
    Collada::Node* mRootNode = nullptr; // an entry of mNodeLibrary (or a replaced one), not owned
    Collada::Animation mAnims;
    float mUnitSize = 1.0f;
    Collada::UpDirection mUpDirection = Collada::UpDirection::Z;
    Collada::FormatVersion mFormat = Collada::FormatVersion::V1_5;

private:
    // Document frame
    void ReadContents();
    void ReadStructure();
    void ReadAssetInfo();
    void ReadScene();

    // Images, materials, effects, lights, cameras
    void ReadImageLibrary();
    void ReadImage(Collada::Image& image);
    void ReadMaterialLibrary();
    void ReadMaterial(Collada::Material& material);
    void ReadEffectLibrary();
    void ReadEffect(Collada::Effect& effect);
    void ReadEffectProfileCommon(Collada::Effect& effect);
    void ReadEffectParam(Collada::EffectParam& param);
    void ReadEffectColor(vxColor4D& color, Collada::Sampler& sampler);
    void ReadEffectFloat(float& value);
    void ReadSamplerProperties(Collada::Sampler& sampler);
    void ReadLightLibrary();
    void ReadLight(Collada::Light& light);
    void ReadCameraLibrary();
    void ReadCamera(Collada::Camera& camera);

    // Geometry
    void ReadGeometryLibrary();
    void ReadGeometry(Collada::Mesh* mesh);
    void ReadMesh(Collada::Mesh* mesh);
    void ReadSource();
    void ReadDataArray();
    void ReadAccessor(const std::string& sourceId);
    void ReadVertexData(Collada::Mesh* mesh);
    void ReadIndexData(Collada::Mesh* mesh);
    void ReadInputChannel(std::vector<Collada::InputChannel>& channels);
    Collada::InputType GetTypeForSemantic(const std::string& semantic);
    /** Reads one <p>; returns the number of faces it added. */
    size_t ReadPrimitives(Collada::Mesh* mesh, std::vector<Collada::InputChannel>& perIndex, size_t count,
                          const std::vector<size_t>& vcount, Collada::PrimitiveType type, const char* elementName);
    void ExtractDataObjectFromChannel(const Collada::InputChannel& channel, size_t index, Collada::Mesh* mesh);
    /** Looks up the accessor and data array of an input for this <p>. */
    void ResolveInput(Collada::InputChannel& channel);

    // Scene nodes, controllers, animations
    void ReadSceneLibrary();
    void ReadSceneNode(Collada::Node* parent);
    void ReadNodeTransformation(Collada::Node* node, Collada::TransformType type);
    void ReadNodeGeometry(Collada::Node* node);
    void ReadMaterialVertexInputBinding(Collada::SemanticMappingTable& table);
    void ReadControllerLibrary();
    void ReadController(Collada::Controller& controller);
    void ReadControllerJoints(Collada::Controller& controller);
    void ReadControllerWeights(Collada::Controller& controller);
    void ReadAnimationLibrary();
    void ReadAnimation(Collada::Animation* parent);
    void ReadAnimationSampler(Collada::AnimationChannel& channel);
    /** Reads a library element: each child called `child` goes with its
     *  required "id" to readChild, other children are skipped. */
    template <typename ReadChild>
    void ReadLibrary(const char* library, const char* child, ReadChild readChild) {
        if (mReader->isEmptyElement()) return;
        while (mReader->read()) {
            const XmlNodeType type = mReader->getNodeType();
            if (type == EXN_ELEMENT) {
                if (IsCurrentElement(child)) {
                    readChild(std::string(AttributeText(GetAttribute("id"))));
                } else {
                    SkipElement();
                }
            } else if (type == EXN_ELEMENT_END) {
                if (!IsCurrentElement(library)) ThrowException(std::string("Expected end of <") + library + "> element.");
                return;
            }
        }
    }
    /** The "url" of an instance element without its '#'; false (with a
     *  warning) when there is none. Skips the element's content. */
    bool ReadInstanceUrl(const char* element, std::string& id);
    /** Stores a node of the library under its id; a replaced node stays alive. */
    void StoreLibraryNode(Collada::Node* node);

    // Reading operations
    bool IsCurrentElement(const char* name) const;
    int TestAttribute(const char* name) const;
    int GetAttribute(const char* name) const;
    /** The attribute's value as text; "" when absent. */
    const char* AttributeText(int index) const;
    /** An integer attribute that must not be negative. */
    size_t GetUnsignedAttribute(int index, const char* name) const;
    const char* TestTextContent();
    const char* GetTextContent();
    bool ReadBoolFromTextContent();
    float ReadFloatFromTextContent();
    /** Reads count floats from the text, separated by blanks and line ends. */
    const char* ReadFloats(const char* text, float* out, unsigned int count, const char* elementName) const;
    void SkipElement();
    void SkipElement(const char* name);
    void TestOpening(const char* name);
    void TestClosing(const char* name);

    /** Deletes the nodes and meshes the libraries own. */
    void FreeOwned();

    /** Nodes replaced in mNodeLibrary; kept so that pointers to them stay valid. */
    std::vector<Collada::Node*> mRetiredNodes;
};

} // namespace Vorlix
