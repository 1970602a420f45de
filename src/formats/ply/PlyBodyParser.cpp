// The body of a PLY document: the values of every element, ASCII or binary.
#include "formats/ply/PlyParser.h"

#include "formats/ply/PLYImporter.h"

#include <vorlix/DefaultLogger.h>

#include "common/ByteSwapper.h"
#include "common/CountCheck.h"
#include "common/ParsingUtils.h"
#include "common/StringFormatter.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <cstring>


namespace Vorlix {
namespace PLY {

namespace {

using ValueUnion = PropertyInstance::ValueUnion;

// The caller guarantees that GetTypeSize(type) bytes are readable at p; nothing is checked here.
// Integers narrower than 32 bits are widened into mInt or mUInt, so later code needs only one
// member per signedness.
template <bool BigEndian>
inline ValueUnion ReadBinaryValue(const char* p, EDataType type) {
    ValueUnion v;
    // Clearing the widest member first leaves the bytes that a narrower member does not cover at
    // zero, and makes an invalid type come back as 0.
    v.mDouble = 0.0;
    switch (type) {
    case EDataType_Char:
        // The cast fixes the sign, because plain char may be signed or unsigned depending on the
        // platform: byte 0xFF gives -1 here and 255 in the unsigned case below.
        v.mInt = static_cast<int8_t>(*p);
        break;
    case EDataType_UChar:
        v.mUInt = static_cast<uint8_t>(*p);
        break;
    case EDataType_Short:
    case EDataType_UShort: {
        uint16_t u;
        // memcpy rather than a pointer cast, since values in the body follow each other without
        // padding and p may be unaligned.
        std::memcpy(&u, p, 2);
        if (BigEndian) {
            ByteSwap::Swap(&u);
        }
        if (type == EDataType_Short) {
            v.mInt = static_cast<int16_t>(u);
        } else {
            v.mUInt = u;
        }
        break;
    }
    case EDataType_Int:
    case EDataType_UInt:
    case EDataType_Float: {
        uint32_t u;
        std::memcpy(&u, p, 4);
        if (BigEndian) {
            ByteSwap::Swap(&u);
        }
        // Int, unsigned int and float all start at the union's first byte, so copying the swapped
        // bit pattern serves whichever member the type selects.
        std::memcpy(&v, &u, 4);
        break;
    }
    case EDataType_Double: {
        uint64_t u;
        std::memcpy(&u, p, 8);
        if (BigEndian) {
            ByteSwap::Swap(&u);
        }
        std::memcpy(&v.mDouble, &u, 8);
        break;
    }
    default:
        break;
    }
    return v;
}

// Bytes that every instance of the element takes at least: in a binary body
// its scalars and list counts, in an ASCII body one character per property
// (one line for elements whose lines are skipped).
uint64_t MinimumInstanceSize(const Element& element, bool binary) {
    // Three properties in an ASCII body thus count as 3 bytes per instance, while a skipped
    // element counts 1. This is a lower bound and not the real size, which is enough to reject
    // absurd counts.
    if (!binary) {
        const bool read = element.mSemantic != EElementSemantic_Invalid && !element.mProperties.empty();
        return read ? element.mProperties.size() : 1u;
    }
    uint64_t size = 0;
    for (const Property& prop : element.mProperties) {
        // A list may be empty, so only its count is certain. Three float scalars and a list with a
        // uchar count give 4 + 4 + 4 + 1 = 13 bytes.
        size += GetTypeSize(prop.mIsList ? prop.mCountType : prop.mType);
    }
    return size;
}

// Logs the reason with the reader's prefix and keeps it, with the position
// to blame, for the error the reader throws.
void Fail(ParseFailure* failure, const char* at, const std::string& reason) {
    PLYImporter::LogError(reason);
    // Callers may pass no failure record; the reason is then only logged.
    if (failure) {
        failure->mReason = reason;
        failure->mAt = at;
    }
}

// The instance number is zero-based, so the last instance of an element with 10 instances is
// reported as 9.
void FailTruncated(ParseFailure* failure, const char* at, const Element& element, unsigned int instance) {
    Fail(failure, at,
         Formatter::format("the body ends inside instance ") << instance << " of " << element.mCount << " of element '"
                                                              << NameOf(element) << "'");
}

// Checks that the declared counts fit into the body before anything is
// allocated for them.
bool CheckDeclaredCounts(const std::vector<Element>& elements, size_t available, bool binary,
                         ParseFailure* failure) {
    uint64_t needed = 0;
    for (const Element& element : elements) {
        const uint64_t each = MinimumInstanceSize(element, binary);
        // A binary element without properties takes no bytes, so no count of it can be too large
        // for the body.
        if (each == 0 || element.mCount == 0) {
            continue;
        }
        // The comparison keeps the unsigned subtraction from wrapping to a huge remainder.
        const uint64_t remaining = needed <= available ? available - needed : 0;
        // Each element is measured against what the earlier ones leave over. With a body of 100
        // bytes, 5 instances of 12 bytes leave 40, so a following element with 4 instances of 12
        // bytes is refused, although its 48 bytes would fit alone.
        if (!CountFits(element.mCount, each, remaining)) {
            // The position is null because no value has been read yet: the fault lies in the
            // declared count and not at a place in the body.
            Fail(failure, nullptr,
                 Formatter::format("element '") << NameOf(element) << "' declares " << element.mCount
                                                << " instances, more than the " << available
                                                << " bytes of the body can hold");
            return false;
        }
        // The product is taken in 64 bits and was just found to fit into the remaining bytes, so
        // neither it nor the sum can overflow.
        needed += element.mCount * each;
    }
    return true;
}

// A value holding the bytes of `raw`, its other bytes cleared.
template <typename Raw>
inline ValueUnion FromRaw(Raw raw) {
    // Raw must not be larger than the union. Its type also decides how small integers are widened,
    // which is why callers pass int32_t for signed sources and uint32_t for unsigned ones.
    ValueUnion v;
    v.mDouble = 0.0;
    std::memcpy(&v, &raw, sizeof(Raw));
    return v;
}

// One ASCII value of a valid type; returns the position after it.
inline const char* ParseAsciiValue(const char* c, EDataType type, ValueUnion* value) {
    switch (type) {
    case EDataType_Char:
    case EDataType_Short:
    case EDataType_Int:
        value->mInt = strtol10(c, &c);
        break;
    case EDataType_UChar:
    case EDataType_UShort:
    case EDataType_UInt:
        value->mUInt = strtoul10(c, &c);
        break;
    case EDataType_Float: {
        float f = 0.0f;
        c = fast_atoreal_move<float>(c, f);
        value->mFloat = f;
        break;
    }
    case EDataType_Double: {
        float f = 0.0f;
        c = fast_atoreal_move<float>(c, f);
        value->mDouble = f;
        break;
    }
    // For an invalid type neither the position nor *value changes, which is why the caller has to
    // rule it out first.
    default:
        break;
    }
    return c;
}

// Blanks and "comment" lines before an instance; most instances have neither.
inline void SkipInstanceComments(const char*& c) {
    // A cheap test of one character saves the call for ordinary instances: a number never starts
    // with 'c', the first letter of "comment".
    if (IsSpace(*c) || *c == 'c') {
        DOM::SkipComments(c, &c);
    }
}

void WarnPropertyInstance() {
    DefaultLogger::get()->warn("Unable to parse property instance. Skipping this element instance");
}

// Only truncation stops the parse. A short or damaged line is repaired, logged and still counts as
// Ok.
enum class AsciiResult { Ok, Truncated };

// One ASCII property instance; its values are appended to the list. A value
// missing at a line end is logged and replaced (a scalar by 0; a list keeps
// the items read); the text ending before it is reported as truncation.
AsciiResult ParseAsciiProperty(const char*& c, const Property& prop, ElementInstanceList* list) {
    // SkipSpaces fails at a line end as well as at the terminating zero, so the character it
    // stopped on tells a missing value from the end of the text.
    if (!SkipSpaces(c, &c)) {
        if (*c == '\0') {
            return AsciiResult::Truncated;
        }
        WarnPropertyInstance();
        SkipLine(c, &c);
        // For a list this zero lands in the count slot and makes the list empty. Something must be
        // pushed either way, because the values are stored without markers and a missing slot
        // would shift every later property.
        list->PushBack(PropertyInstance::DefaultValue(prop.mIsList ? prop.mCountType : prop.mType));
        return AsciiResult::Ok;
    }

    // Starts with all bytes cleared, since parsing writes only the member that belongs to the
    // type.
    ValueUnion value = FromRaw<uint32_t>(0);
    if (!prop.mIsList) {
        c = ParseAsciiValue(c, prop.mType, &value);
        list->PushBack(value);
        SkipSpacesAndLineEnd(&c);
        return AsciiResult::Ok;
    }

    c = ParseAsciiValue(c, prop.mCountType, &value);
    const unsigned int count = PropertyInstance::ConvertValue<unsigned int>(value, prop.mCountType);
    // Remembered as an index and not as a pointer: the PushBack calls below may grow the array and
    // move it.
    const size_t countSlot = list->NumValues();
    // Holds the place of the count in front of the items; it is overwritten once the number of
    // items really read is known.
    list->PushBack(value);
    unsigned int read = 0;
    for (; read < count; ++read) {
        if (!SkipSpaces(c, &c)) {
            if (*c == '\0') {
                return AsciiResult::Truncated;
            }
            break;
        }
        const char* before = c;
        c = ParseAsciiValue(c, prop.mType, &value);
        // No character was consumed, so the text is not a number. Without this test the loop would
        // append the same value again until the announced count is reached.
        if (c == before) {
            break;
        }
        list->PushBack(value);
    }
    // The stored count must match the items that follow it, or a reader would step into the next
    // property. The line "4 0 1 2" announces four items but stores the values 3, 0, 1, 2. The slot
    // also becomes an unsigned int here, whatever type the count had in the file.
    list->At(countSlot) = FromRaw(read);
    if (read < count) {
        // Fewer items than the count announced: keep those read and go on
        // with the next line.
        WarnPropertyInstance();
        SkipLine(c, &c);
        return AsciiResult::Ok;
    }
    // Also consumes the line break after the last item, so that the next instance does not begin
    // at a line end and look as if its first value were missing.
    SkipSpacesAndLineEnd(&c);
    return AsciiResult::Ok;
}

// Decodes n consecutive binary values of one type; returns the position after them.
template <bool BigEndian>
const char* DecodeRun(const char* c, EDataType type, size_t n, ValueUnion* dst) {
    // Neither the source nor the target is checked. Callers must have verified that n values of
    // this type lie before the end of the body and that dst has room for n slots; every value
    // takes a whole union, however small it is in the file.
    switch (type) {
    case EDataType_Char:
        for (size_t k = 0; k < n; ++k) {
            dst[k] = FromRaw<int32_t>(static_cast<int8_t>(c[k]));
        }
        return c + n;
    case EDataType_UChar:
        for (size_t k = 0; k < n; ++k) {
            dst[k] = FromRaw<uint32_t>(static_cast<uint8_t>(c[k]));
        }
        return c + n;
    case EDataType_Short:
    case EDataType_UShort:
        for (size_t k = 0; k < n; ++k, c += 2) {
            uint16_t u;
            std::memcpy(&u, c, 2);
            if (BigEndian) {
                ByteSwap::Swap(&u);
            }
            // Going through int16_t first extends the sign: the bits 0xFFFE become -2 for a short
            // and 65534 for an unsigned short.
            dst[k] = type == EDataType_Short ? FromRaw<int32_t>(static_cast<int16_t>(u)) : FromRaw<uint32_t>(u);
        }
        return c;
    case EDataType_Int:
    case EDataType_UInt:
    case EDataType_Float:
        // The same four bytes for all three types.
        for (size_t k = 0; k < n; ++k, c += 4) {
            uint32_t u;
            std::memcpy(&u, c, 4);
            if (BigEndian) {
                ByteSwap::Swap(&u);
            }
            dst[k] = FromRaw(u);
        }
        return c;
    case EDataType_Double:
        for (size_t k = 0; k < n; ++k, c += 8) {
            uint64_t u;
            std::memcpy(&u, c, 8);
            if (BigEndian) {
                ByteSwap::Swap(&u);
            }
            std::memcpy(&dst[k], &u, 8);
        }
        return c;
    default:
        return c;
    }
}

using Detail::BinaryField;

// Reads the count in front of a binary list; the caller has checked that its bytes are there.
template <bool BigEndian>
inline unsigned int ReadCount(const char* c, EDataType type) {
    return PropertyInstance::ConvertValue<unsigned int>(ReadBinaryValue<BigEndian>(c, type), type);
}

// Elements without lists have a fixed instance size and need one check for the whole block.
// Elements with lists are walked twice, first to validate and measure, then to decode. On success
// *out is the position after the element; on failure it is left alone and the reason is in
// failure.
template <bool BigEndian>
bool ParseBinaryInstances(const char* text, const char* end, const char** out, const Element& element,
                          ElementInstanceList* list, ParseFailure* failure, bool inPlace) {
    const unsigned int count = element.mCount;
    const size_t numProps = element.mProperties.size();
    // An element that is not kept must still be measured: a binary body has no line ends to skip
    // by, and the next element starts right after this one.
    const bool keep = element.mSemantic != EElementSemantic_Invalid && numProps != 0;
    const std::vector<BinaryField> fields = Detail::BinaryLayout(element.mProperties);

    bool hasLists = false;
    size_t fixedSize = 0;
    for (const BinaryField& f : fields) {
        // A run of 0 marks a list field; scalar fields have a run of at least 1.
        hasLists |= f.run == 0;
        fixedSize += f.run == 0 ? f.countSize : f.run * f.size;
    }

    const char* c = text;
    if (!hasLists) {
        const size_t available = static_cast<size_t>(end - c);
        if (!CountFits(count, fixedSize, available)) {
            // The number of whole instances that fit is also the index of the one that is cut off.
            // With 12 bytes per instance and 30 bytes left, 2 fit, and the error blames instance 2
            // at byte 24.
            const size_t fitting = available / fixedSize;
            FailTruncated(failure, c + fitting * fixedSize, element, static_cast<unsigned int>(fitting));
            return false;
        }
        if (!keep) {
            *out = c + fixedSize * count;
            return true;
        }
        // Only the byte range is recorded and nothing is decoded until an InstanceCursor walks it.
        // The text therefore has to stay alive and unchanged as long as the list is in use.
        if (inPlace) {
            *out = c + fixedSize * count;
            list->SetInPlace(c, *out, BigEndian, numProps * count);
            list->mNumInstances = count;
            return true;
        }
        // All slots are obtained at once, so dst stays valid while the loops below write through
        // it.
        ValueUnion* dst = list->Extend(numProps * count);
        if (fields.size() == 1) {
            // One type throughout: a single run over the whole element.
            c = DecodeRun<BigEndian>(c, fields[0].type, numProps * count, dst);
        } else {
            // Types are mixed, so each instance is decoded field by field. Three floats followed
            // by three uchars make two runs of 3 and fill six slots per instance.
            for (unsigned int i = 0; i < count; ++i) {
                for (const BinaryField& f : fields) {
                    c = DecodeRun<BigEndian>(c, f.type, f.run, dst);
                    dst += f.run;
                }
            }
        }
        list->mNumInstances = count;
        *out = c;
        return true;
    }

    // Lists: check every count against the bytes left and size the storage,
    // then decode without further checks.
    size_t total = 0;
    for (unsigned int i = 0; i < count; ++i) {
        for (const BinaryField& f : fields) {
            const size_t left = static_cast<size_t>(end - c);
            if (f.run != 0) {
                if (!CountFits(f.run, f.size, left)) {
                    FailTruncated(failure, c, element, i);
                    return false;
                }
                c += f.run * f.size;
                total += f.run;
                continue;
            }
            // This must come before the count is read, and it also keeps left - f.countSize below
            // from wrapping.
            if (left < f.countSize) {
                FailTruncated(failure, c, element, i);
                return false;
            }
            const unsigned int items = ReadCount<BigEndian>(c, f.countType);
            c += f.countSize;
            if (!CountFits(items, f.size, left - f.countSize)) {
                // c has already moved past the count, so the count's size is taken off again to
                // blame the count itself and not the items.
                Fail(failure, c - f.countSize,
                     Formatter::format("a list of ") << items << " items in instance " << i << " of element '"
                                                     << NameOf(element) << "' runs past the end of the file");
                return false;
            }
            c += items * f.size;
            // The extra slot is for the count, which is stored in front of the items: a list of 3
            // takes 4 slots.
            total += 1u + items;
        }
    }
    *out = c;
    // The walk above was needed only to find where the next element begins.
    if (!keep) {
        return true;
    }
    if (inPlace) {
        list->SetInPlace(text, c, BigEndian, total);
        list->mNumInstances = count;
        return true;
    }

    // The first pass found the exact number of slots, so a single allocation suffices and dst
    // never has to be refreshed.
    ValueUnion* dst = list->Extend(total);
    c = text;
    for (unsigned int i = 0; i < count; ++i) {
        for (const BinaryField& f : fields) {
            if (f.run != 0) {
                c = DecodeRun<BigEndian>(c, f.type, f.run, dst);
                dst += f.run;
                continue;
            }
            // The count is read a second time from the same bytes, so the checks of the first pass
            // still hold for it.
            const unsigned int items = ReadCount<BigEndian>(c, f.countType);
            c += f.countSize;
            *dst++ = FromRaw(items);
            c = DecodeRun<BigEndian>(c, f.type, items, dst);
            dst += items;
        }
    }
    list->mNumInstances = count;
    return true;
}

} // namespace

// Sizes are those in the file and not those of the decoded union. 0 stands for an invalid type,
// which ParseValueBinary relies on to refuse it.
unsigned int GetTypeSize(EDataType type) {
    switch (type) {
    case EDataType_Char:
    case EDataType_UChar:
        return 1;
    case EDataType_Short:
    case EDataType_UShort:
        return 2;
    case EDataType_Int:
    case EDataType_UInt:
    case EDataType_Float:
        return 4;
    case EDataType_Double:
        return 8;
    default:
        return 0;
    }
}

// Joins neighbouring scalars of the same type into one run so that they can be decoded by a single
// loop. Float x, y, z, then uchar red, green, blue, then a list become three fields with runs 3, 3
// and 0.
std::vector<BinaryField> Detail::BinaryLayout(const std::vector<Property>& props) {
    std::vector<BinaryField> fields;
    for (const Property& prop : props) {
        // A list always gets a field of its own, and its run of 0 stops scalars behind it from
        // being joined to those in front of it.
        if (prop.mIsList) {
            fields.push_back({prop.mType, prop.mCountType, 0, GetTypeSize(prop.mType), GetTypeSize(prop.mCountType)});
        } else if (!fields.empty() && fields.back().run != 0 && fields.back().type == prop.mType) {
            ++fields.back().run;
        } else {
            fields.push_back({prop.mType, EDataType_Invalid, 1, GetTypeSize(prop.mType), 0});
        }
    }
    return fields;
}

// ---------------------------------------------------------------------------
// Values

PropertyInstance::ValueUnion PropertyInstance::DefaultValue(EDataType) {
    // The type does not matter: with all bytes cleared, every integer and floating-point member
    // reads as 0.
    ValueUnion v;
    v.mDouble = 0.0;
    return v;
}

// Returns false only for an invalid type. Text that is not a number can still give true, so a
// caller that cares has to compare *out with text.
bool PropertyInstance::ParseValue(const char* text, const char** out, EDataType type, ValueUnion* value) {
    if (type == EDataType_Invalid) {
        *out = text;
        return false;
    }
    *out = ParseAsciiValue(text, type, value);
    return true;
}

// There is no end pointer, so the caller must make sure that GetTypeSize(type) bytes are available
// at text.
bool PropertyInstance::ParseValueBinary(const char* text, const char** out, EDataType type, ValueUnion* value,
                                        bool bigEndian) {
    const unsigned int size = GetTypeSize(type);
    if (size == 0) {
        *out = text;
        return false;
    }
    *value = bigEndian ? ReadBinaryValue<true>(text, type) : ReadBinaryValue<false>(text, type);
    *out = text + size;
    return true;
}

// ---------------------------------------------------------------------------
// Bodies

void ElementInstanceList::Reserve(size_t capacity) {
    // Storage never shrinks, and a smaller request leaves pointers into it valid. A larger one
    // moves the values and invalidates them.
    if (capacity <= mCapacity) {
        return;
    }
    std::unique_ptr<ValueUnion[]> values(new ValueUnion[capacity]);
    if (mSize) {
        std::memcpy(values.get(), mValues.get(), mSize * sizeof(ValueUnion));
    }
    mValues = std::move(values);
    mCapacity = capacity;
}

// Switches the list to undecoded bytes. mSize then counts values that exist only in the body, so
// nothing may be appended afterwards: Reserve would try to copy mSize values out of the released
// array.
void ElementInstanceList::SetInPlace(const char* begin, const char* end, bool bigEndian, size_t numValues) {
    mValues.reset();
    mCapacity = 0;
    mSize = numValues;
    mInPlace = begin;
    mInPlaceEnd = end;
    mBigEndian = bigEndian;
}

// Doubling keeps the cost of repeated appends low. An empty list that needs 1 slot gets 64, and a
// full one of 64 that needs 65 gets 128.
void ElementInstanceList::Grow(size_t needed) {
    Reserve(std::max<size_t>(needed, std::max<size_t>(mCapacity * 2, 64)));
}

// The text has to end with a zero character, because that is what stops the ASCII reading; end
// serves only to bound the reservation.
bool ElementInstanceList::ParseInstanceList(const char* text, const char* end, const char** out,
                                            const Element* element, ElementInstanceList* list,
                                            ParseFailure* failure) {
    const char* c = text;
    const unsigned int count = element->mCount;
    const std::vector<Property>& props = element->mProperties;

    if (element->mSemantic == EElementSemantic_Invalid || props.empty()) {
        // A skipped element is passed over line by line, one line per instance, without looking at
        // the values. Comment lines in between do not count as instances.
        for (unsigned int i = 0; i < count; ++i) {
            DOM::SkipComments(c, &c);
            if (*c == '\0') {
                FailTruncated(failure, c, *element, i);
                return false;
            }
            SkipLine(c, &c);
        }
        list->mNumInstances = 0;
        *out = c;
        return true;
    }

    size_t scalars = 0;
    size_t lists = 0;
    for (const Property& prop : props) {
        (prop.mIsList ? lists : scalars) += 1;
    }
    // Scalars exactly, list items by a guess bounded by the text left.
    const size_t available = static_cast<size_t>(end - c);
    // For 100 instances with one list property and 5000 bytes left this reserves 100 + min(300,
    // 5000) = 400 slots, exactly enough for triangles with their counts. Longer lists make the
    // array grow, while the bound keeps a large declared count from reserving items the text
    // cannot hold.
    list->Reserve(static_cast<size_t>(count) * (scalars + lists) +
                  std::min<size_t>(static_cast<size_t>(count) * lists * 3, available));

    for (unsigned int i = 0; i < count; ++i) {
        SkipInstanceComments(c);
        // Taken after the comments, so that skipping them does not pass for progress in the test
        // below.
        const char* start = c;
        for (const Property& prop : props) {
            if (ParseAsciiProperty(c, prop, list) == AsciiResult::Truncated) {
                FailTruncated(failure, c, *element, i);
                return false;
            }
        }
        // If no property moved the position, the following instances would stop at the same text
        // and be filled with made-up values, so the parse fails here.
        if (c == start) {
            Fail(failure, start,
                 Formatter::format("unreadable text in instance ") << i << " of element '" << NameOf(*element)
                                                                   << "'");
            return false;
        }
    }
    list->mNumInstances = count;
    *out = c;
    return true;
}

// The byte order is fixed once for the element as a template argument, so the decoding loops need
// not decide it for each value.
bool ElementInstanceList::ParseInstanceListBinary(const char* text, const char* end, const char** out,
                                                  const Element* element, ElementInstanceList* list,
                                                  bool bigEndian, ParseFailure* failure, bool inPlace) {
    return bigEndian ? ParseBinaryInstances<true>(text, end, out, *element, list, failure, inPlace)
                     : ParseBinaryInstances<false>(text, end, out, *element, list, failure, inPlace);
}

namespace {

// The body of every element in header order, read by parseList, after the
// declared counts were checked against the bytes of the body.
template <typename ParseList>
bool ParseBodies(DOM& dom, const char* text, const char* end, const char** out, bool binary,
                 ParseList parseList) {
    // Comes before the data is allocated, so that a header with an impossible count is refused
    // cheaply.
    if (!CheckDeclaredCounts(dom.mElements, static_cast<size_t>(end - text), binary, &dom.mFailure)) {
        return false;
    }
    dom.mElementData.clear();
    // Entry i of mElementData belongs to entry i of mElements. Skipped elements keep an entry too,
    // or the indices would drift apart.
    dom.mElementData.resize(dom.mElements.size());
    const char* c = text;
    for (size_t i = 0; i < dom.mElements.size(); ++i) {
        // parseList takes c by reference and moves it past the element, which is where the next
        // one starts. On failure the remaining entries stay empty and *out is not set.
        if (!parseList(c, &dom.mElements[i], &dom.mElementData[i])) {
            return false;
        }
    }
    *out = c;
    return true;
}

} // namespace

bool DOM::ParseElementInstanceLists(const char* text, const char* end, const char** out) {
    DefaultLogger::get()->debug("PLY::DOM::ParseElementInstanceLists() begin");
    // The lambda passes the address of c as the output position, which is how ParseBodies sees the
    // progress.
    const bool ok =
        ParseBodies(*this, text, end, out, false,
                    [end, failure = &mFailure](const char*& c, const Element* element, ElementInstanceList* list) {
                        return ElementInstanceList::ParseInstanceList(c, end, &c, element, list, failure);
                    });
    if (ok) {
        DefaultLogger::get()->debug("PLY::DOM::ParseElementInstanceLists() succeeded");
    }
    return ok;
}

bool DOM::ParseElementInstanceListsBinary(const char* text, const char* end, const char** out, bool bigEndian,
                                          bool inPlace) {
    DefaultLogger::get()->debug("PLY::DOM::ParseElementInstanceListsBinary() begin");
    const bool ok = ParseBodies(*this, text, end, out, true,
                                [end, bigEndian, inPlace, failure = &mFailure](
                                    const char*& c, const Element* element, ElementInstanceList* list) {
                                    return ElementInstanceList::ParseInstanceListBinary(c, end, &c, element, list,
                                                                                        bigEndian, failure, inPlace);
                                });
    if (ok) {
        DefaultLogger::get()->debug("PLY::DOM::ParseElementInstanceListsBinary() succeeded");
    }
    return ok;
}

bool DOM::ParseInstance(const char* text, const char* end, DOM* out) {
    DefaultLogger::get()->debug("PLY::DOM::ParseInstance() begin");
    const char* c = text;
    // The order matters: ParseHeader fills the element list and moves c to the start of the body,
    // and both are needed by the second call, which is not made when the header fails.
    if (!out->ParseHeader(c, &c, false) || !out->ParseElementInstanceLists(c, end, &c)) {
        DefaultLogger::get()->debug("PLY::DOM::ParseInstance() failure");
        return false;
    }
    DefaultLogger::get()->debug("PLY::DOM::ParseInstance() succeeded");
    return true;
}

// With inPlace the document refers to the bytes between text and end, so that buffer must outlive
// every cursor over it.
bool DOM::ParseInstanceBinary(const char* text, const char* end, DOM* out, bool bigEndian, bool inPlace) {
    DefaultLogger::get()->debug("PLY::DOM::ParseInstanceBinary() begin");
    const char* c = text;
    if (!out->ParseHeader(c, &c, true) || !out->ParseElementInstanceListsBinary(c, end, &c, bigEndian, inPlace)) {
        DefaultLogger::get()->debug("PLY::DOM::ParseInstanceBinary() failure");
        return false;
    }
    DefaultLogger::get()->debug("PLY::DOM::ParseInstanceBinary() succeeded");
    return true;
}

// ---------------------------------------------------------------------------
// Walking

InstanceCursor::InstanceCursor(const Element& element, const ElementInstanceList& list)
    : mNext(list.Values()),
      mEnd(list.Values() ? list.Values() + list.NumValues() : nullptr),
      mRemaining(list.mNumInstances),
      mStride(element.mProperties.size()),
      mInPlace(list.InPlaceBegin()),
      mInPlaceEnd(list.InPlaceEnd()),
      mBigEndian(list.InPlaceBigEndian()) {
    mOffsets.resize(element.mProperties.size());
    mIsList.resize(element.mProperties.size());
    for (size_t p = 0; p < element.mProperties.size(); ++p) {
        // Without lists every property takes exactly one slot, so property p is at offset p in
        // each instance. DecodeInPlace replaces these offsets when lists push later properties
        // back.
        mOffsets[p] = p;
        mIsList[p] = element.mProperties[p].mIsList;
        mHasLists |= element.mProperties[p].mIsList;
    }
    if (mInPlace) {
        mFields = Detail::BinaryLayout(element.mProperties);
        // Room for one decoded instance at a time, which each following instance overwrites; it
        // grows if a list turns out longer.
        mScratch.resize(std::max<size_t>(element.mProperties.size(), 16));
        mCurrent = mScratch.data();
    }
}

// Decodes the instance at mInPlace into the scratch array and records in mOffsets where each
// property starts. Three float scalars and a list with a uchar count and 3 int items use 12 + 1 +
// 12 = 25 bytes and 7 slots, with offsets 0, 1, 2 and 3; the offset of a list is that of its
// count.
template <bool BigEndian>
bool InstanceCursor::DecodeInPlace() {
    const char* c = mInPlace;
    size_t v = 0;
    size_t p = 0;
    for (const BinaryField& f : mFields) {
        const size_t left = static_cast<size_t>(mInPlaceEnd - c);
        if (f.run != 0) {
            if (left < f.run * f.size) {
                return false;
            }
            if (mScratch.size() < v + f.run) {
                // Resizing keeps the fields already decoded for this instance, and at least
                // doubling avoids a reallocation for every slightly longer one.
                mScratch.resize(std::max(v + f.run, 2 * mScratch.size()));
            }
            c = DecodeRun<BigEndian>(c, f.type, f.run, mScratch.data() + v);
            for (size_t k = 0; k < f.run; ++k) {
                mOffsets[p++] = v++;
            }
            continue;
        }
        if (left < f.countSize) {
            return false;
        }
        const unsigned int items = ReadCount<BigEndian>(c, f.countType);
        c += f.countSize;
        // Dividing the bytes left avoids the product of items and size, which could overflow for a
        // huge count.
        if (items > (left - f.countSize) / f.size) {
            return false;
        }
        if (mScratch.size() < v + 1 + items) {
            mScratch.resize(std::max(v + 1 + items, 2 * mScratch.size()));
        }
        mScratch[v] = FromRaw(items);
        mOffsets[p++] = v;
        c = DecodeRun<BigEndian>(c, f.type, items, mScratch.data() + v + 1);
        v += 1 + items;
    }
    // The position moves on only after the whole instance was decoded, so a failure leaves it at
    // the start of that instance.
    mInPlace = c;
    // Set again each time because a resize above may have moved the scratch array.
    mCurrent = mScratch.data();
    return true;
}

// The template body is visible only in this source file, so both byte orders are instantiated here
// for callers that see just the declaration.
template bool InstanceCursor::DecodeInPlace<false>();
template bool InstanceCursor::DecodeInPlace<true>();

} // namespace PLY
} // namespace Vorlix
