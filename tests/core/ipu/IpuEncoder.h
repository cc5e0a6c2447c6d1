// A test encoder for the IPU's MPEG streams: the variable-length code tables of Annex B of
// ISO/IEC 13818-2 written out from the standard (independently of the decoder's own tables),
// and a writer that puts whole macroblocks together from them: types, quantiser codes, coded
// block patterns, DC differences, coefficients with runs and escapes, address increments and
// start codes.
#pragma once

#include <string>
#include <vector>

#include "Utilities/Dependencies.h"

// One table row: the code as '0'/'1' text (spaces allowed) and what it stands for.
struct AnnexCode {
    const char* code;
    int value; // increment, flags, pattern, size
};
struct AnnexCoefficient {
    const char* code; // without the sign bit
    int run;          // 64 end of block, 65 escape
    int level;
};

const std::vector<AnnexCode>& annexB1();         // macroblock_address_increment (1-33)
const std::vector<AnnexCode>& annexB2();         // macroblock_type, I pictures
const std::vector<AnnexCode>& annexB9();         // coded_block_pattern, 4:2:0
const std::vector<AnnexCode>& annexB12();        // dct_dc_size_luminance
const std::vector<AnnexCode>& annexB13();        // dct_dc_size_chrominance
const std::vector<AnnexCoefficient>& annexB14(); // table zero, without its first-coefficient form
const std::vector<AnnexCoefficient>& annexB15(); // table one
const std::vector<int>& table7_6();              // the non-linear quantiser_scale, by code

std::string codeBits(const char* code); // the code without spaces

class MpegWriter
{
public:
    MpegWriter& bits(const std::string& text);
    MpegWriter& value(u32 v, int n);
    MpegWriter& increment(int n); // 1-33, escapes for more
    MpegWriter& stuffing();
    MpegWriter& intraType(bool quantiser);
    MpegWriter& quantiser(int code) { return value(u32(code), 5); }
    MpegWriter& pattern(int cbp);
    MpegWriter& lumaDc(int diff);
    MpegWriter& chromaDc(int diff);
    // A table code and its sign; tableOne picks B.15; first uses the first-coefficient form.
    MpegWriter& coefficient(int run, int level, bool tableOne = false, bool first = false);
    MpegWriter& escape(int run, int level, bool mpeg1 = false);
    MpegWriter& endOfBlock(bool tableOne = false);
    // Zero bits to the next byte, then 00 00 01 code.
    MpegWriter& startCode(u8 code);
    // An intra block whose only content is its DC difference.
    MpegWriter& flatIntraBlock(int block, int diff, bool tableOne = false);

    size_t size() const { return m_bits.size(); }
    // Stream bytes padded with zeros to whole quadwords, plus pad more zero quadwords.
    std::vector<u8> bytes(size_t pad = 0) const;

private:
    std::string m_bits;
};

// A small pseudo-random source for the generated streams.
struct Lcg {
    u32 state;
    int operator()(int n)
    {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % u32(n));
    }
};
struct StreamForm {
    bool mpeg1, tableOne;
};
// The six blocks of an intra macroblock (no type): DC differences within +-40 and 4 to 17
// coefficient symbols a block, of runs 0-3 and levels 1-3, one in six an escape.
void randomIntraMacroblock(MpegWriter& w, Lcg& rnd, StreamForm f);

// A symbol placed so that its level or sign bits start offset bits after a quadword end of the
// stream (before it when negative): an escape (its level after 12 bits of code and run; the
// 16-bit MPEG-1 form when wide) or the 16-bit table code of run 1, level 15 (its sign after 16).
struct SteeredSymbol {
    enum Kind { Escape, WideEscape, Sign } kind;
    int offset;
};
// Both kinds at every offset from first to last.
std::vector<SteeredSymbol> steeredSweep(int first, int last, bool wideEscapes);
// An IDEC slice of one steered symbol a macroblock (after an unsteered first macroblock), which
// stuffing before the macroblock and short codes in front of the symbol bring into place; every
// fourth macroblock changes the quantiser.
MpegWriter steeredSlice(const std::vector<SteeredSymbol>& symbols, StreamForm f, u32 seed);
// A BDEC non-intra macroblock with all six blocks coded, the k-th block's steered symbol at
// symbols[k - 1].
MpegWriter steeredNonIntraMacroblock(const SteeredSymbol (&symbols)[6], bool mpeg1, u32 seed);

// Streams for the resumption tests: IDEC slices of several macroblocks (both output forms,
// MPEG-1 and MPEG-2, both scans and coefficient tables, quantiser changes and skips) and BDEC
// macroblocks (intra and non-intra), with pseudo-random coefficients; and streams of steered
// symbols whose level or sign bits fall at every offset up to a quadword end.
struct MacroblockFixture {
    const char* name;
    u32 ctrl; // IPU_CTRL before
    u32 command;
    std::vector<u8> stream;
    u32 outputQuadwords;
};
std::vector<MacroblockFixture> macroblockFixtures();
// Both weight matrices filled with a fixed pattern of weights 8-47.
void loadTestWeights();
