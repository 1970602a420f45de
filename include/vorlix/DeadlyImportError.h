/** The exception with which a reader abandons an import. */
#pragma once
#ifndef VX_DEADLYIMPORTERROR_H_INC
#define VX_DEADLYIMPORTERROR_H_INC

#include "defs.h"
#include <stdexcept>
#include <string>

class VX_API DeadlyImportError : public std::runtime_error {
public:
    explicit DeadlyImportError(const std::string& message) : std::runtime_error(message) {}
    ~DeadlyImportError() override;
};

#endif
