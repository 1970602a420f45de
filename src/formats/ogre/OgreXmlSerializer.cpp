// Ogre XML meshes and skeletons.
//
// The document is read as a stream of elements: each routine reads while the
// element names are ones it knows at its level and leaves the first other element
// current for its caller.
#include "formats/ogre/OgreXmlSerializer.h"

#include "formats/ogre/OgreBinarySerializer.h"
#include "formats/ogre/OgreImporter.h"
#include "formats/ogre/OgreParsingUtils.h"

#include "common/InputLimits.h"
#include "common/MemoryAccount.h"
#include "common/ScopedStream.h"
#include "common/XmlInputAdapter.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Vorlix {
namespace Ogre {

namespace {

// Element names, compared exactly.
const std::string nnMesh = "mesh";
const std::string nnSharedGeometry = "sharedgeometry";
const std::string nnSubMeshes = "submeshes";
const std::string nnSubMesh = "submesh";
const std::string nnSubMeshNames = "submeshnames";
const std::string nnSkeletonLink = "skeletonlink";
// This name and the four after it mark mesh parts that ReadMesh steps over whole. `animations` has
// a second role: ReadSkeleton reads an element of that name instead of skipping it.
const std::string nnLOD = "levelofdetail";
const std::string nnExtremes = "extremes";
const std::string nnPoses = "poses";
const std::string nnAnimations = "animations";
const std::string nnFaces = "faces";
const std::string nnFace = "face";
const std::string nnGeometry = "geometry";
const std::string nnTextures = "textures";
const std::string nnBoneAssignments = "boneassignments";
const std::string nnVertexBuffer = "vertexbuffer";
const std::string nnVertex = "vertex";
const std::string nnPosition = "position";
const std::string nnNormal = "normal";
const std::string nnTangent = "tangent";
const std::string nnBinormal = "binormal";
const std::string nnTexCoord = "texcoord";
const std::string nnColorDiffuse = "colour_diffuse";
const std::string nnColorSpecular = "colour_specular";
const std::string nnVertexBoneAssignment = "vertexboneassignment";
const std::string nnSkeleton = "skeleton";
const std::string nnBones = "bones";
const std::string nnBoneHierarchy = "bonehierarchy";
const std::string nnAnimationLinks = "animationlinks";
const std::string nnBone = "bone";
const std::string nnRotation = "rotation";
const std::string nnAxis = "axis";
const std::string nnScale = "scale";
const std::string nnBoneParent = "boneparent";
const std::string nnAnimation = "animation";
const std::string nnTracks = "tracks";
const std::string nnTrack = "track";
const std::string nnKeyFrames = "keyframes";
const std::string nnKeyFrame = "keyframe";
const std::string nnTranslate = "translate";
const std::string nnRotate = "rotate";
// Attribute names shared by ReadVector and by the per-axis form of a bone's `<scale>`.
const std::string anX = "x";
const std::string anY = "y";
const std::string anZ = "z";

// Rotation of `angle` radians about `axis`, which is made unit length; a zero axis
// turns about x.
vxQuaternion AxisRotation(float angle, vxVector3D axis) {
    // An infinite or NaN length fails the test below just as zero does, so the divisions can't
    // spread such values into the quaternion.
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length > 0.f && std::isfinite(length)) {
        axis.x /= length;
        axis.y /= length;
        axis.z /= length;
    } else {
        axis = vxVector3D(1.f, 0.f, 0.f);
    }
    // A quaternion holds the half angle, w first. For angle pi about (0, 0, 2) the axis becomes
    // (0, 0, 1), s is 1 and the result is about (0, 0, 0, 1). An angle of 0 gives (1, 0, 0, 0)
    // whatever the axis.
    const float s = std::sin(angle / 2.f);
    return vxQuaternion(std::cos(angle / 2.f), axis.x * s, axis.y * s, axis.z * s);
}

// Tests each component against 1e-6, not the length. The bone reader uses the answer for a
// warning; the keyframe reader also changes the axis on it.
bool IsZeroAxis(const vxVector3D& axis) {
    return std::fabs(axis.x) <= 1e-6f && std::fabs(axis.y) <= 1e-6f && std::fabs(axis.z) <= 1e-6f;
}

} // namespace

// ----------------------------------------------------------------- node stepping

const std::string& OgreXmlSerializer::NextNode() {
    // Steps over text, comments and end tags, so callers see a flat run of start tags and tell
    // nesting from names alone. Attributes are read from the element the reader stands on, so a
    // caller must fetch those it needs before it steps on.
    while (reader->read()) {
        if (reader->getNodeType() == EXN_ELEMENT) {
            currentNodeName = reader->getNodeName();
            return currentNodeName;
        }
    }
    // At the end of the document the name becomes empty. It equals none of the known names, so the
    // loops that test currentNodeName stop there. The returned reference is to the member itself
    // and changes with the next step.
    currentNodeName.clear();
    return currentNodeName;
}

// Returns a copy, which later steps leave alone. With forceRead the stored name is first taken
// again from the node the reader stands on, whatever its kind.
std::string OgreXmlSerializer::CurrentNodeName(bool forceRead) {
    if (forceRead) currentNodeName = reader->getNodeName();
    return currentNodeName;
}

// Leaves the element after the skipped one current, as the reading routines do, so a caller must
// not call NextNode again after it.
void OgreXmlSerializer::SkipCurrentNode() {
    // An element without content has no end node.
    if (reader->getNodeType() == EXN_ELEMENT && reader->isEmptyElement()) {
        // Without this case the loop below would look for an end tag that doesn't come and run on
        // through the following elements.
        NextNode();
        return;
    }
    // The end tag is matched by name, not by depth, so this relies on the skipped element not
    // containing another of its own name. currentNodeName stays unchanged during the loop because
    // it calls the reader directly and not NextNode.
    while (reader->read()) {
        if (reader->getNodeType() == EXN_ELEMENT_END && currentNodeName == reader->getNodeName()) break;
    }
    NextNode();
}

// -------------------------------------------------------------------- attributes

bool OgreXmlSerializer::HasAttribute(const char* name) const {
    return reader->getAttributeValue(name) != nullptr;
}

// Throws on both paths, and the readers below depend on that: several have no return after calling
// it. An empty `error` stands for a missing attribute, otherwise the text is put in front of the
// element and attribute names.
void OgreXmlSerializer::ThrowAttibuteError(const char* name, const std::string& error) const {
    if (error.empty()) {
        throw DeadlyImportError(std::string("Attribute '") + name + "' does not exist in node '" +
                                reader->getNodeName() + "'");
    }
    throw DeadlyImportError(error + " in node '" + reader->getNodeName() + "' and attribute '" + name + "'");
}

// A number read by `get`; a missing attribute or a text that is no number names the element.
template <typename Get>
auto OgreXmlSerializer::ReadNumber(const char* name, Get get) const -> decltype(get()) {
    // The presence test comes first so that a missing attribute is reported as such and not as a
    // malformed number. `get` runs inside the try block, so its exception can be rethrown with the
    // element and attribute named.
    if (!HasAttribute(name)) ThrowAttibuteError(name);
    try {
        return get();
    } catch (const std::exception& e) {
        PassResourceFailures();
        ThrowAttibuteError(name, e.what());
    }
}

template <>
int OgreXmlSerializer::ReadAttribute<int>(const char* name) const {
    return ReadNumber(name, [&] { return reader->getAttributeValueAsInt(name); });
}

template <>
uint32_t OgreXmlSerializer::ReadAttribute<uint32_t>(const char* name) const {
    // Goes through the signed reader so that a minus sign can be noticed: cast directly, -1 would
    // turn into 4294967295 and pass for a huge count or index.
    const int value = ReadAttribute<int>(name);
    if (value < 0) ThrowAttibuteError(name, "Found a negative number value where expecting a uint32_t value");
    return static_cast<uint32_t>(value);
}

template <>
uint16_t OgreXmlSerializer::ReadAttribute<uint16_t>(const char* name) const {
    // Keeps the low 16 bits without an error, so 65535 stays as it is and 65537 becomes 1.
    // Negative numbers have already been refused by the uint32_t reader.
    return static_cast<uint16_t>(ReadAttribute<uint32_t>(name) & 0xffffu);
}

template <>
float OgreXmlSerializer::ReadAttribute<float>(const char* name) const {
    return ReadNumber(name, [&] { return reader->getAttributeValueAsFloat(name); });
}

template <>
std::string OgreXmlSerializer::ReadAttribute<std::string>(const char* name) const {
    const char* value = reader->getAttributeValue(name);
    // A missing attribute throws; one that is present but empty gives an empty string.
    if (!value) ThrowAttibuteError(name);
    return value;
}

template <>
bool OgreXmlSerializer::ReadAttribute<bool>(const char* name) const {
    // Letter case doesn't matter, but the numeric forms "1" and "0" are refused like other text.
    const std::string value = ToLower(ReadAttribute<std::string>(name));
    if (value == "true") return true;
    if (value == "false") return false;
    ThrowAttibuteError(name, "Boolean value is expected to be 'true' or 'false', encountered '" + value + "'");
}

// Reads from the current element without moving on, so the caller steps afterwards. All three
// attributes are required; there is no default for a missing one.
vxVector3D OgreXmlSerializer::ReadVector() const {
    vxVector3D v;
    v.x = ReadAttribute<float>(anX.c_str());
    v.y = ReadAttribute<float>(anY.c_str());
    v.z = ReadAttribute<float>(anZ.c_str());
    return v;
}

// -------------------------------------------------------------------------- mesh

MeshXml* OgreXmlSerializer::ImportMesh(XmlReader* reader) {
    OgreXmlSerializer serializer(reader);
    // The unique_ptr frees the half-read mesh when ReadMesh throws. On success the caller owns the
    // result. The skeleton isn't loaded here: the mesh only carries its file name in skeletonRef,
    // for ImportSkeleton to use.
    std::unique_ptr<MeshXml> mesh(new MeshXml());
    serializer.ReadMesh(mesh.get());
    return mesh.release();
}

// Accepts the top-level elements in any order but one: shared `<boneassignments>` must follow
// `<sharedgeometry>`, because they are stored in the vertex data made for it. The first element
// with an unknown name ends the loop, and what follows it is not read.
void OgreXmlSerializer::ReadMesh(MeshXml* mesh) {
    if (NextNode() != nnMesh) throw DeadlyImportError("Root node is <" + currentNodeName + "> expecting <mesh>");
    OgreImporter::LogDebug("Reading Mesh");
    NextNode();

    for (;;) {
        if (currentNodeName == nnSharedGeometry) {
            delete mesh->sharedVertexData;
            // A repeated `<sharedgeometry>` replaces the earlier one. The pointer is cleared
            // before the allocation because, if that throws, the mesh's destructor still runs and
            // must not find the deleted object.
            mesh->sharedVertexData = nullptr;
            mesh->sharedVertexData = new VertexDataXml();
            ReadGeometry(mesh->sharedVertexData);
        } else if (currentNodeName == nnSubMeshes) {
            NextNode();
            while (currentNodeName == nnSubMesh) ReadSubMesh(mesh);
        } else if (currentNodeName == nnBoneAssignments) {
            ReadBoneAssignments(mesh->sharedVertexData);
        } else if (currentNodeName == nnSkeletonLink) {
            mesh->skeletonRef = ReadAttribute<std::string>("name");
            OgreImporter::LogDebug("Read skeleton link ", mesh->skeletonRef);
            NextNode();
        } else if (currentNodeName == nnLOD || currentNodeName == nnSubMeshNames || currentNodeName == nnExtremes ||
                   currentNodeName == nnPoses || currentNodeName == nnAnimations) {
            SkipCurrentNode();
        } else {
            break;
        }
    }
}

// Builds the submesh apart from the mesh and adds it only when it has been read to the end, so an
// exception leaves no partial submesh in the list. Both attributes are optional; without
// `usesharedvertices` the submesh is expected to bring its own geometry.
void OgreXmlSerializer::ReadSubMesh(MeshXml* mesh) {
    std::unique_ptr<SubMeshXml> submesh(new SubMeshXml());
    if (HasAttribute("material")) submesh->materialRef = ReadAttribute<std::string>("material");
    if (HasAttribute("usesharedvertices")) submesh->usesSharedVertexData = ReadAttribute<bool>("usesharedvertices");

    OgreImporter::LogDebug("Reading SubMesh ", mesh->subMeshes.size());
    OgreImporter::LogDebug("  - Material: '", submesh->materialRef, "'");
    OgreImporter::LogDebug("  - Uses shared geometry: ", submesh->usesSharedVertexData ? "true" : "false");

    // Declared outside the loop so that a submesh full of quads logs one warning and not one per
    // face.
    bool quadWarned = false;
    NextNode();
    for (;;) {
        if (currentNodeName == nnFaces) {
            // The declared count isn't used to reserve memory; it is only compared with the faces
            // actually read. A count of 12 with 11 `<face>` elements throws.
            submesh->indexData->faceCount = ReadAttribute<uint32_t>("count");
            NextNode();
            while (currentNodeName == nnFace) {
                std::array<uint32_t, 3> face;
                face[0] = ReadAttribute<uint32_t>("v1");
                face[1] = ReadAttribute<uint32_t>("v2");
                face[2] = ReadAttribute<uint32_t>("v3");
                // The fourth corner is dropped and v1, v2, v3 are kept as one triangle. A quad
                // therefore still counts as one face in the comparison below.
                if (!quadWarned && HasAttribute("v4")) {
                    OgreImporter::LogWarn("Submesh <face> has quads with <v4>, only triangles are supported at the moment!");
                    quadWarned = true;
                }
                submesh->indexData->faces.push_back(face);
                NextNode();
            }
            if (submesh->indexData->faces.size() == submesh->indexData->faceCount) {
                OgreImporter::LogDebug("  - Faces ", submesh->indexData->faceCount);
            } else {
                throw DeadlyImportError("Read only " + std::to_string(submesh->indexData->faces.size()) +
                                        " faces when should have read " +
                                        std::to_string(submesh->indexData->faceCount));
            }
        } else if (currentNodeName == nnGeometry) {
            if (submesh->usesSharedVertexData) {
                throw DeadlyImportError(
                    "Found <geometry> in <submesh> when use shared geometry is true. Invalid mesh file.");
            }
            // Same order as for the shared geometry: delete, clear, allocate, so that a failing
            // allocation doesn't lead to a second delete in the submesh's destructor.
            delete submesh->vertexData;
            submesh->vertexData = nullptr;
            submesh->vertexData = new VertexDataXml();
            ReadGeometry(submesh->vertexData);
        } else if (currentNodeName == nnBoneAssignments) {
            // vertexData is null until `<geometry>` has been read, and stays null for a submesh
            // with shared vertices. In both cases the call throws, since weights need vertex data
            // to belong to.
            ReadBoneAssignments(submesh->vertexData);
        } else if (currentNodeName == nnTextures) {
            SkipCurrentNode();
        } else {
            break;
        }
    }

    // The index is the position in the mesh's list, so submeshes are numbered from 0 in document
    // order.
    submesh->index = static_cast<uint32_t>(mesh->subMeshes.size());
    mesh->subMeshes.push_back(submesh.get());
    // Ownership is given up only after push_back has succeeded. If the list can't grow, the
    // unique_ptr still frees the submesh.
    submesh.release();
}

void OgreXmlSerializer::ReadGeometry(VertexDataXml* dest) {
    // The count is set before the buffers are read because each buffer checks its arrays against
    // it.
    dest->count = ReadAttribute<uint32_t>("vertexcount");
    OgreImporter::LogDebug("  - Reading geometry of ", dest->count, " vertices");
    NextNode();
    while (currentNodeName == nnVertexBuffer) ReadGeometryVertexBuffer(dest);
}

// Appends one buffer's values to the arrays of `dest`, which may already hold those of earlier
// buffers. The attributes say which elements to keep; a missing one counts as false, or as 0
// texture sets. They must be read before the first NextNode, while `<vertexbuffer>` is still
// current.
void OgreXmlSerializer::ReadGeometryVertexBuffer(VertexDataXml* dest) {
    const bool positions = HasAttribute("positions") && ReadAttribute<bool>("positions");
    const bool normals = HasAttribute("normals") && ReadAttribute<bool>("normals");
    const bool tangents = HasAttribute("tangents") && ReadAttribute<bool>("tangents");
    const uint32_t uvs = HasAttribute("texture_coords") ? ReadAttribute<uint32_t>("texture_coords") : 0;
    // Checked before the resize below, so the file can't have an arbitrary number of vectors
    // created by one attribute.
    if (uvs > Limits::kMaxDeclaredUVSets) {
        ThrowAttibuteError("texture_coords", "More than " + std::to_string(Limits::kMaxDeclaredUVSets) +
                                                 " texture coordinate sets declared");
    }

    if (positions) {
        // A buffer without positions is accepted when an earlier one supplied them. With 24
        // vertices, the first buffer may hold positions and normals and the second only texture
        // coordinates.
        OgreImporter::LogDebug("    - Contains positions");
    } else if (!dest->HasPositions()) {
        throw DeadlyImportError("Vertex buffer does not contain positions!");
    }
    if (normals) OgreImporter::LogDebug("    - Contains normals");
    if (tangents) OgreImporter::LogDebug("    - Contains tangents");
    if (uvs > 0) {
        OgreImporter::LogDebug("    - Contains ", uvs, " texture coords");
        dest->uvs.resize(uvs);
    }

    bool warnBinormal = true, warnColorDiffuse = true, warnColorSpecular = true;
    NextNode();
    while (currentNodeName == nnVertex || currentNodeName == nnPosition || currentNodeName == nnNormal ||
           currentNodeName == nnTangent || currentNodeName == nnBinormal || currentNodeName == nnTexCoord ||
           currentNodeName == nnColorDiffuse || currentNodeName == nnColorSpecular) {
        // `<vertex>` merely groups its children. Its end tag isn't seen, so the children of
        // successive vertices arrive here as one flat sequence.
        if (currentNodeName == nnVertex) NextNode();

        if (positions && currentNodeName == nnPosition) {
            dest->positions.push_back(ReadVector());
        } else if (normals && currentNodeName == nnNormal) {
            dest->normals.push_back(ReadVector());
        } else if (tangents && currentNodeName == nnTangent) {
            dest->tangents.push_back(ReadVector());
        } else if (uvs > 0 && currentNodeName == nnTexCoord) {
            // Takes one `<texcoord>` for each set in a row: with two sets, the first goes to
            // uvs[0] and the second to uvs[1]. The sets are told apart by this order alone, so a
            // vertex with too few must throw before its neighbour's values slip into the wrong
            // set.
            for (size_t i = 0; i < dest->uvs.size(); ++i) {
                if (i > 0 && currentNodeName != nnTexCoord) {
                    throw DeadlyImportError("Vertex buffer declared more UVs than can be found in a vertex");
                }
                vxVector3D uv;
                uv.x = ReadAttribute<float>("u");
                // Flips the vertical direction: v = 0.25 is stored as 0.75.
                uv.y = 1.f - ReadAttribute<float>("v");
                dest->uvs[i].push_back(uv);
                NextNode();
            }
            // The loop above has already moved past the last `<texcoord>`. Falling through to the
            // NextNode below would lose the element that follows it.
            continue;
        } else {
            // Reached by elements with no reader and by those the buffer's attributes didn't
            // announce. Binormals and the two colours are reported once per buffer, the others
            // each time. The value is ignored in either case.
            bool warn = true;
            if (currentNodeName == nnBinormal) {
                warn = warnBinormal;
                warnBinormal = false;
            } else if (currentNodeName == nnColorDiffuse) {
                warn = warnColorDiffuse;
                warnColorDiffuse = false;
            } else if (currentNodeName == nnColorSpecular) {
                warn = warnColorSpecular;
                warnColorSpecular = false;
            }
            if (warn) OgreImporter::LogWarn("Vertex buffer attribute read not implemented for element: ", currentNodeName);
        }
        NextNode();
    }

    const std::string should = " when should have read " + std::to_string(dest->count);
    // Runs after each buffer over the totals so far, so the first buffer must bring all positions.
    // With 24 vertices, a second buffer that repeats them makes 48 and throws. Equal lengths let
    // one vertex index address every array.
    if (dest->positions.size() != dest->count) {
        throw DeadlyImportError("Read only " + std::to_string(dest->positions.size()) + " positions" + should);
    }
    if (normals && dest->normals.size() != dest->count) {
        throw DeadlyImportError("Read only " + std::to_string(dest->normals.size()) + " normals" + should);
    }
    if (tangents && dest->tangents.size() != dest->count) {
        throw DeadlyImportError("Read only " + std::to_string(dest->tangents.size()) + " tangents" + should);
    }
    // Also catches surplus coordinates: with one declared set and two `<texcoord>` per vertex,
    // both land in uvs[0], which ends up twice as long as the vertex count.
    for (size_t i = 0; i < dest->uvs.size(); ++i) {
        if (dest->uvs[i].size() != dest->count) {
            throw DeadlyImportError("Read only " + std::to_string(dest->uvs[i].size()) + " uvs for uv index " +
                                    std::to_string(i) + should);
        }
    }
}

void OgreXmlSerializer::ReadBoneAssignments(VertexDataXml* dest) {
    if (!dest) throw DeadlyImportError("Cannot read bone assignments, vertex data is null.");
    NextNode();
    while (currentNodeName == nnVertexBoneAssignment) {
        VertexBoneAssignment a;
        a.vertexIndex = ReadAttribute<uint32_t>("vertexindex");
        a.boneIndex = ReadAttribute<uint16_t>("boneindex");
        a.weight = ReadAttribute<float>("weight");
        dest->boneAssignments.push_back(a);
        NextNode();
    }
    // Must wait until the whole list is read, because the assignments of one vertex need not be
    // adjacent and its weights can be judged only by their full sum.
    dest->NormalizeBoneWeights();
    OgreImporter::LogDebug("  - ", dest->boneAssignments.size(), " bone assignments");
}

// ---------------------------------------------------------------------- skeleton

bool OgreXmlSerializer::ImportSkeleton(IOSystem* io, MeshXml* mesh) {
    // An empty reference means the mesh names no skeleton. That is reported as false, not as an
    // error.
    if (!mesh || mesh->skeletonRef.empty()) return false;
    // A binary skeleton first; failing that, its XML form.
    if (EndsWith(mesh->skeletonRef, ".skeleton")) {
        // Falls back to XML only when the binary import returns false; an exception from it goes
        // on to the caller.
        if (OgreBinarySerializer::ImportSkeleton(io, mesh)) return true;
        // Changes the mesh's own reference: "robot.skeleton" becomes "robot.skeleton.xml" and
        // stays so after the call. A reference with another ending is handed to the XML reader as
        // it is.
        mesh->skeletonRef += ".xml";
    }
    return ReadSkeletonFile(io, mesh);
}

// The overload for binary meshes reads XML straight away and leaves skeletonRef unchanged.
bool OgreXmlSerializer::ImportSkeleton(IOSystem* io, Mesh* mesh) {
    if (!mesh || mesh->skeletonRef.empty()) return false;
    return ReadSkeletonFile(io, mesh);
}

template <typename MeshT>
bool OgreXmlSerializer::ReadSkeletonFile(IOSystem* io, MeshT* mesh) {
    // No reader means there is no usable file, and the mesh keeps the skeleton it had. The new
    // skeleton is read completely before the old one is deleted, so a parse error also leaves the
    // mesh as it was.
    std::shared_ptr<XmlReader> reader = OpenReader(io, mesh->skeletonRef);
    if (!reader) return false;
    std::unique_ptr<Skeleton> skeleton(new Skeleton());
    OgreXmlSerializer serializer(reader.get());
    serializer.ReadSkeleton(skeleton.get());
    delete mesh->skeleton;
    mesh->skeleton = skeleton.release();
    return true;
}

std::shared_ptr<XmlReader> OgreXmlSerializer::OpenReader(IOSystem* io, const std::string& filename) {
    // Two outcomes are kept apart: an unusable file gives null, which ReadSkeletonFile turns into
    // false, while a usable one that can't be opened or parsed as XML throws.
    if (!SkeletonFileUsable(io, filename, ".skeleton.xml")) return nullptr;
    ScopedStream file = OpenScoped(io, filename);
    if (!file) throw DeadlyImportError("Failed to open skeleton file " + filename);
    CIrrXML_IOStreamReader input(file.get());
    std::unique_ptr<XmlReader> reader = createIrrXMLReader(&input);
    if (!reader) throw DeadlyImportError("Failed to create XML reader for skeleton file " + filename);
    return std::shared_ptr<XmlReader>(reader.release());
}

// `<bones>` has to come before `<bonehierarchy>` and `<animations>`, since both throw while the
// bone list is empty. Otherwise the order is free.
void OgreXmlSerializer::ReadSkeleton(Skeleton* skeleton) {
    if (NextNode() != nnSkeleton) {
        throw DeadlyImportError("Root node is <" + currentNodeName + "> expecting <skeleton>");
    }
    OgreImporter::LogDebug("Reading Skeleton");
    if (HasAttribute("blendmode")) {
        // Only "cumulative", in any letter case, gives 1. Other texts give 0, which is also the
        // default when the attribute is missing.
        skeleton->blendMode = ToLower(ReadAttribute<std::string>("blendmode")) == "cumulative" ? 1 : 0;
    }
    NextNode();
    for (;;) {
        if (currentNodeName == nnBones) {
            ReadBones(skeleton);
        } else if (currentNodeName == nnBoneHierarchy) {
            ReadBoneHierarchy(skeleton);
        } else if (currentNodeName == nnAnimations) {
            ReadAnimations(skeleton);
        } else if (currentNodeName == nnAnimationLinks) {
            SkipCurrentNode();
        } else {
            break;
        }
    }
    // Also without a hierarchy, so that unparented bones keep their bind pose.
    for (Bone* bone : skeleton->bones) {
        // Starts at the roots only, as each call covers the bone's descendants too. It has to
        // follow the loop above: matrices computed before the hierarchy is linked would lack the
        // parents' transforms.
        if (!bone->IsParented()) bone->CalculateWorldMatrixAndDefaultPose(skeleton);
    }
}

// Reads the bones in file order, then sorts them by id and insists on ids 0, 1, 2 and so on. After
// it returns, a bone's id is also its position in the list.
void OgreXmlSerializer::ReadBones(Skeleton* skeleton) {
    OgreImporter::LogDebug("  - Bones");
    NextNode();
    while (currentNodeName == nnBone) {
        std::unique_ptr<Bone> bone(new Bone());
        bone->id = ReadAttribute<uint16_t>("id");
        bone->name = ReadAttribute<std::string>("name");
        NextNode();
        for (;;) {
            if (currentNodeName == nnPosition) {
                bone->position = ReadVector();
                NextNode();
            } else if (currentNodeName == nnRotation) {
                // The angle belongs to `<rotation>` and the axis to its child, so the angle must
                // be fetched before NextNode moves the reader.
                const float angle = ReadAttribute<float>("angle");
                if (NextNode() != nnAxis) {
                    throw DeadlyImportError("No axis specified for bone rotation in bone " + std::to_string(bone->id));
                }
                const vxVector3D axis = ReadVector();
                // With an angle of 0 the axis has no effect, so a zero axis is worth a warning
                // only when the bone really turns.
                if (IsZeroAxis(axis) && angle != 0.f) {
                    OgreImporter::LogWarn("Found a zero rotation axis in bone ", bone->id, "; it turns about x");
                }
                bone->rotation = AxisRotation(angle, axis);
                NextNode();
            } else if (currentNodeName == nnScale) {
                // `factor` scales all axes alike and takes precedence over x, y and z. Without it,
                // a missing axis keeps its default of 1: `x="2"` alone gives (2, 1, 1).
                if (HasAttribute("factor")) {
                    const float factor = ReadAttribute<float>("factor");
                    bone->scale = vxVector3D(factor, factor, factor);
                } else {
                    if (HasAttribute(anX.c_str())) bone->scale.x = ReadAttribute<float>(anX.c_str());
                    if (HasAttribute(anY.c_str())) bone->scale.y = ReadAttribute<float>(anY.c_str());
                    if (HasAttribute(anZ.c_str())) bone->scale.z = ReadAttribute<float>(anZ.c_str());
                }
                NextNode();
            } else {
                break;
            }
        }
        skeleton->bones.push_back(bone.get());
        bone.release();
    }

    std::stable_sort(skeleton->bones.begin(), skeleton->bones.end(), BoneCompare);
    for (size_t i = 0; i < skeleton->bones.size(); ++i) {
        const Bone* b = skeleton->bones[i];
        OgreImporter::LogDebug("    ", b->id, " ", b->name);
        // Finds gaps and duplicates alike. Ids 0, 1, 3 fail at i = 2, and so do 0, 1, 1, because
        // after sorting each id must equal its position.
        if (b->id != i) {
            throw DeadlyImportError("Bone ids are not in sequence starting from 0. Missing index " + std::to_string(i));
        }
    }
}

void OgreXmlSerializer::ReadBoneHierarchy(Skeleton* skeleton) {
    if (skeleton->bones.empty()) throw DeadlyImportError("Cannot read <bonehierarchy> for a Skeleton without bones");
    NextNode();
    while (currentNodeName == nnBoneParent) {
        const std::string name = ReadAttribute<std::string>("bone");
        const std::string parentName = ReadAttribute<std::string>("parent");
        // Links go by name, so both bones must have been read already. A name that isn't found
        // throws, since leaving the link out would turn the child into a root.
        Bone* bone = skeleton->BoneByName(name);
        Bone* parent = skeleton->BoneByName(parentName);
        if (!bone || !parent) {
            throw DeadlyImportError("Failed to find bones for parenting: Child " + name + " for parent " + parentName);
        }
        parent->AddChild(bone);
        NextNode();
    }
}

void OgreXmlSerializer::ReadAnimations(Skeleton* skeleton) {
    if (skeleton->bones.empty()) throw DeadlyImportError("Cannot read <animations> for a Skeleton without bones");
    OgreImporter::LogDebug("  - Animations");
    NextNode();
    while (currentNodeName == nnAnimation) {
        std::unique_ptr<Animation> anim(new Animation(skeleton));
        anim->name = ReadAttribute<std::string>("name");
        anim->length = ReadAttribute<float>("length");
        // `<tracks>` must be the first element inside `<animation>`. An empty one is accepted and
        // gives an animation without tracks.
        if (NextNode() != nnTracks) throw DeadlyImportError("No <tracks> found in <animation> " + anim->name);
        ReadAnimationTracks(anim.get());

        // The stream prints 1.5 as "1.5", where std::to_string would give "1.500000".
        std::ostringstream length;
        length << anim->length;
        OgreImporter::LogDebug("    ", anim->name, " (", length.str(), " sec, ", anim->tracks.size(), " tracks)");
        skeleton->animations.push_back(anim.get());
        anim.release();
    }
}

void OgreXmlSerializer::ReadAnimationTracks(Animation* dest) {
    NextNode();
    while (currentNodeName == nnTrack) {
        VertexAnimationTrack track;
        // Skeleton tracks in XML move bones, so the type is fixed here and not read. The bone's
        // name is stored as text and isn't looked up at this point.
        track.type = VertexAnimationTrack::VAT_TRANSFORM;
        track.boneName = ReadAttribute<std::string>("bone");
        if (NextNode() != nnKeyFrames) throw DeadlyImportError("No <keyframes> found in <track> " + dest->name);
        ReadAnimationKeyFrames(dest, &track);
        dest->tracks.push_back(std::move(track));
    }
}

void OgreXmlSerializer::ReadAnimationKeyFrames(Animation* anim, VertexAnimationTrack* dest) {
    NextNode();
    while (currentNodeName == nnKeyFrame) {
        // A fresh key for each `<keyframe>`: a part the file leaves out keeps its default, such as
        // scale (1, 1, 1), and doesn't inherit from the key before. Keys are stored in file order.
        TransformKeyFrame kf;
        kf.timePos = ReadAttribute<float>("time");
        NextNode();
        for (;;) {
            if (currentNodeName == nnTranslate) {
                kf.position = ReadVector();
                NextNode();
            } else if (currentNodeName == nnRotate) {
                const float angle = ReadAttribute<float>("angle");
                if (NextNode() != nnAxis) {
                    throw DeadlyImportError("No axis specified for keyframe rotation in animation " + anim->name);
                }
                vxVector3D axis = ReadVector();
                if (IsZeroAxis(axis)) {
                    // Setting x to 1 makes a zero axis (1, 0, 0). A tiny one such as (0, 1e-7, 0)
                    // also turns practically about x, where AxisRotation alone would have scaled
                    // it up to a full y axis.
                    axis.x = 1.f;
                    if (angle != 0.f) {
                        OgreImporter::LogWarn("Found invalid a key frame with a zero rotation axis in animation: ",
                                              anim->name);
                    }
                }
                kf.rotation = AxisRotation(angle, axis);
                NextNode();
            } else if (currentNodeName == nnScale) {
                kf.scale = ReadVector();
                NextNode();
            } else {
                break;
            }
        }
        dest->transformKeyFrames.push_back(kf);
    }
}

} // namespace Ogre
} // namespace Vorlix
