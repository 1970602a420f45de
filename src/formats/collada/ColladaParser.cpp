// Collada parser: opening the document, the reading operations shared by all
// element readers, the root element, asset, scene and the node matrix.
#include "formats/collada/ColladaParser.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include "common/ParsingUtils.h"
#include "common/XmlInputAdapter.h"
#include "common/fast_atof.h"

#include <cmath>
#include <cstring>

namespace Vorlix {

using namespace Collada;

ColladaParser::ColladaParser(IOSystem* io, const std::string& file) : mFileName(file) {
    std::unique_ptr<IOStream> stream(io ? io->Open(file.c_str(), "rb") : nullptr);
    if (!stream) throw DeadlyImportError("Failed to open file " + file + ".");

    {
        CIrrXML_IOStreamReader input(stream.get());
        try {
            mReader = createIrrXMLReader(&input);
        } catch (const DeadlyImportError& e) {
            ThrowException(e.what());
        }
        if (!mReader) ThrowException("Collada: Unable to open file.");
    }
    stream.reset();

    try {
        ReadContents();
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        FreeOwned();
        throw;
    }
}

ColladaParser::~ColladaParser() {
    FreeOwned();
}

void ColladaParser::FreeOwned() {
    mReader.reset();
    mRootNode = nullptr;
    for (auto& entry : mNodeLibrary) delete entry.second;
    mNodeLibrary.clear();
    for (Node* node : mRetiredNodes) delete node;
    mRetiredNodes.clear();
    for (auto& entry : mMeshLibrary) delete entry.second;
    mMeshLibrary.clear();
}

void ColladaParser::ThrowException(const std::string& message) const {
    throw DeadlyImportError("Collada: " + mFileName + " - " + message);
}

// ---------------------------------------------------------------------------
// Reading operations

bool ColladaParser::IsCurrentElement(const char* name) const {
    return std::strcmp(mReader->getNodeName(), name) == 0;
}

int ColladaParser::TestAttribute(const char* name) const {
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
    return value ? value : "";
}

size_t ColladaParser::GetUnsignedAttribute(int index, const char* name) const {
    const int value = mReader->getAttributeValueAsInt(index);
    if (value < 0) {
        ThrowException(std::string("Invalid negative value ") + std::to_string(value) + " in attribute \"" + name +
                       "\" of element <" + mReader->getNodeName() + ">.");
    }
    return static_cast<size_t>(value);
}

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
    if (*text == '0') return false;
    static const char kFalse[] = "false";
    for (size_t i = 0; i < 5; ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kFalse[i]) return true;
    }
    return false;
}

float ColladaParser::ReadFloatFromTextContent() {
    float value = 0.0f;
    fast_atoreal_move<float>(GetTextContent(), value);
    return value;
}

const char* ColladaParser::ReadFloats(const char* text, float* out, unsigned int count,
                                      const char* elementName) const {
    for (unsigned int i = 0; i < count; ++i) {
        if (*text == '\0') {
            ThrowException(std::string("Expected ") + std::to_string(count) + " values in <" + elementName +
                           "> element.");
        }
        text = fast_atoreal_move<float>(text, out[i]);
        SkipSpacesAndLineEnd(&text);
    }
    return text;
}

void ColladaParser::SkipElement() {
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
            if (!mReader->isEmptyElement()) ++depth;
        } else if (type == EXN_ELEMENT_END) {
            if (depth == 0) return;
            --depth;
        }
    }
}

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
            if (!DefaultLogger::isNullLogger()) {
                DefaultLogger::get()->debug(
                    (std::string("Ignoring global element <") + mReader->getNodeName() + ">.").c_str());
            }
            SkipElement();
            continue;
        }
        const int version = TestAttribute("version");
        if (version >= 0) {
            const char* text = AttributeText(version);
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
    while (mReader->read()) {
        const XmlNodeType type = mReader->getNodeType();
        if (type == EXN_ELEMENT_END) return;
        if (type != EXN_ELEMENT) continue;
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
            SkipElement();
        }
    }
}

void ColladaParser::ReadAssetInfo() {
    if (mReader->isEmptyElement()) return;
    while (mReader->read()) {
        const XmlNodeType type = mReader->getNodeType();
        if (type == EXN_ELEMENT) {
            if (IsCurrentElement("unit")) {
                const int meter = TestAttribute("meter");
                mUnitSize = meter >= 0 ? mReader->getAttributeValueAsFloat(meter) : 1.0f;
                SkipElement();
            } else if (IsCurrentElement("up_axis")) {
                const char* text = GetTextContent();
                if (!std::strncmp(text, "X_UP", 4)) {
                    mUpDirection = UpDirection::X;
                } else if (!std::strncmp(text, "Y_UP", 4)) {
                    mUpDirection = UpDirection::Y;
                } else {
                    mUpDirection = UpDirection::Z;
                }
                TestClosing("up_axis");
            } else {
                SkipElement();
            }
        } else if (type == EXN_ELEMENT_END) {
            if (!IsCurrentElement("asset")) ThrowException("Expected end of <asset> element.");
            return;
        }
    }
}

void ColladaParser::ReadScene() {
    if (mReader->isEmptyElement()) return;
    while (mReader->read()) {
        const XmlNodeType type = mReader->getNodeType();
        if (type == EXN_ELEMENT_END) return;
        if (type != EXN_ELEMENT) continue;
        if (!IsCurrentElement("instance_visual_scene")) {
            SkipElement();
            continue;
        }
        if (mRootNode) {
            ThrowException("Invalid scene containing multiple root nodes in <instance_visual_scene> element");
        }
        const std::string url = AttributeText(GetAttribute("url"));
        if (url.empty() || url[0] != '#') {
            ThrowException("Unknown reference format in <instance_visual_scene> element");
        }
        const auto it = mNodeLibrary.find(url.substr(1));
        if (it == mNodeLibrary.end()) {
            ThrowException("Unable to resolve visual_scene reference \"" + url + "\" in <instance_visual_scene> element.");
        }
        mRootNode = it->second;
        // Its content (such as <extra>) must not end the scene element.
        SkipElement();
    }
}

// ---------------------------------------------------------------------------
// Node matrix

vxMatrix4x4 ColladaParser::CalculateResultTransform(const std::vector<Transform>& transforms) const {
    vxMatrix4x4 result;
    for (const Transform& tf : transforms) {
        const float* e = tf.mValues;
        switch (tf.mType) {
        case TransformType::LookAt: {
            const vxVector3D eye(e[0], e[1], e[2]);
            const vxVector3D target(e[3], e[4], e[5]);
            vxVector3D d = target - eye;
            d.Normalize();
            vxVector3D u(e[6], e[7], e[8]);
            u.Normalize();
            vxVector3D r = d ^ u;
            r.Normalize();
            result *= vxMatrix4x4(r.x, u.x, -d.x, eye.x, r.y, u.y, -d.y, eye.y, r.z, u.z, -d.z, eye.z, 0.f, 0.f,
                                  0.f, 1.f);
            break;
        }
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
            break;
        case TransformType::Matrix:
            result *= vxMatrix4x4(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12],
                                  e[13], e[14], e[15]);
            break;
        }
    }
    return result;
}

} // namespace Vorlix
