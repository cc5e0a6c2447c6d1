# One COP2 macro instruction for every VU operation that micro and macro mode share, in the
# order of the encoder test's table (tests/core/vu/VuAssemblerTest.cpp): bits 0-24 of each word
# are the micro-mode word's.
        .set noreorder
        .set noat
        .set nomacro
        .text
        .globl vu_ops
vu_ops:
        vaddx.xyzw $vf1, $vf2, $vf3x
        vsuby.xz $vf4, $vf5, $vf6y
        vmaddz.y $vf7, $vf8, $vf9z
        vmsubw.w $vf10, $vf11, $vf12w
        vmaxx.xyzw $vf13, $vf14, $vf15x
        vminiy.xyz $vf16, $vf17, $vf18y
        vmulw.xyzw $vf19, $vf20, $vf21w
        vmulq.xyz $vf1, $vf2, $Q
        vmaxi.x $vf3, $vf4, $I
        vmuli.y $vf5, $vf6, $I
        vminii.z $vf7, $vf8, $I
        vaddq.w $vf9, $vf10, $Q
        vmaddq.xyzw $vf11, $vf12, $Q
        vaddi.xy $vf13, $vf14, $I
        vmaddi.xyzw $vf15, $vf16, $I
        vsubq.xyzw $vf17, $vf18, $Q
        vmsubq.xyzw $vf19, $vf20, $Q
        vsubi.xyzw $vf21, $vf22, $I
        vmsubi.xyzw $vf23, $vf24, $I
        vadd.xyzw $vf1, $vf2, $vf3
        vmadd.xyz $vf4, $vf5, $vf6
        vmul.xy $vf7, $vf8, $vf9
        vmax.x $vf10, $vf11, $vf12
        vsub.y $vf13, $vf14, $vf15
        vmsub.z $vf16, $vf17, $vf18
        vopmsub.xyz $vf19, $vf20, $vf21
        vmini.w $vf22, $vf23, $vf24
        vaddax.xyzw $ACC, $vf1, $vf2x
        vsubay.xyzw $ACC, $vf3, $vf4y
        vmaddaz.xyzw $ACC, $vf5, $vf6z
        vmsubaw.xyzw $ACC, $vf7, $vf8w
        vitof0.xyzw $vf1, $vf2
        vitof4.xyz $vf3, $vf4
        vitof12.xy $vf5, $vf6
        vitof15.x $vf7, $vf8
        vftoi0.xyzw $vf9, $vf10
        vftoi4.xyzw $vf11, $vf12
        vftoi12.xyzw $vf13, $vf14
        vftoi15.xyzw $vf15, $vf16
        vmulax.xyzw $ACC, $vf2, $vf3x
        vmulaq.xyzw $ACC, $vf4, $Q
        vabs.xyzw $vf5, $vf6
        vmulai.xyzw $ACC, $vf7, $I
        vclipw.xyz $vf8, $vf9w
        vaddaq.xyzw $ACC, $vf10, $Q
        vmaddaq.xyzw $ACC, $vf11, $Q
        vaddai.xyzw $ACC, $vf12, $I
        vmaddai.xyzw $ACC, $vf13, $I
        vsubaq.xyzw $ACC, $vf14, $Q
        vmsubaq.xyzw $ACC, $vf15, $Q
        vsubai.xyzw $ACC, $vf16, $I
        vmsubai.xyzw $ACC, $vf17, $I
        # GNU as 2.40 puts the first source of vadda and vmsuba in ft (of vmadda, vmula and vsuba
        # in fs), so these two name theirs the other way round: fs vf18, ft vf19 and fs vf26, ft vf27.
        vadda.xyzw $ACC, $vf19, $vf18
        vmadda.xyz $ACC, $vf20, $vf21
        vmula.xy $ACC, $vf22, $vf23
        vsuba.x $ACC, $vf24, $vf25
        vmsuba.y $ACC, $vf27, $vf26
        vopmula.xyz $ACC, $vf28, $vf29
        vnop
        viadd $vi1, $vi2, $vi3
        visub $vi4, $vi5, $vi6
        viaddi $vi7, $vi8, -3
        viand $vi9, $vi10, $vi11
        vior $vi12, $vi13, $vi14
        vmove.xy $vf6, $vf7
        vmr32.xyzw $vf1, $vf2
        vlqi.xyzw $vf1, ($vi2++)
        vsqi.xyz $vf3, ($vi4++)
        vlqd.x $vf5, (--$vi6)
        vsqd.xyz $vf4, (--$vi5)
        vdiv $Q, $vf1x, $vf2y
        vsqrt $Q, $vf3z
        vrsqrt $Q, $vf4w, $vf5x
        vwaitq
        vmtir $vi3, $vf4z
        vmfir.xyzw $vf5, $vi6
        vilwr.x $vi1, ($vi2)
        viswr.y $vi3, ($vi4)
        vrnext.xyzw $vf2, $R
        vrget.xz $vf3, $R
        vrinit $R, $vf3w
        vrxor $R, $vf4y
