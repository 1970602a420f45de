// Parsing of EXPRESS values from STEP argument text, and string decoding.
#include "formats/step/StepFile.h"

#include "common/ConvertUTF.h"
#include "common/InputLimits.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <cmath>

namespace Vorlix {
namespace STEP {
namespace EXPRESS {

// Turns STEP argument text into EXPRESS value objects and decodes the escapes in string literals.
// ParseValue chooses by the first character and recurses through ParseList and ParseTyped, with
// one depth count bounding both. The parsers move a cursor past what they read and throw
// SyntaxError on malformed text. The schema's name table tells ParseTyped which NAME(...) wrappers
// to strip. ListAccess gives the parser write access to a list's members, which are read-only to
// other code. StringToUTF8 runs on each literal after its doubled apostrophes are merged.
struct ListAccess {
    static LIST::Members& Of(LIST& list) { return list.members; }
};

// The new table is built aside and swapped in, so an allocation failure leaves the old one intact.
// The old map's nodes die on return, and with them the pointers InternedName gave out earlier.
void ConversionSchema::Assign(const SchemaEntry* entries, size_t count) {
    ConverterMap map;
    for (size_t i = 0; i < count; ++i) {
        map[entries[i].name] = entries[i].func;
    }
    converters.swap(map);
}

ConstructFunction ConversionSchema::FindConverter(const std::string& name) const {
    const auto it = converters.find(name);
    return it == converters.end() ? nullptr : it->second;
}

bool ConversionSchema::IsKnownName(const std::string& name) const {
    return converters.find(name) != converters.end();
}

// Map nodes do not move, so the pointer survives later insertions, and equal names yield the same
// pointer. The inverse whitelist, which compares addresses, relies on that.
const char* ConversionSchema::InternedName(const std::string& name) const {
    const auto it = converters.find(name);
    return it == converters.end() ? nullptr : it->first.c_str();
}

namespace {

std::shared_ptr<const DataType> ParseValue(const char*& cur, uint64_t line,
                                           const ConversionSchema* schema, unsigned int depth);

std::shared_ptr<const LIST> ParseList(const char*& inout, uint64_t line,
                                      const ConversionSchema* schema, unsigned int depth) {
    // Works on a copy; the caller's cursor moves only once the whole list has been read, so it is
    // unchanged when an error is thrown.
    const char* cur = inout;
    if (*cur != '(') {
        throw SyntaxError("unexpected token, expected '(' token at beginning of list", line);
    }
    // Bounds the recursion, which would otherwise exhaust the call stack on deeply nested text.
    // Each parenthesis level adds one: in ((1)) the outer list has depth 0, the inner list 1 and
    // the number 2.
    if (depth >= Limits::kMaxStepNesting) {
        throw SyntaxError("lists nested deeper than " + std::to_string(Limits::kMaxStepNesting) +
                              " levels",
                          line);
    }
    ++cur;

    auto list = std::make_shared<LIST>();
    LIST::Members& members = ListAccess::Of(*list);

    // Room for the elements up to the first nested list or the end: exact for flat lists.
    size_t guess = 1;
    for (const char* p = cur; *p != '\0' && *p != ')' && *p != '('; ++p) {
        guess += (*p == ',');
    }
    members.reserve(guess);

    for (;;) {
        if (*cur == '\0') {
            throw SyntaxError("unexpected end of line while reading list");
        }
        SkipSpaces(&cur);
        // Ends the empty list, and also accepts ')' right after a comma, so (1,) has one element.
        // An empty place in the middle, as in (1,,2), is refused by ParseValue.
        if (*cur == ')') {
            break;
        }
        members.push_back(ParseValue(cur, line, schema, depth + 1));
        SkipSpaces(&cur);
        if (*cur == ',') {
            ++cur;
            continue;
        }
        if (*cur == ')') {
            break;
        }
        throw SyntaxError("unexpected token, expected ',' or ')' token after list element", line);
    }
    inout = cur + 1;
    return list;
}

// A real: [+|-] digits [. [digits]] [(e|E) [+|-] digits]; the first 15 fraction digits count.
double ParseReal(const char*& cur) {
    // The sign is kept apart because the integer part is read unsigned and could not carry it in
    // -0.5. For -1.25E2 the value goes 1, 1.25, 125 and finally -125.
    const bool negative = (*cur == '-');
    if (*cur == '-' || *cur == '+') {
        ++cur;
    }
    double value = static_cast<double>(strtoul10_64(cur, &cur));
    if (*cur == '.') {
        ++cur;
        // A point may end the number, as in 5. or 5.E3, so the fraction is read only if a digit
        // follows.
        if (IsDigit(*cur)) {
            // Goes in as the limit on digits used and afterwards selects the scale: for 1.25 the
            // fraction 25 is scaled by 10^-2.
            unsigned int digits = FastAtofDetail::kMaxFractionDigits;
            const uint64_t fraction = strtoul10_64(cur, &cur, &digits);
            value += static_cast<double>(fraction) * FastAtofDetail::kFractionScale[digits];
        }
    }
    if (*cur == 'e' || *cur == 'E') {
        ++cur;
        const bool negativeExp = (*cur == '-');
        if (*cur == '-' || *cur == '+') {
            ++cur;
        }
        const double exponent = static_cast<double>(strtoul10_64(cur, &cur));
        // Zero stays zero (0 * 10^400 would be NaN).
        if (value != 0.0) {
            value *= std::pow(10.0, negativeExp ? -exponent : exponent);
        }
    }
    return negative ? -value : value;
}

std::shared_ptr<const DataType> ParseNumber(const char*& cur) {
    bool isReal = false;
    // The point alone decides the type: 5. becomes REAL, 5 becomes INTEGER. The look-ahead stops
    // at the end of this value, so a point in the next one does not count.
    for (const char* p = cur; *p != '\0' && !IsSpace(*p) && *p != ')' && *p != ','; ++p) {
        if (*p == '.') {
            isReal = true;
            break;
        }
    }
    if (isReal) {
        return std::make_shared<REAL>(ParseReal(cur));
    }
    const bool negative = (*cur == '-');
    if (*cur == '-' || *cur == '+') {
        ++cur;
    }
    const uint64_t magnitude = strtoul10_64(cur, &cur);
    // Two's complement wrap-around for magnitudes of 2^63 and above.
    const uint64_t bits = negative ? (uint64_t(0) - magnitude) : magnitude;
    return std::make_shared<INTEGER>(static_cast<int64_t>(bits));
}

std::shared_ptr<const DataType> ParseString(const char*& cur, uint64_t line) {
    std::string text;
    const char* p = cur + 1;
    // The first pass only finds the closing apostrophe, stepping over doubled ones; the second
    // copies. 'a''b' is thus stored as a'b.
    for (;; ++p) {
        if (*p == '\0') {
            throw SyntaxError("string literal not closed", line);
        }
        if (*p == '\'') {
            if (p[1] != '\'') {
                break;
            }
            ++p;
        }
    }
    text.reserve(static_cast<size_t>(p - cur - 1));
    for (const char* q = cur + 1; q < p; ++q) {
        text.push_back(*q);
        if (*q == '\'') {
            ++q;
        }
    }
    cur = p + 1;
    // A bad escape is logged but not thrown: the string is kept with its decoded front and the
    // rest as written, and the entity can still be built.
    if (!StringToUTF8(text)) {
        DB::LogError("an error occurred reading escape sequences in ASCII text");
    }
    return std::make_shared<STRING>(text);
}

// A typed value NAME(inner) whose name the schema knows: the inner value, else null.
std::shared_ptr<const DataType> ParseTyped(const char*& inout, const ConversionSchema& schema,
                                           unsigned int depth) {
    const char* start = inout;
    const char* open = start + 1;
    while (*open != '\0' && *open != ')' && *open != ',' && *open != '(') {
        ++open;
    }
    if (*open != '(') {
        return nullptr;
    }
    const char* nameEnd = open;
    // Blanks between name and parenthesis are dropped, so IFCLABEL ('x') is looked up as
    // "ifclabel".
    while (nameEnd > start && IsSpace(nameEnd[-1])) {
        --nameEnd;
    }
    // Reused between calls to save allocations, and one per thread so that parallel parses do not
    // share it. It is not read after the inner parse.
    thread_local std::string name;
    name.assign(start, nameEnd);
    for (char& c : name) {
        c = Ascii::ToLower(c);
    }
    if (!schema.IsKnownName(name)) {
        return nullptr;
    }
    const char* cur = open + 1;
    // Without a schema one wrapper is stripped per value, and this function is not entered again
    // from the inner parse. Errors inside carry no line number.
    std::shared_ptr<const DataType> inner = ParseValue(cur, kNone, nullptr, depth + 1);
    // Past the closing ')', also when blanks stand before it.
    SkipSpaces(&cur);
    if (*cur != '\0') {
        ++cur;
    }
    inout = cur;
    return inner;
}

std::shared_ptr<const DataType> ParseValue(const char*& inout, uint64_t line,
                                           const ConversionSchema* schema, unsigned int depth) {
    const char* cur = inout;
    SkipSpaces(&cur);
    // A comma or the end here means that a parameter is missing; an omitted value has to be
    // written as $.
    if (*cur == '\0' || *cur == ',' || *cur == '\r' || *cur == '\n') {
        throw SyntaxError("unexpected token, expected parameter", line);
    }
    if (depth >= Limits::kMaxStepNesting) {
        throw SyntaxError("values nested deeper than " + std::to_string(Limits::kMaxStepNesting) +
                              " levels",
                          line);
    }

    // Tried before the switch, since a name would otherwise land in the number branch. A plain
    // list has no name and is left out; its elements get the schema through ParseList. The
    // wrapper's name is not kept: IFCLABEL('x') becomes a bare STRING.
    if (schema && *cur != '(' && *cur != ')') {
        std::shared_ptr<const DataType> typed = ParseTyped(cur, *schema, depth);
        if (typed) {
            inout = cur;
            return typed;
        }
    }

    std::shared_ptr<const DataType> value;
    switch (*cur) {
    case '*':
        value = std::make_shared<ISDERIVED>();
        ++cur;
        break;
    case '$':
        value = std::make_shared<UNSET>();
        ++cur;
        break;
    case '(':
        value = ParseList(cur, line, schema, depth);
        break;
    case '.': {
        const char* end = cur + 1;
        // The name runs to the next point, so .T. gives "T".
        while (*end != '\0' && *end != '.') {
            ++end;
        }
        if (*end != '.') {
            throw SyntaxError("enum not closed", line);
        }
        value = std::make_shared<ENUMERATION>(std::string(cur + 1, end));
        cur = end + 1;
        break;
    }
    case '#': {
        ++cur;
        // Only the number is stored; whether the entity exists is not checked here, so a record
        // may refer to one that comes later in the file.
        value = std::make_shared<ENTITY>(strtoul10_64(cur, &cur));
        break;
    }
    case '\'':
        value = ParseString(cur, line);
        break;
    case '"':
        throw SyntaxError("binary data not supported yet", line);
    default:
        value = ParseNumber(cur);
    }
    inout = cur;
    return value;
}

} // namespace

std::shared_ptr<const DataType> DataType::Parse(const char*& inout, uint64_t line,
                                                const ConversionSchema* schema) {
    return ParseValue(inout, line, schema, 0);
}

std::shared_ptr<const LIST> LIST::Parse(const char*& inout, uint64_t line,
                                        const ConversionSchema* schema) {
    // Unlike DataType::Parse, this does not skip leading blanks: the first character must be '('.
    return ParseList(inout, line, schema, 0);
}

} // namespace EXPRESS

namespace {

// Mac OS Roman, codes 0x20 to 0xFF (0x7F gives U+0000).
const uint16_t kMacRoman[224] = {
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043,
    0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B,
    0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Octet of two characters; a non-hexadecimal character counts as -1.
unsigned int Octet(char high, char low) {
    // The double modulo keeps the result within 0 to 255 for non-hexadecimal input too: "41" gives
    // 65, while "G1" gives -16 + 1 = -15 and so 241.
    const int v = 16 * HexDigitValue(high) + HexDigitValue(low);
    return static_cast<unsigned int>(((v % 256) + 256) % 256);
}

// The two overloads let AppendUnits pick the converter by its unit type.
ConversionResult ToUTF8(const UTF16** src, const UTF16* srcEnd, UTF8** dst, UTF8* dstEnd) {
    return ConvertUTF16toUTF8(src, srcEnd, dst, dstEnd, lenientConversion);
}
ConversionResult ToUTF8(const UTF32** src, const UTF32* srcEnd, UTF8** dst, UTF8* dstEnd) {
    return ConvertUTF32toUTF8(src, srcEnd, dst, dstEnd, lenientConversion);
}

// Appends the code units as UTF-8; false (and nothing appended) when they do not convert.
template <typename Unit>
bool AppendUnits(std::string& out, const Unit* units, size_t count) {
    // A code point needs at most four UTF-8 bytes, so four per unit is enough for UTF-16 and
    // UTF-32 alike.
    std::vector<UTF8> buffer(count * 4);
    const Unit* src = units;
    UTF8* dst = buffer.data();
    if (ToUTF8(&src, units + count, &dst, buffer.data() + buffer.size()) != conversionOK) {
        return false;
    }
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(dst - buffer.data()));
    return true;
}

void AppendCodePoint(std::string& out, uint32_t cp) {
    const UTF32 unit = cp;
    const UTF32* src = &unit;
    UTF8 buffer[4];
    UTF8* dst = buffer;
    if (ToUTF8(&src, src + 1, &dst, buffer + 4) == conversionOK) {
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(dst - buffer));
    }
}

} // namespace

bool StringToUTF8(std::string& s) {
    if (s.find('\\') == std::string::npos) {
        return true;
    }
    const size_t size = s.size();
    std::string out;
    // Each escape decodes to fewer bytes than it occupies, so the result fits in the input's size.
    out.reserve(size);
    std::vector<UTF32> units;

    size_t i = 0;
    bool ok = true;
    // While an escape is being examined i stays on its backslash, and it moves on only after
    // success. The tail appended after a failure therefore starts with the whole escape.
    while (i < size) {
        if (s[i] != '\\') {
            out.push_back(s[i++]);
            continue;
        }
        // \S\c: the upper half of ISO 8859-1.
        if (i + 3 < size && s[i + 1] == 'S' && s[i + 2] == '\\') {
            // \S\D gives 68 + 128 = 196, which is U+00C4. The modulo brings a byte that is already
            // above 127 back into the lower half.
            const uint32_t v = (static_cast<unsigned char>(s[i + 3]) + 128u) % 256u;
            AppendCodePoint(out, v);
            i += 4;
            continue;
        }
        // \X\hh: one Mac OS Roman character.
        if (i + 4 < size && s[i + 1] == 'X' && s[i + 2] == '\\') {
            const unsigned int v = Octet(s[i + 3], s[i + 4]);
            // The table starts at 0x20, so a smaller code would wrap the unsigned index far past
            // its end. \X\80 uses entry 96, U+00C4.
            if (v < 0x20) {
                ok = false;
                break;
            }
            AppendCodePoint(out, kMacRoman[v - 0x20]);
            i += 5;
            continue;
        }
        // \X2\ ... \X0\ (UTF-16) and \X4\ ... \X0\ (UTF-32).
        if (i + 3 < size && s[i + 1] == 'X' && IsDigit(s[i + 2])) {
            const char kind = s[i + 2];
            if (kind != '2' && kind != '4') {
                ok = false;
                break;
            }
            // Without the second backslash this is no escape, so the first one is copied and the
            // following characters are read as ordinary text.
            if (s[i + 3] != '\\') {
                out.push_back(s[i++]);
                continue;
            }
            const size_t terminator = s.find("\\X0\\", i + 4);
            if (terminator == std::string::npos) {
                ok = false;
                break;
            }
            const size_t digitsPerUnit = (kind == '2') ? 4 : 8;
            const size_t hexLength = terminator - (i + 4);
            if (hexLength % digitsPerUnit != 0) {
                ok = false;
                break;
            }
            const size_t count = hexLength / digitsPerUnit;
            bool converted = true;
            if (count != 0) {
                units.assign(count, 0);
                for (size_t u = 0; u < count; ++u) {
                    uint32_t unit = 0;
                    for (size_t d = 0; d < digitsPerUnit; d += 2) {
                        const size_t at = i + 4 + u * digitsPerUnit + d;
                        unit = (unit << 8) | Octet(s[at], s[at + 1]);
                    }
                    units[u] = unit;
                }
                if (kind == '2') {
                    // Four hexadecimal digits stay below 0x10000, so narrowing to 16 bits loses
                    // nothing.
                    const std::vector<UTF16> units16(units.begin(), units.end());
                    converted = AppendUnits(out, units16.data(), count);
                } else {
                    converted = AppendUnits(out, units.data(), count);
                }
            }
            // AppendUnits added nothing in this case, so the raw tail does not repeat any part of
            // the run.
            if (!converted) {
                ok = false;
                break;
            }
            i = terminator + 4;
            continue;
        }
        out.push_back(s[i++]);
    }
    if (!ok) {
        // Keeps the text complete after a failure: the decoded front is followed by the rest,
        // unchanged from the failed escape on.
        out.append(s, i, std::string::npos);
    }
    s.swap(out);
    return ok;
}

} // namespace STEP
} // namespace Vorlix
