// GNU objdump's MIPS disassembler as the independent reference of the disassembler tests: the
// text it gives each word of a raw little-endian image at a chosen address.
#pragma once

#include <cstdio>
#include <cctype>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Dependencies.h"

// machine: "mips:5900" or "mips:3000"; options: the -M list.
inline std::vector<std::string> objdumpTexts(const std::vector<u32>& words, u32 vma, const char* machine,
                                             const char* options)
{
    char path[] = "/tmp/ludra-disasm-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    const ssize_t bytes = static_cast<ssize_t>(words.size() * 4);
    EXPECT_EQ(write(fd, words.data(), bytes), bytes);
    close(fd);
    char command[512];
    std::snprintf(command, sizeof command, "%s -D -b binary -m %s -EL -M %s --adjust-vma=0x%08X %s",
                  LUDRA_MIPS_OBJDUMP, machine, options, vma, path);
    FILE* pipe = popen(command, "r");
    EXPECT_NE(pipe, nullptr);
    std::map<u32, std::string> byAddress;
    static const std::regex line(R"(^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+(.*)$)");
    char buffer[1024];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
        std::string s(buffer);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        std::smatch m;
        if (std::regex_match(s, m, line)) byAddress[static_cast<u32>(std::stoul(m[1], nullptr, 16))] = m[2];
    }
    if (pipe) pclose(pipe);
    unlink(path);
    std::vector<std::string> out;
    for (size_t i = 0; i < words.size(); ++i)
        out.push_back(byAddress[vma + static_cast<u32>(i) * 4]);
    return out;
}

// objdump's aliases that survive no-aliases: the canonical row and where the zero register it
// leaves out goes back in.
struct ObjdumpAlias {
    const char* alias;
    const char* mnemonic;
    size_t zeroAt;
};
inline constexpr ObjdumpAlias objdumpAliases[] = {
    {"neg", "sub", 1},
    {"negu", "subu", 1},
    {"dneg", "dsub", 1},
    {"dnegu", "dsubu", 1},
    {"dli", "ori", 1},
    // The R5900's conversion to a word truncates, and objdump names it so.
    {"trunc.w.s", "cvt.w.s", std::string::npos},
};

inline std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Random fields around the bits that select a slot; each field is zero three times in four, so
// that words without unused bits set occur for every row.
inline u32 randomFields(std::mt19937& rng)
{
    u32 word = 0;
    for (int shift : {6, 11, 16, 21})
        if ((rng() & 3) == 0) word |= (rng() & 31) << shift;
    if ((rng() & 3) == 0) word |= rng() & 0xFFFF;
    return word;
}

// A routine table as the words that reach it.
struct TableShape {
    const char* name;
    u32 fixed; // the bits that lead to the table
    u32 path;  // the bits those are in
    u32 shift; // the field that indexes it
    u32 slots;
};

constexpr u32 opField = 0xFC000000, rsField = 0x03E00000, rtField = 0x001F0000, saField = 0x000007C0,
              functField = 0x3F;

// 24 words of every slot of every table, with random fields.
inline std::vector<u32> slotWords(std::mt19937& rng, const std::vector<TableShape>& shapes)
{
    std::vector<u32> words;
    for (const TableShape& t : shapes) {
        const u32 slotField = (t.slots - 1) << t.shift;
        for (u32 slot = 0; slot < t.slots; ++slot)
            for (int k = 0; k < 24; ++k)
                words.push_back(t.fixed | slot << t.shift | (randomFields(rng) & ~(t.path | slotField)));
    }
    return words;
}
