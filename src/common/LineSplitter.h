// Line-by-line reading of a text file held by a stream reader.
//
//     LineSplitter splitter(reader);
//     for (; splitter; ++splitter) {
//         if (splitter.match_start("v ")) { const char* x = splitter[1]; ... }
//     }
//
// Line ends (CR, LF, CR LF) are normalised away. By default empty lines and the
// spaces at the start of a line are dropped. The splitter converts to false once
// the reader has no bytes left, which is already the case while the last line is
// current.
#pragma once

#include "common/ParsingUtils.h"
#include "common/StreamReader.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Vorlix {

class LineSplitter {
public:
    explicit LineSplitter(LittleEndianStreamReader& source, bool skipEmpty = true, bool trimLines = true)
        : index(0), reader(source), holdLine(false), skipEmptyLines(skipEmpty), trim(trimLines) {
        line.reserve(1024);
        operator++();
        index = 0;
    }

    LineSplitter(const LineSplitter&) = delete;
    LineSplitter& operator=(const LineSplitter&) = delete;

    /** Reads the next line; throws std::logic_error when no bytes are left. */
    LineSplitter& operator++() {
        if (holdLine) {
            holdLine = false;
            return *this;
        }
        if (!reader.GetRemainingSize()) {
            throw std::logic_error("End of file, no more lines to be retrieved.");
        }

        line.clear();
        char s = '\0';
        while (reader.GetRemainingSize()) {
            s = static_cast<char>(reader.GetI1());
            if (s == '\r' || s == '\n') {
                break;
            }
            line.push_back(s);
            s = '\0';
        }

        if (s == '\r' || s == '\n') {
            if (skipEmptyLines) {
                SkipWhile(" \r\n");
            } else {
                if (s == '\r' && reader.GetRemainingSize()) {
                    if (reader.GetI1() != '\n') {
                        StepBack();
                    }
                }
                if (trim) {
                    SkipWhile(" \t");
                }
            }
        }
        ++index;
        return *this;
    }

    std::string& operator*() { return line; }
    const std::string& operator*() const { return line; }
    std::string* operator->() { return &line; }
    const std::string* operator->() const { return &line; }

    /** True while the reader has bytes left. */
    explicit operator bool() const { return reader.GetRemainingSize() != 0; }

    /** Start of token i of the current line (tokens are separated by blanks). */
    const char* operator[](size_t i) const {
        const char* s = line.c_str();
        SkipSpaces(&s);
        for (size_t n = 0; n < i; ++n) {
            while (!IsSpace(*s)) {
                if (IsLineEnd(*s)) {
                    throw std::range_error("Token index out of range, EOL reached");
                }
                ++s;
            }
            SkipSpaces(&s);
        }
        return s;
    }

    /** True when the current line begins with `text`. */
    bool match_start(const char* text) const {
        const size_t len = std::strlen(text);
        return len <= line.size() && std::memcmp(text, line.data(), len) == 0;
    }

    /** Keeps the current line on the next advance. */
    void hold_line() { holdLine = true; }

    size_t line_index() const { return index; }

    LittleEndianStreamReader& get_stream() { return reader; }

private:
    // Consumes bytes from `set`; the first other byte stays unread.
    void SkipWhile(const char* set) {
        while (reader.GetRemainingSize()) {
            const char c = static_cast<char>(reader.GetI1());
            if (!std::strchr(set, c) || c == '\0') {
                StepBack();
                return;
            }
        }
    }

    void StepBack() { reader.IncPtr(static_cast<size_t>(-1)); }

    size_t index;
    std::string line;
    LittleEndianStreamReader& reader;
    bool holdLine;
    bool skipEmptyLines;
    bool trim;
};

} // namespace Vorlix
