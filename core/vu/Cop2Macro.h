// The single VU0 operations of the COP2 SPECIAL tables, one routine per mnemonic. Each takes its
// operands from the EE's instruction word, runs VU0's micro-mode handler of the same operation
// and publishes at once what micro mode's pipelines would publish later: MAC and status for the
// FMAC families, Q and status for DIV, SQRT and RSQRT. No pair, stall, pipeline entry, cycle or
// M bit is involved, and a running VU0 program is not waited for.
#pragma once

namespace Cop2
{
// clang-format off
void VADDx();  void VADDy();  void VADDz();  void VADDw();  void VSUBx();  void VSUBy();  void VSUBz();  void VSUBw();
void VMADDx(); void VMADDy(); void VMADDz(); void VMADDw(); void VMSUBx(); void VMSUBy(); void VMSUBz(); void VMSUBw();
void VMAXx();  void VMAXy();  void VMAXz();  void VMAXw();  void VMINIx(); void VMINIy(); void VMINIz(); void VMINIw();
void VMULx();  void VMULy();  void VMULz();  void VMULw();  void VMULq();  void VMAXi();  void VMULi();  void VMINIi();
void VADDq();  void VMADDq(); void VADDi();  void VMADDi(); void VSUBq();  void VMSUBq(); void VSUBi();  void VMSUBi();
void VADD();   void VMADD();  void VMUL();   void VMAX();   void VSUB();   void VMSUB();  void VOPMSUB(); void VMINI();
void VIADD();  void VISUB();  void VIADDI(); void VIAND();  void VIOR();

void VADDAx();  void VADDAy();  void VADDAz();  void VADDAw();
void VSUBAx();  void VSUBAy();  void VSUBAz();  void VSUBAw();
void VMADDAx(); void VMADDAy(); void VMADDAz(); void VMADDAw();
void VMSUBAx(); void VMSUBAy(); void VMSUBAz(); void VMSUBAw();
void VITOF0();  void VITOF4();  void VITOF12(); void VITOF15();
void VFTOI0();  void VFTOI4();  void VFTOI12(); void VFTOI15();
void VMULAx();  void VMULAy();  void VMULAz();  void VMULAw();
void VMULAq();  void VABS();    void VMULAi();  void VCLIPw();
void VADDAq();  void VMADDAq(); void VADDAi();  void VMADDAi();
void VSUBAq();  void VMSUBAq(); void VSUBAi();  void VMSUBAi();
void VADDA();   void VMADDA();  void VMULA();
void VSUBA();   void VMSUBA();  void VOPMULA(); void VNOP();
void VMOVE();   void VMR32();
void VLQI();    void VSQI();    void VLQD();    void VSQD();
void VDIV();    void VSQRT();   void VRSQRT();  void VWAITQ();
void VMTIR();   void VMFIR();   void VILWR();   void VISWR();
void VRNEXT();  void VRGET();   void VRINIT();  void VRXOR();
// clang-format on
} // namespace Cop2
