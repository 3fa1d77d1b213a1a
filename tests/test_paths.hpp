// Where the tests find their own files and the programs they start. The values live in one unit
// generated into the build folder, so no other test object's command line carries the clone's
// path and a fresh clone elsewhere hits the compiler cache for all of them.
#pragma once

#include <string>

namespace vektest {

const std::string& test_source_dir();  // the tests folder of the source tree
const std::string& test_binary_dir();  // the build folder
const std::string& veknative_bin();    // the program
const std::string& fake_host_bin();    // the scripted fake Host program
const std::string& system_python();    // /usr/bin/python3 or the one found there

}  // namespace vektest
