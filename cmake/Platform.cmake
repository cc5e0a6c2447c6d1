# Every target is a 32-bit, non-PIE i386 program: the executable stays at 0x08048000, the
# guest memory windows at 0x20000000-0x40000000 stay free, and ebx is not tied up by PIC.
set(LUDRA_ARCH_FLAGS -m32 -msse2 -mfpmath=sse -ffp-contract=off -fno-pic)
add_compile_options(
  ${LUDRA_ARCH_FLAGS}
  # Generated code keeps the stack 4-byte aligned only: every function must realign itself.
  -mincoming-stack-boundary=2
  -fwrapv
  -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-copy>
)
add_compile_definitions(_FILE_OFFSET_BITS=64)
add_link_options(-m32 -no-pie)
