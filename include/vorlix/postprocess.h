/** Post-processing flags. */
#pragma once
#ifndef VX_POSTPROCESS_H_INC
#define VX_POSTPROCESS_H_INC

#include "defs.h"

typedef enum vxPostProcessSteps {
    /** Tangents and bitangents from texture coordinates. */
    vxProcess_CalcTangents = 0x1,
    /** Shares identical vertices between faces. */
    vxProcess_JoinVertices = 0x2,
    /** Converts to a left-handed coordinate system. */
    vxProcess_MakeLeftHanded = 0x4,
    /** Cuts polygons into triangles. */
    vxProcess_Triangulate = 0x8,
    /** Removes the components named by "PP_RVC_FLAGS". */
    vxProcess_RemoveVC = 0x10,
    /** Face normals. */
    vxProcess_GenNormals = 0x20,
    /** Smoothed vertex normals. */
    vxProcess_GenSmoothNormals = 0x40,
    /** Splits meshes over the triangle and vertex limits. */
    vxProcess_SplitLargeMeshes = 0x80,
    /** Applies all node transformations to the vertices. */
    vxProcess_PreTransformVertices = 0x100,
    /** Keeps at most "PP_LBW_MAX_WEIGHTS" bone weights per vertex. */
    vxProcess_LimitBoneWeights = 0x200,
    /** Validates the scene after reading (run by the importer itself). */
    vxProcess_ValidateDataStructure = 0x400,
    /** Reorders triangles for a vertex cache. */
    vxProcess_ImproveCacheLocality = 0x800,
    /** Joins equal materials and removes unused ones. */
    vxProcess_RemoveRedundantMats = 0x1000,
    /** Flips normals that point inwards. */
    vxProcess_FixInfacingNormals = 0x2000,
    /** Splits meshes by primitive type. */
    vxProcess_SortByPType = 0x8000,
    /** Reduces or removes degenerate faces. */
    vxProcess_FindDegenerates = 0x10000,
    /** Removes invalid vertex data and redundant animation keys. */
    vxProcess_FindInvalidData = 0x20000,
    /** Turns sphere, cylinder and plane mappings into texture coordinates. */
    vxProcess_ComputeUVMapping = 0x40000,
    /** Bakes texture transforms into texture coordinates. */
    vxProcess_TextureTransform = 0x80000,
    /** Replaces duplicate meshes by references to the first. */
    vxProcess_FindInstances = 0x100000,
    /** Joins small meshes. */
    vxProcess_OptimizeMeshes = 0x200000,
    /** Collapses the node tree where nothing holds a node. */
    vxProcess_OptimizeGraph = 0x400000,
    /** Flips texture coordinates vertically. */
    vxProcess_FlipUVs = 0x800000,
    /** Reverses face winding. */
    vxProcess_FlipWindingOrder = 0x1000000,
    /** Splits meshes over "PP_SBBC_MAX_BONES" bones. */
    vxProcess_SplitByBoneCount = 0x2000000,
    /** Removes bones a mesh does not need. */
    vxProcess_Debone = 0x4000000,
    _VX_ENFORCE_ENUM_SIZE_vxPostProcessSteps = 0x7fffffff
} vxPostProcessSteps;

#endif
