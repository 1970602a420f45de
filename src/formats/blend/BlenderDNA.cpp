/*
 * Reads the structure dictionary of a .blend file and the heads of its blocks, and answers lookups
 * by structure and field. DNAParser reads names, then types, then type sizes, then structures, in
 * that order because each structure refers to the earlier tables by index. The resulting Structure
 * and Field records give the byte offsets by which block data is read, and the converter registry
 * maps a structure's name to the functions that build its object. SectionParser walks the blocks
 * separately, and pointers that end up null are tallied in SkippedPointers.
 */
#include "formats/blend/BlenderDNA.h"

#include "common/InputLimits.h"
#include "common/StringFormatter.h"

#include <vorlix/DefaultLogger.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Vorlix {

template <>
const std::string LogFunctions<Blender::GlobalLog>::log_prefix = "";
namespace Blender {

namespace {

[[noreturn]] void Fail(const std::string& message) {
    throw DeadlyImportError(message);
}

[[noreturn]] void EndOfData() {
    Fail("End of file or stream limit was reached");
}

// Consumes four bytes whether or not they match, so the reader's position afterwards doesn't
// depend on the outcome.
bool Match4(BlendReader& reader, const char* tag) {
    bool same = true;
    for (int i = 0; i < 4; ++i) {
        same = (reader.GetI1() == tag[i]) && same;
    }
    return same;
}

// A count of records of at least `minBytes` each that must fit into what is left.
size_t ReadCount(BlendReader& reader, size_t minBytes, const char* what) {
    // The count is checked before the caller allocates for it, so a damaged count cannot ask for
    // more records than the remaining bytes could hold. The product is formed in 64 bits to keep
    // it from wrapping.
    const int32_t n = reader.GetI4();
    if (n < 0 || static_cast<uint64_t>(n) * minBytes > reader.GetRemainingSizeToLimit()) {
        Fail(Formatter::format("BlenderDNA: Invalid ") << what << " count " << n);
    }
    return static_cast<size_t>(n);
}

std::string ReadName(BlendReader& reader) {
    const char* p = reinterpret_cast<const char*>(reader.GetPtr());
    const size_t left = reader.GetRemainingSizeToLimit();
    // The search for the terminator stops at the read limit; a name without one ends the parse.
    // The extra byte in the advance below skips the zero itself.
    const void* zero = std::memchr(p, 0, left);
    if (!zero) EndOfData();
    const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - p);
    std::string name(p, length);
    reader.IncPtr(length + 1);
    return name;
}

void Align(BlendReader& reader) {
    // Pads to the next multiple of four of the reader's position: 13 needs 3 bytes, while at 16
    // the outer modulo turns 4 into 0.
    const unsigned int pad = (4 - reader.GetCurrentPos() % 4) % 4;
    if (pad > reader.GetRemainingSizeToLimit()) EndOfData();
    reader.IncPtr(pad);
}

// Restores the reader's limit when the parse ends, also by an exception.
class LimitGuard {
public:
    LimitGuard(BlendReader& reader, uint32_t limit) : reader(reader), saved(reader.GetReadLimit()) {
        // The limit is only ever tightened; an end beyond the current limit leaves it alone.
        if (limit < saved) reader.SetReadLimit(limit);
    }
    ~LimitGuard() { reader.SetReadLimit(saved); }
    LimitGuard(const LimitGuard&) = delete;
    LimitGuard& operator=(const LimitGuard&) = delete;

private:
    BlendReader& reader;
    unsigned int saved;
};

} // namespace

const Field& Structure::operator[](const std::string& fieldName) const {
    const Field* f = Get(fieldName);
    if (!f) {
        throw Error(Formatter::format("BlendDNA: Did not find a field named `") << fieldName << "` in structure `"
                                                                                 << name << "`");
    }
    return *f;
}

// The pointer refers into the fields vector, so it lasts only while that vector isn't changed.
const Field* Structure::Get(const std::string& fieldName) const {
    const auto it = field_indices.find(fieldName);
    return it == field_indices.end() ? nullptr : &fields[it->second];
}

const Structure& DNA::operator[](const std::string& name) const {
    const Structure* s = Get(name);
    if (!s) throw Error(Formatter::format("BlendDNA: Did not find a structure named `") << name << "`");
    return *s;
}

const Structure& DNA::operator[](size_t index) const {
    if (index >= structures.size()) {
        throw Error(Formatter::format("BlendDNA: There is no structure with index `") << index << "`");
    }
    return structures[index];
}

const Structure* DNA::Get(const std::string& name) const {
    const auto it = structure_indices.find(name);
    return it == structure_indices.end() ? nullptr : &structures[it->second];
}

// Sizes start at 1 so that callers can multiply by both. "mat[4][4]" gives 4 and 4, "co[3]" gives
// 3 and 1, and a name without brackets gives 1 and 1. Empty brackets give 0.
void DNA::ExtractArraySize(const std::string& name, size_t out[2]) {
    out[0] = out[1] = 1;
    auto digits = [&](size_t pos) {
        uint32_t value = 0;
        for (++pos; pos < name.size() && name[pos] >= '0' && name[pos] <= '9'; ++pos) {
            value = value * 10 + static_cast<uint32_t>(name[pos] - '0');
        }
        return static_cast<size_t>(value);
    };
    const size_t first = name.find('[');
    if (first == std::string::npos) return;
    out[0] = digits(first);
    const size_t second = name.find('[', first + 1);
    if (second == std::string::npos) return;
    out[1] = digits(second);
}

void DNA::AddPrimitiveStructures() {
    static const struct {
        const char* name;
        size_t size;
    } primitives[] = {{"int", 4}, {"short", 2}, {"char", 1}, {"float", 4}, {"double", 8}};
    for (const auto& p : primitives) {
        // The index is taken before the append, so it is that of the new entry. A structure of the
        // same name read earlier stays in the list but is no longer found by name.
        structure_indices[p.name] = structures.size();
        structures.emplace_back();
        structures.back().name = p.name;
        structures.back().size = p.size;
    }
}

// For an unregistered structure both members of the pair are null, so test them before calling
// through them.
ConverterPair DNA::GetBlobToStructureConverter(const Structure& structure, const FileDatabase&) const {
    const auto it = converters.find(structure.name);
    return it == converters.end() ? ConverterPair() : it->second;
}

// The reader must already stand at the first byte of the structure's data, since the convert
// function fills the new object from there.
std::shared_ptr<ElemBase> DNA::ConvertBlobToStructure(const Structure& structure, const FileDatabase& db) const {
    const auto it = converters.find(structure.name);
    if (it == converters.end()) return nullptr;
    std::shared_ptr<ElemBase> out = (structure.*it->second.allocate)();
    (structure.*it->second.convert)(out, db);
    return out;
}

void SkippedPointers::NoteUnresolved(const std::string& structure, const std::string& field) {
    // Pointer stars are cut off for the key: structure "Object" with field "*parent" is counted as
    // "Object.parent". A name made of stars alone is kept whole.
    const size_t stars = field.find_first_not_of('*');
    ++unresolved[structure + "." + (stars == std::string::npos ? field : field.substr(stars))];
}

void SkippedPointers::NoteLinked(const std::string& library, const std::string& id) {
    Linked& l = linked[library];
    // The count covers every reference, while names are kept without duplicates and up to a cap,
    // so it can exceed the number of names.
    ++l.count;
    if (l.names.size() < Limits::kMaxLinkedNamesKept &&
        std::find(l.names.begin(), l.names.end(), id) == l.names.end()) {
        l.names.push_back(id);
    }
}

void FileDatabase::NoteLinked(const FileBlockHead& block, const Pointer& ptr) const {
    // The placeholder is an ID header whose `lib` names the Library block
    // with the file's path. Read without converting, and a damaged record
    // only leaves the names unknown.
    std::string id, library;
    BlendReader& r = *reader;
    // Callers are in the middle of reading another structure, so the position is saved here and
    // put back at the end, also after a caught error.
    const unsigned int pos = r.GetCurrentPos();
    try {
        const Structure& header = dna[block.sdna_index];
        // The distance of the address from the block's old address is also its distance into the
        // block's data. With an old address of 4096 and data at 500, address 4136 lies at 540.
        r.SetCurrentPos(static_cast<unsigned int>(block.data_start + (ptr.val - block.old_address.val)));
        header.ReadFieldString<ErrorPolicy_Ignore>(id, "name", *this);
        const Field* lib = header.Get("*lib");
        if (lib && (lib->flags & FIELD_IS_POINTER)) {
            // The offset counts from the start of the header, which works because ReadFieldString
            // has put the reader back there.
            r.IncPtr(lib->offset);
            Pointer p;
            p.val = is_64bit ? r.Get<uint64_t>() : r.GetU4();
            const FileBlockHead* target = p.val ? FindBlock(p) : nullptr;
            if (target && target->sdna_index < dna.structures.size() &&
                dna.structures[target->sdna_index].name == "Library") {
                const Structure& s = dna.structures[target->sdna_index];
                const unsigned int at = static_cast<unsigned int>(target->data_start + (p.val - target->old_address.val));
                // The first field that yields text wins. Under the ignore policy a field the
                // structure lacks leaves the string empty, and the next one is tried.
                for (const char* field : {"name", "filepath", "filename"}) {
                    r.SetCurrentPos(at);
                    s.ReadFieldString<ErrorPolicy_Ignore>(library, field, *this);
                    if (!library.empty()) break;
                }
            }
        }
    } catch (const DeadlyImportError&) {
    }
    r.SetCurrentPos(pos);
    skipped.NoteLinked(library.empty() ? "<unknown>" : library, id.empty() ? "<unnamed>" : id);
}

// Each head is found from the data start and size of the one before. Both are 0 before the first
// call, so the walk begins at position 0 of the reader.
void SectionParser::Next() {
    const uint64_t next = static_cast<uint64_t>(current.data_start) + current.size;
    if (next > reader.GetReadLimit()) {
        Fail("End of file or read limit was reached");
    }
    reader.SetCurrentPos(static_cast<unsigned int>(next));

    char code[4];
    for (char& c : code) c = static_cast<char>(reader.GetI1());
    // Codes shorter than four characters are padded with zeros, which are dropped: 'O', 'B', 0, 0
    // becomes "OB", while "DNA1" keeps all four. At least one character is always kept.
    const size_t length = code[3] ? 4 : code[2] ? 3 : code[1] ? 2 : 1;
    current.code.assign(code, length);

    // A negative size turns into a huge value in this cast and is then refused by the check
    // against the remaining bytes below.
    current.size = static_cast<size_t>(static_cast<int64_t>(reader.GetI4()));
    current.old_address.val = is64bit ? reader.Get<uint64_t>() : reader.GetU4();
    current.sdna_index = reader.GetU4();
    current.count = static_cast<size_t>(static_cast<int64_t>(reader.GetI4()));
    // Taken only after the whole head has been read, whose length depends on the pointer width.
    current.data_start = reader.GetCurrentPos();

    if (current.size > reader.GetRemainingSizeToLimit()) {
        Fail("BLEND: invalid size of file block");
    }
}

// Fills db.dna as it goes, so after an exception the dictionary may be partly filled; the reader's
// limit is restored in either case. The pointer width in db.is_64bit must be set beforehand, since
// field sizes depend on it.
void DNAParser::Parse(uint32_t end) {
    BlendReader& reader = *db.reader;
    LimitGuard guard(reader, end);
    DNA& dna = db.dna;

    if (!Match4(reader, "SDNA")) Fail("BlenderDNA: Expected SDNA chunk");
    if (!Match4(reader, "NAME")) Fail("BlenderDNA: Expected NAME field");

    std::vector<std::string> names(ReadCount(reader, 1, "name"));
    for (std::string& n : names) n = ReadName(reader);
    Align(reader);

    if (!Match4(reader, "TYPE")) Fail("BlenderDNA: Expected TYPE field");
    struct Type {
        size_t size;
        std::string name;
    };
    // Each type has at least a terminated name and its two-byte size.
    std::vector<Type> types(ReadCount(reader, 3, "type"));
    for (Type& t : types) {
        t.size = 0;
        t.name = ReadName(reader);
    }
    Align(reader);

    if (!Match4(reader, "TLEN")) Fail("BlenderDNA: Expected TLEN field");
    // Sizes come in the same order as the type names and carry no names of their own.
    for (Type& t : types) {
        const int16_t size = reader.GetI2();
        if (size < 0) Fail(Formatter::format("BlenderDNA: Invalid size ") << size << " of type `" << t.name << "`");
        t.size = static_cast<size_t>(size);
    }
    Align(reader);

    if (!Match4(reader, "STRC")) Fail("BlenderDNA: Expected STRC field");
    const size_t structureCount = ReadCount(reader, 4, "structure");
    // The extra five places are for the primitive types appended at the end.
    dna.structures.reserve(dna.structures.size() + structureCount + 5);

    size_t totalFields = 0;
    for (size_t s = 0; s < structureCount; ++s) {
        const uint16_t t = reader.GetU2();
        if (t >= types.size()) {
            Fail(Formatter::format("BlenderDNA: Invalid type index in structure name") << t << " (there are only "
                                                                                     << types.size() << " entries)");
        }
        // If a name occurs twice, lookup by name finds the later structure, while both keep their
        // index.
        dna.structure_indices[types[t].name] = dna.structures.size();
        dna.structures.emplace_back();
        Structure& structure = dna.structures.back();
        structure.name = types[t].name;

        const uint16_t fieldCount = reader.GetU2();
        // Each field is a pair of two-byte indices, type and name, hence four bytes. Checking here
        // comes before the reservation.
        if (static_cast<size_t>(fieldCount) * 4 > reader.GetRemainingSizeToLimit()) EndOfData();
        structure.fields.reserve(fieldCount);

        // Fields follow each other without gaps, so a field's offset is the sum of the sizes
        // before it.
        uint64_t offset = 0;
        for (uint16_t i = 0; i < fieldCount; ++i) {
            const uint16_t ft = reader.GetU2();
            if (ft >= types.size()) {
                Fail(Formatter::format("BlenderDNA: Invalid type index in structure field ")
                     << ft << " (there are only " << types.size() << " entries)");
            }
            structure.fields.emplace_back();
            Field& f = structure.fields.back();
            f.offset = static_cast<size_t>(offset);
            f.type = types[ft].name;
            uint64_t size = types[ft].size;

            const uint16_t fn = reader.GetU2();
            if (fn >= names.size()) {
                Fail(Formatter::format("BlenderDNA: Invalid name index in structure field ")
                     << fn << " (there are only " << names.size() << " entries)");
            }
            f.name = names[fn];
            // A pointer's size replaces that of the type it points to, and this must come before
            // the array sizes are multiplied in: "*mat[4]" takes 4 * 8 = 32 bytes in a 64-bit
            // file, whatever its type.
            if (!f.name.empty() && f.name[0] == '*') {
                f.flags |= FIELD_IS_POINTER;
                size = db.is_64bit ? 8 : 4;
            }
            if (!f.name.empty() && f.name.back() == ']') {
                const size_t bracket = f.name.find('[');
                if (bracket == std::string::npos) {
                    Fail("BlenderDNA: Encountered invalid array declaration " + f.name);
                }
                f.flags |= FIELD_IS_ARRAY;
                // The sizes have to be read before the suffix is cut off, because the name is
                // their only source. Afterwards "co[3]" is stored and looked up as "co".
                DNA::ExtractArraySize(f.name, f.dimensions);
                f.name.resize(bracket);
                size *= f.dimensions[0];
                // The second factor is applied only while the first product is within the cap. If
                // it is skipped, size is already over the cap and the check below rejects the
                // field.
                if (size <= Limits::kMaxBlendStructureSize) size *= f.dimensions[1];
            }
            offset += size;
            if (size > Limits::kMaxBlendStructureSize || offset > Limits::kMaxBlendStructureSize) {
                Fail(Formatter::format("BlenderDNA: Structure `") << structure.name << "` is too large at field `"
                                                                   << f.name << "`");
            }
            f.size = static_cast<size_t>(size);
            structure.field_indices[f.name] = structure.fields.size() - 1;
            ++totalFields;
        }
        // The structure's size is the sum of its fields; the declared type size is used only where
        // another structure holds this type as a field.
        structure.size = static_cast<size_t>(offset);
    }

    GlobalLog::LogDebug("BlenderDNA: Got ", dna.structures.size(), " structures with totally ", totalFields, " fields");
    // Primitives go behind the file's own structures, so that the indices stored in block heads
    // still match positions in the list. This relies on the list being empty when the parse
    // starts.
    dna.AddPrimitiveStructures();
    dna.RegisterConverters();
}

} // namespace Blender
} // namespace Vorlix
