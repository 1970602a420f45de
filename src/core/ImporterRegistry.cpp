#include "core/ImporterRegistry.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/BaseProcess.h>

#include "common/SpatialSortCache.h"
#include "formats/3ds/3DSLoader.h"
#include "formats/ase/ASELoader.h"
#include "formats/b3d/B3DImporter.h"
#include "formats/cob/COBLoader.h"
#include "formats/collada/ColladaLoader.h"
#include "formats/fbx/FBXImporter.h"
#include "formats/ms3d/MS3DImporter.h"
#include "formats/ndo/NDOImporter.h"
#include "formats/nff/NFFImporter.h"
#include "formats/obj/ObjFileImporter.h"
#include "formats/off/OFFLoader.h"
#include "formats/ply/PlyLoader.h"
#include "formats/q3d/Q3DImporter.h"
#include "formats/raw/RawLoader.h"
#include "formats/stl/STLLoader.h"
#include "formats/terragen/TerragenImporter.h"
#include "postprocess/CalcTangentsProcess.h"
#include "postprocess/ComputeUVMappingProcess.h"
#include "postprocess/ConvertToLHProcess.h"
#include "postprocess/DeboneProcess.h"
#include "postprocess/FindDegenerates.h"
#include "postprocess/FindInstancesProcess.h"
#include "postprocess/FindInvalidDataProcess.h"
#include "postprocess/FixNormalsStep.h"
#include "postprocess/GenFaceNormalsProcess.h"
#include "postprocess/GenVertexNormalsProcess.h"
#include "postprocess/ImproveCacheLocality.h"
#include "postprocess/JoinVerticesProcess.h"
#include "postprocess/LimitBoneWeightsProcess.h"
#include "postprocess/OptimizeGraph.h"
#include "postprocess/OptimizeMeshes.h"
#include "postprocess/PretransformVertices.h"
#include "postprocess/RemoveRedundantMaterials.h"
#include "postprocess/RemoveVCProcess.h"
#include "postprocess/SortByPTypeProcess.h"
#include "postprocess/SplitByBoneCountProcess.h"
#include "postprocess/SplitLargeMeshes.h"
#include "postprocess/TextureTransform.h"
#include "postprocess/TriangulateProcess.h"

namespace Vorlix {

void GetImporterInstanceList(std::vector<BaseImporter*>& out) {
    // The order is behaviour: the first reader that accepts a file reads it.
    out.reserve(64);
    out.push_back(new ObjFileImporter());
    out.push_back(new Discreet3DSImporter());
    out.push_back(new PLYImporter());
    out.push_back(new ASEImporter());
    out.push_back(new STLImporter());
    out.push_back(new NFFImporter());
    out.push_back(new RAWImporter());
    out.push_back(new OFFImporter());
    out.push_back(new Q3DImporter());
    out.push_back(new B3DImporter());
    out.push_back(new ColladaLoader());
    out.push_back(new TerragenImporter());
    out.push_back(new MS3DImporter());
    out.push_back(new COBImporter());
    out.push_back(new NDOImporter());
    // FBX stays last.
    out.push_back(new FBXImporter());
}

void GetPostProcessingStepInstanceList(std::vector<BaseProcess*>& out) {
    // The order is behaviour: active steps run in this order.
    out.reserve(25);
    out.push_back(new MakeLeftHandedProcess());
    out.push_back(new FlipUVsProcess());
    out.push_back(new FlipWindingOrderProcess());
    out.push_back(new RemoveVCProcess());
    out.push_back(new RemoveRedundantMatsProcess());
    out.push_back(new FindInstancesProcess());
    out.push_back(new OptimizeGraphProcess());
    out.push_back(new FindDegeneratesProcess());
    out.push_back(new ComputeUVMappingProcess());
    out.push_back(new TextureTransformStep());
    out.push_back(new PretransformVertices());
    out.push_back(new TriangulateProcess());
    out.push_back(new SortByPTypeProcess());
    out.push_back(new FindInvalidDataProcess());
    out.push_back(new OptimizeMeshesProcess());
    out.push_back(new FixInfacingNormalsProcess());
    out.push_back(new SplitByBoneCountProcess());
    out.push_back(new SplitLargeMeshesProcess_Triangle());
    out.push_back(new GenFaceNormalsProcess());
    out.push_back(new ComputeSpatialSortProcess());
    out.push_back(new GenVertexNormalsProcess());
    out.push_back(new CalcTangentsProcess());
    out.push_back(new JoinVerticesProcess());
    out.push_back(new DestroySpatialSortProcess());
    out.push_back(new SplitLargeMeshesProcess_Vertex());
    out.push_back(new DeboneProcess());
    out.push_back(new LimitBoneWeightsProcess());
    out.push_back(new ImproveCacheLocalityProcess());
}

} // namespace Vorlix
