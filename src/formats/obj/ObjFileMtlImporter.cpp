/*
 * Parses the text of a material library into the model's materials. The constructor does the whole
 * job: it terminates the buffer, then load() picks a handler from the first characters of each
 * statement. The handlers share mCursor and move it past the statement they have read. "newmtl"
 * selects the model's current material, and the statements after it write into that material;
 * while none is selected they are skipped. New materials and texture names are paid for from the
 * model's budget, and what it refuses is left out.
 */
#include "formats/obj/ObjFileMtlImporter.h"

#include "formats/obj/ObjFileImporter.h"
#include "formats/obj/ObjFileParser.h"
#include "formats/obj/ObjTools.h"

#include <climits>
#include <cstdint>
#include <memory>

namespace Vorlix {

using namespace ObjTools;
using ObjFile::Material;

namespace {

// Ties a statement to the name field and the clamp flag it fills. The member pointer lets
// getTexture() store any kind of texture with the same code, so field and slot of an entry must
// belong to the same texture.
struct TextureKeyword {
    const char* keyword;
    vxString Material::*field;
    Material::TextureSlot slot;
};

// Compared in this order as case-insensitive prefixes of the statement.
const TextureKeyword kTextureKeywords[] = {
    {"map_kd", &Material::mTexture, Material::TextureDiffuse},
    {"map_ka", &Material::mTextureAmbient, Material::TextureAmbient},
    {"map_ks", &Material::mTextureSpecular, Material::TextureSpecular},
    {"map_d", &Material::mTextureOpacity, Material::TextureOpacity},
    {"map_emissive", &Material::mTextureEmissive, Material::TextureEmissive},
    {"map_bump", &Material::mTextureBump, Material::TextureBump},
    {"bump", &Material::mTextureBump, Material::TextureBump},
    {"map_kn", &Material::mTextureNormal, Material::TextureNormal},
    {"disp", &Material::mTextureDisp, Material::TextureDisp},
    {"map_ns", &Material::mTextureSpecularity, Material::TextureSpecularity},
};

// An option whose value count is fixed; the count tells getTextureOption() how many words to pass
// over to reach the next option or the file name.
struct TextureOption {
    const char* name;
    unsigned int values;
};

// Options with the number of values that follow them.
const TextureOption kTextureOptions[] = {
    {"-blendu", 1}, {"-blendv", 1}, {"-boost", 1}, {"-texres", 1},
    {"-bm", 1},     {"-imfchan", 1}, {"-type", 1}, {"-mm", 2},
};

// "-o", "-s" and "-t" take one to three numbers.
bool IsNumberWord(const char* p, const char* end) {
    const char* e = WordEnd(p, end);
    if (e == p) return false;
    bool digit = false;
    for (const char* c = p; c != e; ++c) {
        if (IsDigit(*c)) {
            digit = true;
        } else if (*c != '+' && *c != '-' && *c != '.' && *c != ',' && *c != 'e' && *c != 'E') {
            return false;
        }
    }
    // A word of signs and exponent letters alone, such as "e" or "-", is no number and may be the
    // start of the file name.
    return digit;
}

} // namespace

// Appends to tokens without clearing it, and returns the size of the whole vector, so the result
// is the word count only when the caller passes an empty one. Runs of delimiters count as one:
// "newmtl  Red" split at blanks gives two words, and no empty word is produced.
unsigned int tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters) {
    std::string::size_type pos = text.find_first_not_of(delimiters, 0);
    while (pos != std::string::npos) {
        std::string::size_type stop = text.find_first_of(delimiters, pos);
        if (stop == std::string::npos) stop = text.length();
        tokens.push_back(text.substr(pos, stop - pos));
        pos = text.find_first_not_of(delimiters, stop);
    }
    return static_cast<unsigned int>(tokens.size());
}

ObjFileMtlImporter::ObjFileMtlImporter(std::vector<char>& buffer, const std::string& fileName,
                                       ObjFile::Model* model)
    : mCursor(nullptr), mEnd(nullptr), mModel(model) {
    // Handlers look ahead of the cursor and rely on the null to stop them. The pointers are taken
    // only afterwards, since push_back may move the storage; mEnd points at the null itself, so an
    // empty buffer gives mCursor == mEnd and load() does nothing.
    if (buffer.empty() || buffer.back() != '\0') buffer.push_back('\0');
    mCursor = buffer.data();
    mEnd = buffer.data() + buffer.size() - 1;
    try {
        load();
    } catch (const LocatedError&) {
        throw;
    } catch (const std::invalid_argument& e) {
        // The number readers move mCursor on only after their values are read, so here it still
        // points into the statement that failed.
        ThrowWithLine(e, buffer.data(), mCursor, fileName);
    }
}

// In the switch, "continue" means a handler has already moved mCursor on, while "break" leads to
// the SkipLine at the bottom. A new case has to do one or the other, or the loop stays on the same
// statement.
void ObjFileMtlImporter::load() {
    mCursor = SkipBlanks(mCursor);
    while (mCursor != mEnd) {
        const char* p = mCursor;
        Material* material = mModel->mCurrentMaterial;
        switch (*p) {
        case 'K':
        case 'k': // some writers put the colour keywords in lower case
            // p[2] is read only when p[1] is one of the letters, so the look-ahead cannot pass the
            // terminating null.
            if ((p[1] == 'a' || p[1] == 'd' || p[1] == 's' || p[1] == 'e') && IsKeywordEnd(p[2])) {
                if (!material) break;
                mCursor = p + 2;
                vxColor3D* target = p[1] == 'a'   ? &material->mAmbient
                                    : p[1] == 'd' ? &material->mDiffuse
                                    : p[1] == 's' ? &material->mSpecular
                                                  : &material->mEmissive;
                getColorRGBA(target);
                continue;
            }
            break;
        case 'N':
            if ((p[1] == 's' || p[1] == 'i') && IsKeywordEnd(p[2])) {
                if (!material) break;
                mCursor = p + 2;
                getFloatValue(p[1] == 's' ? material->mShininess : material->mIor);
                continue;
            }
            break;
        case 'd':
            if (Ascii::StartsWithNoCase(p, "disp")) {
                getTexture();
                continue;
            }
            if (IsKeywordEnd(p[1])) {
                if (!material) break;
                mCursor = p + 1;
                getFloatValue(material->mAlpha);
                continue;
            }
            break;
        case 'i':
            if (IsKeyword(p, "illum", 5)) {
                if (!material) break;
                mCursor = p + 5;
                getIlluminationModel(material->mIlluminationModel);
                continue;
            }
            break;
        case 'n':
            if (IsKeyword(p, "newmtl", 6)) {
                createMaterial();
                continue;
            }
            break;
        case 'b':
        case 'm':
            // Any statement starting with these letters goes to getTexture(), which logs the ones
            // it does not know and copes with a missing material itself.
            getTexture();
            continue;
        default:
            break; // comments and every other statement
        }
        mCursor = SkipLine(p, mEnd);
    }
}

// "r g b", or a single value that stands for all three channels.
void ObjFileMtlImporter::getColorRGBA(vxColor3D* color) {
    const char* p = ReadFloatWord(mCursor, mEnd, color->r);
    const char* next = SkipBlanks(p);
    // Looks past the first number without giving up p: "Kd 0.5" ends here and gives 0.5 for all
    // three channels, while "Kd 0.5 0.2 0.1" goes on reading from p.
    if (next >= mEnd || *next == '\n' || *next == '\r' || *next == '\0') {
        color->g = color->b = color->r;
    } else {
        p = ReadFloatWord(p, mEnd, color->g);
        p = ReadFloatWord(p, mEnd, color->b);
    }
    mCursor = SkipLine(p, mEnd);
}

void ObjFileMtlImporter::getFloatValue(float& value) {
    const char* p = ReadFloatWord(mCursor, mEnd, value);
    mCursor = SkipLine(p, mEnd);
}

// Leading digits with optional sign; a word without digits gives 0.
void ObjFileMtlImporter::getIlluminationModel(int& model) {
    const char* p = SkipBlanks(mCursor);
    const bool negative = (*p == '-');
    if (negative || *p == '+') ++p;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops growing once past INT_MAX, so the 64-bit value cannot overflow however many digits
        // follow: 99999999999 stays at 9999999999 and is then cut to 2147483647.
        if (value <= INT_MAX) value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > INT_MAX) value = INT_MAX;
    model = static_cast<int>(negative ? -value : value);
    mCursor = SkipLine(p, mEnd);
}

void ObjFileMtlImporter::createMaterial() {
    const char* e = mCursor;
    while (e != mEnd && !IsLineEndChar(*e)) ++e;
    const std::string line(mCursor, e);
    mCursor = SkipLine(e, mEnd);

    std::vector<std::string> tokens;
    // The line still holds the keyword, so one word means a nameless "newmtl", which gets the
    // default name. Otherwise the second word is the name and further words are ignored.
    const std::string name =
        tokenize(line, tokens, " \t") == 1 ? ObjFileParser::DEFAULT_MATERIAL : tokens[1];

    // A repeated name selects the existing material again: it keeps its index, costs nothing, and
    // later statements overwrite its values.
    const auto it = mModel->mMaterialMap.find(name);
    if (it != mModel->mMaterialMap.end()) {
        mModel->mCurrentMaterial = it->second.get();
        return;
    }
    // A scene material has nine properties besides its textures, and an array of them; the
    // reader's record holds as many names. One property more stands for the array and for what
    // the allocations cost besides their bytes.
    if (!TakeObjects({{ObjectBudget::Material, 1}, {ObjectBudget::Property, 10}})) {
        mModel->mCurrentMaterial = nullptr; // its statements are passed over
        return;
    }
    std::unique_ptr<Material> material(new Material(name));
    // Taken before the push_back below, so the index equals the position the name is about to get.
    // The raw pointer in mCurrentMaterial stays valid because moving the unique_ptr into the map
    // does not move the material.
    material->mIndex = static_cast<uint32_t>(mModel->mMaterialLib.size());
    mModel->mCurrentMaterial = material.get();
    mModel->mMaterialLib.push_back(name);
    mModel->mMaterialMap.emplace(name, std::move(material));
}

// On false the caller must leave the model without the new object and pass over its statement;
// reading itself goes on.
bool ObjFileMtlImporter::TakeObjects(ObjectBudget::Objects objects) {
    ObjectBudget& budget = mModel->mBudget;
    if (budget.TryTake(objects)) return true;
    if (budget.FirstRefusal()) {
        ObjFileImporter::LogWarn("MTL: ", budget.Message(), "; the materials and textures past it are left out");
    }
    return false;
}

void ObjFileMtlImporter::getTexture() {
    const char* p = mCursor;
    const TextureKeyword* match = nullptr;
    for (const TextureKeyword& k : kTextureKeywords) {
        if (Ascii::StartsWithNoCase(p, k.keyword)) {
            match = &k;
            break;
        }
    }
    Material* material = mModel->mCurrentMaterial;
    if (!match) {
        ObjFileImporter::LogError("MTL: Encountered unknown texture type");
        mCursor = SkipLine(p, mEnd);
        return;
    }
    if (!material) {
        mCursor = SkipLine(p, mEnd);
        return;
    }

    bool clamp = false;
    // Options come before the payment because clamping decides the price, 3 properties instead of
    // 1. A refused texture changes neither the clamp flag nor the name.
    getTextureOption(clamp);
    // The file name, and the two mapping modes of a clamped texture.
    if (!TakeObjects({{ObjectBudget::Property, clamp ? 3 : 1}})) {
        mCursor = SkipLine(mCursor, mEnd);
        return;
    }
    material->mClamp[match->slot] = clamp;

    const char* start = mCursor;
    const char* e = start;
    while (e != mEnd && !IsLineEndChar(*e)) ++e;
    // Cuts blanks at the end but keeps those inside, so a file name such as "my wood.png" survives
    // whole.
    const char* t = e;
    while (t != start && IsSpace(t[-1])) --t;
    (material->*(match->field)).Set(std::string(start, t));
    mCursor = SkipLine(e, mEnd);
}

// Leaves mCursor at the first word that does not start with '-', which begins the file name. For
// "map_Kd -clamp on -s 2 2 wood.png" it sets clamp, passes over both numbers and stops at
// "wood.png".
void ObjFileMtlImporter::getTextureOption(bool& clamp) {
    const char* p = SkipToken(mCursor, mEnd); // the keyword
    while (p != mEnd && *p == '-') {
        if (Ascii::StartsWithNoCase(p, "-clamp")) {
            p = SkipToken(p, mEnd);
            if (Ascii::StartsWithNoCase(p, "on")) clamp = true;
            p = SkipToken(p, mEnd);
            continue;
        }
        const TextureOption* option = nullptr;
        for (const TextureOption& o : kTextureOptions) {
            if (Ascii::StartsWithNoCase(p, o.name)) {
                option = &o;
                break;
            }
        }
        if (option) {
            p = SkipToken(p, mEnd);
            for (unsigned int i = 0; i < option->values; ++i) p = SkipToken(p, mEnd);
            continue;
        }
        // Must come after the table search, because "-texres" and "-type" also start with "-t".
        // Counting number words finds where the values end: in "-o 0.5 wood.png" only 0.5 is
        // taken.
        if (Ascii::StartsWithNoCase(p, "-o") || Ascii::StartsWithNoCase(p, "-s") ||
            Ascii::StartsWithNoCase(p, "-t")) {
            p = SkipToken(p, mEnd);
            for (unsigned int i = 0; i < 3 && IsNumberWord(p, mEnd); ++i) p = SkipToken(p, mEnd);
            continue;
        }
        p = SkipToken(p, mEnd); // unknown option
    }
    mCursor = p;
}

} // namespace Vorlix
