/* Every field of every public structure, in declaration order, with the type
 * it is declared with (VX_C_STRUCT: "struct" in C only): F(structure, field, type). layout_c.c and
 * layout_cpp.cpp compile the same table as C and as C++ into rows of
 * offsets and sizes, which LayoutTest.cpp compares: the C definitions of the
 * structures must lay out every field where the C++ ones do. */
#ifndef VX_TEST_LAYOUT_TABLE_H
#define VX_TEST_LAYOUT_TABLE_H

#include <vorlix/Exporter.h>
#include <vorlix/cimport.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <stddef.h>

/* One field as a compiler lays it out. */
struct vxLayoutRow {
    /* Spelled by #s in VX_LAYOUT_ROW. The operand of # is not macro-expanded and VX_C_STRUCT
       stands outside it, so C and C++ both store "vxMesh", never "struct vxMesh". The two tables
       are separate translation units, so equal names may sit at different addresses: compare the
       text, not the pointers. The initialisers in VX_LAYOUT_ROW are positional, so the order of
       these eight members must follow the macro. Swapping two of the size_t members would still
       compile and would quietly mislabel the numbers. */
    const char* structure;
    /* Spelled by #m, the bare member name. It is not unique by itself: mName occurs in vxMesh,
       vxNode, vxBone and others, so a message about a row needs the structure name as well. Both
       arrays come from the same macro in the same order, so row i describes the same field in C
       and in C++, and no lookup by name is needed to pair them. */
    const char* field;
    /* Distance in bytes from the start of the structure, taken with offsetof, so padding in front
       of the field is included. In vxTexture with 4-byte unsigned int and 8-byte pointers, mWidth
       is at 0, mHeight at 4 and achFormatHint at 8; the hint ends at 12, and pcData moves on to 16
       to be aligned. C++ guarantees offsetof only for standard-layout classes: constructors and
       plain methods keep that property, while a virtual function would lose it. */
    size_t offset;
    /* Measured on the member itself through a null pointer of the structure type. This is allowed
       because the operand of sizeof is not evaluated, so nothing is read. The number depends on
       the header's declaration alone and not on the third column of the table. Arrays do not decay
       here: the data member of vxString counts VX_MAXLEN bytes, and mColors of vxMesh counts
       VX_MAX_NUMBER_OF_COLOR_SETS times the size of a pointer. */
    size_t size;          /* of the field */
    /* Taken from the third column of the table, independently of the member, so comparing it with
       size tests the entry itself. Were a float member listed as double, size would be 4 and
       typeSize 8 on the usual platforms. Two types of equal width, such as float and a 4-byte
       unsigned int, cannot be told apart this way. An array member has to be listed with its
       extent, as in char[4], or the two sizes differ. */
    size_t typeSize;      /* of the type named in the table */
    /* For an array type this is the alignment of one element, in C as in C++: char[4] has size 4
       but alignment 1. Unless a structure is packed, the offset of a field is a multiple of this
       number, which explains gaps between fields: an 8-byte aligned pointer cannot start at 12 and
       goes to 16. For enumeration types such as vxLightSourceType the compiler may choose the
       underlying width, so size and alignment are both worth having in the row. */
    size_t typeAlignment; /* of that type */
    /* Repeated in every row of the same structure. It includes the padding at the end, and it
       shows a member behind the last listed one that exists in one language only, which the
       offsets of the listed fields would not reveal. vxMeshKey has an 8-byte mTime and a 4-byte
       mValue: 12 bytes of data, but 16 in total where double is aligned to 8. Code that walks an
       array such as mKeys steps by this size, so a difference would misplace each element after
       the first. */
    size_t structureSize;
    /* Matters when the structure is held by value in another one, and can differ while size and
       offsets agree. A vxQuaternion of four floats takes 16 bytes whether it is aligned to 4 or to
       16. Inside vxQuatKey, behind the 8-byte mTime, the first alignment puts mValue at 8 and
       gives 24 bytes in total, while the second puts it at 16 and gives 32. For vxTexel, made of
       unsigned char alone, the natural alignment is 1. */
    size_t structureAlignment;
};

#ifdef __cplusplus
/* C++ has alignof as a keyword since C++11, while _Alignof is not part of standard C++, so the
   spelling is chosen per language. The argument has to be a type and not an expression; abstract
   array types such as vxVector3D*[4] are accepted. The macro adds the one pair of parentheses the
   operator needs, and a second pair around the type would not parse. The result is a constant,
   like sizeof and offsetof, so it can stand in the initialiser of a static table. */
#define VX_LAYOUT_ALIGNOF(type) alignof(type)
#else
/* _Alignof is a keyword from C11 on, which is why the C side of the table needs a newer standard
   than the C99 that suffices for the headers. It works without <stdalign.h>, which would supply
   the alignof spelling as a macro. The operand must be a complete type, so a structure that C sees
   only as a forward declaration stops the build here and in sizeof. A function pointer type such
   as vxFileReadProc is fine, as its size and alignment are those of a pointer. */
#define VX_LAYOUT_ALIGNOF(type) _Alignof(type)
#endif

/* The row of one table entry. */
#define VX_LAYOUT_ROW(s, m, type)                                                                  \
    {#s, #m, offsetof(VX_C_STRUCT s, m), sizeof(((VX_C_STRUCT s*)0)->m), sizeof(type), VX_LAYOUT_ALIGNOF(type), \
     sizeof(VX_C_STRUCT s), VX_LAYOUT_ALIGNOF(VX_C_STRUCT s)},

/* F is the name of a macro, applied once per entry. Nothing separates the entries, so F brings its
   own comma, as VX_LAYOUT_ROW does; the last one is legal in an initialiser list. Write
   VX_C_STRUCT before structure types, including pointers to them, but not before typedef names of
   enumerations or functions. A type must not contain a bare comma, which would split the argument.
   Every line but the last ends in a backslash, and a // comment inside would swallow the entries
   after it. Both tables derive their row count with sizeof, so a new entry needs no other edit. */
#define VX_PUBLIC_FIELDS(F)                                                   \
    F(vxVector2D, x, float)                                                   \
    F(vxVector2D, y, float)                                                   \
    F(vxVector3D, x, float)                                                   \
    F(vxVector3D, y, float)                                                   \
    F(vxVector3D, z, float)                                                   \
    F(vxColor3D, r, float)                                                    \
    F(vxColor3D, g, float)                                                    \
    F(vxColor3D, b, float)                                                    \
    F(vxColor4D, r, float)                                                    \
    F(vxColor4D, g, float)                                                    \
    F(vxColor4D, b, float)                                                    \
    F(vxColor4D, a, float)                                                    \
    F(vxString, length, size_t)                                               \
    F(vxString, data, char[VX_MAXLEN])                                        \
    F(vxMemoryInfo, textures, unsigned int)                                   \
    F(vxMemoryInfo, materials, unsigned int)                                  \
    F(vxMemoryInfo, meshes, unsigned int)                                     \
    F(vxMemoryInfo, nodes, unsigned int)                                      \
    F(vxMemoryInfo, animations, unsigned int)                                 \
    F(vxMemoryInfo, cameras, unsigned int)                                    \
    F(vxMemoryInfo, lights, unsigned int)                                     \
    F(vxMemoryInfo, total, unsigned int)                                      \
    F(vxQuaternion, w, float)                                                 \
    F(vxQuaternion, x, float)                                                 \
    F(vxQuaternion, y, float)                                                 \
    F(vxQuaternion, z, float)                                                 \
    F(vxMatrix3x3, a1, float)                                                 \
    F(vxMatrix3x3, a2, float)                                                 \
    F(vxMatrix3x3, a3, float)                                                 \
    F(vxMatrix3x3, b1, float)                                                 \
    F(vxMatrix3x3, b2, float)                                                 \
    F(vxMatrix3x3, b3, float)                                                 \
    F(vxMatrix3x3, c1, float)                                                 \
    F(vxMatrix3x3, c2, float)                                                 \
    F(vxMatrix3x3, c3, float)                                                 \
    F(vxMatrix4x4, a1, float)                                                 \
    F(vxMatrix4x4, a2, float)                                                 \
    F(vxMatrix4x4, a3, float)                                                 \
    F(vxMatrix4x4, a4, float)                                                 \
    F(vxMatrix4x4, b1, float)                                                 \
    F(vxMatrix4x4, b2, float)                                                 \
    F(vxMatrix4x4, b3, float)                                                 \
    F(vxMatrix4x4, b4, float)                                                 \
    F(vxMatrix4x4, c1, float)                                                 \
    F(vxMatrix4x4, c2, float)                                                 \
    F(vxMatrix4x4, c3, float)                                                 \
    F(vxMatrix4x4, c4, float)                                                 \
    F(vxMatrix4x4, d1, float)                                                 \
    F(vxMatrix4x4, d2, float)                                                 \
    F(vxMatrix4x4, d3, float)                                                 \
    F(vxMatrix4x4, d4, float)                                                 \
    F(vxVectorKey, mTime, double)                                             \
    F(vxVectorKey, mValue, VX_C_STRUCT vxVector3D)                                 \
    F(vxQuatKey, mTime, double)                                               \
    F(vxQuatKey, mValue, VX_C_STRUCT vxQuaternion)                                 \
    F(vxMeshKey, mTime, double)                                               \
    F(vxMeshKey, mValue, unsigned int)                                        \
    F(vxNodeAnim, mNodeName, VX_C_STRUCT vxString)                                 \
    F(vxNodeAnim, mNumPositionKeys, unsigned int)                             \
    F(vxNodeAnim, mPositionKeys, VX_C_STRUCT vxVectorKey*)                         \
    F(vxNodeAnim, mNumRotationKeys, unsigned int)                             \
    F(vxNodeAnim, mRotationKeys, VX_C_STRUCT vxQuatKey*)                           \
    F(vxNodeAnim, mNumScalingKeys, unsigned int)                              \
    F(vxNodeAnim, mScalingKeys, VX_C_STRUCT vxVectorKey*)                          \
    F(vxNodeAnim, mPreState, vxAnimBehaviour)                                 \
    F(vxNodeAnim, mPostState, vxAnimBehaviour)                                \
    F(vxMeshAnim, mName, VX_C_STRUCT vxString)                                     \
    F(vxMeshAnim, mNumKeys, unsigned int)                                     \
    F(vxMeshAnim, mKeys, VX_C_STRUCT vxMeshKey*)                                   \
    F(vxAnimation, mName, VX_C_STRUCT vxString)                                    \
    F(vxAnimation, mDuration, double)                                         \
    F(vxAnimation, mTicksPerSecond, double)                                   \
    F(vxAnimation, mNumChannels, unsigned int)                                \
    F(vxAnimation, mChannels, VX_C_STRUCT vxNodeAnim**)                            \
    F(vxAnimation, mNumMeshChannels, unsigned int)                            \
    F(vxAnimation, mMeshChannels, VX_C_STRUCT vxMeshAnim**)                        \
    F(vxCamera, mName, VX_C_STRUCT vxString)                                       \
    F(vxCamera, mPosition, VX_C_STRUCT vxVector3D)                                 \
    F(vxCamera, mUp, VX_C_STRUCT vxVector3D)                                       \
    F(vxCamera, mLookAt, VX_C_STRUCT vxVector3D)                                   \
    F(vxCamera, mHorizontalFOV, float)                                        \
    F(vxCamera, mClipPlaneNear, float)                                        \
    F(vxCamera, mClipPlaneFar, float)                                         \
    F(vxCamera, mAspect, float)                                               \
    F(vxLight, mName, VX_C_STRUCT vxString)                                        \
    F(vxLight, mType, vxLightSourceType)                                      \
    F(vxLight, mPosition, VX_C_STRUCT vxVector3D)                                  \
    F(vxLight, mDirection, VX_C_STRUCT vxVector3D)                                 \
    F(vxLight, mAttenuationConstant, float)                                   \
    F(vxLight, mAttenuationLinear, float)                                     \
    F(vxLight, mAttenuationQuadratic, float)                                  \
    F(vxLight, mColorDiffuse, VX_C_STRUCT vxColor3D)                               \
    F(vxLight, mColorSpecular, VX_C_STRUCT vxColor3D)                              \
    F(vxLight, mColorAmbient, VX_C_STRUCT vxColor3D)                               \
    F(vxLight, mAngleInnerCone, float)                                        \
    F(vxLight, mAngleOuterCone, float)                                        \
    F(vxUVTransform, mTranslation, VX_C_STRUCT vxVector2D)                         \
    F(vxUVTransform, mScaling, VX_C_STRUCT vxVector2D)                             \
    F(vxUVTransform, mRotation, float)                                        \
    F(vxMaterialProperty, mKey, VX_C_STRUCT vxString)                              \
    F(vxMaterialProperty, mSemantic, unsigned int)                            \
    F(vxMaterialProperty, mIndex, unsigned int)                               \
    F(vxMaterialProperty, mDataLength, unsigned int)                          \
    F(vxMaterialProperty, mType, vxPropertyTypeInfo)                          \
    F(vxMaterialProperty, mData, char*)                                       \
    F(vxMaterial, mProperties, VX_C_STRUCT vxMaterialProperty**)                   \
    F(vxMaterial, mNumProperties, unsigned int)                               \
    F(vxMaterial, mNumAllocated, unsigned int)                                \
    F(vxFace, mNumIndices, unsigned int)                                      \
    F(vxFace, mIndices, unsigned int*)                                        \
    F(vxVertexWeight, mVertexId, unsigned int)                                \
    F(vxVertexWeight, mWeight, float)                                         \
    F(vxBone, mName, VX_C_STRUCT vxString)                                         \
    F(vxBone, mNumWeights, unsigned int)                                      \
    F(vxBone, mWeights, VX_C_STRUCT vxVertexWeight*)                               \
    F(vxBone, mOffsetMatrix, VX_C_STRUCT vxMatrix4x4)                              \
    F(vxAnimMesh, mVertices, VX_C_STRUCT vxVector3D*)                              \
    F(vxAnimMesh, mNormals, VX_C_STRUCT vxVector3D*)                               \
    F(vxAnimMesh, mTangents, VX_C_STRUCT vxVector3D*)                              \
    F(vxAnimMesh, mBitangents, VX_C_STRUCT vxVector3D*)                            \
    F(vxAnimMesh, mColors, VX_C_STRUCT vxColor4D*[VX_MAX_NUMBER_OF_COLOR_SETS])    \
    F(vxAnimMesh, mTextureCoords, VX_C_STRUCT vxVector3D*[VX_MAX_NUMBER_OF_TEXTURECOORDS]) \
    F(vxAnimMesh, mNumVertices, unsigned int)                                 \
    F(vxMesh, mPrimitiveTypes, unsigned int)                                  \
    F(vxMesh, mNumVertices, unsigned int)                                     \
    F(vxMesh, mNumFaces, unsigned int)                                        \
    F(vxMesh, mVertices, VX_C_STRUCT vxVector3D*)                                  \
    F(vxMesh, mNormals, VX_C_STRUCT vxVector3D*)                                   \
    F(vxMesh, mTangents, VX_C_STRUCT vxVector3D*)                                  \
    F(vxMesh, mBitangents, VX_C_STRUCT vxVector3D*)                                \
    F(vxMesh, mColors, VX_C_STRUCT vxColor4D*[VX_MAX_NUMBER_OF_COLOR_SETS])        \
    F(vxMesh, mTextureCoords, VX_C_STRUCT vxVector3D*[VX_MAX_NUMBER_OF_TEXTURECOORDS]) \
    F(vxMesh, mNumUVComponents, unsigned int[VX_MAX_NUMBER_OF_TEXTURECOORDS]) \
    F(vxMesh, mFaces, VX_C_STRUCT vxFace*)                                         \
    F(vxMesh, mNumBones, unsigned int)                                        \
    F(vxMesh, mBones, VX_C_STRUCT vxBone**)                                        \
    F(vxMesh, mMaterialIndex, unsigned int)                                   \
    F(vxMesh, mName, VX_C_STRUCT vxString)                                         \
    F(vxMesh, mNumAnimMeshes, unsigned int)                                   \
    F(vxMesh, mAnimMeshes, VX_C_STRUCT vxAnimMesh**)                               \
    F(vxMetadataEntry, mType, vxMetadataType)                                 \
    F(vxMetadataEntry, mData, void*)                                          \
    F(vxMetadata, mNumProperties, unsigned int)                               \
    F(vxMetadata, mKeys, VX_C_STRUCT vxString*)                                    \
    F(vxMetadata, mValues, VX_C_STRUCT vxMetadataEntry*)                           \
    F(vxTexel, b, unsigned char)                                              \
    F(vxTexel, g, unsigned char)                                              \
    F(vxTexel, r, unsigned char)                                              \
    F(vxTexel, a, unsigned char)                                              \
    F(vxTexture, mWidth, unsigned int)                                        \
    F(vxTexture, mHeight, unsigned int)                                       \
    F(vxTexture, achFormatHint, char[4])                                      \
    F(vxTexture, pcData, VX_C_STRUCT vxTexel*)                                     \
    F(vxNode, mName, VX_C_STRUCT vxString)                                         \
    F(vxNode, mTransformation, VX_C_STRUCT vxMatrix4x4)                            \
    F(vxNode, mParent, VX_C_STRUCT vxNode*)                                        \
    F(vxNode, mNumChildren, unsigned int)                                     \
    F(vxNode, mChildren, VX_C_STRUCT vxNode**)                                     \
    F(vxNode, mNumMeshes, unsigned int)                                       \
    F(vxNode, mMeshes, unsigned int*)                                         \
    F(vxNode, mMetaData, VX_C_STRUCT vxMetadata*)                                  \
    F(vxScene, mFlags, unsigned int)                                          \
    F(vxScene, mRootNode, VX_C_STRUCT vxNode*)                                     \
    F(vxScene, mNumMeshes, unsigned int)                                      \
    F(vxScene, mMeshes, VX_C_STRUCT vxMesh**)                                      \
    F(vxScene, mNumMaterials, unsigned int)                                   \
    F(vxScene, mMaterials, VX_C_STRUCT vxMaterial**)                               \
    F(vxScene, mNumAnimations, unsigned int)                                  \
    F(vxScene, mAnimations, VX_C_STRUCT vxAnimation**)                             \
    F(vxScene, mNumTextures, unsigned int)                                    \
    F(vxScene, mTextures, VX_C_STRUCT vxTexture**)                                 \
    F(vxScene, mNumLights, unsigned int)                                      \
    F(vxScene, mLights, VX_C_STRUCT vxLight**)                                     \
    F(vxScene, mNumCameras, unsigned int)                                     \
    F(vxScene, mCameras, VX_C_STRUCT vxCamera**)                                   \
    F(vxScene, mPrivate, void*)                                               \
    F(vxExportFormatDesc, id, const char*)                                    \
    F(vxExportFormatDesc, description, const char*)                           \
    F(vxExportFormatDesc, fileExtension, const char*)                         \
    F(vxExportDataBlob, size, size_t)                                         \
    F(vxExportDataBlob, data, void*)                                          \
    F(vxExportDataBlob, name, VX_C_STRUCT vxString)                                \
    F(vxExportDataBlob, next, VX_C_STRUCT vxExportDataBlob*)                       \
    F(vxImporterDesc, mName, const char*)                                     \
    F(vxImporterDesc, mAuthor, const char*)                                   \
    F(vxImporterDesc, mMaintainer, const char*)                               \
    F(vxImporterDesc, mComments, const char*)                                 \
    F(vxImporterDesc, mFlags, unsigned int)                                   \
    F(vxImporterDesc, mMinMajor, unsigned int)                                \
    F(vxImporterDesc, mMinMinor, unsigned int)                                \
    F(vxImporterDesc, mMaxMajor, unsigned int)                                \
    F(vxImporterDesc, mMaxMinor, unsigned int)                                \
    F(vxImporterDesc, mFileExtensions, const char*)                           \
    F(vxFile, ReadProc, vxFileReadProc)                                       \
    F(vxFile, WriteProc, vxFileWriteProc)                                     \
    F(vxFile, TellProc, vxFileTellProc)                                       \
    F(vxFile, FileSizeProc, vxFileTellProc)                                   \
    F(vxFile, SeekProc, vxFileSeekProc)                                       \
    F(vxFile, FlushProc, vxFileFlushProc)                                     \
    F(vxFileIO, OpenProc, vxFileOpenProc)                                     \
    F(vxFileIO, CloseProc, vxFileCloseProc)                                   \
    F(vxLogStream, callback, vxLogStreamCallback)                             \
    F(vxLogStream, user, char*)

#endif
