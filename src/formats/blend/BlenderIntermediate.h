// State of one .blend scene conversion: the converted objects waiting to be
// handed to the scene, and the Blender materials the meshes use.
#pragma once

#include "common/ObjectNames.h"
#include "formats/blend/BlenderScene.h"

#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/texture.h>

#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace Vorlix {
class GeometryBudget;
namespace Blender {

/** Owned pointers; whatever is still held when it dies is deleted. */
template <template <typename, typename> class TCLASS, typename T>
class TempArray {
public:
    TempArray() = default;
    ~TempArray() {
        for (T* e : arr) delete e;
    }
    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;

    /** Takes e; it is deleted here also when the list cannot grow. */
    void push_back(T* e) {
        std::unique_ptr<T> owned(e);
        arr.push_back(e);
        owned.release();
    }
    size_t size() const { return arr.size(); }
    bool empty() const { return arr.empty(); }
    void reserve(size_t n) { arr.reserve(n); }
    T* operator[](size_t i) const { return arr[i]; }
    T*& operator[](size_t i) { return arr[i]; }
    T** data() { return arr.data(); }
    /** Forgets every pointer without deleting it. */
    void dismiss() { arr.clear(); }

private:
    TCLASS<T*, std::allocator<T*>> arr;
};

struct ConversionData {
    explicit ConversionData(const FileDatabase& db) : database(db) {}

    // Objects with a parent, not yet attached to it, in the order they were met.
    std::vector<const Object*> objects;
    std::set<const Object*> objectSet;

    TempArray<std::vector, vxMesh> meshes;
    TempArray<std::vector, vxCamera> cameras;
    TempArray<std::vector, vxLight> lights;
    TempArray<std::vector, vxMaterial> materials;
    TempArray<std::vector, vxTexture> textures;
    // The lights and cameras, with their nodes.
    std::vector<NamedObject> namedObjects;

    // Materials used by the meshes, in first-use order; mMaterialIndex points here.
    std::deque<std::shared_ptr<Material>> blenderMaterials;
    // The default material, made when a mesh has none.
    std::shared_ptr<Material> defaultMaterial;

    unsigned int proceduralCount = 0;
    unsigned int nextTexture[VX_TEXTURE_TYPE_MAX + 1] = {};

    // Bounds the geometry the modifiers generate; null when unbounded.
    GeometryBudget* budget = nullptr;

    const FileDatabase& database;
};

} // namespace Blender
} // namespace Vorlix
