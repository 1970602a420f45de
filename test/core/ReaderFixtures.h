// Small models of every reader the library has, each written with the fixture
// writers of its format's tests: the files by name and the one to import. A
// model of one file is read from memory (its extension the hint), a model of
// several through a file system that serves them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace VorlixTest {

struct ReaderFixture {
    /** Letters, digits and '_': the name of a test case. */
    std::string name;
    std::map<std::string, std::string> files;
    std::string main;
};

/** A model of one file. */
inline ReaderFixture OneFile(const std::string& name, const std::string& file, const std::string& data) {
    return {name, {{file, data}}, file};
}

/** Text files. */
std::vector<ReaderFixture> TextReaderFixtures();
/** Binary files. */
std::vector<ReaderFixture> BinaryReaderFixtures();
/** Files that load other files, archives and compressed files. */
std::vector<ReaderFixture> FileSetReaderFixtures();

} // namespace VorlixTest
