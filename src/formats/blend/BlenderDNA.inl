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

// Finds the pointer field and reads its value; a Blender::Error is left to the caller's policy.
#define VX_BLEND_POINTER_FIELD(fieldVar, ptrVar)                                                                 \
    const Field& fieldVar = (*this)[fieldName];                                                                  \
    if (!(fieldVar.flags & FIELD_IS_POINTER)) {                                                                  \
        throw Error(Formatter::format("Field `") << fieldName << "` of structure `" << name                     \
                                                 << "` ought to be a pointer");                                 \
    }                                                                                                            \
    Intern::SkipTo(*db.reader, fieldVar.offset);                                                                 \
    ptrVar = ReadPointer(db)

template <int error_policy, typename T>
bool Structure::ReadFieldPtr(std::shared_ptr<T>& out, const char* fieldName, const FileDatabase& db,
                             bool no_recursion) const {
    const Intern::ReaderPosition old(*db.reader);
    Pointer ptr;
    const Field* field = nullptr;
    try {
        VX_BLEND_POINTER_FIELD(f, ptr);
        field = &f;
    } catch (const Error& e) {
        _defaultInitializer<error_policy>(out, e.what());
        old.Restore();
        return false;
    }
    bool cached;
    if constexpr (std::is_same<T, FileOffset>::value) {
        out.reset();
        if (ptr.val) {
            const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
            out = std::make_shared<FileOffset>();
            out->val = block->data_start + (ptr.val - block->old_address.val);
        }
        cached = false;
    } else {
        cached = ResolvePointer(out, ptr, db, *field, no_recursion);
    }
    if (!no_recursion) old.Restore();
    ++db.statistics.fields_read;
    return cached;
}

template <int error_policy, typename T>
bool Structure::ReadFieldPtr(vector<T>& out, const char* fieldName, const FileDatabase& db, bool no_recursion) const {
    const Intern::ReaderPosition old(*db.reader);
    Pointer ptr;
    const Field* field = nullptr;
    try {
        VX_BLEND_POINTER_FIELD(f, ptr);
        field = &f;
    } catch (const Error& e) {
        if (error_policy == ErrorPolicy_Fail) throw;
        if (error_policy == ErrorPolicy_Warn) GlobalLog::LogWarn(e.what());
        out.reset();
        old.Restore();
        return false;
    }
    const bool cached = ResolvePointer(out, ptr, db, *field, no_recursion);
    if (!no_recursion) old.Restore();
    ++db.statistics.fields_read;
    return cached;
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
    bool all = true;
    for (size_t i = 0; i < N; ++i) all = ResolvePointer(out[i], ptrs[i], db, *field) && all;
    old.Restore();
    ++db.statistics.fields_read;
    return all;
}

#undef VX_BLEND_POINTER_FIELD

inline const FileBlockHead* Structure::LocateFileBlockForAddress(const Pointer& ptr, const FileDatabase& db) const {
    // The last block whose address is not above the pointer; the first of equals.
    auto it = std::upper_bound(db.blocks.begin(), db.blocks.end(), ptr,
                               [](const Pointer& p, const FileBlockHead& b) { return p.val < b.old_address.val; });
    if (it == db.blocks.begin()) {
        throw DeadlyImportError(Formatter::format("Failure resolving pointer 0x")
                                << std::hex << ptr.val << ", no file block falls into this address range");
    }
    --it;
    const uint64_t at = it->old_address.val;
    it = std::lower_bound(db.blocks.begin(), it + 1, at,
                          [](const FileBlockHead& b, uint64_t a) { return b.old_address.val < a; });
    if (ptr.val - it->old_address.val >= it->size) {
        throw DeadlyImportError(Formatter::format("Failure resolving pointer 0x")
                                << std::hex << ptr.val << ", nearest file block starting at 0x" << it->old_address.val
                                << " ends at 0x" << it->old_address.val + it->size);
    }
    return &*it;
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

} // namespace Intern

template <typename T>
bool Structure::ResolvePointer(std::shared_ptr<T>& out, const Pointer& ptr, const FileDatabase& db, const Field& f,
                               bool no_recursion) const {
    out.reset();
    if (!ptr.val) return false;
    const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
    const Structure& s = Intern::CheckedTarget(db, f, *block);

    db.object_cache.get(s, out, ptr);
    if (out) return true;

    const Intern::ReaderPosition old(*db.reader);
    db.reader->SetCurrentPos(Intern::TargetPosition(*block, ptr));
    out = db.object_cache.set(s, std::make_shared<T>(), ptr);
    // Named before conversion, so a reference back to it during its own
    // conversion, or through an untyped field, knows what it is.
    out->structureName = s.name.c_str();
    if (!no_recursion) {
        const Intern::DepthGuard depth(db);
        s.Convert(*out, db);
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
    const Structure& s = db.dna[block->sdna_index];

    db.object_cache.get(s, out, ptr);
    if (out) return true;

    const Intern::ReaderPosition old(*db.reader);
    db.reader->SetCurrentPos(Intern::TargetPosition(*block, ptr));
    const ConverterPair pair = db.dna.GetBlobToStructureConverter(s, db);
    if (!pair.allocate) {
        GlobalLog::LogWarn("Failed to find a converter for the `", s.name, "` structure");
        return false;
    }
    out = db.object_cache.set(s, (s.*pair.allocate)(), ptr);
    out->structureName = s.name.c_str();
    {
        const Intern::DepthGuard depth(db);
        (s.*pair.convert)(out, db);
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

template <typename T>
bool Structure::ResolvePointer(vector<std::shared_ptr<T>>& out, const Pointer& ptr, const FileDatabase& db,
                               const Field& f, bool) const {
    out.reset();
    if (!ptr.val) return false;
    const FileBlockHead* block = LocateFileBlockForAddress(ptr, db);
    const Intern::ReaderPosition old(*db.reader);
    db.reader->SetCurrentPos(Intern::TargetPosition(*block, ptr));
    const size_t width = db.is_64bit ? 8 : 4;
    const size_t n = (block->size - static_cast<size_t>(ptr.val - block->old_address.val)) / width;
    out.resize(n);
    for (auto& e : out) {
        const Pointer p = ReadPointer(db);
        ResolvePointer(e, p, db, f);
    }
    old.Restore();
    return false;
}

template <typename T>
void ObjectCache::get(const Structure& s, std::shared_ptr<T>& out, const Pointer& ptr) const {
    auto& map = Slot(s);
    const auto it = map.find(ptr);
    if (it == map.end()) return;
    T* object;
    if constexpr (std::is_same<T, ElemBase>::value) {
        object = it->second.get();
    } else {
        // A damaged dictionary can make one block the target of fields of
        // different kinds; the object made first decides.
        object = dynamic_cast<T*>(it->second.get());
        if (!object) throw DeadlyImportError("BLEND: One block is read as two different kinds of structure");
    }
    out = std::shared_ptr<T>(std::shared_ptr<void>(), object);
    ++db.statistics.cache_hits;
}

template <typename T>
std::shared_ptr<T> ObjectCache::set(const Structure& s, std::shared_ptr<T> in, const Pointer& ptr) const {
    T* raw = in.get();
    Slot(s)[ptr] = std::move(in);
    ++db.statistics.cached_objects;
    return std::shared_ptr<T>(std::shared_ptr<void>(), raw);
}

inline std::map<Pointer, std::shared_ptr<ElemBase>>& ObjectCache::Slot(const Structure& s) const {
    if (s.cache_slot == static_cast<size_t>(-1)) {
        s.cache_slot = db.next_cache_slot++;
        caches.emplace_back();
    }
    return caches[s.cache_slot];
}

} // namespace Blender
} // namespace Vorlix
