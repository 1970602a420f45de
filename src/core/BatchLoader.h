// Loads the model files a reader references, each with its own properties,
// through a private importer over the reader's file system.
#pragma once

#include <vorlix/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

struct vxScene;

namespace Vorlix {

class Importer;
class IOSystem;

class BatchLoader {
public:
    /** Properties for one file: the four typed maps of an importer. */
    struct PropertyMap {
        std::map<uint32_t, int> ints;
        std::map<uint32_t, float> floats;
        std::map<uint32_t, std::string> strings;
        std::map<uint32_t, vxMatrix4x4> matrices;

        bool operator==(const PropertyMap& o) const {
            return ints == o.ints && floats == o.floats && strings == o.strings && matrices == o.matrices;
        }
        bool empty() const { return ints.empty() && floats.empty() && strings.empty() && matrices.empty(); }
    };

    /** `owner`: the file that asks for the loads; requests for it, or for any file being
     *  loaded further out on this thread, are refused. */
    explicit BatchLoader(IOSystem* io, const std::string& owner = std::string());
    ~BatchLoader();
    BatchLoader(const BatchLoader&) = delete;
    BatchLoader& operator=(const BatchLoader&) = delete;

    /** Queues a file; an equal earlier request (same path and properties) is shared. */
    unsigned int AddLoadRequest(const std::string& file, unsigned int steps = 0, const PropertyMap* map = nullptr);
    /** Loads every queued request not loaded yet. */
    void LoadAll();
    /** The scene of a loaded request; with the last fetch of an id the caller owns it. Null if absent. */
    vxScene* GetImport(unsigned int which);

private:
    struct LoadRequest {
        LoadRequest(const std::string& file, unsigned int flags, const PropertyMap* map, unsigned int id)
            : file(file), flags(flags), id(id) {
            if (map) this->map = *map;
        }
        std::string file;
        unsigned int flags;
        unsigned int refCount = 1;
        vxScene* scene = nullptr;
        bool loaded = false;
        PropertyMap map;
        unsigned int id;
    };

    IOSystem* io;
    std::string owner;
    std::unique_ptr<Importer> importer;
    std::list<LoadRequest> requests;
    unsigned int nextId = 0xffff;
};

} // namespace Vorlix
