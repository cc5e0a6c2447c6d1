# ludra_guest_programs(<target> [ARCH r5900|r3000] <sources...> [INCLUDES <files...>])
# Assembles guest programs into raw images of their code (<name>.bin, loaded at 0x00100000),
# symbol lists (<name>.sym, the output of nm) and the linked executables (<name>.elf) in the
# current binary folder. R5900 programs (the EE's, the default) use the EABI, which keeps 64-bit
# loads and stores single instructions; R3000 programs are the IOP's. With ".set nomacro" and
# --fatal-warnings the assembler may not expand anything behind the author's back. A source's
# ".include" files are found beside it; INCLUDES lists them so that a change reassembles.
find_program(LUDRA_MIPS_AS mipsel-linux-gnu-as REQUIRED)
find_program(LUDRA_MIPS_LD mipsel-linux-gnu-ld REQUIRED)
find_program(LUDRA_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(LUDRA_MIPS_NM mipsel-linux-gnu-nm REQUIRED)
set(LUDRA_GUEST_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/guest.ld)

function(ludra_guest_programs target)
  cmake_parse_arguments(G "" "ARCH" "INCLUDES" ${ARGN})
  if(NOT G_ARCH OR G_ARCH STREQUAL "r5900")
    set(arch_flags -march=r5900 -mabi=eabi)
  elseif(G_ARCH STREQUAL "r3000")
    set(arch_flags -march=r3000)
  else()
    message(FATAL_ERROR "ludra_guest_programs: unknown ARCH ${G_ARCH}")
  endif()
  set(outputs)
  foreach(source IN LISTS G_UNPARSED_ARGUMENTS)
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(source_path ${source} ABSOLUTE)
    get_filename_component(source_dir ${source_path} DIRECTORY)
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_custom_command(
      OUTPUT ${base}.bin ${base}.sym ${base}.elf
      COMMAND ${LUDRA_MIPS_AS} ${arch_flags} -EL --fatal-warnings -I ${source_dir} -o ${base}.o ${source_path}
      COMMAND ${LUDRA_MIPS_LD} -T ${LUDRA_GUEST_LINKER_SCRIPT} -o ${base}.elf ${base}.o
      COMMAND ${LUDRA_MIPS_OBJCOPY} -O binary -j .text ${base}.elf ${base}.bin
      COMMAND sh -c "${LUDRA_MIPS_NM} -n ${base}.elf > ${base}.sym"
      DEPENDS ${source_path} ${G_INCLUDES} ${LUDRA_GUEST_LINKER_SCRIPT}
      COMMENT "Assembling guest program ${name}"
      VERBATIM)
    list(APPEND outputs ${base}.bin ${base}.sym ${base}.elf)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
