// Blanking out comments in a NUL-terminated text buffer, in place. Quoted text
// (from a ' or " to the next ' or ") is left alone. The buffer keeps its length.
#pragma once

namespace Vorlix {

class CommentRemover {
public:
    CommentRemover() = delete;

    /** Replaces everything from `marker` up to the line end (not included). */
    static void RemoveLineComments(const char* marker, char* buffer, char replacement = ' ');

    /** Replaces everything from `startMarker` through the next `endMarker`, both
     *  included; without an end marker up to the end of the buffer. */
    static void RemoveMultiLineComments(const char* startMarker, const char* endMarker, char* buffer,
                                        char replacement = ' ');
};

} // namespace Vorlix
