// The frame of the generated entity classes: ObjectHelper<T, N> (the derived
// flags of one class level and its construct function) and GenericFill<T>
// (one fill per class, specialised in the generated code), with the steps
// every converting fill takes per attribute.
#pragma once

#include "formats/step/StepFile.h"

#include <bitset>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

namespace Vorlix {
namespace STEP {

/** Fills the attributes of `in` that belong to T and its supertypes; returns
 *  the index of the first argument after them. Specialised for every class. */
template <typename T>
size_t GenericFill(const DB& db, const EXPRESS::LIST& params, T* in);

/** Second base of every entity class T with N own explicit attributes. */
template <typename T, size_t N>
struct ObjectHelper : virtual Object {
    /** Flag k: own attribute k of T was given as derived ('*'). */
    std::bitset<N> derived_flags;

    /** Builds a T from a record's arguments; the caller owns the result. */
    static Object* Construct(const DB& db, const EXPRESS::LIST& params);
};

template <typename T, size_t N>
Object* ObjectHelper<T, N>::Construct(const DB& db, const EXPRESS::LIST& params) {
    T* impl = new T();
    try {
        GenericFill<T>(db, params, impl);
    } catch (...) {
        delete impl;
        throw;
    }
    return impl;
}

/** TypeError "expected N arguments to Class" when the list is shorter than N. */
inline void RequireArguments(const EXPRESS::LIST& params, size_t count, const char* className) {
    if (params.GetSize() < count) {
        throw TypeError("expected " + std::to_string(count) + " arguments to " + className);
    }
}

/** Converts one argument; a TypeError gets the attribute's suffix appended. */
template <typename M>
void ConvertAttribute(M& member, const std::shared_ptr<const EXPRESS::DataType>& arg, const DB& db,
                      const char* suffix) {
    try {
        GenericConvert(member, arg, db);
    } catch (const TypeError& error) {
        throw TypeError(std::string(error.what()) + suffix);
    }
}

/** One attribute: '$' leaves an optional member unset, anything else is converted. */
template <typename M>
void FillAttribute(M& member, const EXPRESS::LIST& params, size_t index, const DB& db,
                   const char* suffix) {
    ConvertAttribute(member, params[index], db, suffix);
}

template <typename M>
void FillAttribute(Maybe<M>& member, const EXPRESS::LIST& params, size_t index, const DB& db,
                   const char* suffix) {
    const std::shared_ptr<const EXPRESS::DataType>& arg = params[index];
    if (arg->ToPtr<EXPRESS::UNSET>()) {
        return;
    }
    ConvertAttribute(member, arg, db, suffix);
}

/** One attribute of a class with subclasses: '*' sets the class's flag k. */
template <typename M, size_t N>
void FillDerivable(M& member, const EXPRESS::LIST& params, size_t index, const DB& db,
                   std::bitset<N>& flags, size_t flag, const char* suffix) {
    if (params[index]->ToPtr<EXPRESS::ISDERIVED>()) {
        flags.set(flag);
        return;
    }
    FillAttribute(member, params, index, db, suffix);
}

} // namespace STEP
} // namespace Vorlix
