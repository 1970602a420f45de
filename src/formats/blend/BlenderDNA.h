// The file layer of .blend files: block heads, the walker over them, the
// structure dictionary (SDNA) every file carries, and the database that holds
// what one import read.
#pragma once

#include "common/StreamReader.h"

#include <vorlix/DeadlyImportError.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {
namespace Blender {

/** Errors of the structure layer; the field readers' policies catch these. */
class Error : public DeadlyImportError {
public:
    explicit Error(const std::string& message) : DeadlyImportError(message) {}
};

/** An address in the memory of the program that wrote the file. */
struct Pointer {
    uint64_t val = 0;
};

using BlendReader = StreamReader<true, true>;

/** One block head, with where its data lies in the reader. */
struct FileBlockHead {
    uint32_t data_start = 0;
    std::string code;
    size_t size = 0;
    Pointer old_address;
    uint32_t sdna_index = 0;
    size_t count = 0;

    bool operator<(const FileBlockHead& o) const { return old_address.val < o.old_address.val; }
};

enum FieldFlags : uint32_t {
    FIELD_IS_POINTER = 0x1,
    FIELD_IS_ARRAY = 0x2,
};

struct Field {
    std::string name; // a leading '*' kept, an array suffix removed
    std::string type;
    size_t size = 0;
    size_t offset = 0;
    size_t dimensions[2] = {0, 0};
    uint32_t flags = 0;
};

class FileDatabase;

struct Structure {
    std::string name;
    std::vector<Field> fields;
    std::map<std::string, size_t> field_indices;
    size_t size = 0;
    mutable size_t cache_slot = static_cast<size_t>(-1);

    /** The field of that name; throws Error when there is none. */
    const Field& operator[](const std::string& fieldName) const;
    /** The field of that name, or null. */
    const Field* Get(const std::string& fieldName) const;
};

class DNA {
public:
    std::vector<Structure> structures;
    std::map<std::string, size_t> structure_indices;

    /** The structure of that name; throws Error when there is none. */
    const Structure& operator[](const std::string& name) const;
    /** The structure at that index; throws Error when there is none. */
    const Structure& operator[](size_t index) const;
    /** The structure of that name, or null. */
    const Structure* Get(const std::string& name) const;

    /** Writes the one or two array sizes of a declared field name; 1 where none. */
    static void ExtractArraySize(const std::string& name, size_t out[2]);

    /** Appends the primitive types int, short, char, float and double. */
    void AddPrimitiveStructures();
};

struct ReadStatistics {
    uint32_t fields_read = 0;
    uint32_t pointers_resolved = 0;
    uint32_t cache_hits = 0;
    uint32_t cached_objects = 0;
};

/** Everything read from one file, for the length of one import. */
class FileDatabase {
public:
    bool is_64bit = false;
    bool little_endian = false;
    DNA dna;
    std::shared_ptr<BlendReader> reader;
    std::vector<FileBlockHead> blocks;
    mutable ReadStatistics statistics;
};

/** Steps from one block head to the next. */
class SectionParser {
public:
    SectionParser(BlendReader& reader, bool is64bit) : reader(reader), is64bit(is64bit) {}

    /** Reads the head of the block behind the current one; the reader is left at its data. */
    void Next();

    const FileBlockHead& GetCurrent() const { return current; }

private:
    FileBlockHead current;
    BlendReader& reader;
    bool is64bit;
};

/** Reads the structure dictionary from the data of the "DNA1" block. */
class DNAParser {
public:
    explicit DNAParser(FileDatabase& db) : db(db) {}

    /** Parses the dictionary at the reader's position, reading no further than `end`. */
    void Parse(uint32_t end);

private:
    FileDatabase& db;
};

} // namespace Blender
} // namespace Vorlix
