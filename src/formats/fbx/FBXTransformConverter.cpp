// FBX transformation chains: the fourteen components of a model's placement,
// rotation orders, inherited scale, and the nodes made from them.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXUtil.h"

#include "common/InputLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vorlix {
namespace FBX {

namespace {

// Between a model's name and its component in the name of a chain node.
constexpr char kChainNodeInfix[] = "_$VorlixFbx$_";

// Only exact identities are left out of the chain. The identity bit for bit
// (what a component left unset is) is known at once; any other matrix is
// compared by value, where -0 equals 0.
bool IsIdentity(const vxMatrix4x4& m) {
    static const vxMatrix4x4 identity;
    return std::memcmp(&m, &identity, sizeof(m)) == 0 || m == identity;
}

// The comparison is exact, so a tiny non-zero vector still counts as set; negative zero counts as
// zero.
bool IsZero(const vxVector3D& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Scale and shear of a matrix are a plain scaling by one factor.
bool IsUniformScale(const vxMatrix4x4& m) {
    // The tolerance grows with the factor: a1 = 100 allows deviations up to 0.001. The diagonal is
    // compared with its sign, so (-2, -2, -2) passes while the mirror (1, -1, 1) fails with a
    // difference of 2. The translation column is not looked at.
    const float d = std::fabs(m.a1);
    const float eps = 1e-5f * d;
    return std::fabs(m.a2) <= eps && std::fabs(m.a3) <= eps && std::fabs(m.b1) <= eps && std::fabs(m.b3) <= eps &&
           std::fabs(m.c1) <= eps && std::fabs(m.c2) <= eps && std::fabs(m.b2 - m.a1) <= eps &&
           std::fabs(m.c3 - m.a1) <= eps;
}

// No entry is a negative zero, an infinity or a NaN.
bool IsPlain(const vxMatrix4x4& m) {
    uint32_t e[16];
    std::memcpy(e, &m, sizeof(e));
    for (uint32_t bits : e) {
        if (bits == 0x80000000u || (bits & 0x7f800000u) == 0x7f800000u) {
            return false;
        }
    }
    return true;
}

// A factor equal to the identity gives back a product of plain entries
// bit for bit (x + 0 keeps x unless x is -0; inf * 0 is NaN), so it is
// skipped then. `set`: the factors that may differ from the identity.
vxMatrix4x4 Product(const vxMatrix4x4* chain, unsigned int set, unsigned begin, unsigned end) {
    vxMatrix4x4 m;
    bool plain = true;
    bool known = true;
    for (unsigned i = begin; i < end; ++i) {
        if ((set & (1u << i)) == 0 || IsIdentity(chain[i])) {
            if (!known) {
                plain = IsPlain(m);
                known = true;
            }
            if (plain) {
                continue;
            }
        }
        Converter::Multiply(m, chain[i]);
        known = false;
    }
    return m;
}

// The local matrix of a model whose "InheritType" keeps it from taking its
// parent's scale as a plain matrix product does: 0 (RrSs) applies the
// parent's scale after the child's rotation, 2 (Rrs) leaves out the parent's
// own "Lcl Scaling" as well. False when the plain product is right.
bool InheritedScaleLocal(const Model& model, const vxMatrix4x4* chain, unsigned int set,
                         const vxMatrix4x4& parentGlobal, const Model* parentModel, vxMatrix4x4& local) {
    typedef Converter C;
    if (!parentModel) {
        return false;
    }
    const int type = PropertyGet<int>(model.Props(), "InheritType", 0);
    if (type != 0 && type != 2) {
        return false;
    }
    vxVector3D parentScale(1, 1, 1);
    if (type == 2) {
        parentScale = PropertyGet<vxVector3D>(parentModel->Props(), "Lcl Scaling", vxVector3D(1, 1, 1));
        if (parentScale.x == 0.0f || parentScale.y == 0.0f || parentScale.z == 0.0f) {
            return false;
        }
    }
    const vxMatrix4x4 rotation = chain[C::TransformationComp_PreRotation] * chain[C::TransformationComp_Rotation] *
                                 chain[C::TransformationComp_PostRotation];

    // The parent's global rotation, and the scale and shear it leaves.
    vxVector3D s;
    vxQuaternion q;
    vxVector3D t;
    parentGlobal.Decompose(s, q, t);
    vxMatrix4x4 inverseRotation(q.GetMatrix());
    inverseRotation.Transpose();
    vxMatrix4x4 parentLinear = parentGlobal;
    parentLinear.a4 = parentLinear.b4 = parentLinear.c4 = 0.0f;
    const vxMatrix4x4 parentScaling = inverseRotation * parentLinear;

    const bool commutes = IsUniformScale(parentScaling) || IsIdentity(rotation);
    const bool ownScale = type == 2 && (parentScale.x != 1.0f || parentScale.y != 1.0f || parentScale.z != 1.0f);
    if (commutes && !ownScale) {
        return false;
    }
    if (parentScaling.Determinant() == 0.0f) {
        return false;
    }
    vxMatrix4x4 inverseScaling = parentScaling;
    inverseScaling.Inverse();
    vxMatrix4x4 inherited = parentScaling;
    if (type == 2) {
        vxMatrix4x4 unscale;
        vxMatrix4x4::Scaling(vxVector3D(1.0f / parentScale.x, 1.0f / parentScale.y, 1.0f / parentScale.z), unscale);
        inherited *= unscale;
    }
    const vxMatrix4x4 plain = Product(chain, set, 0, C::TransformationComp_GeometricTranslation);
    local = inverseScaling * rotation * inherited * chain[C::TransformationComp_Scaling];
    local.a4 = plain.a4;
    local.b4 = plain.b4;
    local.c4 = plain.c4;
    return true;
}

// The model's transformation relative to its parent, geometric components left out.
vxMatrix4x4 LocalTransform(const Model& model, const vxMatrix4x4& parentGlobal, const Model* parentModel) {
    vxMatrix4x4 chain[Converter::TransformationComp_MAXIMUM];
    bool complex = false;
    const unsigned int set = Converter::ComputeChainMatrices(model, chain, complex);
    vxMatrix4x4 local;
    if (InheritedScaleLocal(model, chain, set, parentGlobal, parentModel, local)) {
        return local;
    }
    return Product(chain, set, 0, Converter::TransformationComp_GeometricTranslation);
}

} // namespace

// Each entry a sum of the same products in the same order as the matrix's
// own operator forms it, four entries of a row at once.
void Converter::Multiply(vxMatrix4x4& m, const vxMatrix4x4& f) {
#if defined(__SSE2__)
    static_assert(sizeof(vxMatrix4x4) == 16 * sizeof(float), "rows of four floats");
    float left[16];
    float right[16];
    // Both operands are copied before anything is written back, so m and f may be the same matrix.
    std::memcpy(left, &m, sizeof(left));
    std::memcpy(right, &f, sizeof(right));
    const __m128 r0 = _mm_loadu_ps(right);
    const __m128 r1 = _mm_loadu_ps(right + 4);
    const __m128 r2 = _mm_loadu_ps(right + 8);
    const __m128 r3 = _mm_loadu_ps(right + 12);
    for (unsigned row = 0; row < 16; row += 4) {
        // Row r of the result is the sum of the right matrix's rows weighted by the four entries
        // of the left row. Float addition is not associative, so regrouping these sums could
        // change the last bits. A row is stored only after its four weights have been read.
        __m128 sum = _mm_mul_ps(_mm_set1_ps(left[row]), r0);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(left[row + 1]), r1));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(left[row + 2]), r2));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(left[row + 3]), r3));
        _mm_storeu_ps(left + row, sum);
    }
    std::memcpy(&m, left, sizeof(left));
#else
    m *= f;
#endif
}

const char* Converter::NameTransformationComp(TransformationComp comp) {
    // Indexed by the enum value, so the order of the names has to follow TransformationComp.
    static const char* const names[TransformationComp_MAXIMUM] = {
        "Translation",   "RotationOffset", "RotationPivot",        "PreRotation",      "Rotation",
        "PostRotation",  "RotationPivotInverse", "ScalingOffset",  "ScalingPivot",     "Scaling",
        "ScalingPivotInverse", "GeometricTranslation", "GeometricRotation", "GeometricScaling"};
    return comp < TransformationComp_MAXIMUM ? names[comp] : "";
}

// For a model "Arm" and its rotation this gives "Arm_$VorlixFbx$_Rotation".
std::string Converter::NameTransformationChainNode(const std::string& name, TransformationComp comp) {
    return name + kChainNodeInfix + NameTransformationComp(comp);
}

// As out = NameTransformationChainNode(name, comp) sets it, without the string.
void Converter::SetChainNodeName(vxString& out, const std::string& name, TransformationComp comp) {
    size_t length = 0;
    bool ended = false;
    // Up to a NUL or what fits, whichever comes first; nothing after that.
    auto append = [&](const char* text, size_t n) {
        if (ended) {
            return;
        }
        const void* nul = std::memchr(text, '\0', n);
        size_t take = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : n;
        const size_t room = VX_MAXLEN - 1 - length;
        ended = nul != nullptr || take >= room;
        take = std::min(take, room);
        std::memcpy(out.data + length, text, take);
        length += take;
    };
    append(name.data(), name.size());
    append(kChainNodeInfix, std::strlen(kChainNodeInfix));
    const char* part = NameTransformationComp(comp);
    append(part, std::strlen(part));
    out.data[length] = '\0';
    out.length = length;
}

void Converter::GetRotationMatrix(Model::RotOrder mode, const vxVector3D& rotation, vxMatrix4x4& out) {
    out = vxMatrix4x4();
    if (mode == Model::RotOrder_SphericXYZ) {
        FBXLog::LogError("Unsupported RotationMode: SphericXYZ");
        return;
    }
    bool present[3] = {false, false, false};
    vxMatrix4x4 axis[3];
    const float angles[3] = {rotation.x, rotation.y, rotation.z};
    for (unsigned i = 0; i < 3; ++i) {
        if (std::fabs(angles[i]) > 1e-6f) {
            present[i] = true;
            const float a = angles[i] * kDegToRad;
            if (i == 0) {
                vxMatrix4x4::RotationX(a, axis[i]);
            } else if (i == 1) {
                vxMatrix4x4::RotationY(a, axis[i]);
            } else {
                vxMatrix4x4::RotationZ(a, axis[i]);
            }
        }
    }
    // Left factor first; the first named axis is applied first.
    static const unsigned order[Model::RotOrder_SphericXYZ][3] = {
        {2, 1, 0}, // XYZ: Rz Ry Rx
        {1, 2, 0}, // XZY: Ry Rz Rx
        {0, 2, 1}, // YZX: Rx Rz Ry
        {2, 0, 1}, // YXZ: Rz Rx Ry
        {1, 0, 2}, // ZXY: Ry Rx Rz
        {0, 1, 2}, // ZYX: Rx Ry Rz
    };
    // The identity times a finite rotation about one axis is that rotation to
    // the bit (its zeros are +0, no sine or cosine of a nonzero angle is 0):
    // the first factor is taken as it is.
    bool first = true;
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned i = order[mode][k];
        if (present[i]) {
            if (first && std::isfinite(angles[i] * kDegToRad)) {
                out = axis[i];
            } else {
                out *= axis[i];
            }
            first = false;
        }
    }
}

// Goes through the matrix so that quaternions follow the same axis orders as the chain; SphericXYZ
// thus ends as the identity rotation.
vxQuaternion Converter::EulerToQuaternion(const vxVector3D& rot, Model::RotOrder order) {
    vxMatrix4x4 m;
    GetRotationMatrix(order, rot, m);
    return vxQuaternion(vxMatrix3x3(m));
}

// A model that switches "RotationActive" off loses its own order and is read as XYZ; a missing
// property counts as on.
Model::RotOrder Converter::EffectiveRotationOrder(const Model& model) {
    return PropertyGet<bool>(model.Props(), "RotationActive", true) ? model.RotationOrder() : Model::RotOrder_EulerXYZ;
}

unsigned int Converter::ComputeChainMatrices(const Model& model, vxMatrix4x4* chain, bool& complex) {
    typedef Model M;
    const M::TransformProperties& t = model.Transform();
    for (unsigned i = 0; i < TransformationComp_MAXIMUM; ++i) {
        chain[i] = vxMatrix4x4();
    }
    complex = false;
    unsigned int written = 0;
    // The matrix of a component, to be written.
    auto at = [&](TransformationComp comp) -> vxMatrix4x4& {
        written |= 1u << comp;
        return chain[comp];
    };
    auto set = [&t](M::TransformVector v) { return t.present[v] && !IsZero(t.vectors[v]); };
    auto pivot = [&](M::TransformVector v, TransformationComp comp, TransformationComp inverse) {
        if (set(v)) {
            vxMatrix4x4::Translation(t.vectors[v], at(comp));
            if (inverse != TransformationComp_MAXIMUM) {
                vxMatrix4x4::Translation(-t.vectors[v], at(inverse));
            }
            complex = true;
        }
    };

    // Pre-, post- and geometric rotations are always XYZ.
    if (set(M::Transform_PreRotation) && t.preRotationActive) {
        GetRotationMatrix(Model::RotOrder_EulerXYZ, t.vectors[M::Transform_PreRotation],
                          at(TransformationComp_PreRotation));
        complex = true;
    }
    if (set(M::Transform_PostRotation) && t.rotationActive) {
        // The chain undoes the post-rotation.
        GetRotationMatrix(Model::RotOrder_EulerXYZ, t.vectors[M::Transform_PostRotation],
                          at(TransformationComp_PostRotation));
        chain[TransformationComp_PostRotation].Transpose();
        complex = true;
    }
    pivot(M::Transform_RotationPivot, TransformationComp_RotationPivot, TransformationComp_RotationPivotInverse);
    pivot(M::Transform_RotationOffset, TransformationComp_RotationOffset, TransformationComp_MAXIMUM);
    pivot(M::Transform_ScalingOffset, TransformationComp_ScalingOffset, TransformationComp_MAXIMUM);
    pivot(M::Transform_ScalingPivot, TransformationComp_ScalingPivot, TransformationComp_ScalingPivotInverse);

    if (set(M::Transform_Translation)) {
        vxMatrix4x4::Translation(t.vectors[M::Transform_Translation], at(TransformationComp_Translation));
    }
    if (t.present[M::Transform_Scaling]) {
        vxMatrix4x4::Scaling(t.vectors[M::Transform_Scaling], at(TransformationComp_Scaling));
    }
    if (set(M::Transform_Rotation)) {
        GetRotationMatrix(t.rotationOrder, t.vectors[M::Transform_Rotation], at(TransformationComp_Rotation));
    }
    if (t.present[M::Transform_GeometricScaling]) {
        vxMatrix4x4::Scaling(t.vectors[M::Transform_GeometricScaling], at(TransformationComp_GeometricScaling));
    }
    if (set(M::Transform_GeometricRotation)) {
        GetRotationMatrix(Model::RotOrder_EulerXYZ, t.vectors[M::Transform_GeometricRotation],
                          at(TransformationComp_GeometricRotation));
    }
    if (set(M::Transform_GeometricTranslation)) {
        vxMatrix4x4::Translation(t.vectors[M::Transform_GeometricTranslation],
                                 at(TransformationComp_GeometricTranslation));
    }
    return written;
}

bool Converter::NeedsComplexTransformationChain(const Model& model) {
    vxMatrix4x4 chain[TransformationComp_MAXIMUM];
    bool complex = false;
    ComputeChainMatrices(model, chain, complex);
    return complex;
}

void Converter::GenerateTransformationNodeChain(const Model& model, const vxMatrix4x4& parentGlobal,
                                                const Model* parentModel, ModelNodes& out) {
    vxMatrix4x4 chain[TransformationComp_MAXIMUM];
    bool isComplex = false;
    unsigned int set = ComputeChainMatrices(model, chain, isComplex);
    vxMatrix4x4 inherited;
    const bool corrected = InheritedScaleLocal(model, chain, set, parentGlobal, parentModel, inherited);

    const std::string& name = NodeName(model);
    if (isComplex && mDoc.Settings().preservePivots) {
        FBXLog::LogInfo("generating full transformation chain for node: ", name);
        if (corrected) {
            // The correction of the inherited scale rides on the chain's last node.
            vxMatrix4x4 plain = Product(chain, set, 0, TransformationComp_GeometricTranslation);
            chain[TransformationComp_ScalingPivotInverse] *= plain.Inverse() * inherited;
            set |= 1u << TransformationComp_ScalingPivotInverse;
        }
        const auto it = mAnimatedComponents.find(name);
        const unsigned int bits = it == mAnimatedComponents.end() ? 0u : it->second;
        for (unsigned i = 0; i < TransformationComp_GeometricTranslation; ++i) {
            if (((set & (1u << i)) == 0 || IsIdentity(chain[i])) && (bits & (1u << i)) == 0) {
                continue;
            }
            vxNode* node = out.chain.AppendNew();
            SetChainNodeName(node->mName, name, static_cast<TransformationComp>(i));
            node->mTransformation = chain[i];
        }
    } else {
        out.chain.AppendNew(name)->mTransformation =
            corrected ? inherited : Product(chain, set, 0, TransformationComp_GeometricTranslation);
    }

    // The geometric components move the model's geometry, not its children.
    for (unsigned i = TransformationComp_GeometricTranslation; i < TransformationComp_MAXIMUM; ++i) {
        if ((set & (1u << i)) == 0 || IsIdentity(chain[i])) {
            continue;
        }
        vxNode* node = out.geometric.AppendNew();
        SetChainNodeName(node->mName, name, static_cast<TransformationComp>(i));
        node->mTransformation = chain[i];
    }
}

vxMatrix4x4 Converter::ModelGlobalTransform(const Model& model) {
    // The model and those of its ancestors (through the first link to a
    // parent model) not placed yet; each model is placed once.
    std::vector<const Model*> line = {&model};
    // Guards the walk against models that are linked in a circle.
    std::set<const Model*> seen = {&model};
    vxMatrix4x4 global;
    const Model* parent = nullptr;
    // Ends at once when the model itself has been placed; otherwise it climbs until it meets a
    // placed ancestor.
    while (mModelGlobals.count(line.back()) == 0) {
        const Model* next = nullptr;
        // Models deeper than the converter goes are never placed.
        if (line.size() < Limits::kMaxFbxModelDepth) {
            for (const Connection* con : mDoc.GetConnectionsBySourceSequenced(line.back()->ID(), "Model")) {
                // Links that name a property are passed over, as are destinations that are not
                // models.
                if (con->PropertyName().empty()) {
                    next = dynamic_cast<const Model*>(con->DestinationObject());
                    if (next) {
                        break;
                    }
                }
            }
        }
        // The climb also ends without a parent, at the depth limit or at a repeated model, and the
        // last model in `line` then counts as a root. If A and B are each other's parent, a query
        // for A stops at B and places B first.
        if (!next || !seen.insert(next).second) {
            break;
        }
        line.push_back(next);
    }
    // The line runs from the model upwards, so it is read backwards to have each parent's matrix
    // ready before its child's.
    auto it = line.rbegin();
    // A placed ancestor supplies the starting matrix and is skipped: for C under B under a placed
    // R, only B and then C are computed.
    if (mModelGlobals.count(*it) != 0) {
        global = mModelGlobals[*it];
        parent = *it;
        ++it;
    }
    for (; it != line.rend(); ++it) {
        // LocalTransform reads the parent's matrix from `global` and returns before the product
        // changes it. For an unplaced topmost model `parent` is null, which rules out any scale
        // correction.
        global *= LocalTransform(**it, global, parent);
        mModelGlobals[*it] = global;
        parent = *it;
    }
    return global;
}

} // namespace FBX
} // namespace Vorlix
