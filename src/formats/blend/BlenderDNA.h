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

#include "common/LogAux.h"

namespace Vorlix {
namespace Blender {
/** Logs the texts of the structure layer and the modifiers as they are, without the reader's prefix. */
struct GlobalLog : public LogFunctions<GlobalLog> {};
} // namespace Blender

template <>
const std::string LogFunctions<Blender::GlobalLog>::log_prefix;

namespace Blender {

/** Errors of the structure layer; the field readers' policies catch these. */
class Error : public DeadlyImportError {
public:
    explicit Error(const std::string& message) : DeadlyImportError(message) {}
};

/** An address in the memory of the program that wrote the file; 0 is null. */
struct Pointer {
    uint64_t val = 0;
    bool operator<(const Pointer& o) const { return val < o.val; }
};

/** A position in the reader's buffer, for pointers to raw data. */
struct FileOffset {
    uint64_t val = 0;
};

/** Base of every structure read from a file. */
struct ElemBase {
    virtual ~ElemBase() = default;
    /** The DNA structure the object came from, when made through the registry. */
    const char* structureName = nullptr;
};

/** An array of structures read through a pointer. */
template <typename T>
class vector : public std::vector<T> {
public:
    using std::vector<T>::vector;
    bool operator!() const { return this->empty(); }
    explicit operator bool() const { return !this->empty(); }
    void reset() { this->clear(); }
};

/** What happens when a field cannot be read: keep the default, the same with a warning, or fail. */
enum ErrorPolicy : int {
    ErrorPolicy_Ignore = 0,
    ErrorPolicy_Warn = 1,
    ErrorPolicy_Fail = 2,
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
struct Structure;

/** Creates and fills the type a structure name stands for. */
struct ConverterPair {
    std::shared_ptr<ElemBase> (Structure::*allocate)() const = nullptr;
    void (Structure::*convert)(std::shared_ptr<ElemBase>, const FileDatabase&) const = nullptr;
};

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

    // Field readers: the reader stands at the first byte of this structure's
    // data and is put back behind each read.
    template <int error_policy, typename T>
    void ReadField(T& out, const char* name, const FileDatabase& db) const;
    template <int error_policy, typename T, size_t N>
    void ReadFieldArray(T (&out)[N], const char* name, const FileDatabase& db) const;
    template <int error_policy, typename T, size_t M, size_t N>
    void ReadFieldArray2(T (&out)[M][N], const char* name, const FileDatabase& db) const;
    /** A character array of whatever length the file declares, up to its first zero byte. */
    template <int error_policy>
    void ReadFieldString(std::string& out, const char* name, const FileDatabase& db) const;

    // Pointer fields; true when the target came from the object cache. The
    // policy also covers the resolution: an address that no block holds reads
    // as null (noted in the database) unless the policy is fail, and data
    // linked from a library file reads as null under every policy.
    template <int error_policy, typename T>
    bool ReadFieldPtr(std::shared_ptr<T>& out, const char* name, const FileDatabase& db, bool no_recursion = false) const;
    template <int error_policy, typename T>
    bool ReadFieldPtr(vector<T>& out, const char* name, const FileDatabase& db, bool no_recursion = false) const;
    template <int error_policy, typename T>
    bool ReadFieldPtr(vector<std::shared_ptr<T>>& out, const char* name, const FileDatabase& db,
                      bool no_recursion = false) const;
    template <int error_policy, typename T, size_t N>
    bool ReadFieldPtr(std::shared_ptr<T> (&out)[N], const char* name, const FileDatabase& db) const;

    template <typename T>
    bool ResolvePointer(std::shared_ptr<T>& out, const Pointer& ptr, const FileDatabase& db, const Field& f,
                        bool no_recursion = false) const;
    bool ResolvePointer(std::shared_ptr<ElemBase>& out, const Pointer& ptr, const FileDatabase& db, const Field& f,
                        bool no_recursion = false) const;
    template <typename T>
    bool ResolvePointer(vector<T>& out, const Pointer& ptr, const FileDatabase& db, const Field& f,
                        bool no_recursion = false) const;
    template <typename T>
    bool ResolvePointer(vector<std::shared_ptr<T>>& out, const Pointer& ptr, const FileDatabase& db, const Field& f,
                        bool no_recursion = false) const;

    /** The block holding the address; throws DeadlyImportError when none does. */
    const FileBlockHead* LocateFileBlockForAddress(const Pointer& ptr, const FileDatabase& db) const;

    /** Fills `out` from the reader's position; primitives and Pointer here, structures where they are declared. */
    template <typename T>
    void Convert(T& out, const FileDatabase& db) const;

    // The registry's operations for type T.
    template <typename T>
    std::shared_ptr<ElemBase> Allocate() const {
        return std::make_shared<T>();
    }
    template <typename T>
    void ConvertEntry(std::shared_ptr<ElemBase> in, const FileDatabase& db) const {
        Convert<T>(*static_cast<T*>(in.get()), db);
    }

    /** Resets `out` and applies the policy to a failed read. */
    template <int error_policy, typename T>
    static void _defaultInitializer(T& out, const char* message);

private:
    template <typename T>
    T ConvertPrimitive(const FileDatabase& db) const;
    Pointer ReadPointer(const FileDatabase& db) const;
    /** The pointer field of that name, with the reader moved to it; throws Error when it is none. */
    const Field& PointerField(const char* fieldName, const FileDatabase& db) const;
    /** Whether a non-null address lies in a block; otherwise fail throws, the other policies note it. */
    template <int error_policy>
    bool Resolvable(const Pointer& ptr, const Field& f, const FileDatabase& db) const;
    /** Each pointer of the block an array of pointers starts at, resolved by `element`. */
    template <typename T, typename Element>
    void ResolvePointerList(vector<std::shared_ptr<T>>& out, const Pointer& ptr, const FileDatabase& db,
                            Element&& element) const;
};

class DNA {
public:
    std::map<std::string, ConverterPair> converters;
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

    /** Fills `converters` with every structure type the reader knows. */
    void RegisterConverters();

    /** The registry's pair for the structure, or two null operations. */
    ConverterPair GetBlobToStructureConverter(const Structure& structure, const FileDatabase& db) const;

    /** A new object of the structure's registered type, filled from the reader; empty when unregistered. */
    std::shared_ptr<ElemBase> ConvertBlobToStructure(const Structure& structure, const FileDatabase& db) const;
};

struct ReadStatistics {
    uint32_t fields_read = 0;
    uint32_t pointers_resolved = 0;
    uint32_t cache_hits = 0;
    uint32_t cached_objects = 0;
};

/** Objects made for shared references, per structure and address.
 *
 *  The cache alone owns them: the references it hands out do not count, so
 *  structures that refer to each other in a cycle are still freed with the
 *  database, and no reference may outlive it. */
class ObjectCache {
public:
    explicit ObjectCache(const FileDatabase& db) : db(db) { caches.reserve(64); }

    /** True when the address is known: on a hit `out` refers to the recorded
     *  object; an object whose conversion failed throws its Error again. */
    template <typename T>
    bool get(const Structure& s, std::shared_ptr<T>& out, const Pointer& ptr) const;
    /** Records the object and returns a reference to it. */
    template <typename T>
    std::shared_ptr<T> set(const Structure& s, std::shared_ptr<T> in, const Pointer& ptr) const;
    /** Marks the recorded object as failed; it stays alive for the references already handed out. */
    void fail(const Structure& s, const Pointer& ptr, const std::string& message) const;

private:
    struct Entry {
        std::shared_ptr<ElemBase> object;
        bool failed = false; // its conversion raised `failure`
        std::string failure;
    };
    std::map<Pointer, Entry>& Slot(const Structure& s) const;

    mutable std::vector<std::map<Pointer, Entry>> caches;
    const FileDatabase& db;
};

/** Pointers that were read as null although the file stored an address. */
struct SkippedPointers {
    /** Addresses that no block holds, counted per "Structure.field". */
    std::map<std::string, uint32_t> unresolved;
    /** Placeholders of data linked from another file, per library path: how many, and the first names. */
    struct Linked {
        uint32_t count = 0;
        std::vector<std::string> names;
    };
    std::map<std::string, Linked> linked;

    void NoteUnresolved(const std::string& structure, const std::string& field);
    void NoteLinked(const std::string& library, const std::string& id);
};

/** Everything read from one file, for the length of one import. */
class FileDatabase {
public:
    FileDatabase() : object_cache(*this) {}
    FileDatabase(const FileDatabase&) = delete;
    FileDatabase& operator=(const FileDatabase&) = delete;

    bool is_64bit = false;
    bool little_endian = false;
    /** The version the file was saved by, 249 for 2.49; 0 when the header holds no digits. */
    int version = 0;
    DNA dna;
    std::shared_ptr<BlendReader> reader;
    std::vector<FileBlockHead> blocks;
    mutable ReadStatistics statistics;
    ObjectCache object_cache;
    mutable size_t next_cache_slot = 0;
    // Nesting of structure conversions through pointers, bounded against stack exhaustion.
    mutable unsigned depth = 0;
    mutable SkippedPointers skipped;

    /** The block holding the address, or null. */
    const FileBlockHead* FindBlock(const Pointer& ptr) const;
    /** Whether the block is the placeholder of data linked from a library file. */
    bool IsLinkedPlaceholder(const FileBlockHead& block) const;
    /** Notes a reference to such a placeholder, with the library it names. */
    void NoteLinked(const FileBlockHead& block, const Pointer& ptr) const;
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

#include "formats/blend/BlenderDNA.inl"
