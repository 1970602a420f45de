// Limits on what a file may make the library do besides the memory it takes,
// which the import's memory account bounds (MemoryAccount.h): depths of
// recursion, counts no real file reaches, and work. Each bounds what a hostile
// file could otherwise drive without end; real files stay far below them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorlix {
namespace Limits {

/** Depth of a node tree a reader builds or walks recursively: deeper trees would overflow the stack. */
constexpr unsigned int kMaxNodeDepth = 1024;

/** Depth of a joint (bone) hierarchy, for the same reason as node trees. */
constexpr unsigned int kMaxJointDepth = 1024;

/** Subdivision level of a generated sphere or cone: each level quadruples the faces. */
constexpr unsigned int kMaxTessellation = 7;

/** Materials one material library may define: a count no real library reaches (they hold some
 *  dozens). The entries take memory as their file does, which the allowance counts as read. */
constexpr std::size_t kMaxLibraryEntries = 65536;

/** The work Collada may spend on sampled animation keys, which are booked in the memory account
 *  (one unit per channel and transform step at every time point, about 15 ns): node instancing
 *  can repeat a long animation, and a node of many steps is rebuilt at every key. The work is
 *  also bounded by kSamplingWorkAllowance plus kSamplingWorkPerInputByte per byte of the file,
 *  so that a small file takes a second or two at most. */
constexpr std::size_t kMaxSamplingWork = std::size_t(1) << 29;
constexpr std::uint64_t kSamplingWorkAllowance = std::uint64_t(1) << 25;
constexpr std::uint64_t kSamplingWorkPerInputByte = 64;

/** Characters of one line a line reader keeps; the rest of a longer line is skipped. */
constexpr std::size_t kMaxLineLength = 4096;

/** Slots the vertex-joining table of exact copies probes before it counts a miss, so that
 *  a flood of colliding hashes costs a bounded amount. */
constexpr unsigned int kMaxHashProbes = 64;

/** Unique vertices at one position that a joined vertex is compared with, so that many
 *  differing vertices at one point cannot make joining quadratic. */
constexpr unsigned int kMaxJoinCandidates = 64;

/** Sites near a vertex and vertices at them that tangent smoothing compares with one vertex (and
 *  twice as many positions its search looks at): many vertices at one point that never join
 *  (normals short or far apart), or a radius as large as the mesh, would cost the square of
 *  their number. */
constexpr std::size_t kMaxTangentCandidates = 1024;

/** Corner pairs the IFC reader tests while it looks for the plane of a polygon: for (nearly)
 *  collinear corners the search is quadratic, and such a polygon has no plane anyway. */
constexpr std::size_t kMaxPlanePairTests = std::size_t(1) << 20;

/** Corners of one opening contour, and of its recorded first face, that the IFC reader closes
 *  with reveal faces: splitting and pairing the corners compares every corner with every other. */
constexpr std::size_t kMaxRevealCorners = std::size_t(1) << 12;

/** Structures converted inside one another through pointers (.blend files): each level is a
 *  few stack frames, so a long pointer chain would overflow the stack. */
constexpr unsigned int kMaxPointerDepth = 1024;

/** Bytes one field, and one structure, of a .blend file's type catalogue may take: no real
 *  structure comes near it, and sums of such sizes cannot overflow. */
constexpr std::uint64_t kMaxBlendStructureSize = std::uint64_t(1) << 30;

/** Bytes a compressed .blend file may inflate to: the reader addresses its buffer with 32-bit
 *  offsets. */
constexpr std::uint64_t kMaxBlendInflatedSize = 0xfffffffeu;

/** Names of missing linked data the Blender reader keeps per library for its warning; further
 *  links are only counted, so a file of many links costs neither memory nor searching. */
constexpr std::size_t kMaxLinkedNamesKept = 8;

/** Catmull-Clark steps one subdivision modifier may take: each step makes four faces of one. */
constexpr int kMaxSubdivisionLevels = 6;

/** Bytes a compressed stream (a compressed file, an archive entry) may inflate to: the
 *  allowance plus kMaxInflateRatio bytes per compressed byte, and what the memory allowance of
 *  the import leaves. Meshes and text compress 3 to 20 times, so real files stay far below the
 *  ratio, while it holds what a decompression bomb costs a small file (a 1 MB file to 128 MB). */
constexpr std::size_t kMaxInflateRatio = 64;
constexpr std::size_t kInflateAllowance = std::size_t(64) << 20;

/** Bytes of XML text a compressed XML file (.zgl) may inflate to, besides the bound above: the
 *  parsed document takes up to about nine times its text (an element of a few bytes becomes a
 *  node of the parser's), so the text is held to the allowance plus kMaxXmlInflateRatio bytes
 *  per compressed byte. XML compresses 5 to 20 times. */
constexpr std::size_t kMaxXmlInflateRatio = 16;
constexpr std::size_t kXmlInflateAllowance = std::size_t(16) << 20;

/** Output a stream is decoded into before it has shown that it holds that much: the
 *  allowance plus kMaxTrustedInflateRatio bytes per compressed byte. Vertex data, indices
 *  and text compress less; a larger claim (an array of one repeated value, or a lie) is
 *  first counted through, so that storage is taken only for output the stream delivers. */
constexpr std::size_t kMaxTrustedInflateRatio = 16;
constexpr std::size_t kTrustedInflateAllowance = std::size_t(1) << 16;

/** Block insertions a DXF file may make the reader follow: kInsertionVisitAllowance and
 *  kInsertionVisitsPerByte per byte of the file. Nested insertions multiply, and an insertion of
 *  a block that holds only further insertions places nothing the memory account would see; a
 *  real drawing's insertions each stand in its text. What insertions place is booked. */
constexpr std::uint64_t kInsertionVisitAllowance = std::uint64_t(1) << 15;
constexpr std::uint64_t kInsertionVisitsPerByte = 1;

/** Entries a text reader reserves ahead for a list whose count the file announces; longer lists
 *  grow as they are read, so a count that lies costs little however often it comes. */
constexpr std::uint64_t kMaxAnnouncedReserve = 4096;

/** Bytes deflate can make of one input byte (a 258-byte match in two bits): a stream that
 *  claims more is broken, so it bounds what a compressed block or archive entry unpacks to. */
constexpr std::size_t kMaxDeflateRatio = 1032;

/** Bytes on top of the deflate bound, for the headers and tails of tiny streams. */
constexpr std::size_t kDeflateAllowance = 4096;

/** BSP faces may share index entries, but not without bound: no more index references than
 *  this many times the index lump holds, or than kMaxBSPIndexReferences, whichever is more.
 *  The faces of a real map each have a range of their own; the references are walked (and the
 *  vertices they make booked in the memory account) once per face. */
constexpr unsigned long long kMaxBSPIndexReuse = 16;
constexpr unsigned long long kMaxBSPIndexReferences = 1ull << 22;

/** Bracket (text) or record (binary) nesting an FBX file may have: the tokenizers and the
 *  element parser recurse once per level. */
constexpr unsigned int kMaxFbxNestingDepth = 256;

/** FBX objects under construction at once: an object builds the objects it links to
 *  (model, geometry, skin, cluster, model, ...) before it is complete. */
constexpr unsigned int kMaxFbxConstructionDepth = 256;

/** Depth of the FBX model hierarchy the converter walks recursively: each model takes several
 *  large stack frames and may become a chain of up to seventeen nodes; deeper models are left out. */
constexpr unsigned int kMaxFbxModelDepth = 512;

/** Nesting of sub-materials in a text material block (ASE): each level recurses. */
constexpr unsigned int kMaxMaterialDepth = 64;

/** Texture-coordinate sets one Ogre XML vertex buffer may declare: each set is a list the
 *  reader creates before a single vertex is read. */
constexpr unsigned int kMaxDeclaredUVSets = 64;

/** Bytes of material scripts the Ogre reader may scan in one import: every material a
 *  submesh names is searched for through a whole script. A bound on work: the materials past it
 *  are not read, said once, and the scene is marked incomplete. */
constexpr std::size_t kMaxMaterialScriptScan = std::size_t(64) << 20;

/** Characters of a file's line echoed into the log (the MD5 command line). */
constexpr std::size_t kMaxLoggedLine = 1024;

/** Nesting of lists and typed values in one STEP argument list: each level recurses. */
constexpr unsigned int kMaxStepNesting = 256;

/** Vertex maps of one kind a LightWave layer may have: maps are looked up by name. */
constexpr std::size_t kMaxVertexMaps = 4096;

/** Face corners a LightWave object may look at to see which vertex maps its meshes use: each
 *  map is checked against the corners of each mesh. */
constexpr std::uint64_t kMaxVertexMapScan = std::uint64_t(1) << 26;

/** Neighbours at one position a vertex normal is smoothed with when the smoothing angle limits
 *  it: each is compared with the vertex, so a crowded position would cost its square. */
constexpr std::size_t kMaxSmoothingCandidates = 1024;

/** Steps along the chains of point copies that the vertex maps of one LightWave object may walk. */
constexpr std::uint64_t kMaxCopyChainSteps = std::uint64_t(1) << 26;

/** Keys the repetition of a LightWave curve before its first key may add to one envelope: a
 *  tiny period would otherwise ask for millions of copies. */
constexpr std::size_t kMaxRepeatedKeys = 65536;
/** The same keys all envelopes of one import may add: a scene of many items or a motion file of
 *  many channels would otherwise repeat every one of them that far. */
constexpr std::size_t kMaxRepeatedKeysPerImport = std::size_t(1) << 19;

/** Model files that load further model files (scenes loading objects) may nest this deep, and
 *  start this many nested imports in all: a bound on work, as files that name each other would
 *  multiply the imports (what their copies take is booked in the memory account). Files past it
 *  are not loaded, and the scene is marked incomplete. */
constexpr unsigned int kMaxNestedImports = 4;
constexpr std::size_t kMaxNestedImportFiles = 4096;

/** Nesting of IFC curves in one another (trimmed and composite curves), of boolean operands
 *  and of mapped representations: each level recurses. */
constexpr unsigned int kMaxIfcNesting = 256;

/** Nesting of IFC complex properties in one another: each level recurses, and the key of a
 *  nested property grows by the name of every level above it. Deeper properties are skipped. */
constexpr unsigned int kMaxIfcPropertyNesting = 3;

/** Parts (segments, basis curves) one IFC curve may be built of: a composite curve may reuse
 *  one part on every level, which multiplies without end, while real curves have some hundreds
 *  at most. Their points and samples are booked in the memory account. */
constexpr std::size_t kMaxCurveParts = std::size_t(1) << 17;

/** Work one IFC boolean difference may take: the corners of the solid cut times the corners
 *  of what cuts it (each polygon of the one is cut by the section of the other). */
constexpr std::size_t kMaxIfcBooleanWork = std::size_t(1) << 26;

/** Relationship references the walk over an IFC file's spatial structure may follow: one per
 *  kIfcBytesPerReference bytes of its text, and kIfcReferenceAllowance more. A product reached
 *  through many relationships on many levels is walked again on each path; a real file names
 *  each product in a few relationships of some tens of bytes each. The nodes and metadata the
 *  walk makes are booked in the memory account. */
constexpr std::size_t kIfcBytesPerReference = 16;
constexpr std::size_t kIfcReferenceAllowance = 4096;

/** Ear clipping of a polygon: past this many fallback clips, or more corner tests than
 *  kTriangulationTestAllowance plus kTriangulationTestsPerCorner per corner and level of
 *  n log n, the rest is clipped without ear tests, so that hostile outlines cannot take
 *  quadratic time while proper polygons stay well inside the budget. */
constexpr unsigned int kMaxTriangulationFallbacks = 32;
constexpr std::size_t kTriangulationTestsPerCorner = 256;
constexpr std::size_t kTriangulationTestAllowance = 4000000;

/** The split of a face of more corners than a face may hold, made after every reader: its ear
 *  search looks at no more corners than this many per corner of the face (proper outlines of
 *  that size, curves drawn fine, need a few), so that a hostile one costs linear time. */
constexpr std::size_t kOversizedFaceTestsPerCorner = 64;

} // namespace Limits
} // namespace Vorlix
