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

// Fpu.cpp
void recADD_S();
void recADDA_S();
void recSUB_S();
void recSUBA_S();
void recMUL_S();
void recMULA_S();
void recMAX_S();
void recMIN_S();
void recDIV_S();
void recSQRT_S();
void recRSQRT_S();
void recMADD_S();
void recMSUB_S();
void recMADDA_S();
void recMSUBA_S();
void recC_F();
void recC_LT();
void recC_LE();
void recC_EQ();
void recBC1T();
void recBC1F();
void recBC1TL();
void recBC1FL();
void recMOV_S();
void recNEG_S();
void recABS_S();
void recCVT_S();

// Unknown.cpp
void recUnknown();
void recMMI_Unknown();
void recCOP0_Unknown();
void recCOP1_Unknown();
