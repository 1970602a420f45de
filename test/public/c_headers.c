/* Every header meant for C compiles as C99. The C interface headers come
 * first: they declare the material tags the material getters need. */
#include <vorlix/cimport.h>
#include <vorlix/cexport.h>
#include <vorlix/version.h>

#include <vorlix/defs.h>
#include <vorlix/types.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>
#include <vorlix/color4.h>
#include <vorlix/quaternion.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/material.h>
#include <vorlix/anim.h>
#include <vorlix/texture.h>
#include <vorlix/light.h>
#include <vorlix/camera.h>
#include <vorlix/metadata.h>
#include <vorlix/scene.h>
#include <vorlix/postprocess.h>
#include <vorlix/config.h>
#include <vorlix/importerdesc.h>
#include <vorlix/Exporter.h>

/* The structures the C interface hands out are complete types in C. */
size_t vxCHeaderSizes(void) {
    return sizeof(vxScene) + sizeof(vxMesh) + sizeof(vxMaterial) + sizeof(vxFile) + sizeof(vxFileIO) +
           sizeof(vxLogStream) + sizeof(vxExportDataBlob) + sizeof(vxExportFormatDesc) + sizeof(vxMemoryInfo);
}
