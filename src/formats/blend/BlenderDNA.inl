// Field readers, pointer resolution and the object cache of the .blend file
// layer (included by BlenderDNA.h).
#pragma once

#include "common/InputLimits.h"
#include "common/StringFormatter.h"

#include <vorlix/DefaultLogger.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Vorlix {
namespace Blender {

namespace Intern {

/** Puts the reader back where it was when the scope ends normally. */
class ReaderPosition {
public:
    explicit ReaderPosition(BlendReader& reader) : reader(reader), pos(reader.GetCurrentPos()) {}
    void Restore() const { reader.SetCurrentPos(pos); }

private:
    BlendReader& reader;
    unsigned int pos;
};

/** Counts one level of conversion through a pointer. */
class DepthGuard {
public:
    explicit DepthGuard(const FileDatabase& db) : db(db) {
        if (++db.depth > Limits::kMaxPointerDepth) {
            --db.depth;
            throw DeadlyImportError("BLEND: Pointers between structures are nested too deeply");
        }
    }
    ~DepthGuard() { --db.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    const FileDatabase& db;
};

// A float or double into an integer: truncated, clamped to the 32-bit range, NaN as 0.
template <typename F>
int32_t ToInt(F v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<F>(2147483647.0)) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<F>(-2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

inline void SkipTo(BlendReader& reader, size_t offset) {
    reader.IncPtr(offset);
}

} // namespace Intern

template <int error_policy, typename T>
void Structure::_defaultInitializer(T& out, const char* message) {
    if (error_policy == ErrorPolicy_Fail) throw Error(message);
    if (error_policy == ErrorPolicy_Warn) GlobalLog::LogWarn(message);
    out = T();
}

// Primitive conversions by the stored type's name.
template <typename T>
T Structure::ConvertPrimitive(const FileDatabase& db) const {
    BlendReader& r = *db.reader;
    if (std::is_same<T, float>::value) {
        if (name == "char") return static_cast<T>(static_cast<float>(r.GetI1()) / 255.f);
        if (name == "short") return static_cast<T>(static_cast<float>(r.GetI2()) / 32767.f);
    } else if (!std::is_same<T, int>::value) {
        // short and char destinations scale from floating-point sources.
        const double scale = sizeof(T) == 2 ? 32767.0 : 255.0;
        if (name == "float") return static_cast<T>(Intern::ToInt(r.GetF4() * static_cast<float>(scale)));
        if (name == "double") return static_cast<T>(Intern::ToInt(r.GetF8() * scale));
    }
    if (name == "int") {
        const int32_t v = r.GetI4();
        if (std::is_same<T, float>::value) return static_cast<T>(static_cast<float>(static_cast<uint32_t>(v)));
        return static_cast<T>(v);
    }
    if (name == "short") {
        const int16_t v = r.GetI2();
        if (std::is_same<T, int>::value) return static_cast<T>(static_cast<uint16_t>(v));
        return static_cast<T>(v);
    }
    if (name == "char") {
        const int8_t v = r.GetI1();
        if (sizeof(T) > 1) return static_cast<T>(static_cast<uint8_t>(v));
        return static_cast<T>(v);
    }
    if (name == "float") {
        const float v = r.GetF4();
        if (std::is_same<T, float>::value) return static_cast<T>(v);
        return static_cast<T>(Intern::ToInt(v));
    }
    if (name == "double") {
        const double v = r.GetF8();
        if (std::is_same<T, float>::value) return static_cast<T>(v);
        return static_cast<T>(Intern::ToInt(v));
    }
    throw DeadlyImportError("Unknown source for conversion to primitive data type: " + name);
}

template <>
inline void Structure::Convert<int>(int& out, const FileDatabase& db) const {
    out = ConvertPrimitive<int>(db);
}
template <>
inline void Structure::Convert<short>(short& out, const FileDatabase& db) const {
    out = ConvertPrimitive<short>(db);
}
template <>
inline void Structure::Convert<char>(char& out, const FileDatabase& db) const {
    out = ConvertPrimitive<char>(db);
}
template <>
inline void Structure::Convert<float>(float& out, const FileDatabase& db) const {
    out = ConvertPrimitive<float>(db);
}

inline Pointer Structure::ReadPointer(const FileDatabase& db) const {
    Pointer p;
    p.val = db.is_64bit ? db.reader->Get<uint64_t>() : db.reader->GetU4();
    return p;
}

template <>
inline void Structure::Convert<Pointer>(Pointer& out, const FileDatabase& db) const {
    out = ReadPointer(db);
}

template <int error_policy, typename T>
void Structure::ReadField(T& out, const char* fieldName, const FileDatabase& db) const {
    const Intern::ReaderPosition old(*db.reader);
    try {
        const Field& f = (*this)[fieldName];
        const Structure& s = db.dna[f.type];
        Intern::SkipTo(*db.reader, f.offset);
        s.Convert(out, db);
    } catch (const Error& e) {
        _defaultInitializer<error_policy>(out, e.what());
    }
    old.Restore();
    ++db.statistics.fields_read;
}

template <int error_policy, typename T, size_t N>
void Structure::ReadFieldArray(T (&out)[N], const char* fieldName, const FileDatabase& db) const {
    const Intern::ReaderPosition old(*db.reader);
    try {
        const Field& f = (*this)[fieldName];
        const Structure& s = db.dna[f.type];
        if (!(f.flags & FIELD_IS_ARRAY)) {
            throw Error(Formatter::format("Field `") << fieldName << "` of structure `" << name
                                                     << "` ought to be an array of size " << N);
        }
        Intern::SkipTo(*db.reader, f.offset);
        size_t i = 0;
        for (; i < std::min(f.dimensions[0], N); ++i) s.Convert(out[i], db);
        for (; i < N; ++i) out[i] = T();
    } catch (const Error& e) {
        if (error_policy == ErrorPolicy_Fail) throw;
        T dummy;
        _defaultInitializer<error_policy>(dummy, e.what());
        for (size_t i = 0; i < N; ++i) out[i] = T();
    }
    old.Restore();
    ++db.statistics.fields_read;
}

template <int error_policy, typename T, size_t M, size_t N>
void Structure::ReadFieldArray2(T (&out)[M][N], const char* fieldName, const FileDatabase& db) const {
    const Intern::ReaderPosition old(*db.reader);
    try {
        const Field& f = (*this)[fieldName];
        const Structure& s = db.dna[f.type];
        if (!(f.flags & FIELD_IS_ARRAY)) {
            throw Error(Formatter::format("Field `") << fieldName << "` of structure `" << name
                                                     << "` ought to be an array of size " << M << "*" << N);
        }
        Intern::SkipTo(*db.reader, f.offset);
        // Each stored row is taken whole, so longer stored rows keep later rows aligned.
        const size_t base = db.reader->GetCurrentPos();
        size_t i = 0;
        for (; i < std::min(f.dimensions[0], M); ++i) {
            const uint64_t row = base + static_cast<uint64_t>(i) * f.dimensions[1] * s.size;
            if (row > db.reader->GetReadLimit()) throw DeadlyImportError("End of file or read limit was reached");
            db.reader->SetCurrentPos(static_cast<unsigned int>(row));
            size_t j = 0;
            for (; j < std::min(f.dimensions[1], N); ++j) s.Convert(out[i][j], db);
            for (; j < N; ++j) out[i][j] = T();
        }
        for (; i < M; ++i) {
            for (size_t j = 0; j < N; ++j) out[i][j] = T();
        }
    } catch (const Error& e) {
        if (error_policy == ErrorPolicy_Fail) throw;
        T dummy;
        _defaultInitializer<error_policy>(dummy, e.what());
        for (size_t i = 0; i < M; ++i) {
            for (size_t j = 0; j < N; ++j) out[i][j] = T();
        }
    }
    old.Restore();
    ++db.statistics.fields_read;
}

template <int error_policy>
void Structure::ReadFieldString(std::string& out, const char* fieldName, const FileDatabase& db) const {
    const Intern::ReaderPosition old(*db.reader);
    try {
        const Field& f = (*this)[fieldName];
        if ((f.flags & (FIELD_IS_ARRAY | FIELD_IS_POINTER)) != FIELD_IS_ARRAY || f.type != "char") {
            throw Error(Formatter::format("Field `") << fieldName << "` of structure `" << name
                                                     << "` ought to be an array of characters");
        }
        Intern::SkipTo(*db.reader, f.offset);
        if (f.size > db.reader->GetRemainingSizeToLimit()) {
            throw DeadlyImportError("End of file or stream limit was reached");
        }
        const char* text = reinterpret_cast<const char*>(db.reader->GetPtr());
        const void* zero = std::memchr(text, 0, f.size);
        out.assign(text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : f.size);
    } catch (const Error& e) {
        _defaultInitializer<error_policy>(out, e.what());
    }
    old.Restore();
    ++db.statistics.fields_read;
}

namespace Intern {

// The block with the greatest address not above the pointer (the first of equals), or null.
inline const FileBlockHead* BlockBelow(const FileDatabase& db, const Pointer& ptr) {
    auto it = std::upper_bound(db.blocks.begin(), db.blocks.end(), ptr,
                               [](const Pointer& p, const FileBlockHead& b) { return p.val < b.old_address.val; });
    if (it == db.blocks.begin()) return nullptr;
    --it;
    const uint64_t at = it->old_address.val;
    it = std::lower_bound(db.blocks.begin(), it + 1, at,
                          [](const FileBlockHead& b, uint64_t a) { return b.old_address.val < a; });
    return &*it;
}

inline std::string UnresolvedMessage(const FileDatabase& db, const Pointer& ptr) {
    const FileBlockHead* b = BlockBelow(db, ptr);
    if (!b) {
        return Formatter::format("Failure resolving pointer 0x")
               << std::hex << ptr.val << ", no file block falls into this address range";
    }
    return Formatter::format("Failure resolving pointer 0x")
           << std::hex << ptr.val << ", nearest file block starting at 0x" << b->old_address.val << " ends at 0x"
           << b->old_address.val + b->size;
}

} // namespace Intern

inline const FileBlockHead* FileDatabase::FindBlock(const Pointer& ptr) const {
    const FileBlockHead* b = Intern::BlockBelow(*this, ptr);
    return b && ptr.val - b->old_address.val < b->size ? b : nullptr;
}

inline bool FileDatabase::IsLinkedPlaceholder(const FileBlockHead& block) const {
    return block.sdna_index < dna.structures.size() && dna.structures[block.sdna_index].name == "ID";
}

inline const FileBlockHead* Structure::LocateFileBlockForAddress(const Pointer& ptr, const FileDatabase& db) const {
    const FileBlockHead* b = db.FindBlock(ptr);
    if (!b) throw DeadlyImportError(Intern::UnresolvedMessage(db, ptr));
    return b;
}

inline const Field& Structure::PointerField(const char* fieldName, const FileDatabase& db) const {
    const Field& f = (*this)[fieldName];
    if (!(f.flags & FIELD_IS_POINTER)) {
        throw Error(Formatter::format("Field `") << fieldName << "` of structure `" << name
                                                 << "` ought to be a pointer");
    }
    Intern::SkipTo(*db.reader, f.offset);
    return f;
}

template <int error_policy>
bool Structure::Resolvable(const Pointer& ptr, const Field& f, const FileDatabase& db) const {
    if (!ptr.val || db.FindBlock(ptr)) return true;
    if (error_policy == ErrorPolicy_Fail) throw Error(Intern::UnresolvedMessage(db, ptr));
    db.skipped.NoteUnresolved(name, f.name);
    return false;
}

template <int error_policy, typename T>
bool Structure::ReadFieldPtr(std::shared_ptr<T>& out, const char* fieldName, const FileDatabase& db,
                             bool no_recursion) const {
    const Intern::ReaderPosition old(*db.reader);
    bool cached = false;
    try {
        const Field& f = PointerField(fieldName, db);
        const Pointer ptr = ReadPointer(db);
        out.reset();
        if (Resolvable<error_policy>(ptr, f, db)) {
            if constexpr (std::is_same<T, FileOffset>::value) {
                if (ptr.val) {
                    const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
                    out = std::make_shared<FileOffset>();
                    out->val = block->data_start + (ptr.val - block->old_address.val);
                }
            } else {
                cached = ResolvePointer(out, ptr, db, f, no_recursion);
            }
        }
    } catch (const Error& e) {
        if (error_policy == ErrorPolicy_Fail) throw;
        _defaultInitializer<error_policy>(out, e.what());
        old.Restore();
        return false;
    }
    if (!no_recursion) old.Restore();
    ++db.statistics.fields_read;
    return cached;
}

template <int error_policy, typename T>
bool Structure::ReadFieldPtr(vector<T>& out, const char* fieldName, const FileDatabase& db, bool no_recursion) const {
    const Intern::ReaderPosition old(*db.reader);
    try {
        const Field& f = PointerField(fieldName, db);
        const Pointer ptr = ReadPointer(db);
        out.reset();
        if (Resolvable<error_policy>(ptr, f, db)) ResolvePointer(out, ptr, db, f, no_recursion);
    } catch (const Error& e) {
        if (error_policy == ErrorPolicy_Fail) throw;
        if (error_policy == ErrorPolicy_Warn) GlobalLog::LogWarn(e.what());
        out.reset();
        old.Restore();
        return false;
    }
    if (!no_recursion) old.Restore();
    ++db.statistics.fields_read;
    return false;
}

template <int error_policy, typename T>
bool Structure::ReadFieldPtr(vector<std::shared_ptr<T>>& out, const char* fieldName, const FileDatabase& db,
                             bool) const {
    const Intern::ReaderPosition old(*db.reader);
    try {
        const Field& f = PointerField(fieldName, db);
        const Pointer ptr = ReadPointer(db);
        out.reset();
        if (Resolvable<error_policy>(ptr, f, db)) {
            ResolvePointerList(out, ptr, db, [&](std::shared_ptr<T>& element, const Pointer& p) {
                if (Resolvable<error_policy>(p, f, db)) ResolvePointer(element, p, db, f);
            });
        }
    } catch (const Error& e) {
        if (error_policy == ErrorPolicy_Fail) throw;
        if (error_policy == ErrorPolicy_Warn) GlobalLog::LogWarn(e.what());
        out.reset();
        old.Restore();
        return false;
    }
    old.Restore();
    ++db.statistics.fields_read;
    return false;
}

template <int error_policy, typename T, size_t N>
bool Structure::ReadFieldPtr(std::shared_ptr<T> (&out)[N], const char* fieldName, const FileDatabase& db) const {
    const Intern::ReaderPosition old(*db.reader);
    Pointer ptrs[N];
    const Field* field = nullptr;
    try {
        const Field& f = (*this)[fieldName];
        if ((f.flags & (FIELD_IS_POINTER | FIELD_IS_ARRAY)) != (FIELD_IS_POINTER | FIELD_IS_ARRAY)) {
            throw Error(Formatter::format("Field `") << fieldName << "` of structure `" << name
                                                     << "` ought to be a pointer AND an array");
        }
        Intern::SkipTo(*db.reader, f.offset);
        for (size_t i = 0; i < std::min(f.dimensions[0], N); ++i) ptrs[i] = ReadPointer(db);
        field = &f;
    } catch (const Error& e) {
        if (error_policy == ErrorPolicy_Fail) throw;
        if (error_policy == ErrorPolicy_Warn) GlobalLog::LogWarn(e.what());
        for (auto& o : out) o.reset();
        old.Restore();
        return false;
    }
    // Each slot on its own: one that cannot be resolved leaves the others.
    bool all = true;
    for (size_t i = 0; i < N; ++i) {
        out[i].reset();
        try {
            all = Resolvable<error_policy>(ptrs[i], *field, db) && ResolvePointer(out[i], ptrs[i], db, *field) && all;
        } catch (const Error& e) {
            if (error_policy == ErrorPolicy_Fail) throw;
            _defaultInitializer<error_policy>(out[i], e.what());
            all = false;
        }
    }
    old.Restore();
    ++db.statistics.fields_read;
    return all;
}

namespace Intern {

// The declared and the stored structure of a typed target, which must agree.
inline const Structure& CheckedTarget(const FileDatabase& db, const Field& f, const FileBlockHead& block) {
    const Structure& declared = db.dna[f.type];
    const Structure& stored = db.dna[block.sdna_index];
    if (declared.name != stored.name) {
        throw Error(Formatter::format("Expected target to be of type `")
                    << declared.name << "` but seemingly it is a `" << stored.name << "` instead");
    }
    return declared;
}

inline unsigned int TargetPosition(const FileBlockHead& block, const Pointer& ptr) {
    return static_cast<unsigned int>(block.data_start + (ptr.val - block.old_address.val));
}

// The structure an untyped target is converted as: its own, or, for a
// modifier of a kind the reader has no type for, the common modifier header
// it starts with, so that the modifier list goes on behind it.
inline const Structure& ConvertedAs(const Structure& s, const FileDatabase& db) {
    if (db.dna.converters.count(s.name) || s.fields.empty()) return s;
    const Field& head = s.fields.front();
    if (head.name != "modifier" || head.type != "ModifierData" || head.flags || head.offset) return s;
    const Structure* header = db.dna.Get("ModifierData");
    return header ? *header : s;
}

} // namespace Intern

template <typename T>
bool Structure::ResolvePointer(std::shared_ptr<T>& out, const Pointer& ptr, const FileDatabase& db, const Field& f,
                               bool no_recursion) const {
    out.reset();
    if (!ptr.val) return false;
    const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
    if (f.type != "ID" && db.IsLinkedPlaceholder(*block)) {
        db.NoteLinked(*block, ptr);
        return false;
    }
    const Structure& s = Intern::CheckedTarget(db, f, *block);
    if (db.object_cache.get(s, out, ptr)) return true;

    const Intern::ReaderPosition old(*db.reader);
    db.reader->SetCurrentPos(Intern::TargetPosition(*block, ptr));
    out = db.object_cache.set(s, std::make_shared<T>(), ptr);
    // Named before conversion, so a reference back to it during its own
    // conversion, or through an untyped field, knows what it is.
    out->structureName = s.name.c_str();
    if (!no_recursion) {
        const Intern::DepthGuard depth(db);
        try {
            s.Convert(*out, db);
        } catch (const Error& e) {
            db.object_cache.fail(s, ptr, e.what());
            out.reset();
            throw;
        }
        old.Restore();
    }
    ++db.statistics.pointers_resolved;
    return false;
}

inline bool Structure::ResolvePointer(std::shared_ptr<ElemBase>& out, const Pointer& ptr, const FileDatabase& db,
                                      const Field&, bool) const {
    out.reset();
    if (!ptr.val) return false;
    const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
    if (db.IsLinkedPlaceholder(*block)) {
        db.NoteLinked(*block, ptr);
        return false;
    }
    const Structure& s = db.dna[block->sdna_index];
    if (db.object_cache.get(s, out, ptr)) return true;

    const Intern::ReaderPosition old(*db.reader);
    db.reader->SetCurrentPos(Intern::TargetPosition(*block, ptr));
    const Structure& as = Intern::ConvertedAs(s, db);
    const ConverterPair pair = db.dna.GetBlobToStructureConverter(as, db);
    if (!pair.allocate) {
        GlobalLog::LogWarn("Failed to find a converter for the `", s.name, "` structure");
        return false;
    }
    out = db.object_cache.set(s, (as.*pair.allocate)(), ptr);
    out->structureName = s.name.c_str();
    {
        const Intern::DepthGuard depth(db);
        try {
            (as.*pair.convert)(out, db);
        } catch (const Error& e) {
            db.object_cache.fail(s, ptr, e.what());
            out.reset();
            throw;
        }
    }
    old.Restore();
    ++db.statistics.pointers_resolved;
    return false;
}

template <typename T>
bool Structure::ResolvePointer(vector<T>& out, const Pointer& ptr, const FileDatabase& db, const Field& f,
                               bool no_recursion) const {
    out.reset();
    if (!ptr.val) return false;
    const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
    const Structure& s = Intern::CheckedTarget(db, f, *block);
    if (s.size == 0) throw DeadlyImportError("BLEND: Structure `" + s.name + "` has no size");

    const Intern::ReaderPosition old(*db.reader);
    db.reader->SetCurrentPos(Intern::TargetPosition(*block, ptr));
    // Only the records from the pointer to the end of its block.
    const size_t n = (block->size - static_cast<size_t>(ptr.val - block->old_address.val)) / s.size;
    out.resize(n);
    if (!no_recursion) {
        const Intern::DepthGuard depth(db);
        for (T& e : out) s.Convert(e, db);
        old.Restore();
    }
    if (n) ++db.statistics.pointers_resolved;
    return false;
}

template <typename T, typename Element>
void Structure::ResolvePointerList(vector<std::shared_ptr<T>>& out, const Pointer& ptr, const FileDatabase& db,
                                   Element&& element) const {
    out.reset();
    if (!ptr.val) return;
    const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
    const Intern::ReaderPosition old(*db.reader);
    db.reader->SetCurrentPos(Intern::TargetPosition(*block, ptr));
    const size_t width = db.is_64bit ? 8 : 4;
    const size_t n = (block->size - static_cast<size_t>(ptr.val - block->old_address.val)) / width;
    out.resize(n);
    for (auto& e : out) {
        const Pointer p = ReadPointer(db);
        element(e, p);
    }
    old.Restore();
}

template <typename T>
bool Structure::ResolvePointer(vector<std::shared_ptr<T>>& out, const Pointer& ptr, const FileDatabase& db,
                               const Field& f, bool) const {
    ResolvePointerList(out, ptr, db, [&](std::shared_ptr<T>& element, const Pointer& p) {
        ResolvePointer(element, p, db, f);
    });
    return false;
}

template <typename T>
bool ObjectCache::get(const Structure& s, std::shared_ptr<T>& out, const Pointer& ptr) const {
    auto& map = Slot(s);
    const auto it = map.find(ptr);
    if (it == map.end()) return false;
    if (it->second.failed) throw Error(it->second.failure);
    T* object;
    if constexpr (std::is_same<T, ElemBase>::value) {
        object = it->second.object.get();
    } else {
        // A damaged dictionary can make one block the target of fields of
        // different kinds; the object made first decides.
        object = dynamic_cast<T*>(it->second.object.get());
        if (!object) throw DeadlyImportError("BLEND: One block is read as two different kinds of structure");
    }
    out = std::shared_ptr<T>(std::shared_ptr<void>(), object);
    ++db.statistics.cache_hits;
    return true;
}

template <typename T>
std::shared_ptr<T> ObjectCache::set(const Structure& s, std::shared_ptr<T> in, const Pointer& ptr) const {
    T* raw = in.get();
    Entry& e = Slot(s)[ptr];
    e.object = std::move(in);
    e.failed = false;
    e.failure.clear();
    ++db.statistics.cached_objects;
    return std::shared_ptr<T>(std::shared_ptr<void>(), raw);
}

inline void ObjectCache::fail(const Structure& s, const Pointer& ptr, const std::string& message) const {
    Entry& e = Slot(s)[ptr];
    e.failed = true;
    e.failure = message;
}

inline std::map<Pointer, ObjectCache::Entry>& ObjectCache::Slot(const Structure& s) const {
    if (s.cache_slot == static_cast<size_t>(-1)) {
        s.cache_slot = db.next_cache_slot++;
        caches.emplace_back();
    }
    return caches[s.cache_slot];
}

} // namespace Blender
} // namespace Vorlix
