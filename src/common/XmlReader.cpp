#include "common/XmlReader.h"

#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>

#include <cstring>
#include <utility>

namespace Vorlix {

namespace {

bool IsText(pugi::xml_node_type t) {
    return t == pugi::node_pcdata || t == pugi::node_cdata;
}

bool IsBlank(const char* s) {
    for (; *s; ++s) {
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    }
    return true;
}

} // namespace

XmlReader::XmlReader(std::vector<char> text) : mBuffer(std::move(text)) {
    size_t start = 0;
    if (mBuffer.size() >= 3 && static_cast<unsigned char>(mBuffer[0]) == 0xEF &&
        static_cast<unsigned char>(mBuffer[1]) == 0xBB && static_cast<unsigned char>(mBuffer[2]) == 0xBF) {
        start = 3;
    }

    // Whitespace-only text is kept by the parser so that text pieces split by
    // a comment join exactly; read() passes over the runs that stay blank.
    const unsigned int options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result =
        mDocument.load_buffer_inplace(mBuffer.data() + start, mBuffer.size() - start, options, pugi::encoding_utf8);
    if (!result) {
        throw DeadlyImportError(std::string("XML parse error: ") + result.description() + " at offset " +
                                std::to_string(static_cast<long long>(result.offset) + static_cast<long long>(start)));
    }
}

pugi::xml_node XmlReader::FindReported(pugi::xml_node n) {
    while (n) {
        const pugi::xml_node_type t = n.type();
        if (t == pugi::node_element) return n;
        if (!IsText(t)) {
            n = n.next_sibling();
            continue;
        }
        pugi::xml_node last = n;
        for (pugi::xml_node p = n; p && IsText(p.type()); p = p.next_sibling()) {
            if (!IsBlank(p.value())) return n;
            last = p;
        }
        n = last.next_sibling();
    }
    return pugi::xml_node();
}

void XmlReader::Enter(pugi::xml_node n, pugi::xml_node parent) {
    mAttributes.clear();
    mFirstChild = pugi::xml_node();

    if (!n) {
        if (!parent || parent.type() == pugi::node_document) {
            mType = EXN_NONE;
            mNode = pugi::xml_node();
            mData = "";
        } else {
            mType = EXN_ELEMENT_END;
            mNode = parent;
            mData = parent.name();
        }
        return;
    }

    if (n.type() == pugi::node_element) {
        mType = EXN_ELEMENT;
        mNode = n;
        mData = n.name();
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) mAttributes.push_back(a);
        mFirstChild = FindReported(n.first_child());
        return;
    }

    EnterText(n);
}

void XmlReader::EnterText(pugi::xml_node first) {
    mType = EXN_TEXT;
    pugi::xml_node next = first.next_sibling();
    if (!next || !IsText(next.type())) {
        mNode = first;
        mData = first.value();
        return;
    }

    std::string joined = first.value();
    pugi::xml_node last = first;
    for (; next && IsText(next.type()); next = next.next_sibling()) {
        joined += next.value();
        last = next;
    }
    mJoinedTexts.push_back(std::move(joined));
    mNode = last;
    mData = mJoinedTexts.back().c_str();
}

bool XmlReader::read() {
    if (!mStarted) {
        mStarted = true;
        Enter(FindReported(mDocument.first_child()), mDocument);
    } else if (mType == EXN_ELEMENT && mFirstChild) {
        Enter(mFirstChild, mNode);
    } else if (mType != EXN_NONE) {
        Enter(FindReported(mNode.next_sibling()), mNode.parent());
    }
    return mType != EXN_NONE;
}

const char* XmlReader::getAttributeName(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= mAttributes.size()) return nullptr;
    return mAttributes[static_cast<size_t>(i)].name();
}

const char* XmlReader::getAttributeValue(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= mAttributes.size()) return nullptr;
    return mAttributes[static_cast<size_t>(i)].value();
}

const char* XmlReader::getAttributeValue(const char* name) const {
    if (!name) return nullptr;
    for (const pugi::xml_attribute& a : mAttributes) {
        if (std::strcmp(a.name(), name) == 0) return a.value();
    }
    return nullptr;
}

const char* XmlReader::getAttributeValueSafe(const char* name) const {
    const char* value = getAttributeValue(name);
    return value ? value : "";
}

float XmlReader::ParseFloat(const char* text) {
    float value = 0.0f;
    if (text) fast_atoreal_move<float>(text, value);
    return value;
}

float XmlReader::getAttributeValueAsFloat(const char* name) const {
    return ParseFloat(getAttributeValue(name));
}

float XmlReader::getAttributeValueAsFloat(int i) const {
    return ParseFloat(getAttributeValue(i));
}

int XmlReader::getAttributeValueAsInt(const char* name) const {
    return SaturatedInt(getAttributeValueAsFloat(name));
}

int XmlReader::getAttributeValueAsInt(int i) const {
    return SaturatedInt(getAttributeValueAsFloat(i));
}

} // namespace Vorlix
