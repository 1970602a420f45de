// Line parser of Wavefront OBJ text: fills an ObjFile::Model.
#pragma once

#include "formats/obj/ObjFileData.h"

#include <vorlix/mesh.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vorlix {

class IOSystem;

class ObjFileParser {
public:
    static const std::string DEFAULT_MATERIAL;

    /** Parses the whole buffer, which must end with a NUL byte. Material
     *  libraries are opened through io (may be null: none are read). Of a
     *  large text, the part read is handed back to the system while parsing:
     *  its bytes read as zero afterwards. */
    ObjFileParser(std::vector<char>& buffer, const std::string& modelName, IOSystem* io);
    ~ObjFileParser();
    ObjFileParser(const ObjFileParser&) = delete;
    ObjFileParser& operator=(const ObjFileParser&) = delete;

    ObjFile::Model* GetModel() const { return mModel.get(); }

private:
    void parseFile();
    void releaseParsedText();
    void reservePools();
    void getVector3(std::vector<vxVector3D>& pool);
    void getTexCoord();
    void getFace(vxPrimitiveType type);
    const char* readFaceCorners(const char* p, vxPrimitiveType type, size_t& texCount, bool& normalsSeen);
    void addFace(vxPrimitiveType type, size_t firstCorner, size_t texCount, bool normalsSeen);
    void dropFace(size_t firstCorner);
    void getObjectName();
    void getGroupName();
    void getMaterialDesc();
    void getMaterialLib();
    void createObject(const std::string& name);
    void createMesh();
    uint32_t currentMaterialIndex() const;

    const char* mCursor;
    const char* mEnd; // the terminating NUL
    // Text before mReleased was handed back; it held mLinesReleased line ends.
    const char* mReleased = nullptr;
    size_t mLinesReleased = 0;
    std::unique_ptr<ObjFile::Model> mModel;
    IOSystem* mIOSystem;
    size_t mZeroIndices = 0;
    std::set<std::string> mLibraries; // material libraries read so far, by FileKey
};

} // namespace Vorlix
