// Facts about the library that its output names.
#pragma once

/** The project's web address, written into file headers and the legal notice. */
#define VX_PROJECT_WEB_ADDRESS "https://vorlix.example.org"
