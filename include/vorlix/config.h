/** Configuration keys. Readers and steps read them with defaults of their own. */
#pragma once
#ifndef VX_CONFIG_H_INC
#define VX_CONFIG_H_INC

/* General */
/** integer: non-zero makes the importer log the time of every stage (default 0). */
#define VX_CONFIG_GLOB_MEASURE_TIME "GLOB_MEASURE_TIME"
/** integer: non-zero selects faster, less exact algorithms where a reader offers them (default 0). */
#define VX_CONFIG_FAVOUR_SPEED "FAVOUR_SPEED"

/* Post-processing */
/** float, degrees: tangents of vertices at one position are averaged when their faces meet at most
 *  at this angle (default 45, 0 to 45; larger values are taken as 45). */
#define VX_CONFIG_PP_CT_MAX_SMOOTHING_ANGLE "PP_CT_MAX_SMOOTHING_ANGLE"
/** integer: the texture-coordinate set tangents follow (default 0, 0 to 7). */
#define VX_CONFIG_PP_CT_TEXTURE_CHANNEL_INDEX "PP_CT_TEXTURE_CHANNEL_INDEX"
/** float, degrees: smooth normals average the faces at a vertex that meet at most at this angle
 *  (default 175, 0 to 175; larger values are taken as 175). */
#define VX_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE "PP_GSN_MAX_SMOOTHING_ANGLE"
/** string: names of materials vxProcess_RemoveRedundantMats keeps, separated by blanks; a name with
 *  blanks in 'single quotes' (default empty). */
#define VX_CONFIG_PP_RRM_EXCLUDE_LIST "PP_RRM_EXCLUDE_LIST"
/** integer: non-zero keeps the node tree in vxProcess_PreTransformVertices, one mesh per node
 *  (default 0). */
#define VX_CONFIG_PP_PTV_KEEP_HIERARCHY "PP_PTV_KEEP_HIERARCHY"
/** integer: non-zero scales and moves the pre-transformed scene into the cube -1 to 1
 *  (default 0). */
#define VX_CONFIG_PP_PTV_NORMALIZE "PP_PTV_NORMALIZE"
/** integer: non-zero applies VX_CONFIG_PP_PTV_ROOT_TRANSFORMATION on top of the node
 *  transformations (default 0). */
#define VX_CONFIG_PP_PTV_ADD_ROOT_TRANSFORMATION "PP_PTV_ADD_ROOT_TRANSFORMATION"
/** matrix: the transformation VX_CONFIG_PP_PTV_ADD_ROOT_TRANSFORMATION applies
 *  (default identity). */
#define VX_CONFIG_PP_PTV_ROOT_TRANSFORMATION "PP_PTV_ROOT_TRANSFORMATION"
/** integer: non-zero makes vxProcess_FindDegenerates remove degenerate faces instead of turning
 *  them into lines and points (default 0). */
#define VX_CONFIG_PP_FD_REMOVE "PP_FD_REMOVE"
/** string: names of nodes vxProcess_OptimizeGraph keeps, separated by blanks; a name with blanks in
 *  'single quotes' (default empty). */
#define VX_CONFIG_PP_OG_EXCLUDE_LIST "PP_OG_EXCLUDE_LIST"
/** integer: most triangles of a mesh after vxProcess_SplitLargeMeshes, and of a merged mesh in
 *  vxProcess_OptimizeMeshes (default 1000000; 0 counts as 1, -1 turns splitting off). */
#define VX_CONFIG_PP_SLM_TRIANGLE_LIMIT "PP_SLM_TRIANGLE_LIMIT"
/** integer: most vertices of a mesh after vxProcess_SplitLargeMeshes, and of a merged mesh in
 *  vxProcess_OptimizeMeshes (default 1000000; 0 counts as 1, -1 turns splitting off). */
#define VX_CONFIG_PP_SLM_VERTEX_LIMIT "PP_SLM_VERTEX_LIMIT"
/** integer: most bone weights per vertex after vxProcess_LimitBoneWeights (default 4). */
#define VX_CONFIG_PP_LBW_MAX_WEIGHTS "PP_LBW_MAX_WEIGHTS"
/** float: vxProcess_Debone removes a bone whose every weight is at least this value, its vertices
 *  split off into a mesh of their own (default 1.0, 0 to 1). */
#define VX_CONFIG_PP_DB_THRESHOLD "PP_DB_THRESHOLD"
/** integer: non-zero makes vxProcess_Debone remove the bones of a mesh only when it can remove all
 *  of them (default 0). */
#define VX_CONFIG_PP_DB_ALL_OR_NONE "PP_DB_ALL_OR_NONE"
/** integer: vertices of the post-transform cache vxProcess_ImproveCacheLocality optimises for
 *  (default 12; a mesh with no more vertices than this is left alone, so -1 leaves every mesh). */
#define VX_CONFIG_PP_ICL_PTCACHE_SIZE "PP_ICL_PTCACHE_SIZE"
/** integer: a vxComponent bit mask of what vxProcess_RemoveVC removes (default 0: nothing). */
#define VX_CONFIG_PP_RVC_FLAGS "PP_RVC_FLAGS"
/** integer: vxPrimitiveType bits of the faces vxProcess_SortByPType removes (default 0: none). */
#define VX_CONFIG_PP_SBP_REMOVE "PP_SBP_REMOVE"
/** float: vxProcess_FindInvalidData collapses an animation track whose keys all agree within this
 *  value to one key (default 0: only keys that are exactly equal). */
#define VX_CONFIG_PP_FID_ANIM_ACCURACY "PP_FID_ANIM_ACCURACY"
/** integer: which UV transforms vxProcess_TextureTransform bakes: 1 scaling, 2 rotation, 4
 *  translation (default 7: all). */
#define VX_CONFIG_PP_TUV_EVALUATE "PP_TUV_EVALUATE"
/** integer: most bones of a mesh after vxProcess_SplitByBoneCount (default 60; negative disables
 *  splitting). */
#define VX_CONFIG_PP_SBBC_MAX_BONES "PP_SBBC_MAX_BONES"

/** Scene components removed by vxProcess_RemoveVC (bits of VX_CONFIG_PP_RVC_FLAGS). */
typedef enum vxComponent {
    vxComponent_NORMALS = 0x2,
    /** Tangents and bitangents together. */
    vxComponent_TANGENTS_AND_BITANGENTS = 0x4,
    /** Every vertex-colour set. */
    vxComponent_COLORS = 0x8,
    /** Every texture-coordinate set. */
    vxComponent_TEXCOORDS = 0x10,
    vxComponent_BONEWEIGHTS = 0x20,
    vxComponent_ANIMATIONS = 0x40,
    /** Embedded textures. */
    vxComponent_TEXTURES = 0x80,
    vxComponent_LIGHTS = 0x100,
    vxComponent_CAMERAS = 0x200,
    vxComponent_MESHES = 0x400,
    /** Every material; one neutral material takes their place. */
    vxComponent_MATERIALS = 0x800,
    _VX_ENFORCE_ENUM_SIZE_vxComponent = 0x7fffffff
} vxComponent;

/** Vertex-colour set n (0..7) only: bits 20 to 27. */
#define vxComponent_COLORSn(n) (1u << ((n) + 20u))
/** Texture-coordinate set n (0..7) only: bits 25 to 31, set 7 uses bit 0.
 *  Bits 25 to 27 also select colour sets 5 to 7. */
#define vxComponent_TEXCOORDSn(n) (1u << (((n) + 25u) % 32u))

/* Readers */
/** integer: the keyframe read by readers of animated formats whose own keyframe key is -1 (default 0). */
#define VX_CONFIG_IMPORT_GLOBAL_KEYFRAME "IMPORT_GLOBAL_KEYFRAME"
/** integer: keyframe of MD3 models; -1 (default) uses VX_CONFIG_IMPORT_GLOBAL_KEYFRAME. */
#define VX_CONFIG_IMPORT_MD3_KEYFRAME "IMPORT_MD3_KEYFRAME"
/** integer: keyframe of MD2 models; -1 (default) uses VX_CONFIG_IMPORT_GLOBAL_KEYFRAME. */
#define VX_CONFIG_IMPORT_MD2_KEYFRAME "IMPORT_MD2_KEYFRAME"
/** integer: keyframe of MDL7 models; -1 (default) uses VX_CONFIG_IMPORT_GLOBAL_KEYFRAME. */
#define VX_CONFIG_IMPORT_MDL_KEYFRAME "IMPORT_MDL_KEYFRAME"
/** integer: keyframe of MDC models; -1 (default) uses VX_CONFIG_IMPORT_GLOBAL_KEYFRAME. */
#define VX_CONFIG_IMPORT_MDC_KEYFRAME "IMPORT_MDC_KEYFRAME"
/** integer: non-zero (default) joins the lower, upper and head files of an MD3 player model. */
#define VX_CONFIG_IMPORT_MD3_HANDLE_MULTIPART "IMPORT_MD3_HANDLE_MULTIPART"
/** string: skin of MD3 models; "default" reads <model>_default.skin next to the model. */
#define VX_CONFIG_IMPORT_MD3_SKIN_NAME "IMPORT_MD3_SKIN_NAME"
/** string: shader script of MD3 models: a file (with a '.') or a folder; empty (default) searches the game's scripts folder. */
#define VX_CONFIG_IMPORT_MD3_SHADER_SRC "IMPORT_MD3_SHADER_SRC"
/** string: palette file of 8-bit MDL and HMP skins (default "colormap.lmp"), opened next to the model. */
#define VX_CONFIG_IMPORT_MDL_COLORMAP "IMPORT_MDL_COLORMAP"
/** integer: LightWave objects load only the layer numbered this value minus 1; -1 (default) loads all.
 *  string: under the same key, only the layer of this name; empty (default) loads all. */
#define VX_CONFIG_IMPORT_LWO_ONE_LAYER_ONLY "IMPORT_LWO_ONE_LAYER_ONLY"
/** integer: first frame of LightWave scene animations; by default the scene's own first frame. */
#define VX_CONFIG_IMPORT_LWS_ANIM_START "IMPORT_LWS_ANIM_START"
/** integer: last frame of LightWave scene animations; by default the scene's own last frame. */
#define VX_CONFIG_IMPORT_LWS_ANIM_END "IMPORT_LWS_ANIM_END"
/** integer: non-zero suppresses the skeleton meshes readers make for scenes without meshes (default 0). */
#define VX_CONFIG_IMPORT_NO_SKELETON_MESHES "IMPORT_NO_SKELETON_MESHES"
/** integer: non-zero makes the Collada reader ignore the document's up direction (default 0). */
#define VX_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION "IMPORT_COLLADA_IGNORE_UP_DIRECTION"
/** integer: non-zero (the default) makes the ASE reader compute normals from smoothing groups
 *  even where the file gives its own. */
#define VX_CONFIG_IMPORT_ASE_RECONSTRUCT_NORMALS "IMPORT_ASE_RECONSTRUCT_NORMALS"
/** integer: non-zero makes the Terragen reader generate texture coordinates (default 0). */
#define VX_CONFIG_IMPORT_TER_MAKE_UVS "IMPORT_TER_MAKE_UVS"
/** integer: time block of an SMD/VTA vertex animation section; -1 (default) uses the global keyframe. */
#define VX_CONFIG_IMPORT_SMD_KEYFRAME "IMPORT_SMD_KEYFRAME"
/** integer: frame of an Unreal model to import; -1 (default) uses the global keyframe. */
#define VX_CONFIG_IMPORT_UNREAL_KEYFRAME "IMPORT_UNREAL_KEYFRAME"
/** integer: non-zero (default 1) makes every Unreal triangle one-sided and opaque; 0 keeps the surface types. */
#define VX_CONFIG_UNREAL_HANDLE_FLAGS "UNREAL_HANDLE_FLAGS"
/** integer: key frames per second of the animations the Irrlicht scene reader makes of animators
 *  (default 100; values below 10 are replaced by 100). */
#define VX_CONFIG_IMPORT_IRR_ANIM_FPS "IMPORT_IRR_ANIM_FPS"
/** integer: non-zero stops an MD5 mesh import from also loading the animation of the same base name (default 0). */
#define VX_CONFIG_IMPORT_MD5_NO_ANIM_AUTOLOAD "IMPORT_MD5_NO_ANIM_AUTOLOAD"
/** integer: the memory one import may use for the scene data it makes, in MB (2^20 bytes): what
 *  its readers make (meshes, nodes, materials, animations, decoded arrays, inflated streams, the
 *  copies of files it loads) and what its post-processing steps add. By default (unset or
 *  negative) 256 MB plus 64 bytes for every byte the import reads: its file and every file it
 *  opens, each counted once; for post-processing a scene of the caller's, the bytes that scene
 *  holds. Any other value is the allowance, higher or lower than the default; 0 sets none. Past
 *  it the import fails with a message naming what would exceed it, or, where the reader chooses
 *  the level of detail (NFF spheres and cones, AC3D subdivision, Irrlicht primitives, Blender
 *  subdivision modifiers), the reader lowers the level until the scene fits, with a warning. */
#define VX_CONFIG_IMPORT_MEMORY_LIMIT_MB "IMPORT_MEMORY_LIMIT_MB"
/** integer: corners a reader may generate (NFF shapes, subdivision) per byte of the file, the
 *  file counted 2048 bytes longer than it is: a lower bound than the memory allowance
 *  (VX_CONFIG_IMPORT_MEMORY_LIMIT_MB) for generated geometry only; where a reader chooses the
 *  level of detail, it lowers the level to stay within this bound too. Default 1024 (a 300-byte
 *  file may generate up to 2404352 corners); 0 forbids generated geometry. */
#define VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE "IMPORT_MAX_GENERATED_CORNERS_PER_BYTE"
/** integer (default 1): non-zero keeps AC3D surfaces apart by their back-face culling flag. */
#define VX_CONFIG_IMPORT_AC_SEPARATE_BFCULL "IMPORT_AC_SEPARATE_BFCULL"
/** integer (default 1): non-zero makes the AC3D reader subdivide the objects that ask for it. */
#define VX_CONFIG_IMPORT_AC_EVAL_SUBDIVISION "IMPORT_AC_EVAL_SUBDIVISION"
/** integer: non-zero makes the FBX reader refuse files newer than it knows and fail on any object
 *  that fails to read (default 0). */
#define VX_CONFIG_IMPORT_FBX_STRICT_MODE "IMPORT_FBX_STRICT_MODE"
/** integer: non-zero (the default) makes the FBX reader read every geometry layer, not only layer 0. */
#define VX_CONFIG_IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS "IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS"
/** integer: non-zero makes the FBX reader convert materials that no mesh uses (default 0). */
#define VX_CONFIG_IMPORT_FBX_READ_ALL_MATERIALS "IMPORT_FBX_READ_ALL_MATERIALS"
/** integer: non-zero (the default) makes the FBX reader convert materials. */
#define VX_CONFIG_IMPORT_FBX_READ_MATERIALS "IMPORT_FBX_READ_MATERIALS"
/** integer: non-zero (the default) makes the FBX reader convert cameras. */
#define VX_CONFIG_IMPORT_FBX_READ_CAMERAS "IMPORT_FBX_READ_CAMERAS"
/** integer: non-zero (the default) makes the FBX reader convert lights. */
#define VX_CONFIG_IMPORT_FBX_READ_LIGHTS "IMPORT_FBX_READ_LIGHTS"
/** integer: non-zero (the default) makes the FBX reader convert animations. */
#define VX_CONFIG_IMPORT_FBX_READ_ANIMATIONS "IMPORT_FBX_READ_ANIMATIONS"
/** integer: non-zero (the default) keeps FBX pivots as separate chain nodes. */
#define VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS "IMPORT_FBX_PRESERVE_PIVOTS"
/** integer: non-zero (the default) drops FBX animation curves that do not change. */
#define VX_CONFIG_IMPORT_FBX_OPTIMIZE_EMPTY_ANIMATION_CURVES "IMPORT_FBX_OPTIMIZE_EMPTY_ANIMATION_CURVES"
/** string: the Ogre material script tried last for a material (default "Scene.material"). */
#define VX_CONFIG_IMPORT_OGRE_MATERIAL_FILE "IMPORT_OGRE_MATERIAL_FILE"
/** integer: non-zero makes the Ogre reader take a texture's type from its file name postfix
 *  ("_n", "_spec", ...) instead of the texture unit's name (default 0). */
#define VX_CONFIG_IMPORT_OGRE_TEXTURETYPE_FROM_FILENAME "IMPORT_OGRE_TEXTURETYPE_FROM_FILENAME"

/** integer (default 1): non-zero leaves IfcSpace products, and everything below them, out of the IFC scene. */
#define VX_CONFIG_IMPORT_IFC_SKIP_SPACE_REPRESENTATIONS "IMPORT_IFC_SKIP_SPACE_REPRESENTATIONS"
/** integer (default 1): non-zero cuts the openings of an IFC wall in file order; 0 sorts them by distance first. */
#define VX_CONFIG_IMPORT_IFC_CUSTOM_TRIANGULATION "IMPORT_IFC_CUSTOM_TRIANGULATION"

#endif
