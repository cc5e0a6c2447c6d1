# Programs written with the MMI mnemonics.
        .set noreorder
        .set noat
        .set nomacro
        .text

        # Two quadwords from four doublewords, then their even words packed.
        .globl mmi_build_and_pack
mmi_build_and_pack:
                pcpyld $6, $2, $3
                pcpyld $7, $4, $5
                ppacw $8, $7, $6
                break
        # r3:r2 shifted right by three bytes.
        .globl mmi_funnel
mmi_funnel:     mtsab $0, 3
                qfsrv $4, $3, $2
                break
        # Halfword products into HI and LO, read back whole; leading sign bits of r6.
        .globl mmi_multiply_sum
mmi_multiply_sum:
                pmulth $0, $2, $3
                pmflo $4
                pmfhi $5
                plzcw $7, $6
                break
