// Log stream over a standard output stream (std::cout, std::cerr).
#pragma once

#include <vorlix/LogStream.h>

#include <ostream>

namespace Vorlix {

class StdOStreamLogStream : public LogStream {
public:
    /** The output stream is not owned and must outlive the log stream. */
    explicit StdOStreamLogStream(std::ostream& output) : mOstream(output) {}
    ~StdOStreamLogStream() override;

    void write(const char* message) override;

private:
    std::ostream& mOstream;
};

} // namespace Vorlix
