// COB text flavour: chunk header lines and the lines of each chunk kind, read
// into the chunk model.
#include "formats/cob/COBImporter.h"


#include "common/BoundedReserve.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Vorlix {

namespace {

// A token: a run of characters other than blank and tab.
struct Token {
    // A token points into the line that was split and has no terminator of its own, so it must not
    // be used once that line has changed or gone.
    const char* begin;
    size_t length;

    // An index past the token's end yields '0', so ReadChunkInfo_Ascii can pick digits without a
    // length test: a short version token `V0.1` gives the same digits as `V0.10`.
    char at(size_t i) const { return i < length ? begin[i] : '0'; }
};

// The first n tokens of a line; a line with fewer raises std::range_error.
template <size_t N>
void SplitTokens(const std::string& line, Token (&tokens)[N]) {
    // After each SkipSpaces, s stands either on a token or on the line end, so a stored token has
    // at least one character. Tokens after the Nth are ignored.
    const char* s = line.c_str();
    SkipSpaces(&s);
    for (size_t k = 0; k < N; ++k) {
        if (IsLineEnd(*s)) {
            throw std::range_error("Token count out of range, EOL reached");
        }
        const char* begin = s;
        while (!IsSpaceOrNewLine(*s)) ++s;
        tokens[k] = {begin, static_cast<size_t>(s - begin)};
        SkipSpaces(&s);
    }
}

// Returns the position behind the number, so calls can be chained along a line. Callers that read
// the last value of a line drop the result.
const char* ReadFloat(const char* s, float& out) {
    SkipSpaces(&s);
    return fast_atoreal_move<float>(s, out, true);
}

// A section of `count` lines, each at least one character and a line end,
// must fit into the rest of the file.
void CheckCount(LineSplitter& splitter, unsigned int count, const char* what) {
    // The added one allows for a last line without its line end. With 9 bytes left the limit is 5
    // lines: four of two bytes and one of a single byte. Callers run this test before they size an
    // array from a count given in the text.
    if (count > (static_cast<size_t>(splitter.get_stream().GetRemainingSize()) + 1) / 2) {
        throw DeadlyImportError(std::string("COB: ") + what + " count " + std::to_string(count) +
                                " exceeds the remaining data");
    }
}

} // namespace

void COBImporter::ReadAsciiFile(COB::Scene& out, LittleEndianStreamReader* stream) {
    COB::ChunkInfo ci;
    // The tests follow one another without else, so a header line on which a reader stops is still
    // caught in the same pass if its test stands further down. Lines that match no test are passed
    // over, which is how the unread rest of a chunk is skipped.
    for (LineSplitter splitter(*stream); splitter; ++splitter) {
        // Each test looks at the line the reader before it left current.
        if (splitter.match_start("PolH ")) {
            // One ChunkInfo serves all branches. Its version, id, parent and size are set anew
            // here, before the reader gets it, and node and material readers copy it into the
            // object they create.
            ReadChunkInfo_Ascii(ci, splitter);
            ReadPolH_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("BitM ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadBitM_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("Mat1 ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadMat1_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("Grou ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadGrou_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("Lght ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadLght_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("Came ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadCame_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("Bone ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadBone_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("Chan ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadChan_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("Unit ")) {
            ReadChunkInfo_Ascii(ci, splitter);
            ReadUnit_Ascii(out, splitter, ci);
        }
        if (splitter.match_start("END ")) {
            // The text may also simply stop: without an `END ` line the loop finishes when the
            // splitter runs out.
            break;
        }
        // A reader may have left the stream exhausted.
        if (!splitter) {
            break;
        }
    }
}

void COBImporter::ReadChunkInfo_Ascii(COB::ChunkInfo& out, const LineSplitter& splitter) {
    // A header alternates words and values, as in `PolH V0.08 Id 100 Parent 0 Size 250`, so the
    // values are tokens 1, 3, 5 and 7. A header with fewer than eight tokens raises
    // std::range_error from SplitTokens.
    Token tokens[8];
    SplitTokens(*splitter, tokens);

    // Version "Vm.nn".
    const Token& version = tokens[1];
    // The letter and the dot at positions 0 and 2 are stepped over and the digits form one
    // integer: `V0.08` gives 0 * 100 + 0 * 10 + 8 = 8, and `V1.02` gives 102. The limits in the
    // readers below are on this scale.
    out.version = static_cast<uint32_t>((version.at(1) - '0') * 100 + (version.at(3) - '0') * 10 +
                                        (version.at(4) - '0'));
    out.id = strtoul10(tokens[3].begin);
    out.parent_id = strtoul10(tokens[5].begin);
    // Parsed as signed because the size can be written as -1, which the cast turns into
    // 4294967295.
    out.size = static_cast<uint32_t>(strtol10(tokens[7].begin));
}

void COBImporter::UnsupportedChunk_Ascii(LineSplitter& splitter, const COB::ChunkInfo& nfo, const char* name) {
    // The report must come first: it throws when the size is unknown, so IncPtr gets only a real
    // byte count. Moving the stream leaves the header line current; the next `++splitter` reads
    // the first line after the skipped bytes.
    ReportUnsupportedChunk(nfo, name);
    splitter.get_stream().IncPtr(nfo.size);
}

void COBImporter::ReadBasicNodeInfo_Ascii(COB::Node& msh, LineSplitter& splitter, const COB::ChunkInfo& /*nfo*/) {
    // Lines other than the name and the transformation are ignored. The method returns with the
    // last matrix row still current, so callers advance the splitter before they look at a line of
    // their own.
    for (; splitter; ++splitter) {
        if (splitter.match_start("Name")) {
            // The text from token 1 to the end of the line is taken, so a name that contains
            // blanks is kept whole.
            msh.name = splitter[1];
            std::replace(msh.name.begin(), msh.name.end(), ',', '_');
        } else if (splitter.match_start("Transform")) {
            // Each line holds one matrix row of four values. If the text ends early, the rows not
            // reached keep the values the node was constructed with.
            for (unsigned int y = 0; y < 4; ++y) {
                ++splitter;
                if (!splitter) {
                    return;
                }
                const char* s = splitter->c_str();
                for (unsigned int x = 0; x < 4; ++x) {
                    s = ReadFloat(s, msh.transform[y][x]);
                }
            }
            return;
        }
    }
}

const char* COBImporter::ReadFloatTriple_Ascii(const char* in, float* out) {
    // Steps over blanks and at most one comma before each value. The position behind the third
    // value is returned because a light's `color` line goes on with its angles.
    for (unsigned int i = 0; i < 3; ++i) {
        SkipSpaces(&in);
        if (*in == ',') ++in;
        in = ReadFloat(in, out[i]);
    }
    return in;
}

void COBImporter::ReadPolH_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 8) {
        return UnsupportedChunk_Ascii(splitter, nfo, "PolH");
    }

    // The mesh joins the scene before its data is read, so each early return below leaves a partly
    // filled mesh in the list. The reference stays valid when the vector grows, because the vector
    // holds only shared pointers.
    out.nodes.push_back(std::make_shared<COB::Mesh>());
    COB::Mesh& msh = static_cast<COB::Mesh&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;

    ++splitter;
    ReadBasicNodeInfo_Ascii(msh, splitter, nfo);

    // Sections in any order: vertices, texture vertices, faces, draw flags.
    while (splitter) {
        if (splitter.match_start("World Vertices")) {
            // The keyword is two words, so the count is token 2, as in `World Vertices 8`. For
            // `Faces 6` further down it is token 1.
            const unsigned int n = strtoul10(splitter[2]);
            CheckCount(splitter, n, "`World Vertices`");
            // Replaces vertices from an earlier section and fills the array with zeros, so if the
            // text ends early the vertices not reached lie at the origin. The texture coordinates
            // are handled the same way.
            msh.vertex_positions.assign(n, vxVector3D(0.f, 0.f, 0.f));
            for (vxVector3D& v : msh.vertex_positions) {
                ++splitter;
                if (!splitter) {
                    return;
                }
                const char* s = splitter->c_str();
                s = ReadFloat(s, v.x);
                s = ReadFloat(s, v.y);
                ReadFloat(s, v.z);
            }
        } else if (splitter.match_start("Texture Vertices")) {
            const unsigned int n = strtoul10(splitter[2]);
            CheckCount(splitter, n, "`Texture Vertices`");
            msh.texture_coords.assign(n, vxVector2D(0.f, 0.f));
            for (vxVector2D& v : msh.texture_coords) {
                ++splitter;
                if (!splitter) {
                    return;
                }
                const char* s = splitter->c_str();
                s = ReadFloat(s, v.x);
                ReadFloat(s, v.y);
            }
        } else if (splitter.match_start("Faces")) {
            const unsigned int n = strtoul10(splitter[1]);
            // Room for what the rest of the file can hold: a face takes two lines.
            BoundedReserve(msh.faces, msh.faces.size() + n,
                           msh.faces.size() + splitter.get_stream().GetRemainingSize() / 16);
            for (unsigned int i = 0; i < n; ++i) {
                ++splitter;
                if (!splitter) {
                    return;
                }
                if (splitter.match_start("Hole")) {
                    LogWarn("Skipping unsupported `Hole` line [at line ", splitter.line_index(), "]");
                    continue;
                }
                if (!splitter.match_start("Face")) {
                    ThrowException("Expected Face line [at line ", splitter.line_index(), "]");
                }

                msh.faces.emplace_back();
                COB::Face& face = msh.faces.back();
                // In a line such as `Face verts 4 flags 0 mat 2` the corner count is token 2 and
                // the material number token 6, which here gives 4 and 2.
                const unsigned int corners = strtoul10(splitter[2]);
                face.material = strtoul10(splitter[6]);

                // The corner line: "<pos,uv>" entries, blanks between them optional.
                ++splitter;
                const char* s = splitter->c_str();
                // An entry like `<0,0>` takes five characters, so the line's length bounds the
                // room reserved: a 40-character line gives 40 / 5 + 1 = 9, however large the
                // stated corner count is.
                BoundedReserve(face.indices, corners, splitter->size() / 5 + 1);
                for (unsigned int k = 0; k < corners; ++k) {
                    SkipSpaces(&s);
                    if (IsLineEnd(*s)) {
                        ThrowException("Expected EOL token in Face entry [at line ", splitter.line_index(), "]");
                    }
                    // Each delimiter is compared and passed in one step. On a mismatch, which
                    // includes the string's terminator, the exception ends the parse before s is
                    // used again. For `<3,7>` the entry gets pos_idx 3 and uv_idx 7.
                    if (*s++ != '<') {
                        ThrowException("Expected < token in Face entry [at line ", splitter.line_index(), "]");
                    }
                    COB::VertexIndex v;
                    v.pos_idx = strtoul10(s, &s);
                    if (*s++ != ',') {
                        ThrowException("Expected , token in Face entry [at line ", splitter.line_index(), "]");
                    }
                    v.uv_idx = strtoul10(s, &s);
                    if (*s++ != '>') {
                        ThrowException("Expected > token in Face entry [at line ", splitter.line_index(), "]");
                    }
                    face.indices.push_back(v);
                }
            }
            // Up to version 4 the faces end the chunk. From version 5 on the loop continues to the
            // `DrawFlags` line, which ends it.
            if (nfo.version <= 4) {
                return;
            }
        } else if (splitter.match_start("DrawFlags")) {
            msh.draw_flags = strtoul10(splitter[1]);
            return;
        }
        // The section loops above may have used up the text, so this is tested again before the
        // splitter is advanced. Otherwise the current line is the last one of a section, or one
        // that matched nothing, and can be left behind.
        if (!splitter) {
            return;
        }
        ++splitter;
    }
}

void COBImporter::ReadBitM_Ascii(COB::Scene& /*out*/, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 1) {
        return UnsupportedChunk_Ascii(splitter, nfo, "BitM");
    }
    // Nothing is stored. Whatever the check finds, the method returns with this line current, and
    // ReadAsciiFile passes over the remaining lines of the chunk.
    ++splitter;
    if (strtoul10(splitter[1]) != 1) {
        LogWarn("Unexpected ThumbNailHdrSize, skipping this chunk [at line ", splitter.line_index(), "]");
    }
}

void COBImporter::ReadMat1_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 8) {
        return UnsupportedChunk_Ascii(splitter, nfo, "Mat1");
    }

    ++splitter;
    // The lines of a material are expected in a fixed order: `mat#`, `shader:`, `rgb`, `alpha`.
    // Without the first, no material is created.
    if (!splitter.match_start("mat# ")) {
        LogWarn("Expected `mat#` line in `Mat1` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
        return;
    }

    // From here on the material is part of the scene, so a missing `shader:` line leaves one that
    // has only its chunk data and number set.
    out.materials.emplace_back();
    COB::Material& mat = out.materials.back();
    static_cast<COB::ChunkInfo&>(mat) = nfo;
    mat.matnum = strtoul10(splitter[1]);

    ++splitter;
    if (!splitter.match_start("shader: ")) {
        LogWarn("Expected `shader` line in `Mat1` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
        return;
    }
    const char* word = splitter[1];
    // splitter[1] runs on to the end of the line, so the word is cut at the first blank or tab.
    // Otherwise `metal` followed by a blank would not compare equal.
    const size_t length = std::strcspn(word, " \t");
    const std::string shader(word, length);
    // Both `flat` and an unknown word leave the shader as the material was constructed; the
    // unknown word also logs a warning.
    if (shader == "metal") {
        mat.shader = COB::Material::METAL;
    } else if (shader == "phong") {
        mat.shader = COB::Material::PHONG;
    } else if (shader != "flat") {
        LogWarn("Unknown value for `shader` in `Mat1` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
    }

    ++splitter;
    if (!splitter.match_start("rgb ")) {
        LogWarn("Expected `rgb` line in `Mat1` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
    }
    float rgb[3];
    ReadFloatTriple_Ascii(splitter[1], rgb);
    mat.rgb = vxColor3D(rgb[0], rgb[1], rgb[2]);

    ++splitter;
    if (!splitter.match_start("alpha ")) {
        LogWarn("Expected `alpha` line in `Mat1` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
    }
    // Words and values alternate, as in `alpha 1 ka 0.1 ks 0.5 exp 0 ior 1`, so the values are the
    // odd tokens. All ten tokens must be present, or SplitTokens raises std::range_error.
    Token tokens[10];
    SplitTokens(*splitter, tokens);
    float alpha;
    ReadFloat(tokens[1].begin, alpha);
    ReadFloat(tokens[3].begin, mat.ka);
    ReadFloat(tokens[5].begin, mat.ks);
    ReadFloat(tokens[7].begin, mat.exp);
    ReadFloat(tokens[9].begin, mat.ior);
}

void COBImporter::ReadUnit_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 1) {
        return UnsupportedChunk_Ascii(splitter, nfo, "Unit");
    }
    ++splitter;
    if (!splitter.match_start("Units ")) {
        LogWarn("Expected `Units` line in `Unit` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
        return;
    }

    // The value is checked, but the unit has no effect on the scene.
    if (!out.FindNodeById(nfo.parent_id)) {
        LogWarn("`Unit` chunk ", nfo.id, " is a child of ", nfo.parent_id, " which does not exist [at line ", splitter.line_index(), "]");
        return;
    }
    const unsigned int t = strtoul10(splitter[1]);
    if (t > 7) {
        LogWarn(t, " is not a valid value for `Units` attribute in `Unit chunk` ", nfo.id, " [at line ", splitter.line_index(), "]");
    }
}

void COBImporter::ReadChan_Ascii(COB::Scene& /*out*/, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    // For a supported version nothing is read here; the header line stays current and
    // ReadAsciiFile passes over the lines that follow.
    if (nfo.version > 8) {
        return UnsupportedChunk_Ascii(splitter, nfo, "Chan");
    }
}

void COBImporter::ReadLght_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 8) {
        return UnsupportedChunk_Ascii(splitter, nfo, "Lght");
    }

    out.nodes.push_back(std::make_shared<COB::Light>());
    COB::Light& msh = static_cast<COB::Light&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;

    ++splitter;
    ReadBasicNodeInfo_Ascii(msh, splitter, nfo);

    // Leaves the last matrix row, which ReadBasicNodeInfo_Ascii kept current, for the line that
    // names the kind of light.
    ++splitter;
    if (splitter.match_start("Infinite ")) {
        msh.ltype = COB::Light::INFINITE;
    } else if (splitter.match_start("Local ")) {
        msh.ltype = COB::Light::LOCAL;
    } else if (splitter.match_start("Spot ")) {
        msh.ltype = COB::Light::SPOT;
    } else {
        LogWarn("Unknown kind of light source in `Lght` chunk ", nfo.id, " : ", *splitter, " [at line ", splitter.line_index(), "]");
        // An unknown kind is treated as a spot light, so the light stays in the scene and its
        // `color` line is still read.
        msh.ltype = COB::Light::SPOT;
    }

    ++splitter;
    if (!splitter.match_start("color ")) {
        LogWarn("Expected `color` line in `Lght` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
    }

    float color[3];
    // s is kept because the angles stand on the same line behind the colour. The lambda below
    // captures it by reference and moves it on with each call.
    const char* s = ReadFloatTriple_Ascii(splitter[1], color);
    msh.color = vxColor3D(color[0], color[1], color[2]);
    SkipSpaces(&s);

    // Each angle after its keyword; one the line does not hold stays 0.
    const auto readAngle = [&](const char* keyword, size_t length, float& angle) {
        if (std::strncmp(s, keyword, length) != 0) {
            LogWarn("Expected `", keyword, "` entity in `color` line in `Lght` chunk ", nfo.id, " [at line ", splitter.line_index(), "]");
        }
        // The keyword's length is passed over even if the text differs, but not beyond the
        // terminator: with 4 characters left and a length of 10, s moves by 4, reaches the line
        // end and the angle is left unchanged.
        s += std::min(length, std::strlen(s));
        SkipSpaces(&s);
        if (!IsLineEnd(*s)) {
            s = fast_atoreal_move<float>(s, angle, true);
        }
        SkipSpaces(&s);
    };
    // The order of the two calls follows the line, cone angle first. The numbers are the lengths
    // of the keywords and must change with them.
    readAngle("cone angle", 10, msh.angle);
    readAngle("inner angle", 11, msh.inner_angle);
}

void COBImporter::ReadCame_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 2) {
        return UnsupportedChunk_Ascii(splitter, nfo, "Came");
    }

    out.nodes.push_back(std::make_shared<COB::Camera>());
    COB::Camera& msh = static_cast<COB::Camera&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;

    ++splitter;
    ReadBasicNodeInfo_Ascii(msh, splitter, nfo);

    // The line after the transformation is not interpreted.
    ++splitter;
}

void COBImporter::ReadBone_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 5) {
        return UnsupportedChunk_Ascii(splitter, nfo, "Bone");
    }

    out.nodes.push_back(std::make_shared<COB::Bone>());
    COB::Bone& msh = static_cast<COB::Bone&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;

    ++splitter;
    // A bone has no data of its own beyond the node header; lines that follow are passed over by
    // ReadAsciiFile. Groups work the same way.
    ReadBasicNodeInfo_Ascii(msh, splitter, nfo);
}

void COBImporter::ReadGrou_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo) {
    if (nfo.version > 1) {
        return UnsupportedChunk_Ascii(splitter, nfo, "Grou");
    }

    out.nodes.push_back(std::make_shared<COB::Group>());
    COB::Group& msh = static_cast<COB::Group&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;

    ++splitter;
    ReadBasicNodeInfo_Ascii(msh, splitter, nfo);
}

} // namespace Vorlix
