# cmake -DOUTPUT=<file.cpp> -DIMAGE_DIR=<folder> -P EmbedImages.cmake
# Writes the folder's PNG files as byte arrays into one source file, with a table of their names (the file
# names without the extension), so that the program carries its images inside the executable.
file(GLOB IMAGES ${IMAGE_DIR}/*.png)
list(SORT IMAGES)
set(body "// Written by the build from gui/images/; not edited by hand.\n#include \"gui/EmbeddedPngs.h\"\n\nnamespace\n{\n")
set(table "")
foreach(image IN LISTS IMAGES)
  get_filename_component(name ${image} NAME_WE)
  file(READ ${image} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char png_${name}[${size}] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", png_${name}, sizeof(png_${name})},\n")
endforeach()
string(APPEND body "} // namespace\n\nconst EmbeddedPng embeddedPngs[] = {\n${table}};\nconst int embeddedPngCount = sizeof(embeddedPngs) / sizeof(embeddedPngs[0]);\n")
file(WRITE ${OUTPUT}.tmp "${body}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
