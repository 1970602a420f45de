/*
 * Creates the built-in format readers and appends them to a list the caller supplies. A single
 * function does this, with one line per reader, and the position of that line sets the reader's
 * place in the list. Importer::GetImporterIndex searches its reader list from the front, so
 * position also matters where two readers name the same extension. Nothing is kept here: the
 * pointers in the list are the only hold on the new objects, and whoever owns the list must delete
 * them.
 */
#include "core/ImporterRegistry.h"

#include <vorlix/BaseImporter.h>

#include "formats/3ds/Discreet3DSImporter.h"
#include "formats/ac3d/AC3DImporter.h"
#include "formats/ase/ASEImporter.h"
#include "formats/b3d/B3DImporter.h"
#include "formats/blend/BlenderImporter.h"
#include "formats/bvh/BVHImporter.h"
#include "formats/cob/COBImporter.h"
#include "formats/collada/ColladaImporter.h"
#include "formats/csm/CSMImporter.h"
#include "formats/dxf/DXFImporter.h"
#include "formats/fbx/FBXImporter.h"
#include "formats/hmp/HMPImporter.h"
#include "formats/ifc/IFCImporter.h"
#include "formats/irr/IRRImporter.h"
#include "formats/irr/IRRMeshImporter.h"
#include "formats/lwo/LWOImporter.h"
#include "formats/lws/LWSImporter.h"
#include "formats/md2/MD2Importer.h"
#include "formats/md3/MD3Importer.h"
#include "formats/md5/MD5Importer.h"
#include "formats/mdc/MDCImporter.h"
#include "formats/mdl/MDLImporter.h"
#include "formats/ms3d/MS3DImporter.h"
#include "formats/ndo/NDOImporter.h"
#include "formats/nff/NFFImporter.h"
#include "formats/obj/ObjFileImporter.h"
#include "formats/off/OFFImporter.h"
#include "formats/ogre/OgreImporter.h"
#include "formats/ply/PLYImporter.h"
#include "formats/q3bsp/Q3BSPFileImporter.h"
#include "formats/q3d/Q3DImporter.h"
#include "formats/raw/RAWImporter.h"
#include "formats/smd/SMDImporter.h"
#include "formats/stl/STLImporter.h"
#include "formats/terragen/TerragenImporter.h"
#include "formats/unreal/UnrealImporter.h"
#include "formats/x/XFileImporter.h"
#include "formats/xgl/XGLImporter.h"

namespace Vorlix {

// Entries already in out stay in front, and a second call on the same vector adds a second set. If
// a constructor throws, the exception leaves the function with the readers made so far in out,
// where the caller can still delete them.
void GetImporterInstanceList(std::vector<BaseImporter*>& out) {
    // The order is behaviour: the first reader that accepts a file reads it. Room for all of
    // them first, so that no push_back can fail with a reader made and not yet held.
    out.reserve(64);
    // The 64 is the total capacity, not extra room. The 38 readers below fit as long as out came
    // in with no more than 26 entries.
    out.push_back(new XFileImporter());
    out.push_back(new ObjFileImporter());
    out.push_back(new Discreet3DSImporter());
    out.push_back(new MD3Importer());
    out.push_back(new MD2Importer());
    out.push_back(new PLYImporter());
    out.push_back(new MDLImporter());
    out.push_back(new ASEImporter());
    out.push_back(new HMPImporter());
    out.push_back(new SMDImporter());
    out.push_back(new MDCImporter());
    out.push_back(new MD5Importer());
    out.push_back(new STLImporter());
    out.push_back(new LWOImporter());
    out.push_back(new DXFImporter());
    out.push_back(new NFFImporter());
    out.push_back(new RAWImporter());
    out.push_back(new OFFImporter());
    out.push_back(new AC3DImporter());
    out.push_back(new BVHImporter());
    out.push_back(new IRRMeshImporter());
    out.push_back(new IRRImporter());
    out.push_back(new Q3DImporter());
    out.push_back(new B3DImporter());
    out.push_back(new ColladaImporter());
    out.push_back(new TerragenImporter());
    out.push_back(new CSMImporter());
    out.push_back(new UnrealImporter());
    out.push_back(new LWSImporter());
    out.push_back(new OgreImporter());
    out.push_back(new MS3DImporter());
    out.push_back(new COBImporter());
    out.push_back(new BlenderImporter());
    out.push_back(new Q3BSPFileImporter());
    out.push_back(new NDOImporter());
    out.push_back(new IFCImporter());
    out.push_back(new XGLImporter());
    // A reader added to this list uses up one of the reserved places, so the reserve must grow
    // before the list outgrows it.
    out.push_back(new FBXImporter());
}

} // namespace Vorlix
