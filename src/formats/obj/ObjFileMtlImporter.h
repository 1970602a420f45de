// Reader of Wavefront material libraries (MTL) into an ObjFile::Model.
#pragma once

#include "formats/obj/ObjFileData.h"

#include <string>
#include <vector>

namespace Vorlix {

class ObjFileMtlImporter {
public:
    /** Reads the whole library (text ending with a NUL byte) into the model's materials. */
    ObjFileMtlImporter(std::vector<char>& buffer, const std::string& fileName, ObjFile::Model* model);
    ObjFileMtlImporter(const ObjFileMtlImporter&) = delete;
    ObjFileMtlImporter& operator=(const ObjFileMtlImporter&) = delete;

private:
    void load();
    void getColorRGBA(vxColor3D* color);
    void getFloatValue(float& value);
    void getIlluminationModel(int& model);
    void createMaterial();
    void getTexture();
    void getTextureOption(bool& clamp);
    /** Books objects in the model's budget; past it warns once and returns false. */
    bool TakeObjects(ObjectBudget::Objects objects);

    const char* mCursor;
    const char* mEnd; // the terminating NUL
    ObjFile::Model* mModel;
};

/** Appends every maximal run of non-delimiter characters of text to tokens;
 *  returns the number of tokens afterwards. */
unsigned int tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters);

} // namespace Vorlix
