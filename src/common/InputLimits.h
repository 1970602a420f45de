// Limits on what a file may make the library do. Each bounds work, memory or
// recursion that a hostile file could otherwise drive without end; real files
// stay far below them.
#pragma once

#include <cstddef>

namespace Vorlix {
namespace Limits {

/** Depth of a node tree a reader builds or walks recursively: deeper trees would overflow the stack. */
constexpr unsigned int kMaxNodeDepth = 1024;

/** Depth of a joint (bone) hierarchy, for the same reason as node trees. */
constexpr unsigned int kMaxJointDepth = 1024;

/** Subdivision level of a generated sphere or cone: each level quadruples the faces. */
constexpr unsigned int kMaxTessellation = 7;

/** Corners a reader may generate from one shape description (128 Mi, about 1.5 GB of positions). */
constexpr std::size_t kMaxGeneratedCorners = std::size_t(1) << 27;

/** Materials one material library may define: each one becomes a scene material. */
constexpr std::size_t kMaxLibraryEntries = 65536;

/** Characters of one line a line reader keeps; the rest of a longer line is skipped. */
constexpr std::size_t kMaxLineLength = 4096;

/** Slots the vertex-joining table of exact copies probes before it counts a miss, so that
 *  a flood of colliding hashes costs a bounded amount. */
constexpr unsigned int kMaxHashProbes = 64;

/** Unique vertices at one position that a joined vertex is compared with, so that many
 *  differing vertices at one point cannot make joining quadratic. */
constexpr unsigned int kMaxJoinCandidates = 64;

/** Structures converted inside one another through pointers (.blend files): each level is a
 *  few stack frames, so a long pointer chain would overflow the stack. */
constexpr unsigned int kMaxPointerDepth = 1024;

/** Catmull-Clark steps one subdivision modifier may take: each step makes four faces of one. */
constexpr int kMaxSubdivisionLevels = 6;

/** Bytes a compressed stream may inflate to per compressed byte, and the fixed allowance on
 *  top: real files stay far below, a decompression bomb does not. */
constexpr std::size_t kMaxInflateRatio = 256;
constexpr std::size_t kInflateAllowance = std::size_t(64) << 20;

/** Nesting of sub-materials in a text material block (ASE): each level recurses. */
constexpr unsigned int kMaxMaterialDepth = 64;

/** Embedded textures one model may add to the scene (MDL skins): each holds decoded pixels. */
constexpr unsigned int kMaxEmbeddedTextures = 1000;

/** Characters of a file's line echoed into the log (the MD5 command line). */
constexpr std::size_t kMaxLoggedLine = 1024;

} // namespace Limits
} // namespace Vorlix
