// One unit's record with a register cache of the test's own, for translators run outside the
// block compiler: the analysis pass of each op at its own pair, the marks that flag preparation
// leaves on a pair whose flags are read (status slot 0 in ebx with its non-sticky bits, MAC and
// clip in VI[17] and VI[18]), and the code passes of the ops with the cache's write-back in one
// function. Both units' data memories are the harness's own buffers.
#pragma once

#include <memory>
#include <vector>
#include <xmmintrin.h>

#include "MicroVuTestSupport.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuLower.h"
#include "core/vu/VuUpper.h"
#include "x86/microVU/MicroVuUpper.h"
#include "x86emitter/NearestRounding.h"

inline constexpr u32 nearestMxcsr = 0x1F80, chopMxcsr = 0xFFC0;

// A word of either half of a pair.
struct HarnessOp {
    u32 word;
    bool lower;
};

class TranslatorHarness
{
public:
    explicit TranslatorHarness(int index)
        : m_index(index), m_unit(index ? mvuUnit1 : mvuUnit0), m_vu(index ? VU1 : VU0), m_cache(index),
          m_saved(std::make_unique<MicroVuUnit>(m_unit)), m_savedData{VU0.dataMem, VU1.dataMem}
    {
        x86Host.Identify();
        m_unit.regCache = &m_cache;
        m_unit.index = static_cast<u32>(index);
        m_unit.microSize = index ? 0x4000 : 0x1000;
        m_unit.progWords = m_unit.microSize / 4;
        m_unit.progMask = m_unit.progWords - 1;
        m_unit.macroMode = 0;
        m_unit.compile = MvuCompileState{};
        // As a block compile does.
        m_unit.compileConfig = RecCompileConfig::From(coreConfig);
        AttachData();
    }
    ~TranslatorHarness()
    {
        m_unit = *m_saved;
        VU0.dataMem = m_savedData[0];
        VU1.dataMem = m_savedData[1];
    }
    TranslatorHarness(const TranslatorHarness&) = delete;
    TranslatorHarness& operator=(const TranslatorHarness&) = delete;

    MicroVuUnit& Unit() { return m_unit; }
    VuCoreState& Vu() { return m_vu; }
    mVUxmmCache& Cache() { return m_cache; }
    const VuUpperTables& Tables() const { return m_index ? vu1UpperTables : vu0UpperTables; }

    // Points both units at the harness's data memories again (a state copied in may hold others).
    void AttachData()
    {
        VU0.dataMem = m_data0;
        VU1.dataMem = m_data1;
    }

    // The interpreter's handler on the current state, in its rounding.
    void Interpret(u32 word, bool lower = false)
    {
        m_vu.currentWord = word;
        const ScopedNearestRounding nearest;
        if (lower)
            (m_index ? vu1LowerTables : vu0LowerTables).main[word >> 25]();
        else
            Tables().main[word & 63]();
    }

    // The analysis pass of the op at pair k, then the marks of a pair whose flags are read.
    MvuInstInfo& Analyze(u32 word, u32 k, u32 qRead, bool lower = false)
    {
        m_unit.compile.wordPc = 2 * k + (lower ? 0 : 1);
        m_unit.code = word;
        if (lower)
            mvuTranslateLower(m_unit, mvuAnalysisPass);
        else
            mvuTranslateUpper(m_unit, mvuAnalysisPass);
        MvuInstInfo& info = mvuCurrentInfo(m_unit);
        info.sFlag.updateNonSticky = info.sFlag.update;
        info.mFlag.update = info.sFlag.update;
        info.sFlag.writeSlot = info.sFlag.lastSlot = 0;
        info.mFlag.writeSlot = 4;
        info.cFlag.writeSlot = info.cFlag.lastSlot = 4;
        info.qRead = qRead;
        return info;
    }

    // The code passes of the ops at pairs 0, 1, ... in one function, status slot 0 in ebx and Q in
    // xmm7, run under mxcsr. A lower op its analysis made a nop is skipped, as the block compiler
    // skips it.
    void RunOps(const std::vector<HarnessOp>& ops, u32 mxcsr = nearestMxcsr)
    {
        m_cache.resetCache();
        xmm7Out = Quad{};
        Emit([&] {
            xPushReg(ebx);
            xMovRegMem(ebx, xMemOperand(&statusIn));
            xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(qp.w));
            for (size_t k = 0; k < ops.size(); ++k) {
                m_unit.compile.wordPc = static_cast<u32>(2 * k + (ops[k].lower ? 0 : 1));
                m_unit.code = ops[k].word;
                if (!ops[k].lower)
                    mvuTranslateUpper(m_unit, mvuCodePass);
                else if (!mvuCurrentInfo(m_unit).lower.nop)
                    mvuTranslateLower(m_unit, mvuCodePass);
            }
            m_cache.writeBackAll();
            xMovMemReg(xMemOperand(&statusOut), ebx);
            xMovPackedStore(xSimd::MOVAPS, xMemOperand(xmm7Out.w), xmm7);
            xPopReg(ebx);
        });
        const u32 saved = _mm_getcsr();
        _mm_setcsr(mxcsr);
        m_entry();
        _mm_setcsr(saved);
    }
    void Run(const std::vector<u32>& upperWords, u32 mxcsr = nearestMxcsr)
    {
        std::vector<HarnessOp> ops;
        for (u32 w : upperWords)
            ops.push_back({w, false});
        RunOps(ops, mxcsr);
    }

    // The code of one op at pair 0 alone.
    Bytes Code(u32 word, bool lower = false)
    {
        m_cache.resetCache();
        m_unit.compile.wordPc = lower ? 0 : 1;
        return emitBytes([&] {
            m_unit.code = word;
            if (lower)
                mvuTranslateLower(m_unit, mvuCodePass);
            else
                mvuTranslateUpper(m_unit, mvuCodePass);
        });
    }

    u32 statusIn = 0, statusOut = 0;
    alignas(16) Quad qp{};
    alignas(16) Quad xmm7Out{};

private:
    void Emit(const std::function<void()>& body)
    {
        m_buffer = std::make_unique<ExecBuffer>(1u << 20);
        u8* start = m_buffer->BeginWrite();
        body();
        xRet();
        m_buffer->Seal();
        m_entry = m_buffer->At<void (*)()>(start);
    }

    int m_index;
    MicroVuUnit& m_unit;
    VuCoreState& m_vu;
    mVUxmmCache m_cache;
    std::unique_ptr<MicroVuUnit> m_saved;
    u8* m_savedData[2];
    alignas(16) u8 m_data0[0x1000]{};
    alignas(16) u8 m_data1[0x4000]{};
    std::unique_ptr<ExecBuffer> m_buffer;
    void (*m_entry)() = nullptr;

public:
    u8* Data(int unit) { return unit ? m_data1 : m_data0; }
};
