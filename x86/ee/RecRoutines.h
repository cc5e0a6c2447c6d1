// The recompile routines of the EE instruction table's rows: each translates the word in
// cpuRegs.code at the emitter's position. Rows whose class has no translation yet hold
// recInterpretFallback, which calls the row's interpreter routine and ends the block after it.
#pragma once

void recInterpretFallback();

// Branches.cpp
void recJ();
void recJAL();
void recJR();
void recJALR();

// Traps.cpp
void recSYSCALL();
void recBREAK();
void recTGE();
void recTGEU();
void recTLT();
void recTLTU();
void recTEQ();
void recTNE();
void recTGEI();
void recTGEIU();
void recTLTI();
void recTLTIU();
void recTEQI();
void recTNEI();

// Cache.cpp
void recCACHE();
void recSYNC();
void recPREF();

// Integer.cpp
void recMFSA();
void recMTSA();
void recMTSAB();
void recMTSAH();

// Unknown.cpp
void recUnknown();
void recMMI_Unknown();
void recCOP0_Unknown();
void recCOP1_Unknown();
