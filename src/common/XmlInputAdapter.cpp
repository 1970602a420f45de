#include "common/XmlInputAdapter.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace Vorlix {

namespace {

enum class Wide { None, Utf16, Utf32 };

bool StartsWith(const std::vector<char>& data, std::initializer_list<uint8_t> bytes) {
    if (data.size() < bytes.size()) return false;
    size_t i = 0;
    for (uint8_t b : bytes) {
        if (static_cast<uint8_t>(data[i++]) != b) return false;
    }
    return true;
}

void SwapUnits(std::vector<char>& data, size_t unit) {
    for (size_t i = 0; i + unit <= data.size(); i += unit) std::reverse(data.begin() + i, data.begin() + i + unit);
}

void Prepend(std::vector<char>& data, std::initializer_list<uint8_t> bytes) {
    const std::vector<char> mark(bytes.begin(), bytes.end());
    data.insert(data.begin(), mark.begin(), mark.end());
}

// Brings 16- and 32-bit text into the form the UTF-8 conversion reads (a
// little-endian byte-order mark in front; big-endian UTF-16 is swapped by the
// conversion itself). Text is recognised by its mark or, without one, by a
// '<' in the first unit.
Wide PrepareWideText(std::vector<char>& data) {
    if (StartsWith(data, {0xFF, 0xFE, 0x00, 0x00})) return Wide::Utf32;
    if (StartsWith(data, {0x00, 0x00, 0xFE, 0xFF})) {
        SwapUnits(data, 4);
        return Wide::Utf32;
    }
    if (StartsWith(data, {0xFF, 0xFE}) || StartsWith(data, {0xFE, 0xFF})) return Wide::Utf16;
    if (StartsWith(data, {'<', 0x00, 0x00, 0x00})) {
        Prepend(data, {0xFF, 0xFE, 0x00, 0x00});
        return Wide::Utf32;
    }
    if (StartsWith(data, {0x00, 0x00, 0x00, '<'})) {
        SwapUnits(data, 4);
        Prepend(data, {0xFF, 0xFE, 0x00, 0x00});
        return Wide::Utf32;
    }
    if (StartsWith(data, {'<', 0x00})) {
        Prepend(data, {0xFF, 0xFE});
        return Wide::Utf16;
    }
    if (StartsWith(data, {0x00, '<'})) {
        Prepend(data, {0xFE, 0xFF});
        return Wide::Utf16;
    }
    return Wide::None;
}

void DropNulBytes(std::vector<char>& data) {
    // Text rarely holds a NUL: searching costs much less than moving every byte.
    const void* first = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
    if (!first) return;
    const auto from = data.begin() + (static_cast<const char*>(first) - data.data());
    data.erase(std::remove(from, data.end(), '\0'), data.end());
}

} // namespace

CIrrXML_IOStreamReader::CIrrXML_IOStreamReader(IOStream* stream) : stream(stream), position(0), length(0) {
    const size_t size = stream ? stream->FileSize() : 0;
    data.resize(size);
    // A short read leaves zeros, which go with the NUL bytes below.
    if (size) this->stream->Read(data.data(), size, 1);
    ToUtf8();
}

CIrrXML_IOStreamReader::CIrrXML_IOStreamReader(std::vector<char>&& text)
    : stream(nullptr), data(std::move(text)), position(0) {
    ToUtf8();
}

void CIrrXML_IOStreamReader::ToUtf8() {
    if (PrepareWideText(data) != Wide::None) {
        BaseImporter::ConvertToUTF8(data);
        DropNulBytes(data);
        if (data.size() < 8) throw DeadlyImportError("File is too small");
    } else {
        DropNulBytes(data);
        BaseImporter::ConvertToUTF8(data);
    }
    length = data.size();
}

CIrrXML_IOStreamReader::~CIrrXML_IOStreamReader() = default;

int CIrrXML_IOStreamReader::read(void* buffer, int sizeToRead) {
    if (sizeToRead <= 0 || !buffer) return 0;
    const size_t count = std::min(static_cast<size_t>(sizeToRead), data.size() - position);
    if (count) std::memcpy(buffer, data.data() + position, count);
    position += count;
    return static_cast<int>(count);
}

int CIrrXML_IOStreamReader::getSize() const {
    return static_cast<int>(std::min<size_t>(length, INT_MAX));
}

std::unique_ptr<XmlReader> createIrrXMLReader(CIrrXML_IOStreamReader* input) {
    if (!input) return nullptr;
    // The whole text is handed over as it is; only a rest is copied.
    std::vector<char> text;
    if (input->position == 0) {
        text.swap(input->data);
    } else {
        text.assign(input->data.begin() + static_cast<std::ptrdiff_t>(input->position), input->data.end());
    }
    std::vector<char>().swap(input->data);
    input->position = 0;
    return std::make_unique<XmlReader>(std::move(text));
}

} // namespace Vorlix
