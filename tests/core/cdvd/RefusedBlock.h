// The load check of a controller's fixed savestate block: a spoiled block is saved, then loaded
// into a reset controller whose marker field holds 0x77; the load must be refused naming the
// section and leave the marker, so that a refused block changes nothing.
#pragma once

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "tests/core/StateStreams.h"

template <typename Block, typename Marker>
void expectRefusedBlock(Block& block, Marker& marker, void (*reset)(), void (*freeze)(StateBuffer&),
                        void (*spoil)(Block&), const wchar_t* section)
{
    reset();
    spoil(block);
    SavingStream saving;
    freeze(saving);
    reset();
    marker = 0x77;
    LoadingStream loading(saving.Bytes());
    try {
        freeze(loading);
        ADD_FAILURE() << "accepted";
    } catch (const Exception::SaveStateLoadError& e) {
        EXPECT_NE(e.DiagMsg().Find(wxString(L"\"") + section + L"\""), wxNOT_FOUND);
    }
    EXPECT_EQ(marker, Marker(0x77)) << "a refused block changes nothing";
}
