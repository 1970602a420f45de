/** Materials: typed key/value property lists, their keys and getters. */
#pragma once
#ifndef VX_MATERIAL_H_INC
#define VX_MATERIAL_H_INC

#include "types.h"

/* Stores a material as a list of properties, each a block of raw bytes found by key text, semantic
   and index and tagged with the type of its contents. The AddProperty overloads turn typed values
   into bytes and all pass through AddBinaryProperty, which replaces an equal entry. Reading goes
   the other way: Get and GetTexture forward to functions with C linkage, so C and C++ callers
   share one lookup. The key macros supply key, semantic and index together, which keeps writers
   and readers on the same property. */
typedef enum vxTextureOp {
    vxTextureOp_Multiply = 0x0,
    vxTextureOp_Add = 0x1,
    vxTextureOp_Subtract = 0x2,
    vxTextureOp_Divide = 0x3,
    _VX_ENFORCE_ENUM_SIZE_vxTextureOp = 0x7fffffff
} vxTextureOp;

typedef enum vxTextureMapMode {
    vxTextureMapMode_Wrap = 0x0,
    vxTextureMapMode_Clamp = 0x1,
    vxTextureMapMode_Mirror = 0x2,
    vxTextureMapMode_Decal = 0x3,
    _VX_ENFORCE_ENUM_SIZE_vxTextureMapMode = 0x7fffffff
} vxTextureMapMode;

typedef enum vxTextureMapping {
    vxTextureMapping_UV = 0x0,
    vxTextureMapping_Sphere = 0x1,
    vxTextureMapping_Cylinder = 0x2,
    vxTextureMapping_Box = 0x3,
    vxTextureMapping_Plane = 0x4,
    vxTextureMapping_Other = 0x5,
    _VX_ENFORCE_ENUM_SIZE_vxTextureMapping = 0x7fffffff
} vxTextureMapping;

typedef enum vxTextureType {
    vxTextureType_None = 0x0,
    vxTextureType_Diffuse = 0x1,
    vxTextureType_Specular = 0x2,
    vxTextureType_Ambient = 0x3,
    vxTextureType_Emissive = 0x4,
    vxTextureType_Height = 0x5,
    vxTextureType_Normals = 0x6,
    vxTextureType_Shininess = 0x7,
    vxTextureType_Opacity = 0x8,
    vxTextureType_Displacement = 0x9,
    vxTextureType_Lightmap = 0xA,
    vxTextureType_Reflection = 0xB,
    vxTextureType_Unknown = 0xC,
    _VX_ENFORCE_ENUM_SIZE_vxTextureType = 0x7fffffff
} vxTextureType;

/* The highest type value itself, 12, not a count: a loop over the types must include it, and an
   array indexed by type needs 13 entries. */
#define VX_TEXTURE_TYPE_MAX vxTextureType_Unknown

/* The values start at 1 and skip 6 and 7, so zero names no mode and a table indexed by mode has
   gaps. */
typedef enum vxShadingMode {
    vxShadingMode_Flat = 0x1,
    vxShadingMode_Gouraud = 0x2,
    vxShadingMode_Phong = 0x3,
    vxShadingMode_Blinn = 0x4,
    vxShadingMode_Toon = 0x5,
    vxShadingMode_Metal = 0x8,
    vxShadingMode_NoShading = 0x9,
    vxShadingMode_Fresnel = 0xa,
    _VX_ENFORCE_ENUM_SIZE_vxShadingMode = 0x7fffffff
} vxShadingMode;

/* Single bits that can be combined: Invert with IgnoreAlpha is 0x5. */
typedef enum vxTextureFlags {
    vxTextureFlags_Invert = 0x1,
    vxTextureFlags_UseAlpha = 0x2,
    vxTextureFlags_IgnoreAlpha = 0x4,
    _VX_ENFORCE_ENUM_SIZE_vxTextureFlags = 0x7fffffff
} vxTextureFlags;

typedef enum vxBlendMode {
    vxBlendMode_Default = 0x0,
    vxBlendMode_Additive = 0x1,
    _VX_ENFORCE_ENUM_SIZE_vxBlendMode = 0x7fffffff
} vxBlendMode;

/* Tells how the bytes of a property are to be read. The numbers are not contiguous: 2 is unused. */
typedef enum vxPropertyTypeInfo {
    vxPropertyTypeInfo_Float = 0x1,
    vxPropertyTypeInfo_String = 0x3,
    vxPropertyTypeInfo_Integer = 0x4,
    vxPropertyTypeInfo_Buffer = 0x5,
    _VX_ENFORCE_ENUM_SIZE_vxPropertyTypeInfo = 0x7fffffff
} vxPropertyTypeInfo;

/** Value of "$tex.uvtrafo": five floats. */
#ifdef __cplusplus
struct vxUVTransform {
    /* Scaling starts at 1, not 0, because a zero scale would collapse all coordinates onto one
       point. */
    vxUVTransform() : mScaling(1.f, 1.f), mRotation(0.f) {}
    vxVector2D mTranslation;
    vxVector2D mScaling;
    float mRotation;
};
#else
/* The field order must match the C++ version: the value is stored as raw bytes, so a reordered
   field would be read as another one. */
struct vxUVTransform { struct vxVector2D mTranslation; struct vxVector2D mScaling; float mRotation; };
typedef struct vxUVTransform vxUVTransform;
#endif

/* Material keys: each expands to the key text, its semantic and its index. */
#define VX_MATKEY_NAME "?mat.name", 0, 0
/* Because a key macro expands to three arguments, it is written where key, semantic and index are
   expected: Get(VX_MATKEY_TWOSIDED, v) becomes Get("$mat.twosided", 0, 0, v). It cannot be used
   where a single string is wanted. */
#define VX_MATKEY_TWOSIDED "$mat.twosided", 0, 0
#define VX_MATKEY_SHADING_MODEL "$mat.shadingm", 0, 0
#define VX_MATKEY_ENABLE_WIREFRAME "$mat.wireframe", 0, 0
#define VX_MATKEY_WIREFRAME VX_MATKEY_ENABLE_WIREFRAME
#define VX_MATKEY_BLEND_FUNC "$mat.blend", 0, 0
/* A second name for the same key, so a value stored under either name is found under the other. */
#define VX_MATKEY_BLEND VX_MATKEY_BLEND_FUNC
#define VX_MATKEY_OPACITY "$mat.opacity", 0, 0
#define VX_MATKEY_BUMPSCALING "$mat.bumpscaling", 0, 0
#define VX_MATKEY_SHININESS "$mat.shininess", 0, 0
#define VX_MATKEY_REFLECTIVITY "$mat.reflectivity", 0, 0
#define VX_MATKEY_SHININESS_STRENGTH "$mat.shinpercent", 0, 0
#define VX_MATKEY_REFRACTI "$mat.refracti", 0, 0
#define VX_MATKEY_COLOR_DIFFUSE "$clr.diffuse", 0, 0
#define VX_MATKEY_COLOR_AMBIENT "$clr.ambient", 0, 0
#define VX_MATKEY_COLOR_SPECULAR "$clr.specular", 0, 0
#define VX_MATKEY_COLOR_EMISSIVE "$clr.emissive", 0, 0
#define VX_MATKEY_COLOR_TRANSPARENT "$clr.transparent", 0, 0
#define VX_MATKEY_COLOR_REFLECTIVE "$clr.reflective", 0, 0
#define VX_MATKEY_GLOBAL_BACKGROUND_IMAGE "?bg.global", 0, 0

/* Texture keys: the key text only; semantic and index follow. */
#define _VX_MATKEY_TEXTURE_BASE "$tex.file"
/* These carry no semantic or index of their own, so they suit code that compares key texts across
   all texture slots. */
#define _VX_MATKEY_UVWSRC_BASE "$tex.uvwsrc"
#define _VX_MATKEY_TEXOP_BASE "$tex.op"
#define _VX_MATKEY_MAPPING_BASE "$tex.mapping"
#define _VX_MATKEY_TEXBLEND_BASE "$tex.blend"
#define _VX_MATKEY_MAPPINGMODE_U_BASE "$tex.mapmodeu"
#define _VX_MATKEY_MAPPINGMODE_V_BASE "$tex.mapmodev"
#define _VX_MATKEY_TEXMAP_AXIS_BASE "$tex.mapaxis"
#define _VX_MATKEY_UVTRANSFORM_BASE "$tex.uvtrafo"
#define _VX_MATKEY_TEXFLAGS_BASE "$tex.flags"

/* The semantic is the texture type and the index is the position within that type:
   VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0) gives "$tex.file", 1, 0. The settings of one texture
   are tied together only by sharing this type and N, so each must be written with the same pair as
   its file. */
#define VX_MATKEY_TEXTURE(type, N) _VX_MATKEY_TEXTURE_BASE, type, N
#define VX_MATKEY_UVWSRC(type, N) _VX_MATKEY_UVWSRC_BASE, type, N
#define VX_MATKEY_TEXOP(type, N) _VX_MATKEY_TEXOP_BASE, type, N
#define VX_MATKEY_MAPPING(type, N) _VX_MATKEY_MAPPING_BASE, type, N
#define VX_MATKEY_TEXBLEND(type, N) _VX_MATKEY_TEXBLEND_BASE, type, N
#define VX_MATKEY_MAPPINGMODE_U(type, N) _VX_MATKEY_MAPPINGMODE_U_BASE, type, N
#define VX_MATKEY_MAPPINGMODE_V(type, N) _VX_MATKEY_MAPPINGMODE_V_BASE, type, N
#define VX_MATKEY_TEXMAP_AXIS(type, N) _VX_MATKEY_TEXMAP_AXIS_BASE, type, N
#define VX_MATKEY_MAPAXIS(type, N) VX_MATKEY_TEXMAP_AXIS(type, N)
#define VX_MATKEY_UVTRANSFORM(type, N) _VX_MATKEY_UVTRANSFORM_BASE, type, N
#define VX_MATKEY_TEXFLAGS(type, N) _VX_MATKEY_TEXFLAGS_BASE, type, N

#ifdef __cplusplus

/** One material property: key, semantic, index, type tag and owned bytes. */
struct VX_API vxMaterialProperty {
    /* A new property has no data; the null pointer lets the destructor run on it without harm. */
    vxMaterialProperty() : mSemantic(0), mIndex(0), mDataLength(0), mType(vxPropertyTypeInfo_Float), mData(nullptr) {}
    /* Copying is barred because two objects would hold the same mData and both would delete it. */
    vxMaterialProperty(const vxMaterialProperty&) = delete;
    vxMaterialProperty& operator=(const vxMaterialProperty&) = delete;
    /* The buffer is released with delete[], so whatever is put in mData must come from new char[]. */
    ~vxMaterialProperty() { delete[] mData; }

    vxString mKey;
    unsigned int mSemantic;
    unsigned int mIndex;
    /* Size of mData in bytes, not in elements: three floats give 12. */
    unsigned int mDataLength;
    vxPropertyTypeInfo mType;
    char* mData;
};

/** A material: a growable list of properties; (key, semantic, index) is unique. */
struct VX_API vxMaterial {
    vxMaterial();
    ~vxMaterial();
    /* Not copyable, since the property pointers would end up shared; CopyPropertyList makes a deep
       copy instead. */
    vxMaterial(const vxMaterial&) = delete;
    vxMaterial& operator=(const vxMaterial&) = delete;

    /** Stores a copy of the bytes, replacing a property with the same key, semantic and index in place. */
    vxReturn AddBinaryProperty(const void* input, unsigned int numBytes, const char* key,
                               unsigned int semantic, unsigned int index, vxPropertyTypeInfo type);
    /** Stores a string property: 32-bit length, characters, NUL. */
    vxReturn AddProperty(const vxString* value, const char* key, unsigned int semantic = 0, unsigned int index = 0);

    /* Takes the element types that have no overload of their own and tags them as Buffer. The type
       must match an overload exactly to get its tag: a pointer to unsigned int or to an enum lands
       here and is stored as Buffer, not Integer, so convert such a value to int first if it should
       be an integer property. Only the bytes are copied, so T must not hold pointers to data that
       goes away. */
    template <typename T>
    vxReturn AddProperty(const T* value, unsigned int count, const char* key, unsigned int semantic = 0, unsigned int index = 0) {
        return AddBinaryProperty(value, count * static_cast<unsigned int>(sizeof(T)), key, semantic, index, vxPropertyTypeInfo_Buffer);
    }
    /* A non-template overload wins over the template on an equal match, which is how floats get
       the Float tag. The count is in elements and is turned into bytes here: 3 floats become 12
       bytes. */
    vxReturn AddProperty(const float* value, unsigned int count, const char* key, unsigned int semantic = 0, unsigned int index = 0) {
        return AddBinaryProperty(value, count * 4u, key, semantic, index, vxPropertyTypeInfo_Float);
    }
    vxReturn AddProperty(const int* value, unsigned int count, const char* key, unsigned int semantic = 0, unsigned int index = 0) {
        return AddBinaryProperty(value, count * 4u, key, semantic, index, vxPropertyTypeInfo_Integer);
    }
    /* A colour is stored as three plain floats, 12 bytes, the same as a float array with a count
       of 3. The fixed size relies on vxColor3D holding nothing but those floats. */
    vxReturn AddProperty(const vxColor3D* value, unsigned int count, const char* key, unsigned int semantic = 0, unsigned int index = 0) {
        return AddBinaryProperty(value, count * 12u, key, semantic, index, vxPropertyTypeInfo_Float);
    }
    /* Four floats per colour, 16 bytes, so the stored length tells it from a colour without alpha. */
    vxReturn AddProperty(const vxColor4D* value, unsigned int count, const char* key, unsigned int semantic = 0, unsigned int index = 0) {
        return AddBinaryProperty(value, count * 16u, key, semantic, index, vxPropertyTypeInfo_Float);
    }
    vxReturn AddProperty(const vxVector3D* value, unsigned int count, const char* key, unsigned int semantic = 0, unsigned int index = 0) {
        return AddBinaryProperty(value, count * 12u, key, semantic, index, vxPropertyTypeInfo_Float);
    }
    /* 20 bytes are two floats of translation, two of scaling and one of rotation, in the order of
       the structure's fields. */
    vxReturn AddProperty(const vxUVTransform* value, unsigned int count, const char* key, unsigned int semantic = 0, unsigned int index = 0) {
        return AddBinaryProperty(value, count * 20u, key, semantic, index, vxPropertyTypeInfo_Float);
    }

    /** Deletes the property with exactly this key, semantic and index. */
    vxReturn RemoveProperty(const char* key, unsigned int semantic = 0, unsigned int index = 0);
    /** Deletes every property; the capacity stays. */
    void Clear();
    /** Appends deep copies of every property of src, replacing dest's equal ones. */
    static void CopyPropertyList(vxMaterial* dest, const vxMaterial* src);

    /** Typed getters over the C functions below. */
    template <typename T> vxReturn Get(const char* key, unsigned int type, unsigned int idx, T& out) const;
    /* Only path must be given in a call; the other outputs default to null for callers that do not
       want them. */
    vxReturn GetTexture(vxTextureType type, unsigned int index, vxString* path, vxTextureMapping* mapping = nullptr,
                        unsigned int* uvindex = nullptr, float* blend = nullptr, vxTextureOp* op = nullptr,
                        vxTextureMapMode* mapmode = nullptr) const;
    unsigned int GetTextureCount(vxTextureType type) const;

    /* An array of pointers with mNumAllocated slots, of which the first mNumProperties are in use;
       loops must stop at mNumProperties. */
    vxMaterialProperty** mProperties;
    unsigned int mNumProperties;
    unsigned int mNumAllocated;
};

extern "C" {
#endif

#ifndef __cplusplus
/* C needs these names declared before the prototypes: a structure first named inside a parameter
   list would be a separate type known only to that prototype. The full definitions follow at the
   end. */
struct vxMaterial;
struct vxMaterialProperty;
#endif

/* Hands out a pointer to a const property rather than a copy, so it must not be used once that
   property has been removed or the material destroyed. */
VX_API VX_C_ENUM vxReturn vxGetMaterialProperty(const VX_C_STRUCT vxMaterial* mat, const char* key, unsigned int type,
                                           unsigned int index, const VX_C_STRUCT vxMaterialProperty** out);
VX_API VX_C_ENUM vxReturn vxGetMaterialFloatArray(const VX_C_STRUCT vxMaterial* mat, const char* key, unsigned int type,
                                             unsigned int index, float* out, unsigned int* max);
VX_API VX_C_ENUM vxReturn vxGetMaterialIntegerArray(const VX_C_STRUCT vxMaterial* mat, const char* key, unsigned int type,
                                               unsigned int index, int* out, unsigned int* max);
VX_API VX_C_ENUM vxReturn vxGetMaterialColor(const VX_C_STRUCT vxMaterial* mat, const char* key, unsigned int type,
                                        unsigned int index, VX_C_STRUCT vxColor4D* out);
VX_API VX_C_ENUM vxReturn vxGetMaterialUVTransform(const VX_C_STRUCT vxMaterial* mat, const char* key, unsigned int type,
                                              unsigned int index, VX_C_STRUCT vxUVTransform* out);
VX_API VX_C_ENUM vxReturn vxGetMaterialString(const VX_C_STRUCT vxMaterial* mat, const char* key, unsigned int type,
                                         unsigned int index, VX_C_STRUCT vxString* out);
VX_API unsigned int vxGetMaterialTextureCount(const VX_C_STRUCT vxMaterial* mat, VX_C_ENUM vxTextureType type);
/* C has no default arguments, so C callers must pass every output, including flags, which the C++
   member GetTexture does not offer. */
VX_API VX_C_ENUM vxReturn vxGetMaterialTexture(const VX_C_STRUCT vxMaterial* mat, VX_C_ENUM vxTextureType type, unsigned int index,
                                          VX_C_STRUCT vxString* path, VX_C_ENUM vxTextureMapping* mapping, unsigned int* uvindex,
                                          float* blend, VX_C_ENUM vxTextureOp* op, VX_C_ENUM vxTextureMapMode* mapmode,
                                          unsigned int* flags);

#ifdef __cplusplus
}

/* Reads a single value through the array getter, with out pointing at one float and no max passed.
   It stands outside the extern "C" block and is for C++ only. */
inline vxReturn vxGetMaterialFloat(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index, float* out) {
    return vxGetMaterialFloatArray(mat, key, type, index, out, nullptr);
}
inline vxReturn vxGetMaterialInteger(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index, int* out) {
    return vxGetMaterialIntegerArray(mat, key, type, index, out, nullptr);
}

/* Get is only declared in the class, so these specialisations define which types it can read; any
   other type compiles but fails to link. A new one must stand after the getter it calls and be
   marked inline, because a full specialisation is an ordinary function and would otherwise be
   defined once in every source file that includes this header. */
template <> inline vxReturn vxMaterial::Get<float>(const char* key, unsigned int type, unsigned int idx, float& out) const {
    return vxGetMaterialFloat(this, key, type, idx, &out);
}
template <> inline vxReturn vxMaterial::Get<int>(const char* key, unsigned int type, unsigned int idx, int& out) const {
    return vxGetMaterialInteger(this, key, type, idx, &out);
}
template <> inline vxReturn vxMaterial::Get<vxColor4D>(const char* key, unsigned int type, unsigned int idx, vxColor4D& out) const {
    return vxGetMaterialColor(this, key, type, idx, &out);
}
template <> inline vxReturn vxMaterial::Get<vxColor3D>(const char* key, unsigned int type, unsigned int idx, vxColor3D& out) const {
    /* The colour getter fills four components, so the value is read into a temporary and its alpha
       dropped. */
    vxColor4D c;
    const vxReturn r = vxGetMaterialColor(this, key, type, idx, &c);
    /* On failure out keeps its old value, so a caller can set a default before the call and ignore
       the result. */
    if (r == vxReturn_SUCCESS) out = vxColor3D(c.r, c.g, c.b);
    return r;
}
template <> inline vxReturn vxMaterial::Get<vxString>(const char* key, unsigned int type, unsigned int idx, vxString& out) const {
    return vxGetMaterialString(this, key, type, idx, &out);
}
template <> inline vxReturn vxMaterial::Get<vxUVTransform>(const char* key, unsigned int type, unsigned int idx, vxUVTransform& out) const {
    return vxGetMaterialUVTransform(this, key, type, idx, &out);
}

inline vxReturn vxMaterial::GetTexture(vxTextureType type, unsigned int index, vxString* path, vxTextureMapping* mapping,
                                       unsigned int* uvindex, float* blend, vxTextureOp* op, vxTextureMapMode* mapmode) const {
    /* The last argument is flags, passed as null; code that needs the flags calls the C function
       directly or reads VX_MATKEY_TEXFLAGS. */
    return vxGetMaterialTexture(this, type, index, path, mapping, uvindex, blend, op, mapmode, nullptr);
}
inline unsigned int vxMaterial::GetTextureCount(vxTextureType type) const {
    return vxGetMaterialTextureCount(this, type);
}

#else
/* Must list the same fields in the same order as the C++ structure, because C code reads objects
   that the C++ side built. A field added to one has to be added to the other. */
struct vxMaterialProperty {
    struct vxString mKey;
    unsigned int mSemantic;
    unsigned int mIndex;
    unsigned int mDataLength;
    enum vxPropertyTypeInfo mType;
    char* mData;
};
/* Only the data members appear here; C code reaches the properties through the getters or by
   walking mProperties up to mNumProperties. */
struct vxMaterial {
    struct vxMaterialProperty** mProperties;
    unsigned int mNumProperties;
    unsigned int mNumAllocated;
};
typedef struct vxMaterialProperty vxMaterialProperty;
typedef struct vxMaterial vxMaterial;
#endif

#endif
