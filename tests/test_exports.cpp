// SPDX-License-Identifier: Apache-2.0
// The shared library exports exactly the five interface functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#ifndef G722_NM
#define G722_NM "nm"
#endif

namespace {

// Defined dynamic symbols of the library as (type letter, name).
std::set<std::pair<char, std::string>> defined_dynamic_symbols(const std::string &lib) {
    std::set<std::pair<char, std::string>> symbols;
    const std::string command = std::string(G722_NM) + " -D --defined-only '" + lib + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) symbols.insert({type[0], name});
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return symbols;
}

TEST(Exports, ExactlyTheFiveFunctions) {
    const auto symbols = defined_dynamic_symbols(G722_SHARED_LIB);
    ASSERT_FALSE(symbols.empty()) << "nm found nothing in " << G722_SHARED_LIB;
    std::set<std::string> text, other;
    for (const auto &[type, name] : symbols) {
        if (type == 'T' || type == 't') text.insert(name);
        else other.insert(name);
    }
    const std::set<std::string> want = {"G722_GetVer", "G722_Encoder_Init", "G722_Encoder_Proc",
                                        "G722_Decoder_Init", "G722_Decoder_Proc"};
    EXPECT_EQ(text, want);
    // No data, weak or unique symbol leaks either (tables and inline helpers stay hidden).
    std::string leaked;
    for (const std::string &name : other) leaked += name + " ";
    EXPECT_TRUE(other.empty()) << leaked;
}

}  // namespace
