// Loads the model files a reader references, each with its own properties,
// through a private importer over the reader's file system. The imports draw
// from the memory account of the import that asks for them: one the allowance
// ends ends that import too, and one it cuts marks the loads cut.
#pragma once

#include <vorlix/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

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

    /** Queues a file; an equal earlier request (the same file, under any spelling of its path,
     *  and the same properties) is shared. */
    unsigned int AddLoadRequest(const std::string& file, unsigned int steps = 0, const PropertyMap* map = nullptr);
    /** Loads every queued request not loaded yet. A load that the memory allowance refuses
     *  throws its MemoryLimitError, one that runs out of memory std::bad_alloc. */
    void LoadAll();
    /** Whether a load left something out: a scene the allowance cut, or files past the number
     *  of nested imports. */
    bool Cut() const { return cut; }
    /** The scene of a loaded request; with the last fetch of an id the caller owns it. Null if absent. */
    vxScene* GetImport(unsigned int which);

private:
    struct LoadRequest {
        LoadRequest(const std::string& file, std::string key, unsigned int flags, const PropertyMap* map,
                    unsigned int id)
            : file(file), key(std::move(key)), flags(flags), id(id) {
            if (map) this->map = *map;
        }
        std::string file;
        std::string key;  // FileKey of the file
        unsigned int flags;
        unsigned int refCount = 1;
        vxScene* scene = nullptr;
        bool loaded = false;
        PropertyMap map;
        unsigned int id;
    };

    IOSystem* io;
    std::string owner;  // its FileKey
    std::unique_ptr<Importer> importer;
    std::list<LoadRequest> requests;
    // Requests by the identities of their keys, where the file system has them (PathIdentity).
    std::unordered_multimap<std::string, LoadRequest*> byName, byPlace;
    unsigned int nextId = 0xffff;
    bool cut = false;
};

} // namespace Vorlix
