// XGL reader: recognition, ZGL decompression, the element walk, the text
// value readers and the world, object, transform and lighting elements.
// Meshes and materials are read in XGLGeometry.cpp.
#include "formats/xgl/XGLImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include "common/AsciiCase.h"
#include "common/Inflate.h"
#include "common/InputLimits.h"
#include "common/ParsingUtils.h"
#include "common/ScopeGuard.h"
#include "common/ScopedStream.h"
#include "common/StreamReader.h"
#include "common/XmlInputAdapter.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <unordered_set>

namespace Vorlix {

// The header declares this specialization, so code that logs through the class uses this
// definition instead of instantiating the general template.
template <>
const std::string LogFunctions<XGLImporter>::log_prefix = "XGL: ";

namespace {

// The last string lists the extensions, separated by a blank. It holds no xml, although CanRead
// looks into such files too.
const vxImporterDesc kDescription = {
    "XGL Importer", "", "", "", vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0, "xgl zgl",
};

// Passes blanks and line ends before a value; false at the end of the text.
bool SkipToValue(const char*& c) {
    return SkipSpacesAndLineEnd(&c);
}

// Deletes a node together with the children read so far, when reading it fails.
struct NodeUnderConstruction {
    // The children stay apart from the node until the whole element has been read. An exception
    // from a nested element or a bad number then frees everything through the smart pointers.
    std::unique_ptr<vxNode> node{new vxNode()};
    std::vector<std::unique_ptr<vxNode>> children;
    std::vector<unsigned int> meshes;
};

} // namespace

// Frees what the scene has not taken over. InternReadFile empties the lists and clears the light
// after a successful hand-over, so these deletes matter when an import throws halfway.
XGLImporter::TempScope::~TempScope() {
    for (vxMesh* m : meshList) delete m;
    for (vxMaterial* m : materialList) delete m;
    delete light;
}

// The two own extensions are accepted without a look at the content; the text of a compressed file
// could not be searched for a tag anyway. A file ending in xml, or any file when a signature check
// is asked for, has to show a <world> token.
bool XGLImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "xgl" || extension == "zgl") return true;
    if (extension == "xml" || checkSignature) return CanReadByExtensionOrToken(file, io, true, {}, {"<world>"});
    return false;
}

const vxImporterDesc* XGLImporter::GetInfo() const {
    return &kDescription;
}

// Opens and if need be inflates the file, walks its worlds into a TempScope, and moves the results
// to the scene at the end. Until then the scope owns the meshes, materials and light, while the
// scene already owns the root node.
void XGLImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    m_scene = scene;
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open XGL/ZGL file " + file);

    TempScope scope;
    // The size has to be taken here, because the ZGL branch gives the stream away. For ZGL it is
    // the compressed size, so strong compression buys no additional nodes.
    scope.objects = ObjectBudget(stream->FileSize());
    if (GetExtension(file) == "zgl") {
        // The inflated text goes to the XML reader as it is.
        std::vector<char> inflated;
        {
            LittleEndianStreamReader compressed(std::shared_ptr<IOStream>(std::move(stream)));
            // Two bytes of header, then raw deflate data.
            compressed.IncPtr(2);
            const uint8_t* data = reinterpret_cast<const uint8_t*>(compressed.GetPtr());
            const size_t size = compressed.GetRemainingSize();
            // The parsed document takes several times the text.
            const size_t xmlLimit = Limits::kXmlInflateAllowance + size * Limits::kMaxXmlInflateRatio;
            // The tighter of the two limits applies: the general one for deflate data, or the one
            // for XML, which is a fixed allowance plus a multiple of the compressed size.
            const size_t limit = std::min(InflateLimit(size), xmlLimit);
            switch (InflateAll(data, size, kRawDeflate, limit, inflated)) {
            case InflateResult::Done:
                BookInflated(inflated.size(), "XGL: ");
                break;
            case InflateResult::TooLarge:
                // Picks the message that fits the limit that was hit; when both are equal, the XML
                // one is reported.
                if (limit == xmlLimit) {
                    ThrowException("The decompressed file is larger than ", limit,
                                   " bytes, more than compressed XML of its size holds");
                }
                ThrowInflatedTooLarge(size, "XGL: ");
            case InflateResult::Broken:
                ThrowException("Failure decompressing this file using gzip, seemingly it is NOT a compressed .XGL file");
            }
        }
        CIrrXML_IOStreamReader input(std::move(inflated));
        m_reader = createIrrXMLReader(&input);
    } else {
        CIrrXML_IOStreamReader input(stream.get());
        m_reader = createIrrXMLReader(&input);
    }
    // The input adapters are already gone at this point, so the file need not stay open during the
    // walk.
    stream.reset();

    // The reader is a member and would otherwise outlive the import. This drops it on a normal
    // return and also when the walk throws.
    struct ReaderReset {
        std::unique_ptr<XmlReader>& reader;
        ~ReaderReset() { reader.reset(); }
    } resetAtEnd{m_reader};

    // Elements other than <world> are passed, but their content is still walked, so a world inside
    // a wrapper element is found. With several worlds the last root replaces the earlier ones,
    // while meshes and materials of all of them pile up in the scope.
    while (ReadElement()) {
        if (GetElementName() != "world") continue;
        vxNode* root = ReadWorld(scope);
        delete m_scene->mRootNode;
        m_scene->mRootNode = root;
    }

    // Both lists must hold something. A file whose worlds are all empty therefore fails here, even
    // though ReadWorld made a root for them.
    if (scope.meshList.empty() || scope.materialList.empty()) {
        ThrowException("failed to extract data from XGL file, no meshes loaded");
    }
    if (scope.objects.Exhausted()) m_scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    // The order of the list must be kept, since the nodes already store positions in it. Clearing
    // the list afterwards keeps the scope's destructor from deleting meshes that now belong to the
    // scene.
    m_scene->mNumMeshes = static_cast<unsigned int>(scope.meshList.size());
    m_scene->mMeshes = new vxMesh*[m_scene->mNumMeshes];
    std::copy(scope.meshList.begin(), scope.meshList.end(), m_scene->mMeshes);
    scope.meshList.clear();

    m_scene->mNumMaterials = static_cast<unsigned int>(scope.materialList.size());
    m_scene->mMaterials = new vxMaterial*[m_scene->mNumMaterials];
    std::copy(scope.materialList.begin(), scope.materialList.end(), m_scene->mMaterials);
    scope.materialList.clear();

    if (scope.light) {
        m_scene->mNumLights = 1;
        m_scene->mLights = new vxLight*[1];
        m_scene->mLights[0] = scope.light;
        scope.light = nullptr;
        // A light exists only if a world was read, so the root is set here. Sharing its name ties
        // the light to that node, and ReadWorld makes sure the name is not empty.
        m_scene->mLights[0]->mName = m_scene->mRootNode->mName;
    }
}

bool XGLImporter::ReadElement() {
    while (m_reader->read()) {
        if (m_reader->getNodeType() == EXN_ELEMENT) return true;
    }
    return false;
}

// Steps to the next element inside the one being read; false means its closing tag or the end of
// the file, so a truncated file keeps what was read. Other closing tags are passed over, which is
// how callers get past the end of a value such as </scale>. Children of an element the caller does
// not know come up as if they were its own.
bool XGLImporter::ReadElementUpToClosing(const char* closing) {
    while (m_reader->read()) {
        const XmlNodeType type = m_reader->getNodeType();
        if (type == EXN_ELEMENT) return true;
        if (type == EXN_ELEMENT_END && Ascii::EqualsNoCase(m_reader->getNodeName(), closing)) return false;
    }
    LogError("unexpected EOF, expected closing <", closing, "> tag");
    return false;
}

// Counts open elements until the matching end. In <object><mesh></mesh></object>, mesh raises the
// depth to 1, its end lowers it to 0, and </object> at depth 0 stops the loop. Empty elements are
// not counted, because they have no end event.
void XGLImporter::SkipElement() {
    if (m_reader->isEmptyElement()) return;
    size_t depth = 0;
    while (m_reader->read()) {
        const XmlNodeType type = m_reader->getNodeType();
        if (type == EXN_ELEMENT && !m_reader->isEmptyElement()) {
            ++depth;
        } else if (type == EXN_ELEMENT_END) {
            if (depth == 0) return;
            --depth;
        }
    }
}

// Comments and other nodes before the text are passed over. An element with no text, such as
// <scale></scale>, throws, while the end of the file gives false and leaves the fallback to the
// caller.
bool XGLImporter::SkipToText() {
    while (m_reader->read()) {
        const XmlNodeType type = m_reader->getNodeType();
        if (type == EXN_TEXT) return true;
        if (type == EXN_ELEMENT || type == EXN_ELEMENT_END) {
            ThrowException("expected text contents but found another element (or element end)");
        }
    }
    return false;
}

// Lower case makes the name comparisons ignore case, in line with the closing tag test in
// ReadElementUpToClosing.
std::string XGLImporter::GetElementName() const {
    return Ascii::ToLower(std::string(m_reader->getNodeName()));
}

// The first attribute called id in any case decides, and an element without one gets kNoId.
// ParseNumber adds the element and attribute to a number error.
uint32_t XGLImporter::ReadIDAttr() const {
    for (int i = 0, n = m_reader->getAttributeCount(); i < n; ++i) {
        const char* name = m_reader->getAttributeName(i);
        if (Ascii::EqualsNoCase(name, "id")) {
            return ParseNumber(std::string("<") + m_reader->getNodeName() + "> attribute \"" + name + "\"",
                               [&] { return static_cast<uint32_t>(m_reader->getAttributeValueAsInt(i)); });
        }
    }
    return kNoId;
}

float XGLImporter::ReadFloat() {
    // The name is needed for error messages and must be fetched now, because SkipToText moves the
    // reader on to the text node.
    const std::string element = GetElementName();
    if (!SkipToText()) {
        LogError("unexpected EOF reading float element contents");
        return 0.f;
    }
    const char* c = m_reader->getNodeData();
    if (!SkipToValue(c)) {
        LogError("unexpected EOL, failed to parse float");
        return 0.f;
    }
    float value = 0.f;
    // Unlike in ReadNumbers, the last argument lets a comma stand for the decimal point, as a
    // single value has no separators.
    ParseNumber("<" + element + ">", [&] { return fast_atoreal_move<float>(c, value, true); });
    return value;
}

uint32_t XGLImporter::ReadIndexFromText() {
    if (!SkipToText()) {
        LogError("unexpected EOF reading index element contents");
        return kNoId;
    }
    const char* c = m_reader->getNodeData();
    if (!SkipToValue(c)) {
        LogError("unexpected EOL, failed to parse index element");
        return kNoId;
    }
    const char* end = c;
    const uint32_t index = strtoul10(c, &end);
    // An unmoved end pointer means there were no digits. The returned number could not show this,
    // since 0 is a valid index.
    if (end == c) {
        LogError("failed to read index");
        return kNoId;
    }
    return index;
}

void XGLImporter::ReadNumbers(float* out, unsigned int count, const char* what) {
    // Zeroing first gives each early return defined values. For three numbers, the text "1,2"
    // stores 1 and 2, finds no second comma, logs an error and leaves the third at 0.
    for (unsigned int i = 0; i < count; ++i) out[i] = 0.f;
    const std::string element = GetElementName();
    if (!SkipToText()) {
        LogError("unexpected EOF reading ", what, " contents");
        return;
    }
    const char* c = m_reader->getNodeData();
    for (unsigned int i = 0; i < count; ++i) {
        if (!SkipToValue(c)) {
            LogError("unexpected EOL, failed to parse ", what);
            return;
        }
        // The comma separates components here, so it is no decimal point.
        c = ParseNumber("<" + element + ">", [&] { return fast_atoreal_move<float>(c, out[i], false); });
        // No comma is expected after the last number, and text behind it is not looked at.
        if (i + 1 == count) break;
        SkipSpacesAndLineEnd(&c);
        if (*c != ',') {
            LogError("expected comma, failed to parse ", what);
            return;
        }
        ++c;
    }
}

vxVector2D XGLImporter::ReadVec2() {
    float v[2];
    ReadNumbers(v, 2, "vec2");
    return vxVector2D(v[0], v[1]);
}

vxVector3D XGLImporter::ReadVec3() {
    float v[3];
    ReadNumbers(v, 3, "vec3");
    return vxVector3D(v[0], v[1], v[2]);
}

vxColor3D XGLImporter::ReadCol3() {
    const vxVector3D v = ReadVec3();
    if (v.x < 0.f || v.x > 1.f || v.y < 0.f || v.y > 1.f || v.z < 0.f || v.z > 1.f) {
        LogWarn("color values out of range, ignoring");
    }
    return vxColor3D(v.x, v.y, v.z);
}

vxNode* XGLImporter::ReadWorld(TempScope& scope) {
    vxNode* root = nullptr;
    bool open = !m_reader->isEmptyElement();
    // Lighting is read here, ahead of the first object, mesh or material. The break leaves open
    // true with the reader standing on that element; reaching the closing tag sets it to false.
    while (open && (open = ReadElementUpToClosing("world"))) {
        const std::string name = GetElementName();
        if (name == "lighting") {
            ReadLighting(scope);
        } else if (name == "object" || name == "mesh" || name == "mat") {
            break;
        }
    }
    // A world without objects, meshes or materials is an empty root.
    root = open ? ReadObject(scope, true, "world", 0) : new vxNode();
    if (root->mName.length == 0) root->mName.Set("WORLD");
    return root;
}

void XGLImporter::BookMeshReferences(uint64_t count) {
    // A mesh shared by reference from many objects multiplies: each reference takes its place
    // in the object's list, in the set that drops repeats, and in the node.
    constexpr uint64_t kBytesPerReference = 2 * sizeof(unsigned int) + 32;
    // Each reference is booked at 40 bytes: two 4-byte indices plus 32 for the set entry. 1000
    // references thus take 40000. Callers book before they add to the list, so a refusal comes
    // ahead of the allocation.
    AccountRef()->Take(count * kBytesPerReference, "Mesh references", log_prefix);
}

// Reads both <object> and the content of <world>. ReadWorld sets dispatchCurrentFirst because the
// reader already stands on a child, which another read would lose. The depth limit bounds the
// recursion, with the world at depth 0.
vxNode* XGLImporter::ReadObject(TempScope& scope, bool dispatchCurrentFirst, const char* closing,
                                unsigned int depth) {
    if (depth > Limits::kMaxNodeDepth) ThrowException("objects nested deeper than ", Limits::kMaxNodeDepth);
    NodeUnderConstruction n;
    // An empty element has no closing tag. Searching for one would consume the siblings after it,
    // up to the end of the parent.
    bool more = dispatchCurrentFirst || (!m_reader->isEmptyElement() && ReadElementUpToClosing(closing));
    while (more) {
        const std::string name = GetElementName();
        if (name == "mesh") {
            // One mesh element can add several meshes, so the node takes every position from the
            // old list size to the new one.
            const size_t before = scope.meshList.size();
            if (ReadMesh(scope)) {
                BookMeshReferences(scope.meshList.size() - before);
                for (size_t i = before; i < scope.meshList.size(); ++i) n.meshes.push_back(static_cast<unsigned int>(i));
            }
        } else if (name == "mat") {
            ReadMaterial(scope);
        } else if (name == "object") {
            // Each nested object costs one node of the budget. Once it is refused, its whole
            // content is skipped; otherwise its closing tag would be taken for the end of this
            // object. The warning appears at the first refusal only.
            if (scope.objects.TryTake(ObjectBudget::Node)) {
                n.children.emplace_back(ReadObject(scope, false, "object", depth + 1));
            } else {
                if (scope.objects.FirstRefusal()) LogWarn(scope.objects.Message(), "; the objects past it are left out");
                SkipElement();
            }
        } else if (name == "meshref") {
            const uint32_t id = ReadIndexFromText();
            // One id can stand for several meshes, and the node takes them all. The lookup happens
            // at once, so a mesh has to come before the references to it.
            const auto range = scope.meshesById.equal_range(id);
            if (range.first == range.second) ThrowException("<meshref> index out of range");
            BookMeshReferences(static_cast<uint64_t>(std::distance(range.first, range.second)));
            for (auto it = range.first; it != range.second; ++it) n.meshes.push_back(it->second);
        } else if (name == "transform") {
            n.node->mTransformation = ReadTrafo();
        }
        more = ReadElementUpToClosing(closing);
    }

    // A node refers to each mesh once.
    std::unordered_set<unsigned int> seen;
    // Compacts the list in place and keeps the order of first appearance: 4, 7, 4 becomes 4, 7
    // with kept at 2. Writing cannot overtake reading, since kept grows by at most one per entry.
    size_t kept = 0;
    for (unsigned int m : n.meshes) {
        if (seen.insert(m).second) n.meshes[kept++] = m;
    }
    if (kept < n.meshes.size()) {
        LogWarn("an object refers to a mesh more than once; the repeats are dropped");
        n.meshes.resize(kept);
    }
    vxNode* node = n.node.get();
    if (!n.meshes.empty()) {
        node->mNumMeshes = static_cast<unsigned int>(n.meshes.size());
        node->mMeshes = new unsigned int[node->mNumMeshes];
        std::copy(n.meshes.begin(), n.meshes.end(), node->mMeshes);
    }
    if (!n.children.empty()) {
        // The array is allocated while the smart pointers still own the children. Each child is
        // then released into its slot as the count goes up, so the count matches the slots filled.
        node->mChildren = new vxNode*[n.children.size()];
        for (auto& child : n.children) {
            child->mParent = node;
            node->mChildren[node->mNumChildren++] = child.release();
        }
    }
    return n.node.release();
}

vxMatrix4x4 XGLImporter::ReadTrafo() {
    vxVector3D forward, up, position;
    float scale = 1.f;
    bool more = !m_reader->isEmptyElement() && ReadElementUpToClosing("transform");
    while (more) {
        const std::string name = GetElementName();
        if (name == "forward") {
            forward = ReadVec3();
        } else if (name == "up") {
            up = ReadVec3();
        } else if (name == "position") {
            position = ReadVec3();
        } else if (name == "scale") {
            scale = ReadFloat();
            if (scale < 0.f) LogError("found negative scaling in <transform>, ignoring");
        }
        more = ReadElementUpToClosing("transform");
    }

    vxMatrix4x4 m;
    // The limit is on the squared length, so a vector shorter than 0.01 counts as zero. This also
    // catches a missing <forward> or <up>. The matrix then stays as constructed, and the position
    // is dropped with the rest.
    if (static_cast<double>(forward.SquareLength()) < 1e-4 || static_cast<double>(up.SquareLength()) < 1e-4) {
        LogError("A direction vector in <transform> is zero, ignoring trafo");
        return m;
    }
    // With unit length the product below is the cosine of the angle between the two, and the
    // lengths in the file do not add to the scale. The tolerance of 1e-4 allows about 0.006
    // degrees off a right angle.
    forward.Normalize();
    up.Normalize();
    if (std::fabs(static_cast<double>(forward * up)) > 1e-4) {
        LogError("<forward> and <up> vectors in <transform> are skewing, ignoring trafo");
        return m;
    }
    const vxVector3D right = forward ^ up;
    // The columns are right, up and forward, each times the scale, then the position unscaled.
    // With scale 2 and position (5, 0, 0), the local origin lands at 5 and a step of 1 along up
    // becomes 2. The fourth row keeps its initial values.
    m.a1 = right.x * scale;
    m.b1 = right.y * scale;
    m.c1 = right.z * scale;
    m.a2 = up.x * scale;
    m.b2 = up.y * scale;
    m.c2 = up.z * scale;
    m.a3 = forward.x * scale;
    m.b3 = forward.y * scale;
    m.c3 = forward.z * scale;
    m.a4 = position.x;
    m.b4 = position.y;
    m.c4 = position.z;
    return m;
}

void XGLImporter::ReadLighting(TempScope& scope) {
    bool more = !m_reader->isEmptyElement() && ReadElementUpToClosing("lighting");
    while (more) {
        const std::string name = GetElementName();
        if (name == "directionallight") {
            // The new light is read completely before the old one is deleted, so an exception in
            // between leaves the scope with a valid pointer. Of several directional lights the
            // last one stays.
            vxLight* light = ReadDirectionalLight();
            delete scope.light;
            scope.light = light;
        } else if (name == "ambient") {
            LogWarn("ignoring <ambient> tag");
        } else if (name == "spheremap") {
            LogWarn("ignoring <spheremap> tag");
        }
        more = ReadElementUpToClosing("lighting");
    }
}

vxLight* XGLImporter::ReadDirectionalLight() {
    // The guard deletes the light if a malformed number throws below; Dismiss ends that and passes
    // ownership to the caller.
    ScopeGuard<vxLight> light(new vxLight());
    light->mType = vxLightSource_DIRECTIONAL;
    bool more = !m_reader->isEmptyElement() && ReadElementUpToClosing("directionallight");
    while (more) {
        const std::string name = GetElementName();
        if (name == "direction") {
            light->mDirection = ReadVec3();
        } else if (name == "diffuse") {
            light->mColorDiffuse = ReadCol3();
        } else if (name == "specular") {
            light->mColorSpecular = ReadCol3();
        }
        more = ReadElementUpToClosing("directionallight");
    }
    return light.Dismiss();
}

} // namespace Vorlix
