// A small message builder: values are appended with << (or %) and the whole
// text is taken out by converting to a string.
//
//     throw DeadlyImportError(Formatter::format("Bad index ") << i << " in " << name);
#pragma once

#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace Vorlix {
namespace Formatter {

template <typename T, typename CharTraits = std::char_traits<T>, typename Allocator = std::allocator<T>>
class basic_formatter {
public:
    typedef std::basic_string<T, CharTraits, Allocator> string;
    typedef std::basic_ostringstream<T, CharTraits, Allocator> stringstream;

    basic_formatter() = default;

    /** Starts with one value, streamed by the default rules of a string stream. */
    template <typename TT,
              typename = std::enable_if_t<!std::is_same<std::decay_t<TT>, basic_formatter>::value>>
    basic_formatter(const TT& value) {
        put(value);
    }

    basic_formatter(basic_formatter&& other) = default;
    basic_formatter& operator=(basic_formatter&& other) = default;

    /** Copies the text built so far. */
    basic_formatter(const basic_formatter& other) { mStream << other.mStream.str(); }
    basic_formatter& operator=(const basic_formatter& other) {
        if (this != &other) {
            mStream.str(other.mStream.str());
            mStream.seekp(0, std::ios_base::end);
        }
        return *this;
    }

    /** The text streamed so far. */
    operator string() const { return mStream.str(); }
    string str() const { return mStream.str(); }

    template <typename TToken>
    basic_formatter& operator<<(const TToken& value) {
        put(value);
        return *this;
    }

    /** Same as <<. */
    template <typename TToken>
    basic_formatter& operator%(const TToken& value) {
        put(value);
        return *this;
    }

private:
    template <typename U>
    void put(const U& value) { mStream << value; }
    // A null text appends nothing (a string stream would go bad on it).
    void put(const T* text) {
        if (text) mStream << text;
    }
    void put(T* text) {
        if (text) mStream << text;
    }
    void put(const basic_formatter& other) { mStream << other.mStream.str(); }

    stringstream mStream;
};

typedef basic_formatter<char> format;

} // namespace Formatter
} // namespace Vorlix
