// 3DS reader frame: recognition, the chunk walk, objects, meshes, lights and cameras.
#include "formats/3ds/Discreet3DSImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOSystem.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/scene.h>

#include "common/AsciiCase.h"
#include "common/CountCheck.h"
#include "common/LightAndCameraLimits.h"
#include "common/ScopedStream.h"

#include <cmath>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<Discreet3DSImporter>::log_prefix = "3DS: ";

namespace {

// The extension list names the same two extensions that CanRead accepts.
const vxImporterDesc kDescription = {
    "Discreet 3DS Importer",
    "",
    "",
    "Limited animation support",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "3ds prj",
};

// Light cones, camera roll and field of view are read in degrees and kept in radians.
const float kDegToRad = 0.017453292f;

using D3DS::Discreet3DS;

// A finite, non-zero determinant isn't enough. One of 1e-39 is still a non-zero float, but its
// reciprocal exceeds the largest float, about 3.4e38, so the inverse can become infinite. Hence
// every element of the inverse is tested too.
bool HasFiniteInverse(const vxMatrix4x4& m) {
    const float det = m.Determinant();
    if (!std::isfinite(det) || det == 0.f) return false;
    vxMatrix4x4 inverse = m;
    inverse.Inverse();
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            if (!std::isfinite(inverse[r][c])) return false;
        }
    }
    return true;
}

} // namespace

Discreet3DSImporter::Discreet3DSImporter()
    : mStream(nullptr), mLastNodeLevel(-1), mCurrentNode(nullptr), mRootNode(nullptr), mScene(nullptr),
      mAmbientColor(), mMasterScale(1.f), mHasBackground(false), mIsPrj(false), mMaterialsIndexed(0), mAnimation(nullptr),
      mChannelCapacity(0) {}

Discreet3DSImporter::~Discreet3DSImporter() {
    FreeParseState();
}

// One of the two known extensions is enough and the file isn't opened. The leading bytes are
// checked only if there is no extension or the caller asks for it; any other extension is refused
// without a look at the file.
bool Discreet3DSImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "3ds" || extension == "prj") return true;
    if (extension.empty() || checkSignature) {
        const uint16_t tokens[] = {0x4d4d, 0x3dc2};
        return CheckMagicToken(io, file, tokens, 2, 0, 2);
    }
    return false;
}

const vxImporterDesc* Discreet3DSImporter::GetInfo() const {
    return &kDescription;
}

// Releases what one read has built up and may be called again at any time, since each pointer is
// null afterwards. InternReadFile calls it before and after a read, and the destructor once more.
void Discreet3DSImporter::FreeParseState() {
    if (mScene) {
        // Lights and cameras not yet handed over to the output scene.
        for (vxLight* light : mScene->mLights) delete light;
        for (vxCamera* camera : mScene->mCameras) delete camera;
        delete mScene;
        mScene = nullptr;
    }
    delete mRootNode;
    mRootNode = nullptr;
    mCurrentNode = nullptr;
    // The stream is a local variable of InternReadFile, so it is forgotten here and not deleted.
    mStream = nullptr;
    mNodesByName.clear();
    mNodeDepth.clear();
    mMaterialsByName.clear();
    mMaterialsIndexed = 0;
    mMeshSource.clear();
    mMeshMoved.clear();
    mMeshesByName.clear();
    // The animation belongs to the output scene; this is a borrowed pointer.
    mAnimation = nullptr;
    mChannelCapacity = 0;
}

// Reads the chunks into mScene and the node tree first, then finishes the meshes and converts
// everything to the output scene. Parsing errors leave as exceptions.
void Discreet3DSImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    LittleEndianStreamReader stream(OpenShared(io, file));
    if (stream.GetRemainingSize() < 16) {
        throw DeadlyImportError("3DS file is either empty or corrupt: " + file);
    }

    // Frees the parse state on every way out, exceptions included. It is declared after the stream
    // and so destroyed before it, which means that mStream never outlives the reader it points to.
    struct Cleanup {
        Discreet3DSImporter* self;
        ~Cleanup() { self->FreeParseState(); }
    } cleanup{this};

    FreeParseState();
    mObjects = ObjectBudget(stream.GetRemainingSize());
    mStream = &stream;
    mLastNodeLevel = -1;
    mNames = D3DS::DefaultNames();
    // The tree starts with a root that isn't taken from the file. Its level of -1 equals the
    // starting value of mLastNodeLevel, and GenerateNodeGraph takes a root without children to
    // mean that the file has no hierarchy.
    mRootNode = new D3DS::Node(mNames.NextNode());
    mRootNode->mHierarchyLevel = -1;
    mCurrentNode = mRootNode;
    mNodesByName[mRootNode->mName].nodes.push_back(mRootNode);
    mNodeDepth[mRootNode] = 0;
    mScene = new D3DS::Scene();
    // FreeParseState doesn't reset these values, so it is done here; otherwise a second file read
    // by the same importer would inherit the scale, ambient colour and background of the first.
    mAmbientColor = vxColor3D();
    mMasterScale = 1.f;
    mBackgroundImage.clear();
    mHasBackground = false;
    mIsPrj = false;

    ParseChunks([this](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_PRJ:
            // The flag must be set before the contents are parsed, because the light and camera
            // readers skip their sub-chunks when it is on.
            mIsPrj = true;
            ParseMainChunk(chunk);
            break;
        case Discreet3DS::CHUNK_MAIN:
            ParseMainChunk(chunk);
            break;
        default:
            break;
        }
    });

    for (D3DS::Mesh& mesh : mScene->mMeshes) {
        // The indices are checked first, since the later steps use them to reach into the vertex
        // lists. Normals are computed on the vertices that MakeUnique leaves, and only then can
        // non-finite ones be cleared.
        CheckIndices(mesh);
        MakeUnique(mesh);
        ComputeNormalsWithSmoothingsGroups<D3DS::Face>(mesh);
        ZeroNonFiniteNormals(mesh.mNormals);
    }

    ReplaceDefaultMaterial();
    // ConvertScene has to come before the node graph, whose nodes refer to the output meshes,
    // cameras and lights. The master scale comes last because it changes the finished root node.
    ConvertScene(scene);
    GenerateNodeGraph(scene);
    ApplyMasterScale(scene);
}

// Reads the six-byte header, a 16-bit id and a 32-bit size that includes the header, and leaves
// the stream at the payload. On return the size is at least 6 and the payload fits in the file, so
// callers may subtract 6 without wrapping.
void Discreet3DSImporter::ReadChunk(Chunk* out) {
    out->mId = mStream->GetU2();
    out->mSize = mStream->GetU4();

    // A size below the header's own wraps to a huge payload.
    const uint64_t payload = static_cast<uint64_t>(out->mSize) - 6u;
    // A payload beyond the end of the file can't be read and ends the import. One that only
    // overruns the enclosing chunk is logged and accepted: with 40 bytes left in the parent and
    // 500 in the file, a payload of 94 passes.
    if (payload > mStream->GetRemainingSize()) {
        throw DeadlyImportError("Chunk is too large");
    }
    if (payload > mStream->GetRemainingSizeToLimit()) {
        LogError("Chunk overflow");
    }
}

// Returns the index of the material with this name, ignoring case, or NoMaterial. Only materials
// read so far can be found.
uint32_t Discreet3DSImporter::FindMaterial(const std::string& name) {
    // Materials are complete once their chunk has ended, so each is indexed once.
    const std::vector<D3DS::Material>& materials = mScene->mMaterials;
    // Continues where the last call stopped: with 5 materials of which 3 are indexed, two are
    // added. emplace doesn't replace an existing key, so the first of several materials with one
    // name is the one found.
    for (; mMaterialsIndexed < materials.size(); ++mMaterialsIndexed) {
        const std::string& other = materials[mMaterialsIndexed].mName;
        if (!other.empty()) mMaterialsByName.emplace(Ascii::ToLower(other), static_cast<uint32_t>(mMaterialsIndexed));
    }
    const auto it = mMaterialsByName.find(Ascii::ToLower(name));
    return it == mMaterialsByName.end() ? D3DS::NoMaterial : it->second;
}

// Reads up to a zero byte and consumes it, so the stream stands on the first byte after the
// string. Chunks with data behind a name depend on that.
std::string Discreet3DSImporter::ParseString() {
    std::string out;
    for (;;) {
        const char c = static_cast<char>(mStream->GetI1());
        if (!c) break;
        out.push_back(c);
    }
    return out;
}

void Discreet3DSImporter::ParseMainChunk(const Chunk& /*chunk*/) {
    ParseChunks([this](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_OBJMESH:
            ParseEditorChunk(chunk);
            break;
        case Discreet3DS::CHUNK_KEYFRAMER:
            ParseKeyframeChunk();
            break;
        case Discreet3DS::CHUNK_VERSION: {
            const int16_t version = mStream->GetI2();
            LogInfo("file format version: ", static_cast<int>(version));
            break;
        }
        default:
            break;
        }
    });
}

// Reads the scene settings, materials and objects. Order in the file matters here: a face list
// finds only materials that came before it, and a light takes the ambient colour known at that
// point.
void Discreet3DSImporter::ParseEditorChunk(const Chunk& /*chunk*/) {
    ParseChunks([this](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_MASTER_SCALE:
            mMasterScale = mStream->GetF4();
            break;
        case Discreet3DS::CHUNK_BIT_MAP:
            mBackgroundImage = ParseString();
            break;
        case Discreet3DS::CHUNK_BIT_MAP_EXISTS:
            mHasBackground = true;
            break;
        case Discreet3DS::CHUNK_AMBCOLOR:
            ParseColorWithFallback(&mAmbientColor, "Failed to read ambient base color", vxColor3D());
            break;
        case Discreet3DS::CHUNK_OBJBLOCK: {
            // The name stands before the object's sub-chunks, so it has to be read before they can
            // be walked.
            const std::string name = ParseString();
            ParseObjectChunk(chunk, name);
            break;
        }
        case Discreet3DS::CHUNK_MAT_MATERIAL:
            // The entry is added first because ParseMaterialChunk writes to the last material. Its
            // generated name holds unless the file supplies one.
            mScene->mMaterials.emplace_back(mNames.NextMaterial());
            ParseMaterialChunk();
            break;
        default:
            break;
        }
    });
}

// The object's name isn't repeated in the chunks below, so it is passed down to whichever mesh,
// light or camera they describe.
void Discreet3DSImporter::ParseObjectChunk(const Chunk& /*chunk*/, const std::string& name) {
    ParseChunks([this, &name](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_TRIMESH:
            // The mesh is appended before it is parsed, since ParseMeshChunk and ParseFaceChunk
            // both work on the last one in the list.
            mScene->mMeshes.emplace_back(mNames.NextMesh());
            mScene->mMeshes.back().mName = name;
            ParseMeshChunk(chunk);
            break;
        case Discreet3DS::CHUNK_LIGHT:
            ParseLightChunk(name);
            break;
        case Discreet3DS::CHUNK_CAMERA:
            ParseCameraChunk(name);
            break;
        default:
            break;
        }
    });
}

void Discreet3DSImporter::ParseMeshChunk(const Chunk& /*chunk*/) {
    ParseChunks([this](const Chunk& chunk) {
        D3DS::Mesh& mesh = mScene->mMeshes.back();
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_VERTLIST: {
            const unsigned int count = mStream->GetU2();
            // The count comes from the file, so it is compared with the bytes that are left before
            // memory is reserved. A vertex takes 12 bytes, and the largest count of 65535 needs
            // 786420.
            CheckCountFits(*mStream, count, 12);
            mesh.mPositions.reserve(mesh.mPositions.size() + count);
            for (unsigned int i = 0; i < count; ++i) {
                mesh.mPositions.push_back(mStream->GetVector3());
            }
            break;
        }
        case Discreet3DS::CHUNK_FACELIST:
            ParseFaceChunk(chunk);
            break;
        case Discreet3DS::CHUNK_MAPLIST: {
            const unsigned int count = mStream->GetU2();
            // Each entry is two floats, hence 8 bytes; the third component isn't in the file and
            // keeps its initial value.
            CheckCountFits(*mStream, count, 8);
            mesh.mTexCoords.reserve(mesh.mTexCoords.size() + count);
            for (unsigned int i = 0; i < count; ++i) {
                vxVector3D v;
                v.x = mStream->GetF4();
                v.y = mStream->GetF4();
                mesh.mTexCoords.push_back(v);
            }
            break;
        }
        case Discreet3DS::CHUNK_TRMATRIX: {
            vxMatrix4x4& m = mesh.mMeshMatrix;
            // Four columns: the X, Y and Z axes, then the origin.
            for (unsigned int column = 0; column < 4; ++column) {
                m[0][column] = mStream->GetF4();
                m[1][column] = mStream->GetF4();
                m[2][column] = mStream->GetF4();
            }
            // Vertices are moved by the inverse; without one they would all
            // become infinite or NaN.
            if (!HasFiniteInverse(m)) {
                LogWarn("Mesh matrix of \"", mesh.mName, "\" is singular; the identity is used");
                m = vxMatrix4x4();
            }
            break;
        }
        default:
            break;
        }
    });
}

// Reads the triangles and then the sub-chunks inside the same chunk, which assign materials and
// smoothing groups to them. The faces must come first, because both refer to them by position.
void Discreet3DSImporter::ParseFaceChunk(const Chunk& /*chunk*/) {
    D3DS::Mesh& mesh = mScene->mMeshes.back();
    const unsigned int count = mStream->GetU2();
    // A face takes 8 bytes: three 16-bit indices and 16 bits of edge flags.
    CheckCountFits(*mStream, count, 8);
    mesh.mFaces.reserve(mesh.mFaces.size() + count);
    for (unsigned int i = 0; i < count; ++i) {
        D3DS::Face face;
        face.mIndices[0] = mStream->GetU2();
        face.mIndices[1] = mStream->GetU2();
        face.mIndices[2] = mStream->GetU2();
        mStream->IncPtr(2); // edge flags
        mesh.mFaces.push_back(face);
    }
    // Keeps one material entry for each face. New entries start without a material, and those of
    // faces read earlier are left alone.
    mesh.mFaceMaterials.resize(mesh.mFaces.size(), D3DS::NoMaterial);

    const unsigned int pos = mStream->GetCurrentPos();
    const unsigned int limit = mStream->GetReadLimit();
    // Six bytes or fewer hold no more than a bare header, so there is nothing to parse. The first
    // test guards the unsigned subtraction, which would wrap if the position were past the limit.
    if (pos > limit || limit - pos <= 6) return;

    ParseChunks([this, &mesh](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_FACEMAT: {
            const std::string name = ParseString();
            const uint32_t index = FindMaterial(name);
            // An unknown material doesn't stop the reading: its faces are marked NoMaterial.
            if (index == D3DS::NoMaterial) {
                LogError(Formatter::format("Unknown material: ") << name);
            }
            const unsigned int faces = mStream->GetU2();
            CheckCountFits(*mStream, faces, 2);
            for (unsigned int i = 0; i < faces; ++i) {
                const unsigned int face = mStream->GetU2();
                // Indices past the last face are logged and dropped, and the remaining ones are
                // still used.
                if (face < mesh.mFaceMaterials.size()) {
                    mesh.mFaceMaterials[face] = index;
                } else {
                    LogError("Invalid face index in face material list");
                }
            }
            break;
        }
        case Discreet3DS::CHUNK_SMOOLIST: {
            // One 32-bit mask is stored per face, so a chunk of size 46 holds (46 - 6) / 4 = 10.
            // With 12 faces, the last two keep their initial smoothing group.
            const size_t values = (chunk.mSize - 6u) / 4u;
            // Values beyond the last face are not read.
            const size_t used = values < mesh.mFaces.size() ? values : mesh.mFaces.size();
            for (size_t i = 0; i < used; ++i) {
                mesh.mFaces[i].mSmoothGroups = mStream->GetU4();
            }
            break;
        }
        default:
            break;
        }
    });
}

void Discreet3DSImporter::ParseLightChunk(const std::string& name) {
    // The smart pointer owns the light until the list has taken it, so a failing push_back leaks
    // nothing. From then on FreeParseState deletes it if the import stops early.
    std::unique_ptr<vxLight> ownedLight(new vxLight());
    vxLight* light = ownedLight.get();
    mScene->mLights.push_back(light);
    ownedLight.release();
    light->mName.Set(name);

    light->mPosition = mStream->GetVector3();
    // White is the neutral start, because the colour and multiplier chunks both multiply into it
    // and may come in either order. A colour of (1, 0.5, 0) and a multiplier of 2 give (2, 1, 0).
    light->mColorDiffuse = vxColor3D(1.f, 1.f, 1.f);

    // In a project file the sub-chunks aren't read, so the light stays white and becomes a point
    // light.
    if (!mIsPrj) {
        ParseChunks([this, light](const Chunk& chunk) {
            switch (chunk.mId) {
            case Discreet3DS::CHUNK_DL_SPOTLIGHT: {
                light->mType = vxLightSource_SPOT;
                const vxVector3D target = mStream->GetVector3();
                const vxVector3D direction = target - light->mPosition;
                const float length = direction.Length();
                // The file gives a target point, not a direction. If it coincides with the light,
                // dividing by the length would yield NaN, so the direction keeps its initial
                // value.
                if (length > 0.f) {
                    light->mDirection = direction / length;
                } else {
                    LogWarn("Spot light target equals the light's position");
                }
                const float hotspot = mStream->GetF4() * kDegToRad;
                const float falloff = mStream->GetF4() * kDegToRad;
                light->mAngleInnerCone = hotspot;
                // The falloff is added to the hotspot: 40 and 10 degrees give an outer cone of 50.
                // A negative falloff makes the outer cone the smaller one, which the next check
                // deals with.
                light->mAngleOuterCone = falloff + hotspot;
                if (NarrowInnerCone(*light)) {
                    LogWarn("The inner cone of a spot light is wider than its outer cone; it is narrowed to the outer one");
                }
                break;
            }
            case Discreet3DS::CHUNK_RGBF:
            case Discreet3DS::CHUNK_LINRGBF:
                light->mColorDiffuse.r *= mStream->GetF4();
                light->mColorDiffuse.g *= mStream->GetF4();
                light->mColorDiffuse.b *= mStream->GetF4();
                break;
            case Discreet3DS::CHUNK_DL_ATTENUATE:
                light->mAttenuationLinear = mStream->GetF4();
                break;
            case Discreet3DS::CHUNK_DL_MULTIPLIER: {
                const float f = mStream->GetF4();
                light->mColorDiffuse = light->mColorDiffuse * f;
                break;
            }
            default:
                break;
            }
        });
    }

    // These copies wait until the sub-chunks are read, so the specular colour includes the final
    // tint and multiplier.
    light->mColorSpecular = light->mColorDiffuse;
    light->mColorAmbient = mAmbientColor;
    // Only the spotlight chunk sets a type, so a light without one is a point light.
    if (light->mType == vxLightSource_UNDEFINED) light->mType = vxLightSource_POINT;
}

void Discreet3DSImporter::ParseCameraChunk(const std::string& name) {
    std::unique_ptr<vxCamera> ownedCamera(new vxCamera());
    vxCamera* camera = ownedCamera.get();
    // Ownership passes to the list in the same way as for lights.
    mScene->mCameras.push_back(camera);
    ownedCamera.release();
    camera->mName.Set(name);

    const vxVector3D position = mStream->GetVector3();
    const vxVector3D target = mStream->GetVector3();
    camera->mPosition = position;

    camera->mLookAt = target - position;
    const float length = camera->mLookAt.Length();
    // Position and target are too close to give a direction, so a fixed one is used and the
    // division is avoided. Otherwise an offset of (0, 3, 4) has length 5 and becomes (0, 0.6,
    // 0.8).
    if (length < 1e-5f) {
        LogError("Unable to read proper camera look-at vector");
        camera->mLookAt = vxVector3D(0.f, 1.f, 0.f);
    } else {
        camera->mLookAt /= length;
    }

    // Roll about the viewing axis turns the up vector (0, 1, 0).
    const float roll = mStream->GetF4() * kDegToRad;
    vxVector3D axis = camera->mLookAt;
    axis /= axis.Length();
    // Half the roll angle gives the quaternion (w, x, y, z), and the next lines write out its
    // rotation of (0, 1, 0). With a view along (0, 0, 1) and a roll of 90 degrees, w and z are
    // both 0.7071 and the up vector becomes (-1, 0, 0). The formula needs a unit axis.
    const float s = std::sin(roll * 0.5f);
    const float w = std::cos(roll * 0.5f);
    const float x = axis.x * s, y = axis.y * s, z = axis.z * s;
    camera->mUp = vxVector3D(2.f * (x * y - w * z), 1.f - 2.f * (x * x + z * z), 2.f * (y * z + w * x));

    camera->mHorizontalFOV = mStream->GetF4() * kDegToRad;
    // A zero, negative or tiny angle, below about 0.057 degrees, is unusable and becomes 45
    // degrees.
    if (camera->mHorizontalFOV < 0.001f) camera->mHorizontalFOV = 0.7853982f;

    if (!mIsPrj) {
        ParseChunks([this, camera](const Chunk& chunk) {
            if (chunk.mId == Discreet3DS::CHUNK_CAM_RANGES) {
                const float nearPlane = mStream->GetF4();
                const float farPlane = mStream->GetF4();
                // Both planes are taken together or not at all, so the near one always lies before
                // the far one when they come from the file. Equal values are refused as well, and
                // the camera then keeps its initial planes.
                if (nearPlane < farPlane) {
                    camera->mClipPlaneNear = nearPlane;
                    camera->mClipPlaneFar = farPlane;
                } else {
                    LogWarn("Camera ranges whose far plane is not beyond the near one are ignored");
                }
            }
        });
    }
}

} // namespace Vorlix
