// Writes one X model as text or as binary tokens from the same calls, so a
// test can compare the scenes of every flavour.
#pragma once

#include "XFileTestUtil.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace XTest {

class ModelWriter {
public:
    /** floatSize 0 writes text; 4 or 8 binary tokens with floats of that width. */
    explicit ModelWriter(unsigned int floatSize = 0) : mBinary(floatSize ? floatSize : 4), mText(floatSize == 0) {}

    ModelWriter& word(const std::string& w) {
        if (mText) {
            mBody += w + " ";
        } else {
            mBinary.name(w);
        }
        return *this;
    }
    ModelWriter& open() {
        if (mText) {
            mBody += "{\n";
        } else {
            mBinary.open();
        }
        return *this;
    }
    ModelWriter& close() {
        if (mText) {
            mBody += "}\n";
        } else {
            mBinary.close();
        }
        return *this;
    }
    /** Integers; in text each is followed by its separator. */
    ModelWriter& ints(const std::vector<uint32_t>& values) {
        if (mText) {
            for (uint32_t v : values) mBody += std::to_string(v) + ";";
            mBody += "\n";
        } else {
            mBinary.ints(values);
        }
        return *this;
    }
    ModelWriter& floats(const std::vector<double>& values) {
        if (mText) {
            for (double v : values) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.9g;", v);
                mBody += buffer;
            }
            mBody += "\n";
        } else {
            mBinary.floats(values);
        }
        return *this;
    }
    /** A quoted string and its semicolon. */
    ModelWriter& str(const std::string& s) {
        if (mText) {
            mBody += "\"" + s + "\";\n";
        } else {
            mBinary.str(s);
        }
        return *this;
    }
    /** A separator the text grammar demands and binary files do not have. */
    ModelWriter& sep() {
        if (mText) mBody += ";";
        return *this;
    }
    /** A template definition: name, guid and a member. */
    ModelWriter& templ(const std::string& name) {
        if (mText) {
            mBody += "template " + name + " {\n <3D82AB44-62DA-11CF-AB39-0020AF71E433>\n DWORD nValues;\n [...]\n}\n";
        } else {
            mBinary.u16(31).name(name).open().u16(5).raw(std::string(16, '\x5a'));
            mBinary.u16(41).name("nValues").u16(20).u16(14).u16(18).u16(18).u16(18).u16(15).close();
        }
        return *this;
    }

    /** The file without its 16-byte header (what a compressed container holds). */
    std::string body() const { return mText ? mBody : mBinary.data; }
    std::string file() const { return mText ? Text(mBody) : mBinary.file(); }

private:
    Bin mBinary;
    bool mText;
    std::string mBody;
};

} // namespace XTest
