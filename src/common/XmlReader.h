// Forward-only pull reader over a parsed XML document.
//
// The document is parsed completely at construction (no DTD, no external
// entities); read() then walks it node by node:
//
//     <a x="1">hi<b/></a>   ->   EXN_ELEMENT a, EXN_TEXT "hi", EXN_ELEMENT b
//                                (empty, no end node), EXN_ELEMENT_END a
//
// Comments, processing instructions, the declaration and whitespace-only text
// are not reported. CDATA sections count as text, and text pieces that touch
// (split by a comment or CDATA section) come as one text node. An element
// without content, self-closing or not, is empty and has no end node.
//
// All returned strings stay valid as long as the reader.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace Vorlix {

/** Kind of the node the reader stands on. */
enum XmlNodeType {
    EXN_NONE = 0,        // before the first read and after the last
    EXN_ELEMENT = 1,     // element start
    EXN_ELEMENT_END = 2, // end of an element that is not empty
    EXN_TEXT = 3         // text, CDATA included
};

class XmlReader {
public:
    /** Parses UTF-8 text (a UTF-8 byte-order mark is skipped). Throws
     *  DeadlyImportError with the parser's reason when the text is not
     *  well-formed or holds no element. */
    explicit XmlReader(std::vector<char> text);

    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    /** Moves to the next node; false (and EXN_NONE) at the end of the document. */
    bool read();

    XmlNodeType getNodeType() const { return mType; }
    /** Element name for element starts and ends, the text for text nodes,
     *  "" otherwise. */
    const char* getNodeName() const { return mData; }
    /** Same as getNodeName(): the text of a text node, an element's name. */
    const char* getNodeData() const { return mData; }
    /** Whether the current element start has no content (no end node follows). */
    bool isEmptyElement() const { return mType == EXN_ELEMENT && !mHasFirstChild; }

    /** Attributes of the current element start; 0 on other nodes. */
    int getAttributeCount() const { return static_cast<int>(Attributes().size()); }
    /** Name / value of attribute i; null when out of range. */
    const char* getAttributeName(int i) const;
    const char* getAttributeValue(int i) const;
    /** Value of the first attribute called name (case-sensitive); null when absent. */
    const char* getAttributeValue(const char* name) const;
    /** As getAttributeValue(name), but "" when absent. */
    const char* getAttributeValueSafe(const char* name) const;
    /** The value parsed by fast_atoreal_move<float>; 0 when absent. Throws
     *  the float parser's exception for text that is not a number. */
    float getAttributeValueAsFloat(const char* name) const;
    float getAttributeValueAsFloat(int i) const;
    /** The float value truncated toward zero and clamped to the int range. */
    int getAttributeValueAsInt(const char* name) const;
    int getAttributeValueAsInt(int i) const;

    /** Calls visit(text) with the first text piece of the current element
     *  start and of each later sibling of the same name, ahead of reading
     *  them ("" for one without text): for sizing what they will fill. */
    template <class Visit>
    void visitSiblingTexts(Visit visit) const {
        if (mType != EXN_ELEMENT) return;
        for (pugi::xml_node n = mNode; n; n = n.next_sibling(mNode.name())) visit(n.text().get());
    }

private:
    // First node at or after n among its siblings that is reported: an element
    // or a run of text pieces that is not all whitespace, with its type
    // (node_null when there is none).
    static pugi::xml_node FindReported(pugi::xml_node n, pugi::xml_node_type& type);
    // Places the reader on n, an element or text that FindReported found.
    void Enter(pugi::xml_node n, pugi::xml_node_type type);
    // Places the reader on the end of parent, or on no node after the last.
    void EnterEnd(pugi::xml_node parent);
    void EnterText(pugi::xml_node first);
    // The current element's attributes, gathered when first asked for.
    const std::vector<pugi::xml_attribute>& Attributes() const;

    static float ParseFloat(const char* text);

    std::vector<char> mBuffer; // the text, parsed in place
    pugi::xml_document mDocument;
    bool mSplitText = false; // blank text is kept: text runs may come in pieces

    XmlNodeType mType = EXN_NONE;
    bool mStarted = false;
    pugi::xml_node mNode;       // element started or ended, or last piece of the text run
    pugi::xml_node mFirstChild; // first reported child of the current element start
    pugi::xml_node_type mFirstChildType = pugi::node_null;
    bool mHasFirstChild = false;
    const char* mData = "";
    mutable bool mAttributesRead = true;
    mutable std::vector<pugi::xml_attribute> mAttributes;
    std::deque<std::string> mJoinedTexts; // text runs of several pieces
};

} // namespace Vorlix
