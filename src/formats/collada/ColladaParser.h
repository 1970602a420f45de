// Reads one Collada document completely into the records of ColladaHelper.h.
// The loader constructs it on a file, reads its members and destroys it.
#pragma once

#include "formats/collada/ColladaDataBudget.h"
#include "formats/collada/ColladaHelper.h"
#include "formats/collada/ColladaParsing.h"

#include <vorlix/matrix4x4.h>

#include "common/ObjectBudget.h"
#include "common/XmlReader.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
    /** Every node of the document with an id, at any depth; the first of an id wins. Not owned. */
    std::map<std::string, const Collada::Node*> mNodesById;
    Collada::Node* mRootNode = nullptr; // an entry of mNodeLibrary (or a replaced one), not owned
    Collada::Animation mAnims;
    float mUnitSize = 1.0f;
    Collada::UpDirection mUpDirection = Collada::UpDirection::Y;
    Collada::FormatVersion mFormat = Collada::FormatVersion::V1_5;
    /** The nodes of the document, each of which becomes a scene node; nodes past it are left out. */
    ObjectBudget mObjects{0};
    /** The vertex streams and faces of the meshes, and what the scene makes of them. */
    Collada::DataBudget mData;

private:
    /** Matrices of a <lookat> (eye, target, up) and a <skew> (angle, rotation
     *  axis, translation axis); finite values give no NaN. */
    static vxMatrix4x4 LookAtMatrix(const float* values);
    static vxMatrix4x4 SkewMatrix(const float* values);

    // Document frame
    void ReadContents();
    void ReadStructure();
    void ReadAssetInfo();
    void ReadUpAxis();
    void ReadScene();
    /** The id a URL names in this document: "#id", or "file#id" whose file
     *  part names this document. False for any other URL. */
    bool LocalUrlId(const char* url, std::string& id) const;

    // Images, materials, effects, lights, cameras
    void ReadImageLibrary();
    void ReadImage(Collada::Image& image);
    void ReadImageInitFrom(Collada::Image& image);
    /** A <ref> (file name) or <hex> (embedded data) of an image. */
    void ReadImageSource(Collada::Image& image);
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
    /** An input of a primitive element that feeds a stream: where its
     *  values lie and which stream of the mesh they go to. */
    struct PointStream {
        const Collada::InputChannel* mChannel = nullptr;
        const float* mValues = nullptr; // the accessor's data array
        uint64_t mStride = 1;
        uint64_t mOffset = 0;
        size_t mSubOffset[4] = {0, 0, 0, 0};
        size_t mComponents = 0;   // values of a colour
        size_t mGroupOffset = 0;  // the index of a point's group this input reads
        bool mUsed = false;       // by the current <p>
        bool mChecked = false;    // every index of the current <p> was found in range
        bool mAfterPositions = false; // positions are appended before it, point by point
        size_t mExtra = 0;            // entries the current <p> adds to the stream, padding included
        std::vector<vxVector3D>* mVectors = nullptr; // the stream fed: vectors
        std::vector<vxColor4D>* mColors = nullptr;   // or colours
        vxVector3D mFill;                            // what pads a shorter stream
        unsigned int* mUVComponents = nullptr;       // set to 3 by coordinates of three values
    };
    /** What the <p> elements of one primitive element share. */
    struct PrimitiveState {
        size_t mPrimitives = 0; // read, as the element counts them
        size_t mFaces = 0;      // read

        // A point's index group, from the first mLayoutInputs inputs.
        size_t mLayoutInputs = 0;
        size_t mWidth = 1;
        bool mHasVertex = false;
        size_t mPosOffset = 0;

        // The inputs that feed the mesh's streams, at most one for each:
        // (whether of <vertices>, position in its list).
        bool mVertexInputsResolved = false;
        size_t mResolvedInputs = 0; // of the element's own inputs
        unsigned int mClaimedStreams = 0;
        std::vector<std::pair<bool, size_t>> mFeeding;

        // The polygons <vcount> gives, summed up once.
        bool mPolygonsKnown = false;
        bool mPolygonPointsOverflow = false;
        size_t mPolygonPoints = 0;
        std::vector<size_t> mPolygonSizes; // those with vertices
        size_t mEmptyPolygons = 0;

        // The indices of the current <p>: the first mNumIndices of a buffer
        // that keeps its room from one <p> to the next.
        std::unique_ptr<uint32_t[]> mIndices;
        size_t mIndexRoom = 0;
        size_t mNumIndices = 0;
        size_t mNumPoints = 0; // index groups among them
        std::vector<uint32_t> mMaxIndex; // largest index at each position of a point's group
        std::vector<PointStream> mStreams; // of mFeeding, in its order
        bool mPositionsFed = false;        // a stream of mStreams feeds the positions
        bool mCountedAhead = false;        // at the first <p> of fans or polygons, all of them
        bool mSizedAhead = false;          // room made for them
        size_t mPointsAhead = 0;           // what they emit, counted from their text
        size_t mFacesAhead = 0;
    };
    /** The points and faces that the <p> the reader is on and the <p> after
     *  it in the element add, of fans or polygons, counted from their text. */
    void CountPointsAhead(bool fan, size_t width, size_t& emitted, size_t& faces) const;
    /** Reads one <p>, adding to state. */
    void ReadPrimitives(Collada::Mesh* mesh, std::vector<Collada::InputChannel>& perIndex, size_t count,
                        const std::vector<size_t>& vcount, Collada::PrimitiveType type, const char* elementName,
                        PrimitiveState& state);
    /** The indices of one <p> into state.mIndices, checked against the
     *  count the element declares, and their largest values. */
    void ReadPrimitiveIndices(size_t count, const std::vector<size_t>& vcount, Collada::PrimitiveType type,
                              const char* elementName, PrimitiveState& state);
    /** The indices of a <p> text into state.mIndices, which first gets room
     *  for `room`, and their number into state.mNumIndices. */
    void ReadIndexList(const char* text, size_t room, PrimitiveState& state) const;
    /** Resolves the inputs of the mesh and the element that this element has
     *  not resolved yet, and picks those that feed a stream. */
    void ResolveInputs(Collada::Mesh* mesh, std::vector<Collada::InputChannel>& perIndex, const char* elementName,
                       PrimitiveState& state);
    /** The streams of state.mFeeding, and which of them the indices of the
     *  current <p> can feed. */
    void SelectStreams(Collada::Mesh& mesh, const std::vector<Collada::InputChannel>& perIndex,
                       const char* elementName, PrimitiveState& state) const;
    /** The positions there are when a stream's first value of a <p> is
     *  appended: a stream that missed earlier points is padded up to one
     *  short of them. */
    static size_t PositionsAtFirstValue(const PointStream& stream, size_t positionsBefore);
    /** The entries a stream grows by for a <p> that emits `emitted` points, padding included. */
    static size_t StreamGrowth(const PointStream& stream, size_t positionsBefore, size_t emitted);
    /** Appends the values of one stream for the points a <p> emits. */
    void ExtractDataObjectFromChannel(const PointStream& stream, const PrimitiveState& state, bool fan,
                                      size_t emitted, size_t positionsBefore) const;
    /** Throws the error of an index outside the source of a stream. */
    [[noreturn]] void ThrowIndexOutsideSource(const Collada::InputChannel& channel, size_t index) const;
    /** Looks up the accessor and data array of an input. */
    void ResolveInput(Collada::InputChannel& channel);

    // Scene nodes, controllers, animations
    void ReadSceneLibrary();
    /** Books a node of the document; past the budget warns once and returns false. */
    bool TakeNode();
    void ReadSceneNode(Collada::Node* parent);
    void ReadNodeTransformation(Collada::Node* node, Collada::TransformType type);
    void ReadNodeGeometry(Collada::Node* node);
    void ReadMaterialVertexInputBinding(Collada::SemanticMappingTable& table);
    void ReadControllerLibrary();
    void ReadController(Collada::Controller& controller);
    void ReadControllerJoints(Collada::Controller& controller);
    void ReadControllerWeights(Collada::Controller& controller);
    void ReadMorphTargets(Collada::Controller& controller);
    void ReadAnimationLibrary();
    void ReadAnimation(Collada::Animation* parent);
    void ReadAnimationSampler(Collada::AnimationChannel& channel);
    /** What a child loop does at the end of an element other than its own:
     *  such an end closes a wrapper that a callback left open to read on. */
    enum class OtherEnd {
        Throw,    // "Expected end of <element> element.", unless named in `through`
        PassOver, // any wrapper's end is passed over
        Return,   // the first end of any element closes the loop
    };

    /** Calls onChild with the reader on each element start inside the
     *  current element, until the element's end. onChild reads the child
     *  whole, or leaves it open so that its content is read by this loop. */
    template <typename OnChild>
    void ForEachChild(const char* element, OtherEnd otherEnd, OnChild onChild,
                      std::initializer_list<const char*> through = {}) {
        ChildLoop(element, otherEnd, through, onChild, [](const char*) {});
    }

    /** As ForEachChild, also giving each text node inside the element to
     *  onText, without its leading blanks. */
    template <typename OnChild, typename OnText>
    void ForEachChildAndText(const char* element, OnChild onChild, OnText onText) {
        ChildLoop(element, OtherEnd::PassOver, {}, onChild, onText);
    }

    /** The loop of ForEachChild and ForEachChildAndText. */
    template <typename OnChild, typename OnText>
    void ChildLoop(const char* element, OtherEnd otherEnd, std::initializer_list<const char*> through,
                   OnChild& onChild, OnText onText) {
        if (mReader->isEmptyElement()) return;
        while (mReader->read()) {
            const XmlNodeType type = mReader->getNodeType();
            if (type == EXN_ELEMENT) {
                onChild();
            } else if (type == EXN_TEXT) {
                onText(SkipBlanks(mReader->getNodeData()));
            } else if (type == EXN_ELEMENT_END) {
                if (otherEnd == OtherEnd::Return || IsCurrentElement(element)) return;
                if (otherEnd == OtherEnd::PassOver) continue;
                bool wrapper = false;
                for (const char* name : through) wrapper = wrapper || IsCurrentElement(name);
                if (!wrapper) ThrowException(std::string("Expected end of <") + element + "> element.");
            }
        }
    }
    /** The text after its leading blanks, tabs and line ends. */
    static const char* SkipBlanks(const char* text);

    /** Reads a library element: each child called `child` goes with its
     *  required "id" to readChild, other children are skipped. */
    template <typename ReadChild>
    void ReadLibrary(const char* library, const char* child, ReadChild readChild) {
        ForEachChild(library, OtherEnd::Throw, [&] {
            if (IsCurrentElement(child)) {
                readChild(std::string(AttributeText(GetAttribute("id"))));
            } else {
                SkipElement();
            }
        });
    }
    /** The "url" of an instance element without its '#'; false (with a
     *  warning) when there is none. Skips the element's content. */
    bool ReadInstanceUrl(const char* element, std::string& id);
    /** The id of an instance element's URL; false, with a warning, for a
     *  URL into another document. */
    bool InstanceUrlId(const char* element, const char* url, std::string& id) const;
    /** Stores a node of the library under its id; a replaced node stays alive. */
    void StoreLibraryNode(std::unique_ptr<Collada::Node> node);

    // Reading operations
    bool IsCurrentElement(const char* name) const {
        // Most names a chain of tests compares differ in their first letter.
        const char* current = mReader->getNodeName();
        return current[0] == name[0] && std::strcmp(current, name) == 0;
    }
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
    /** One unsigned decimal integer of the text of <elementName>, then the
     *  blanks after it; throws when there is none or it exceeds limit. */
    size_t ReadIndex(const char*& text, const char* elementName, uint64_t limit = 0xffffffffu) const {
        const char* start = text;
        uint64_t value = 0;
        bool tooLarge = false;
        if (!ColladaParsing::ReadDecimal(text, limit, value, tooLarge) || tooLarge) {
            ThrowIndexError(start, text, elementName, tooLarge);
        }
        ColladaParsing::SkipSeparators(text);
        return static_cast<size_t>(value);
    }
    /** The error of ReadIndex for the text from start to end. */
    [[noreturn]] void ThrowIndexError(const char* start, const char* end, const char* elementName,
                                      bool tooLarge) const;
    /** Reads count floats from the text, separated by blanks and line ends. */
    const char* ReadFloats(const char* text, float* out, unsigned int count, const char* elementName) const;
    void SkipElement();
    void SkipElement(const char* name);
    void TestOpening(const char* name);
    void TestClosing(const char* name);

    /** Deletes the nodes and meshes the libraries own. */
    void FreeOwned();

    /** Id of the first visual scene read, the scene of a document that instances none. */
    std::string mFirstVisualScene;
    /** Nodes replaced in mNodeLibrary; kept so that pointers to them stay valid. */
    std::vector<Collada::Node*> mRetiredNodes;
};

} // namespace Vorlix
