// Collada parser: opening the document, the reading operations shared by all
// element readers, the root element, asset, scene and the node matrix.
#include "formats/collada/ColladaParser.h"
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParsing.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"
#include "common/XmlInputAdapter.h"
#include "common/fast_atof.h"

#include <cmath>
#include <cstring>

namespace Vorlix {

using namespace Collada;

// The whole parse runs inside this constructor: the text is loaded, ReadContents walks it and
// fills the libraries, and a root node is settled. On return mReader has been released, so the
// reading operations below work only while construction is under way.
ColladaParser::ColladaParser(IOSystem* io, const std::string& file) : mFileName(file) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open file " + file + ".");

    // Both budgets are computed from the file size, which has to be asked for while the stream is
    // still open.
    mObjects = ObjectBudget(stream->FileSize());
    mData = DataBudget(stream->FileSize());
    {
        CIrrXML_IOStreamReader input(stream.get());
        try {
            // The reader outlives both the adapter, which ends with this block, and the stream,
            // which is closed before parsing starts. It must therefore have taken in the full text
            // by the time it is created.
            mReader = createIrrXMLReader(&input);
        } catch (const DeadlyImportError& e) {
            // Rethrown through ThrowException so that the message also carries the file name.
            ThrowException(e.what());
        }
        if (!mReader) ThrowException("Collada: Unable to open file.");
    }
    stream.reset();

    try {
        ReadContents();
        if (!mRootNode && !mFirstVisualScene.empty()) {
            // No scene names a visual scene: the first one read is the scene.
            mRootNode = mNodeLibrary.at(mFirstVisualScene);
            ColladaImporter::LogWarn("No <instance_visual_scene>; using the visual scene \"", mFirstVisualScene, "\".");
        }
        // The records hold copies of what they need: the text and its tree
        // go before the scene is built, which then reuses their memory.
        mReader.reset();
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        FreeOwned();
        throw;
    }
}

ColladaParser::~ColladaParser() {
    FreeOwned();
}

// Nodes are owned by mNodeLibrary and mRetiredNodes, meshes by mMeshLibrary. mRootNode points at a
// node that mNodeLibrary holds, so it is set to null and not deleted, and mNodesById is likewise
// just cleared. A node must sit in a single owning place, or it would be deleted twice. Every
// container ends up empty, so a second call does nothing.
void ColladaParser::FreeOwned() {
    mReader.reset();
    mRootNode = nullptr;
    mNodesById.clear();
    for (auto& entry : mNodeLibrary) delete entry.second;
    mNodeLibrary.clear();
    for (Node* node : mRetiredNodes) delete node;
    mRetiredNodes.clear();
    for (auto& entry : mMeshLibrary) delete entry.second;
    mMeshLibrary.clear();
}

// Never returns. Callers depend on that: GetAttribute, for example, uses its index right after the
// check without another branch.
void ColladaParser::ThrowException(const std::string& message) const {
    throw DeadlyImportError("Collada: " + mFileName + " - " + message);
}

// ---------------------------------------------------------------------------
// Reading operations

int ColladaParser::TestAttribute(const char* name) const {
    // Gives the position of the first attribute with exactly this name, case included, or -1 if
    // there is none. The position belongs to the element the reader stands on and means nothing
    // once the reader has moved.
    const int count = mReader->getAttributeCount();
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(mReader->getAttributeName(i), name) == 0) return i;
    }
    return -1;
}

int ColladaParser::GetAttribute(const char* name) const {
    const int index = TestAttribute(name);
    if (index < 0) {
        ThrowException(std::string("Expected attribute \"") + name + "\" for element <" + mReader->getNodeName() +
                       ">.");
    }
    return index;
}

const char* ColladaParser::AttributeText(int index) const {
    const char* value = mReader->getAttributeValue(index);
    // A null value becomes an empty string, because callers pass the result straight to strncmp or
    // build a std::string from it, and neither accepts null.
    return value ? value : "";
}

size_t ColladaParser::GetUnsignedAttribute(int index, const char* name) const {
    const int value = mReader->getAttributeValueAsInt(index);
    // The sign is checked before the cast, since -1 would otherwise turn into the largest size_t
    // value.
    if (value < 0) {
        ThrowException(std::string("Invalid negative value ") + std::to_string(value) + " in attribute \"" + name +
                       "\" of element <" + mReader->getNodeName() + ">.");
    }
    return static_cast<size_t>(value);
}

const char* ColladaParser::SkipBlanks(const char* text) {
    SkipSpacesAndLineEnd(&text);
    return text;
}

// Moves the reader from the start tag onto the text and returns it with leading blanks removed.
// Null means an empty element, or a first node inside that is not text. In the second case the
// reader has already advanced one node, so the call cannot be repeated; ReadUpAxis looks at where
// it stopped. On success the end tag is still ahead, for TestClosing to consume.
const char* ColladaParser::TestTextContent() {
    if (mReader->getNodeType() != EXN_ELEMENT || mReader->isEmptyElement()) return nullptr;
    if (!mReader->read() || mReader->getNodeType() != EXN_TEXT) return nullptr;
    const char* text = mReader->getNodeData();
    SkipSpacesAndLineEnd(&text);
    return text;
}

const char* ColladaParser::GetTextContent() {
    const char* text = TestTextContent();
    if (!text) ThrowException("Invalid contents in element \"n\".");
    return text;
}

bool ColladaParser::ReadBoolFromTextContent() {
    const char* text = GetTextContent();
    // The start of the text decides: "0" or "false" in any letter case gives false, and everything
    // else gives true.
    return *text != '0' && !Ascii::StartsWithNoCase(text, "false");
}

float ColladaParser::ReadFloatFromTextContent() {
    float value = 0.0f;
    fast_atoreal_move<float>(GetTextContent(), value);
    return value;
}

// Returns the position behind the last value and its blanks, so a caller can carry on from there.
// The text must not start with blanks, which TestTextContent has already removed. Surplus values
// are left for the caller. Asking for 3 values from "1 2" throws in the third round, where the
// terminator is found.
const char* ColladaParser::ReadFloats(const char* text, float* out, unsigned int count,
                                      const char* elementName) const {
    for (unsigned int i = 0; i < count; ++i) {
        if (*text == '\0') {
            ThrowException(std::string("Expected ") + std::to_string(count) + " values in <" + elementName +
                           "> element.");
        }
        text = fast_atoreal_move<float>(text, out[i]);
        // Blanks are skipped after each number, so that trailing ones do not hide the terminator
        // from the check at the top of the loop.
        SkipSpacesAndLineEnd(&text);
    }
    return text;
}

// The range from start up to, but not including, end is quoted when the value is too large; the
// other message does not use it.
void ColladaParser::ThrowIndexError(const char* start, const char* end, const char* elementName,
                                    bool tooLarge) const {
    if (tooLarge) {
        ThrowException("Value " + std::string(start, end) + " in <" + elementName + "> element is too large.");
    }
    ThrowException(std::string("Invalid character in <") + elementName + "> element.");
}

void ColladaParser::SkipElement() {
    // An empty element is reported without an end tag. Entering the loop for one would consume the
    // rest of the enclosing element instead. The call also does nothing when the reader is not on
    // a start tag.
    if (mReader->getNodeType() != EXN_ELEMENT || mReader->isEmptyElement()) return;
    SkipElement(mReader->getNodeName());
}

void ColladaParser::SkipElement(const char* /*name*/) {
    // The reader stands inside the element; nested elements are passed over
    // whole, so an inner element of the same name does not end the skip.
    size_t depth = 0;
    while (mReader->read()) {
        const XmlNodeType type = mReader->getNodeType();
        if (type == EXN_ELEMENT) {
            // Only elements that will report an end tag are counted. In <a><b/><c></c></a>, b
            // leaves depth at 0, c raises it to 1 and its end lowers it again, so the end of a
            // returns.
            if (!mReader->isEmptyElement()) ++depth;
        } else if (type == EXN_ELEMENT_END) {
            if (depth == 0) return;
            --depth;
        }
    }
}

// Moves to the next node, passing over at most one text node such as the line break between tags,
// and requires the start tag of the given name there.
void ColladaParser::TestOpening(const char* name) {
    if (!mReader->read()) {
        ThrowException(std::string("Unexpected end of file while beginning of <") + name + "> element.");
    }
    if (mReader->getNodeType() == EXN_TEXT && !mReader->read()) {
        ThrowException(std::string("Unexpected end of file while reading beginning of <") + name + "> element.");
    }
    if (mReader->getNodeType() != EXN_ELEMENT || !IsCurrentElement(name)) {
        ThrowException(std::string("Expected start of <") + name + "> element.");
    }
}

void ColladaParser::TestClosing(const char* name) {
    // The reader may already stand on the end tag, for instance after a skip or an element without
    // text; reading on would then lose it. Otherwise one text node may come before the end tag,
    // and a child element throws.
    if (mReader->getNodeType() == EXN_ELEMENT_END && IsCurrentElement(name)) return;
    if (!mReader->read()) {
        ThrowException(std::string("Unexpected end of file while reading end of <") + name + "> element.");
    }
    if (mReader->getNodeType() == EXN_TEXT && !mReader->read()) {
        ThrowException(std::string("Unexpected end of file while reading end of <") + name + "> element.");
    }
    if (mReader->getNodeType() != EXN_ELEMENT_END || !IsCurrentElement(name)) {
        ThrowException(std::string("Expected end of <") + name + "> element.");
    }
}

// ---------------------------------------------------------------------------
// Document frame

void ColladaParser::ReadContents() {
    while (mReader->read()) {
        if (mReader->getNodeType() != EXN_ELEMENT) continue;
        if (!IsCurrentElement("COLLADA")) {
            DefaultLogger::get()->debug(
                (std::string("Ignoring global element <") + mReader->getNodeName() + ">.").c_str());
            // Skipping the element whole keeps a COLLADA element nested inside it from being taken
            // for the root.
            SkipElement();
            continue;
        }
        const int version = TestAttribute("version");
        if (version >= 0) {
            const char* text = AttributeText(version);
            // Three characters are compared, so "1.4.0" and "1.4.1" both select V1_4. A missing or
            // different version leaves mFormat as it was.
            if (!std::strncmp(text, "1.5", 3)) {
                mFormat = FormatVersion::V1_5;
                DefaultLogger::get()->debug("Collada schema version is 1.5.n");
            } else if (!std::strncmp(text, "1.4", 3)) {
                mFormat = FormatVersion::V1_4;
                DefaultLogger::get()->debug("Collada schema version is 1.4.n");
            } else if (!std::strncmp(text, "1.3", 3)) {
                mFormat = FormatVersion::V1_3;
                DefaultLogger::get()->debug("Collada schema version is 1.3.n");
            }
        }
        if (!mReader->isEmptyElement()) ReadStructure();
    }
}

void ColladaParser::ReadStructure() {
    // Sections are handled in document order and not sorted first. This matters for <scene>, which
    // looks up nodes that <library_visual_scenes> must already have stored.
    ForEachChild("COLLADA", OtherEnd::Return, [this] {
        if (IsCurrentElement("asset")) {
            ReadAssetInfo();
        } else if (IsCurrentElement("library_animations")) {
            ReadAnimationLibrary();
        } else if (IsCurrentElement("library_controllers")) {
            ReadControllerLibrary();
        } else if (IsCurrentElement("library_images")) {
            ReadImageLibrary();
        } else if (IsCurrentElement("library_materials")) {
            ReadMaterialLibrary();
        } else if (IsCurrentElement("library_effects")) {
            ReadEffectLibrary();
        } else if (IsCurrentElement("library_geometries")) {
            ReadGeometryLibrary();
        } else if (IsCurrentElement("library_visual_scenes")) {
            ReadSceneLibrary();
        } else if (IsCurrentElement("library_lights")) {
            ReadLightLibrary();
        } else if (IsCurrentElement("library_cameras")) {
            ReadCameraLibrary();
        } else if (IsCurrentElement("library_nodes")) {
            ReadSceneNode(nullptr);
        } else if (IsCurrentElement("scene")) {
            ReadScene();
        } else {
            // Unknown sections are passed over with their content, so that names inside them are
            // not matched against the list above.
            SkipElement();
        }
    });
}

void ColladaParser::ReadAssetInfo() {
    ForEachChild("asset", OtherEnd::Throw, [this] {
        if (IsCurrentElement("unit")) {
            const int meter = TestAttribute("meter");
            // Without the attribute one unit counts as one metre; meter="0.01" stores 0.01, a unit
            // of one centimetre.
            mUnitSize = meter >= 0 ? mReader->getAttributeValueAsFloat(meter) : 1.0f;
            SkipElement();
        } else if (IsCurrentElement("up_axis")) {
            ReadUpAxis();
        } else {
            SkipElement();
        }
    });
}

void ColladaParser::ReadUpAxis() {
    // An element without text keeps the default, Y up.
    const bool empty = mReader->isEmptyElement();
    const char* text = empty ? nullptr : TestTextContent();
    // Null text has two harmless forms: <up_axis/>, and <up_axis></up_axis>, where the failed
    // attempt left the reader on the end tag. Anything else, such as a child element, is rejected.
    if (!text && !empty &&
        !(mReader->getNodeType() == EXN_ELEMENT_END && IsCurrentElement("up_axis"))) {
        ThrowException("Invalid contents in element \"n\".");
    }
    if (!text || !*text || !std::strncmp(text, "Y_UP", 4)) {
        mUpDirection = UpDirection::Y;
    } else if (!std::strncmp(text, "X_UP", 4)) {
        mUpDirection = UpDirection::X;
    } else {
        // Any text that begins with neither Y_UP nor X_UP ends here, not just Z_UP.
        mUpDirection = UpDirection::Z;
    }
    // Without text the element is already finished, and for <up_axis/> there is no end tag that
    // TestClosing could find.
    if (text) TestClosing("up_axis");
}

void ColladaParser::ReadScene() {
    ForEachChild("scene", OtherEnd::Return, [this] {
        if (!IsCurrentElement("instance_visual_scene")) {
            SkipElement();
            return;
        }
        // A root set by an earlier instance makes this one an error, so a document can instantiate
        // one visual scene at most.
        if (mRootNode) {
            ThrowException("Invalid scene containing multiple root nodes in <instance_visual_scene> element");
        }
        // The url is copied because it is needed again for the error message after the lookup.
        const std::string url = AttributeText(GetAttribute("url"));
        std::string id;
        if (!LocalUrlId(url.c_str(), id)) {
            ThrowException("Unknown reference format in <instance_visual_scene> element");
        }
        const auto it = mNodeLibrary.find(id);
        if (it == mNodeLibrary.end()) {
            ThrowException("Unable to resolve visual_scene reference \"" + url + "\" in <instance_visual_scene> element.");
        }
        // The node stays owned by mNodeLibrary; mRootNode merely refers to it.
        mRootNode = it->second;
        // Its content (such as <extra>) must not end the scene element.
        SkipElement();
    });
}

// Extracts the id behind the first '#' if the reference points into this document. With the file
// "models/car.dae", both "#Body" and "car.dae#Body" give "Body", while "bus.dae#Body" and a plain
// "Body" return false. On false, id is left untouched.
bool ColladaParser::LocalUrlId(const char* url, std::string& id) const {
    const char* hash = std::strchr(url, '#');
    if (!hash) return false;
    if (hash != url) {
        // A file part must name this document: its last path component is compared.
        auto lastComponent = [](const char* begin, const char* end) {
            const char* start = begin;
            for (const char* c = begin; c != end; ++c) {
                if (*c == '/' || *c == '\\') start = c + 1;
            }
            return std::string(start, end);
        };
        const std::string own = lastComponent(mFileName.c_str(), mFileName.c_str() + mFileName.size());
        // The test for an empty name matters because a url such as "dir/#Body" also has an empty
        // last component, and two empty names would compare equal.
        if (own.empty() || lastComponent(url, hash) != own) return false;
    }
    id = hash + 1;
    return true;
}

// ---------------------------------------------------------------------------
// Node matrix

namespace {

// Unit vector perpendicular to d (d of unit length).
vxVector3D AnyPerpendicular(const vxVector3D& d) {
    // The cross product needs an axis well away from d. If |d.x| is at least 0.9, then |d.y| is at
    // most about 0.44, so the Y axis will do; otherwise X does. For d = (1, 0, 0) the result is
    // (0, 0, 1).
    const vxVector3D axis = std::fabs(d.x) < 0.9f ? vxVector3D(1.f, 0.f, 0.f) : vxVector3D(0.f, 1.f, 0.f);
    vxVector3D p = d ^ axis;
    p.Normalize();
    return p;
}

} // namespace

// Takes eye, target and up, three floats each, and places the viewer in its parent space: the
// columns are right, up, backward and eye. With eye (0, 0, 5), target at the origin and up (0, 1,
// 0), the view is (0, 0, -1) and right is (1, 0, 0), so the matrix is a plain shift by 5 along Z.
vxMatrix4x4 ColladaParser::LookAtMatrix(const float* e) {
    const vxVector3D eye(e[0], e[1], e[2]);
    const vxVector3D target(e[3], e[4], e[5]);
    vxVector3D d = target - eye;
    // An eye on its target looks down -Z.
    if (!(d.Length() > 0.f)) d = vxVector3D(0.f, 0.f, -1.f);
    d.Normalize();
    // The up vector loses its part along the view; one parallel to the view
    // is replaced by some perpendicular vector.
    vxVector3D u(e[6], e[7], e[8]);
    // The product of two vectors is their dot product. Subtracting this projection is correct only
    // because d already has length 1.
    u -= d * (u * d);
    const float length = u.Length();
    if (length > 1e-6f && std::isfinite(length)) {
        u /= length;
    } else {
        u = AnyPerpendicular(d);
    }
    // The order of the factors matters: u ^ d would point left and mirror the result.
    vxVector3D r = d ^ u;
    r.Normalize();
    return vxMatrix4x4(r.x, u.x, -d.x, eye.x, r.y, u.y, -d.y, eye.y, r.z, u.z, -d.z, eye.z, 0.f, 0.f, 0.f, 1.f);
}

// Takes the angle in degrees, the rotation axis and the translation axis. For 45, (0, 1, 0) and
// (1, 0, 0), n1 is (0, 1, 0), an1 is 1, an2 is 0, and rx and ry are both about 0.707. Alpha is
// then 1 and the matrix maps x to x + y.
vxMatrix4x4 ColladaParser::SkewMatrix(const float* e) {
    // Points move along the translation axis n2 in proportion to their
    // distance along n1, so that the rotation axis turns by the angle
    // towards n2. Degenerate axes or angles give the identity.
    const float angle = 3.1415927f * e[0] / 180.0f;
    const vxVector3D a(e[1], e[2], e[3]);
    vxVector3D n2(e[4], e[5], e[6]);
    vxMatrix4x4 m;
    const float n2Length = n2.Length();
    if (!(n2Length > 0.f) || !std::isfinite(n2Length)) return m;
    n2 /= n2Length;
    // n1 is the part of the rotation axis perpendicular to n2. Parallel axes leave almost nothing
    // of it, and the length check then returns the identity.
    vxVector3D n1 = a - n2 * (a * n2);
    const float n1Length = n1.Length();
    if (!(n1Length > 1e-6f) || !std::isfinite(n1Length)) return m;
    n1 /= n1Length;
    const float an1 = a * n1;
    const float an2 = a * n2;
    // rx and ry are the rotation axis after the turn, measured along n1 and n2.
    const float rx = an1 * std::cos(angle) - an2 * std::sin(angle);
    const float ry = an1 * std::sin(angle) + an2 * std::cos(angle);
    // A shear along n2 cannot change the part along n1, so an axis turned to or beyond the
    // direction of n2 is out of reach. With perpendicular axes, 100 degrees gives rx of about
    // -0.17 and ends here.
    if (!(rx > 0.f)) return m;
    // The shear is the slope after the turn minus the slope before it. Dividing by an1 is possible
    // because it equals the length n1 had before normalizing, which was checked above.
    const float alpha = ry / rx - an2 / an1;
    if (!std::isfinite(alpha)) return m;
    const float n1v[3] = {n1.x, n1.y, n1.z};
    const float n2v[3] = {n2.x, n2.y, n2.z};
    for (unsigned int i = 0; i < 3; ++i) {
        // Adds alpha times the outer product of n2 and n1 to the identity, leaving the translation
        // column at zero.
        for (unsigned int j = 0; j < 3; ++j) m[i][j] += alpha * n2v[i] * n1v[j];
    }
    return m;
}

// Each transform is multiplied on from the right, so the last one in the list acts on a point
// first and the list order must be kept. A translation by (1, 0, 0) followed by a scale of 2 takes
// (1, 0, 0) to (2, 0, 0) and then to (3, 0, 0). An empty list gives the identity.
vxMatrix4x4 ColladaParser::CalculateResultTransform(const std::vector<Transform>& transforms) const {
    vxMatrix4x4 result;
    for (const Transform& tf : transforms) {
        const float* e = tf.mValues;
        switch (tf.mType) {
        case TransformType::LookAt:
            result *= LookAtMatrix(e);
            break;
        // The values are the axis followed by the angle in degrees. For (0, 0, 1) and 90, c is 0
        // and s and t are 1, so the X axis turns onto the Y axis.
        case TransformType::Rotate: {
            const float angle = 3.1415927f * e[3] / 180.0f;
            const float x = e[0], y = e[1], z = e[2];
            const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
            result *= vxMatrix4x4(t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0.f, t * x * y + s * z,
                                  t * y * y + c, t * y * z - s * x, 0.f, t * x * z - s * y, t * y * z + s * x,
                                  t * z * z + c, 0.f, 0.f, 0.f, 0.f, 1.f);
            break;
        }
        case TransformType::Translate: {
            vxMatrix4x4 m;
            // The translation sits in the fourth column, matching the eye position in
            // LookAtMatrix.
            m.a4 = e[0];
            m.b4 = e[1];
            m.c4 = e[2];
            result *= m;
            break;
        }
        case TransformType::Scale: {
            vxMatrix4x4 m;
            m.a1 = e[0];
            m.b2 = e[1];
            m.c3 = e[2];
            result *= m;
            break;
        }
        case TransformType::Skew:
            result *= SkewMatrix(e);
            break;
        case TransformType::Matrix:
            // The sixteen values are taken row by row, so the translation is in e[3], e[7] and
            // e[11].
            result *= vxMatrix4x4(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12],
                                  e[13], e[14], e[15]);
            break;
        }
    }
    return result;
}

} // namespace Vorlix
