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

// Whether the parser keeps blank text for the text to read as it should:
// where markup other than elements may split a run of text into pieces
// (comments, CDATA sections, a document type and processing instructions
// begin with "<!" or "<?", the declaration at the start aside), and where
// the parser would tell blank text from none in its error (a '<' that ends
// the text, or that a NUL follows).
bool KeepsBlankText(const char* text, size_t size) {
    if (size == 0) return false;
    if (size >= 2 && text[size - 2] == '<') return true;
    const char* const end = text + size;
    for (const char c : {'!', '?', '\0'}) {
        const char* at = text;
        while (const void* found = std::memchr(at, c, static_cast<size_t>(end - at))) {
            const char* mark = static_cast<const char*>(found);
            if (c == '\0' || (mark > text && mark[-1] == '<' && (c == '!' || mark - 1 != text))) return true;
            at = mark + 1;
        }
    }
    return false;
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
    // Where nothing splits text, each run is one piece and a blank one is
    // never reported: the parser then leaves them out.
    unsigned int options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;
    mSplitText = KeepsBlankText(mBuffer.data() + start, mBuffer.size() - start);
    if (mSplitText) options |= pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result =
        mDocument.load_buffer_inplace(mBuffer.data() + start, mBuffer.size() - start, options, pugi::encoding_utf8);
    if (!result) {
        throw DeadlyImportError(std::string("XML parse error: ") + result.description() + " at offset " +
                                std::to_string(static_cast<long long>(result.offset) + static_cast<long long>(start)));
    }
}

pugi::xml_node XmlReader::FindReported(pugi::xml_node n, pugi::xml_node_type& type) {
    pugi::xml_node_type t = n.type(); // node_null for no node
    while (t != pugi::node_element && t != pugi::node_null) {
        if (!IsText(t)) {
            n = n.next_sibling();
            t = n.type();
            continue;
        }
        // A run of text pieces is reported unless every piece is blank.
        const pugi::xml_node first = n;
        const pugi::xml_node_type firstType = t;
        do {
            if (!IsBlank(n.value())) {
                type = firstType;
                return first;
            }
            n = n.next_sibling();
            t = n.type();
        } while (IsText(t));
    }
    type = t;
    return n;
}

void XmlReader::Enter(pugi::xml_node n, pugi::xml_node_type type) {
    mAttributesRead = false;
    mFirstChild = pugi::xml_node();
    mHasFirstChild = false;
    if (type == pugi::node_element) {
        mType = EXN_ELEMENT;
        mNode = n;
        mData = n.name();
        mFirstChild = FindReported(n.first_child(), mFirstChildType);
        mHasFirstChild = mFirstChildType != pugi::node_null;
        return;
    }
    EnterText(n);
}

void XmlReader::EnterEnd(pugi::xml_node parent) {
    mAttributesRead = false;
    mFirstChild = pugi::xml_node();
    mHasFirstChild = false;
    const pugi::xml_node_type type = parent.type();
    if (type == pugi::node_null || type == pugi::node_document) {
        mType = EXN_NONE;
        mNode = pugi::xml_node();
        mData = "";
    } else {
        mType = EXN_ELEMENT_END;
        mNode = parent;
        mData = parent.name();
    }
}

void XmlReader::EnterText(pugi::xml_node first) {
    mType = EXN_TEXT;
    // Text that nothing splits is one piece.
    pugi::xml_node next = mSplitText ? first.next_sibling() : pugi::xml_node();
    if (!mSplitText || !IsText(next.type())) {
        mNode = first;
        mData = first.value();
        return;
    }

    std::string joined = first.value();
    pugi::xml_node last = first;
    for (; IsText(next.type()); next = next.next_sibling()) {
        joined += next.value();
        last = next;
    }
    mJoinedTexts.push_back(std::move(joined));
    mNode = last;
    mData = mJoinedTexts.back().c_str();
}

bool XmlReader::read() {
    pugi::xml_node_type type = pugi::node_null;
    if (!mStarted) {
        mStarted = true;
        const pugi::xml_node n = FindReported(mDocument.first_child(), type);
        if (type == pugi::node_null) {
            EnterEnd(mDocument);
        } else {
            Enter(n, type);
        }
    } else if (mType == EXN_ELEMENT && mHasFirstChild) {
        Enter(mFirstChild, mFirstChildType);
    } else if (mType != EXN_NONE) {
        const pugi::xml_node n = FindReported(mNode.next_sibling(), type);
        if (type == pugi::node_null) {
            EnterEnd(mNode.parent());
        } else {
            Enter(n, type);
        }
    }
    return mType != EXN_NONE;
}

const std::vector<pugi::xml_attribute>& XmlReader::Attributes() const {
    if (!mAttributesRead) {
        mAttributesRead = true;
        mAttributes.clear();
        if (mType == EXN_ELEMENT) {
            for (pugi::xml_attribute a = mNode.first_attribute(); a; a = a.next_attribute()) mAttributes.push_back(a);
        }
    }
    return mAttributes;
}

const char* XmlReader::getAttributeName(int i) const {
    const std::vector<pugi::xml_attribute>& attributes = Attributes();
    if (i < 0 || static_cast<size_t>(i) >= attributes.size()) return nullptr;
    return attributes[static_cast<size_t>(i)].name();
}

const char* XmlReader::getAttributeValue(int i) const {
    const std::vector<pugi::xml_attribute>& attributes = Attributes();
    if (i < 0 || static_cast<size_t>(i) >= attributes.size()) return nullptr;
    return attributes[static_cast<size_t>(i)].value();
}

const char* XmlReader::getAttributeValue(const char* name) const {
    if (!name) return nullptr;
    for (const pugi::xml_attribute& a : Attributes()) {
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
