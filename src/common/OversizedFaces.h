// Faces of more corners than a face may hold (VX_MAX_FACE_INDICES), made
// into triangles after any reader, so their geometry stays.
#pragma once

struct vxScene;

namespace Vorlix {

/** Replaces every face of more than VX_MAX_FACE_INDICES corners by triangles
 *  over its own vertices, cut on the face's plane (a fan where the face has
 *  no area), in the face's place; a verbose mesh stays verbose by copies of
 *  the vertices the triangles share. A face whose indices address no vertex
 *  is dropped and the scene flagged incomplete. Primitive type masks follow.
 *  One warning tells the faces split. Only a look at each face's count when
 *  no face is that large. Returns the number of faces split. */
unsigned int SplitOversizedFaces(vxScene* scene);

} // namespace Vorlix
