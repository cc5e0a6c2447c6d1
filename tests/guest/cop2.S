# COP2 (VU0 macro mode). cop2_ops holds one word of every SPECIAL1 and SPECIAL2 routine in
# decode-table order, as the assembler encodes it, cop2_bc2_ops and cop2_transfer_ops the others; the snippets after it are the macro cases, run one instruction
# at a time.
        .set noreorder
        .set noat
        .set nomacro
        .text

        # First in the image, so at 0x00100000: a quadword to load and one to store into.
        .align 4
        .globl cop2_data
cop2_data:      .word 0x11111111, 0x22222222, 0x33333333, 0x44444444
                .word 0, 0, 0, 0

        # SPECIAL1, in table order
        .globl cop2_ops
cop2_ops:
        vaddx.xyzw $vf1, $vf2, $vf3x
        vaddy.xyzw $vf1, $vf2, $vf3y
        vaddz.xyzw $vf1, $vf2, $vf3z
        vaddw.xyzw $vf1, $vf2, $vf3w
        vsubx.xyzw $vf1, $vf2, $vf3x
        vsuby.xyzw $vf1, $vf2, $vf3y
        vsubz.xyzw $vf1, $vf2, $vf3z
        vsubw.xyzw $vf1, $vf2, $vf3w
        vmaddx.xyzw $vf1, $vf2, $vf3x
        vmaddy.xyzw $vf1, $vf2, $vf3y
        vmaddz.xyzw $vf1, $vf2, $vf3z
        vmaddw.xyzw $vf1, $vf2, $vf3w
        vmsubx.xyzw $vf1, $vf2, $vf3x
        vmsuby.xyzw $vf1, $vf2, $vf3y
        vmsubz.xyzw $vf1, $vf2, $vf3z
        vmsubw.xyzw $vf1, $vf2, $vf3w
        vmaxx.xyzw $vf1, $vf2, $vf3x
        vmaxy.xyzw $vf1, $vf2, $vf3y
        vmaxz.xyzw $vf1, $vf2, $vf3z
        vmaxw.xyzw $vf1, $vf2, $vf3w
        vminix.xyzw $vf1, $vf2, $vf3x
        vminiy.xyzw $vf1, $vf2, $vf3y
        vminiz.xyzw $vf1, $vf2, $vf3z
        vminiw.xyzw $vf1, $vf2, $vf3w
        vmulx.xyzw $vf1, $vf2, $vf3x
        vmuly.xyzw $vf1, $vf2, $vf3y
        vmulz.xyzw $vf1, $vf2, $vf3z
        vmulw.xyzw $vf1, $vf2, $vf3w
        vmulq.xyzw $vf1, $vf2, $Q
        vmaxi.xyzw $vf1, $vf2, $I
        vmuli.xyzw $vf1, $vf2, $I
        vminii.xyzw $vf1, $vf2, $I
        vaddq.xyzw $vf1, $vf2, $Q
        vmaddq.xyzw $vf1, $vf2, $Q
        vaddi.xyzw $vf1, $vf2, $I
        vmaddi.xyzw $vf1, $vf2, $I
        vsubq.xyzw $vf1, $vf2, $Q
        vmsubq.xyzw $vf1, $vf2, $Q
        vsubi.xyzw $vf1, $vf2, $I
        vmsubi.xyzw $vf1, $vf2, $I
        vadd.xyzw $vf1, $vf2, $vf3
        vmadd.xyzw $vf1, $vf2, $vf3
        vmul.xyzw $vf1, $vf2, $vf3
        vmax.xyzw $vf1, $vf2, $vf3
        vsub.xyzw $vf1, $vf2, $vf3
        vmsub.xyzw $vf1, $vf2, $vf3
        vopmsub.xyz $vf1, $vf2, $vf3
        vmini.xyzw $vf1, $vf2, $vf3
        viadd $vi1, $vi2, $vi3
        visub $vi1, $vi2, $vi3
        viaddi $vi1, $vi2, 5
        viand $vi1, $vi2, $vi3
        vior $vi1, $vi2, $vi3
        vcallms 0x100
        vcallmsr $vi27
        # SPECIAL2, in table order
        vaddax.xyzw $ACC, $vf1, $vf2x
        vadday.xyzw $ACC, $vf1, $vf2y
        vaddaz.xyzw $ACC, $vf1, $vf2z
        vaddaw.xyzw $ACC, $vf1, $vf2w
        vsubax.xyzw $ACC, $vf1, $vf2x
        vsubay.xyzw $ACC, $vf1, $vf2y
        vsubaz.xyzw $ACC, $vf1, $vf2z
        vsubaw.xyzw $ACC, $vf1, $vf2w
        vmaddax.xyzw $ACC, $vf1, $vf2x
        vmadday.xyzw $ACC, $vf1, $vf2y
        vmaddaz.xyzw $ACC, $vf1, $vf2z
        vmaddaw.xyzw $ACC, $vf1, $vf2w
        vmsubax.xyzw $ACC, $vf1, $vf2x
        vmsubay.xyzw $ACC, $vf1, $vf2y
        vmsubaz.xyzw $ACC, $vf1, $vf2z
        vmsubaw.xyzw $ACC, $vf1, $vf2w
        vitof0.xyzw $vf1, $vf2
        vitof4.xyzw $vf1, $vf2
        vitof12.xyzw $vf1, $vf2
        vitof15.xyzw $vf1, $vf2
        vftoi0.xyzw $vf1, $vf2
        vftoi4.xyzw $vf1, $vf2
        vftoi12.xyzw $vf1, $vf2
        vftoi15.xyzw $vf1, $vf2
        vmulax.xyzw $ACC, $vf1, $vf2x
        vmulay.xyzw $ACC, $vf1, $vf2y
        vmulaz.xyzw $ACC, $vf1, $vf2z
        vmulaw.xyzw $ACC, $vf1, $vf2w
        vmulaq.xyzw $ACC, $vf1, $Q
        vabs.xyzw $vf1, $vf2
        vmulai.xyzw $ACC, $vf1, $I
        vclipw.xyz $vf1, $vf2w
        vaddaq.xyzw $ACC, $vf1, $Q
        vmaddaq.xyzw $ACC, $vf1, $Q
        vaddai.xyzw $ACC, $vf1, $I
        vmaddai.xyzw $ACC, $vf1, $I
        vsubaq.xyzw $ACC, $vf1, $Q
        vmsubaq.xyzw $ACC, $vf1, $Q
        vsubai.xyzw $ACC, $vf1, $I
        vmsubai.xyzw $ACC, $vf1, $I
        vadda.xyzw $ACC, $vf1, $vf2
        vmadda.xyzw $ACC, $vf1, $vf2
        vmula.xyzw $ACC, $vf1, $vf2
        vsuba.xyzw $ACC, $vf1, $vf2
        vmsuba.xyzw $ACC, $vf1, $vf2
        vopmula.xyz $ACC, $vf1, $vf2
        vnop
        vmove.xyzw $vf1, $vf2
        vmr32.xyzw $vf1, $vf2
        vlqi.xyzw $vf1, ($vi2++)
        vsqi.xyzw $vf1, ($vi2++)
        vlqd.xyzw $vf1, (--$vi2)
        vsqd.xyzw $vf1, (--$vi2)
        vdiv $Q, $vf1x, $vf2y
        vsqrt $Q, $vf2x
        vrsqrt $Q, $vf1x, $vf2y
        vwaitq
        vmtir $vi1, $vf2x
        vmfir.xyzw $vf1, $vi2
        vilwr.x $vi1, ($vi2)
        viswr.x $vi1, ($vi2)
        vrnext.xyzw $vf1, $R
        vrget.xyzw $vf1, $R
        vrinit $R, $vf1x
        vrxor $R, $vf1x
        .globl cop2_ops_end
cop2_ops_end:
        # The branches and the transfers, in table order.
        .globl cop2_bc2_ops
cop2_bc2_ops:
        bc2f cop2_ops
        bc2t cop2_ops
        bc2fl cop2_ops
        bc2tl cop2_ops
        .globl cop2_transfer_ops
cop2_transfer_ops:
        qmfc2 $5, $vf1
        cfc2 $5, $vi1
        qmtc2 $5, $vf1
        ctc2 $5, $vi1
        # Encodings that name nothing: rs 3, BC2 selector 4, SPECIAL1 entry 51, SPECIAL2 index 68.
        .globl cop2_undefined
cop2_undefined:
        .word 0x48600000
        .word 0x49040003
        .word 0x4a000033
        .word 0x4a00047c
        .globl cop2_undefined_end
cop2_undefined_end:

        .globl cop2_vsub_self
cop2_vsub_self:         vsub.x $vf1, $vf1, $vf1
        .globl cop2_vadd_fd0
cop2_vadd_fd0:          vadd.xyzw $vf0, $vf1, $vf2
        # vaddx with an empty destination mask, which the assembler has no spelling for.
        .globl cop2_vaddx_dest0
cop2_vaddx_dest0:       .word 0x4a0208c0
        .globl cop2_vdiv_vmulq
cop2_vdiv_vmulq:        vdiv $Q, $vf1x, $vf2x
                        vmulq.xyzw $vf3, $vf4, $Q
        .globl cop2_vdiv_zero_good
cop2_vdiv_zero_good:    vdiv $Q, $vf1x, $vf5x
                        vdiv $Q, $vf1x, $vf2x
        .globl cop2_vsqrt
cop2_vsqrt:             vsqrt $Q, $vf6x
        .globl cop2_vclipw_twice
cop2_vclipw_twice:      vclipw.xyz $vf1, $vf2w
                        vclipw.xyz $vf3, $vf2w
        .globl cop2_vlqi_window
cop2_vlqi_window:       vlqi.xyzw $vf1, ($vi2++)
        .globl cop2_vrnext_ft0
cop2_vrnext_ft0:        vrnext.xyzw $vf0, $R
        .globl cop2_vmax
cop2_vmax:              vmax.xyzw $vf3, $vf1, $vf2
        .globl cop2_vftoi0
cop2_vftoi0:            vftoi0.xyzw $vf3, $vf1
        .globl cop2_vadd
cop2_vadd:              vadd.xyzw $vf3, $vf1, $vf2

        # Loads and stores through r4; the offsets carry low bits that the address drops.
        .globl cop2_lqc2
cop2_lqc2:      lqc2 $vf1, 8($4)
        .globl cop2_lqc2_vf0
cop2_lqc2_vf0:  lqc2 $vf0, 8($4)
        .globl cop2_sqc2
cop2_sqc2:      sqc2 $vf1, 0x1f($4)
        .globl cop2_sqc2_vf0
cop2_sqc2_vf0:  sqc2 $vf0, 0x13($4)

        # Each branch: its delay slot sets r5, the instruction after the slot r6.
        .globl cop2_bc2f
cop2_bc2f:      bc2f 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break
        .globl cop2_bc2t
cop2_bc2t:      bc2t 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break
        .globl cop2_bc2fl
cop2_bc2fl:     bc2fl 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break
        .globl cop2_bc2tl
cop2_bc2tl:     bc2tl 1f
                addiu $5, $0, 1
                addiu $6, $0, 1
1:              break

        # Transfers: r5 is the EE side.
        .globl cop2_qmfc2
cop2_qmfc2:     qmfc2 $5, $vf1
        .globl cop2_qmfc2_r0
cop2_qmfc2_r0:  qmfc2 $0, $vf1
        .globl cop2_qmtc2
cop2_qmtc2:     qmtc2 $5, $vf1
        .globl cop2_qmtc2_vf0
cop2_qmtc2_vf0: qmtc2 $5, $vf0
        .globl cop2_cfc2
cop2_cfc2:      cfc2 $5, $vi5
        .globl cop2_cfc2_r0
cop2_cfc2_r0:   cfc2 $0, $vi5
        .globl cop2_ctc2_cfc2
cop2_ctc2_cfc2: ctc2 $5, $vi5
                cfc2 $6, $vi5
        .globl cop2_ctc2_status_vadd
cop2_ctc2_status_vadd:
                ctc2 $5, $vi16
                vadd.xyzw $vf3, $vf1, $vf2
        .globl cop2_vcallms
cop2_vcallms:   vcallms 0x3fff8
        .globl cop2_vcallmsr
cop2_vcallmsr:  vcallmsr $vi27
        # CTC2 and CFC2 of every VI slot, fs 0 to 31 in order.
        .globl cop2_ctc2_each
cop2_ctc2_each:
                ctc2 $5, $vi0
                ctc2 $5, $vi1
                ctc2 $5, $vi2
                ctc2 $5, $vi3
                ctc2 $5, $vi4
                ctc2 $5, $vi5
                ctc2 $5, $vi6
                ctc2 $5, $vi7
                ctc2 $5, $vi8
                ctc2 $5, $vi9
                ctc2 $5, $vi10
                ctc2 $5, $vi11
                ctc2 $5, $vi12
                ctc2 $5, $vi13
                ctc2 $5, $vi14
                ctc2 $5, $vi15
                ctc2 $5, $vi16
                ctc2 $5, $vi17
                ctc2 $5, $vi18
                ctc2 $5, $vi19
                ctc2 $5, $vi20
                ctc2 $5, $vi21
                ctc2 $5, $vi22
                ctc2 $5, $vi23
                ctc2 $5, $vi24
                ctc2 $5, $vi25
                ctc2 $5, $vi26
                ctc2 $5, $vi27
                ctc2 $5, $vi28
                ctc2 $5, $vi29
                ctc2 $5, $vi30
                ctc2 $5, $vi31
        .globl cop2_cfc2_each
cop2_cfc2_each:
                cfc2 $5, $vi0
                cfc2 $5, $vi1
                cfc2 $5, $vi2
                cfc2 $5, $vi3
                cfc2 $5, $vi4
                cfc2 $5, $vi5
                cfc2 $5, $vi6
                cfc2 $5, $vi7
                cfc2 $5, $vi8
                cfc2 $5, $vi9
                cfc2 $5, $vi10
                cfc2 $5, $vi11
                cfc2 $5, $vi12
                cfc2 $5, $vi13
                cfc2 $5, $vi14
                cfc2 $5, $vi15
                cfc2 $5, $vi16
                cfc2 $5, $vi17
                cfc2 $5, $vi18
                cfc2 $5, $vi19
                cfc2 $5, $vi20
                cfc2 $5, $vi21
                cfc2 $5, $vi22
                cfc2 $5, $vi23
                cfc2 $5, $vi24
                cfc2 $5, $vi25
                cfc2 $5, $vi26
                cfc2 $5, $vi27
                cfc2 $5, $vi28
                cfc2 $5, $vi29
                cfc2 $5, $vi30
                cfc2 $5, $vi31

        # The interlock: r6 counts the instruction after the transfer, r7 a skipped slot target.
        .globl cop2_ctc2i
cop2_ctc2i:     ctc2.i $5, $vi5
                addiu $6, $6, 1
                break
        .globl cop2_ctc2_no_i
cop2_ctc2_no_i: ctc2 $5, $vi5
                addiu $6, $6, 1
                break
        .globl cop2_qmfc2i
cop2_qmfc2i:    qmfc2.i $5, $vf1
                addiu $6, $6, 1
                break
        .globl cop2_vcallms_100
cop2_vcallms_100:
                vcallms 0x100
                addiu $6, $6, 1
                break
        .globl cop2_ctc2i_slot
cop2_ctc2i_slot:
                beq $0, $0, 1f
                ctc2.i $5, $vi5
                addiu $7, $0, 1
1:              addiu $6, $6, 1
                break
        .globl cop2_cmsar1
cop2_cmsar1:    ctc2 $5, $vi31
        .globl cop2_vsqi_window
cop2_vsqi_window:
                vsqi.xyzw $vf1, ($vi2++)
