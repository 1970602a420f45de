// Input of the XML readers: loads a whole stream as UTF-8 text and hands it
// to the pull reader.
//
//     ScopedStream file = OpenScoped(io, path);
//     CIrrXML_IOStreamReader input(file.get());
//     std::unique_ptr<XmlReader> xml = createIrrXMLReader(&input);
//     // input and file may go now; the reader holds its own copy
#pragma once

#include "common/XmlReader.h"

#include <vorlix/IOStream.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace Vorlix {

class CIrrXML_IOStreamReader;

/** Parses the text the adapter has not handed out yet (taking it over: nothing is
 *  left to read afterwards). Null for a null adapter; throws DeadlyImportError when
 *  the text is not well-formed XML. */
std::unique_ptr<XmlReader> createIrrXMLReader(CIrrXML_IOStreamReader* input);

class CIrrXML_IOStreamReader {
public:
    /** Reads the whole stream (not owned, left open) and turns it into UTF-8:
     *  text in UTF-16 or UTF-32 (found by its byte-order mark or by a leading
     *  '<') is converted, a UTF-8 byte-order mark is dropped, and every NUL
     *  byte is removed. Throws DeadlyImportError "File is too small" when
     *  fewer than 8 bytes remain. */
    explicit CIrrXML_IOStreamReader(IOStream* stream);
    /** The same over text in memory, which it takes over. */
    explicit CIrrXML_IOStreamReader(std::vector<char>&& text);
    ~CIrrXML_IOStreamReader();

    CIrrXML_IOStreamReader(const CIrrXML_IOStreamReader&) = delete;
    CIrrXML_IOStreamReader& operator=(const CIrrXML_IOStreamReader&) = delete;

    /** Copies up to sizeToRead of the bytes not yet read; returns how many
     *  (0 at the end and for a negative size). */
    int read(void* buffer, int sizeToRead);
    /** Length of the converted text (at most INT_MAX). */
    int getSize() const;

private:
    friend std::unique_ptr<XmlReader> createIrrXMLReader(CIrrXML_IOStreamReader* input);

    void ToUtf8();

    IOStream* stream;
    std::vector<char> data; // the text not handed to a reader
    size_t position;        // of the next byte read() hands out
    size_t length;          // of the converted text
};

} // namespace Vorlix
